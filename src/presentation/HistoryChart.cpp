/*
 * Builds chart contents for two views of results. BuildHistorySeries makes one self-stacked bar
 * series per valid column, expanding a column's members into points, and takes its marks from
 * HistoryMarkText. BuildElementHistoryChart draws one line per contender across a history's years
 * plus a dashed turnout line, with tool tips and foot notes drawn from the history.
 * PositionOnElement locates an element's record on a results server. SavePictureByExtension
 * encodes a chart picture and writes it through a safe file writer.
 */
#include "presentation/HistoryChart.h"

#include "datamodule/VelaHistory.h"
#include "presentation/ResultadosModel.h"
#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/Exception.h"
#include "storage/SafeFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QLoggingCategory>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

const char* const SResultsWindowMask = "Quenara, resultados de &elecc; de &tipo;, &anio;";

namespace {

// The marks' trace; off unless QT_LOGGING_RULES turns velamar.chart.debug on.
Q_LOGGING_CATEGORY(lcChartMarks, "velamar.chart", QtInfoMsg)

QColor ColorFromBGR(uint32_t bgr) {
    // The colour keeps red in the lowest byte and blue in bits 16 to 23, so 0x0000FF is red.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace

bool PositionOnElement(TOvdaResultadosServer& server, int key, TSourceLevel level) {
    // Other levels have no key field to locate by, so the current record stays and the result is
    // true.
    if (level != slDistrital && level != slMunicipal && level != slSeccional) return true;
    return server.Locate(TOvdaResultadosServer::GetFieldNameBySourceLevel(level), TValue(key));
}

void BuildHistorySeries(TChart& chart, const TOvdaResultadosServer& server, TSourceLevel level,
                        const QString& title, const QString& subTitle, const QString& foot) {
    chart.ClearSeries();
    TChartOptions& o = chart.Options();
    o.LegendVisible = false;
    o.LegendAlign = TLegendAlign::Bottom;
    o.Title.Text = title;
    o.Title.Font.setPointSize(14);
    o.Title.Color = Qt::black;
    o.SubTitle.Text = subTitle;
    o.SubTitle.Font.setPointSize(10);
    o.SubTitle.Color = QColor(0x40, 0x40, 0x40);
    o.Foot.Text = foot;
    o.BottomLabelsVisible = false;
    // The bars are votes per party: neither a percentage nor years.
    o.LeftAxisTitle = QStringLiteral("Votos");
    o.BottomAxisTitle.clear();
    // The left axis never labels steps smaller than 5 votes.
    o.LeftAxisIncrement = 5;
    o.MarksFont = QFont(QStringLiteral("Small Fonts"));
    o.MarksFont.setPointSize(7);

    for (TOvdaColumnasItem* c : server.GetValidCurrentColumns(level)) {
        TChartSeries series;
        series.Kind = TChartSeriesKind::Bar;
        series.SelfStacked = true;
        series.MarksVisible = true;
        series.Title = QString::fromStdString(c->Acronimo());
        // The recursion needs a std::function because the lambda calls itself. A column with
        // members adds one point per leaf member and none for itself, so its bar is stacked from
        // its members.
        std::function<void(TOvdaColumnasItem&)> add = [&](TOvdaColumnasItem& col) {
            if (const auto* members = col.MemberItems(); members && !members->empty()) {
                for (TOvdaColumnasItem* m : *members)
                    add(*m);
                return;
            }
            series.Points.push_back({QString::fromStdString(col.Acronimo()),
                                     server.GetColumnAbsoluteValue(col, level),
                                     ColorFromBGR(col.Color())});
        };
        add(*c);
        // The legend swatch takes the first point's colour; a series without points keeps the
        // default colour.
        if (!series.Points.empty()) series.Color = series.Points.front().Color;
        chart.AddSeries(std::move(series));
    }
    // The hint handler is cleared, so tool tips fall back to the title, label and value.
    chart.OnGetMarkText = HistoryMarkText;
    chart.OnGetHintText = nullptr;
}

QString HistoryMarkText(const TChartSeries& series, int k, const QString& defaultText) {
    if (k < 0 || k >= int(series.Points.size())) return QString();
    const TChartPoint& p = series.Points[size_t(k)];
    // The negated test also rejects NaN, so values of 0.5 votes or fewer get no mark.
    if (!(p.Value > 0.5)) return QString();
    qCDebug(lcChartMarks, "%d:(%.2f,%.2f) => \"%s\",\"%s\"", k, double(k), p.Value,
            qUtf8Printable(p.Label), qUtf8Printable(defaultText));
    return VotesMarkText(p.Label, p.Value);
}

void BuildElementHistoryChart(TChart& chart, const THistory& history) {
    chart.ClearSeries();
    // Clears handlers that an earlier build of the bar chart may have set; the hint handler is
    // replaced once the lines exist.
    chart.OnGetMarkText = nullptr;
    chart.OnGetHintText = nullptr;
    TChartOptions& o = chart.Options();
    o.View3D = false;
    o.LegendVisible = true;
    o.LegendAlign = TLegendAlign::Bottom;
    o.MarksVisible = false;
    o.BottomLabelsVisible = true;
    o.LeftAxisTitle = QStringLiteral("Porcentaje");
    o.BottomAxisTitle = QStringLiteral("Año");
    o.LeftAxisIncrement = 5;
    // One note is pushed per election, so the note at slot k belongs to year k.
    o.SlotNotes.clear();

    const THistoryRequest& r = history.Request;
    QString name;
    std::vector<QString> years;
    // The contenders of every year, in column-list order, once each.
    std::vector<const THistoryValue*> columns;
    for (const THistoryElection& e : history.Elections) {
        // A year summed into another plan's districts is starred; the foot says how.
        years.push_back(QString::number(e.Anio) +
                        (e.Extraordinaria() ? QStringLiteral(" ext.") : QString()) +
                        (e.Reagregado ? QStringLiteral("*") : QString()));
        o.SlotNotes.push_back(QString::fromStdString(HistoryStatusText(e.Status)));
        // The first election's name is used until a present year is found; after that, the last
        // present year's name wins.
        if (e.Status == hsPresente || name.isEmpty()) name = QString::fromStdString(e.Nombre);
        for (const THistoryValue& v : e.Values) {
            if (!v.Contendiente) continue;
            const auto same = [&](const THistoryValue* c) { return c->FieldName == v.FieldName; };
            // Contenders are deduplicated by FieldName. The pointers point into history, which is
            // read only while this function runs.
            if (std::none_of(columns.begin(), columns.end(), same)) columns.push_back(&v);
        }
    }
    // The stable sort keeps first-seen order among contenders with equal Order.
    std::stable_sort(
        columns.begin(), columns.end(),
        [](const THistoryValue* a, const THistoryValue* b) { return a->Order < b->Order; });

    // Per line and year, what the tool tip says of a point besides its share.
    auto votes = std::make_shared<std::vector<std::vector<QString>>>();
    auto addLine = [&](const QString& title, const QColor& color, Qt::PenStyle style,
                       const std::function<double(const THistoryElection&)>& share,
                       const std::function<QString(const THistoryElection&)>& detail) {
        TChartSeries s;
        s.Kind = TChartSeriesKind::Line;
        s.Title = title;
        s.Color = color;
        s.LineStyle = style;
        s.MarksVisible = false;
        // The details row is pushed alongside each added series, so a series' index selects its
        // row in the hint handler.
        std::vector<QString>& details = votes->emplace_back();
        for (size_t k = 0; k < history.Elections.size(); ++k) {
            // Shares are scaled to percent for the axis, and NaN stays NaN so the point draws
            // nothing. Re-aggregated years are marked Broken, so their segments are drawn dashed.
            s.Points.push_back({years[k], share(history.Elections[k]) * 100, color,
                                history.Elections[k].Reagregado});
            details.push_back(detail(history.Elections[k]));
        }
        chart.AddSeries(std::move(s));
    };
    const auto count = [](double v) { return TOvdaResultadosModel::NumberText(v).trimmed(); };
    const double none = std::nan("");
    for (const THistoryValue* c : columns) {
        // Returns null in a year where the contender has no value; that year's point is then NaN
        // and its detail empty.
        const auto value = [c](const THistoryElection& e) { return e.Find(c->FieldName); };
        addLine(
            QString::fromStdString(c->Acronimo), ColorFromBGR(c->Color), Qt::SolidLine,
            [&](const THistoryElection& e) {
                const THistoryValue* v = value(e);
                return v && std::isfinite(v->Share) ? v->Share : none;
            },
            [&](const THistoryElection& e) {
                const THistoryValue* v = value(e);
                return v ? QStringLiteral("%1 votos").arg(count(v->Votes)) : QString();
            });
    }
    addLine(
        QStringLiteral("Participación"), QColor(0x40, 0x40, 0x40), Qt::DashLine,
        [&](const THistoryElection& e) {
            // A missing or non-finite turnout leaves a gap in the line.
            return e.Participacion && std::isfinite(*e.Participacion) ? *e.Participacion : none;
        },
        [&](const THistoryElection& e) {
            return e.ListaNominal ? QStringLiteral("%1 votos de una lista nominal de %2")
                                        .arg(count(e.VotosTotales), count(*e.ListaNominal))
                                  : QString();
        });
    // "PRI 2005: 34.20% (123,456 votos)", numbers as the results table writes them.
    chart.OnGetHintText = [votes](const TChartSeries& s, int series, int k) {
        // The handler is indexed by series and point. The shared pointer keeps the details alive
        // for as long as the handler is kept.
        const QString& detail = (*votes)[size_t(series)][size_t(k)];
        const TChartPoint& p = s.Points[size_t(k)];
        QString text = QStringLiteral("%1 %2: %3")
                           .arg(s.Title, p.Label, TOvdaResultadosModel::ShareText(p.Value / 100));
        if (!detail.isEmpty()) text += QStringLiteral(" (%1)").arg(detail);
        return text;
    };

    o.Title.Text = name;
    // The years come from the first and last elections as stored, for example "Name: kind, 2000 a
    // 2012".
    if (!history.Elections.empty())
        o.Title.Text += QStringLiteral(": %1, %2 a %3")
                            .arg(QString::fromStdString(KindName(r.Kind)))
                            .arg(history.Elections.front().Anio)
                            .arg(history.Elections.back().Anio);
    // The title names the element; the subtitle gives its code where the
    // name does not, and what the lines measure.
    QString where;
    if (r.Level == slDistrital)
        where = QStringLiteral("Distrito %1 del plano %2. ")
                    .arg(r.ElementKey)
                    .arg(QString::fromStdString(r.DistrictPlan));
    else if (r.Level == slMunicipal)
        where = QStringLiteral("Municipio %1. ").arg(r.ElementKey);
    o.SubTitle.Text = where + QStringLiteral("Porcentaje de la votación total; participación "
                                             "sobre la lista nominal");
    QStringList damaged;
    for (const std::string& d : history.Damaged())
        damaged << QString::fromStdString(d);
    QStringList foot;
    if (!damaged.isEmpty())
        foot << QStringLiteral("Archivos omitidos: ") + damaged.join(QStringLiteral("; "));
    // Years summed into the plan's districts, by how they were summed.
    std::vector<std::pair<QString, QStringList>> summed;
    QStringList estimated;
    for (const THistoryElection& e : history.Elections) {
        // Each year that could not be calculated gets its own foot line, naming the district from
        // its error text.
        if (e.Status == hsNoCalculable)
            foot << QStringLiteral("%1: no calculable, el distrito %2.")
                        .arg(e.Anio)
                        .arg(QString::fromStdString(e.Error));
        // Only re-aggregated years that are present are listed under their summing method.
        if (!e.Reagregado || e.Status != hsPresente) continue;
        const QString method = QString::fromStdString(e.Metodo);
        auto at = std::find_if(summed.begin(), summed.end(),
                               [&](const auto& m) { return m.first == method; });
        // Methods are grouped in the order they are first seen, each with its years.
        if (at == summed.end()) at = summed.insert(summed.end(), {method, {}});
        at->second << QString::number(e.Anio);
        if (e.Estimado) estimated << QString::number(e.Anio);
    }
    for (const auto& [method, years] : summed)
        foot << QStringLiteral("* %1 (línea discontinua): %2.")
                    .arg(method, years.join(QStringLiteral(", ")));
    if (!estimated.isEmpty())
        foot << QStringLiteral("Estimado en %1: secciones divididas, repartidas por sus electores.")
                    .arg(estimated.join(QStringLiteral(", ")));
    for (const THistoryElection& e : history.Elections)
        if (!e.SharedMembers.empty())
            foot << QStringLiteral("%1: votos de %2 contados en más de una candidatura común.")
                        .arg(e.Anio)
                        .arg(QString::fromStdString(e.SharedMembers.front()) +
                             (e.SharedMembers.size() > 1 ? QStringLiteral(" y otros") : QString()));
    // Foot lines are joined by newlines, one note per line.
    o.Foot.Text = foot.join(QLatin1Char('\n'));
}

void SavePictureByExtension(const QImage& picture, const std::string& fileName) {
    const QString suffix = QFileInfo(QString::fromStdString(fileName)).suffix().toLower();
    // The suffix is compared in lower case; any other suffix, "jpeg" included, is saved as BMP.
    const char* format = suffix == QLatin1String("png")   ? "PNG"
                         : suffix == QLatin1String("jpg") ? "JPEG"
                                                          : "BMP";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded in memory first, so an empty picture or a failed encoding throws
    // before the file is opened.
    if (picture.isNull() || !picture.save(&buffer, format))
        throw Exception("Could not encode the picture");
    TSafeFileWriter file(fileName);
    file.Stream().WriteBuffer(bytes.constData(), bytes.size());
    // The file is committed only after the whole buffer has been written.
    file.Commit();
}
