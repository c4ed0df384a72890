#include "presentation/HistoryChart.h"

#include "results/ResultadosServer.h"
#include "storage/DataValues.h"
#include "storage/Exception.h"
#include "storage/SafeFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QLoggingCategory>

#include <functional>

const char* const SResultsWindowMask = "Quenara, resultados de &elecc; de &tipo;, &anio;";

namespace {

// The marks' trace; off unless QT_LOGGING_RULES turns velamar.chart.debug on.
Q_LOGGING_CATEGORY(lcChartMarks, "velamar.chart", QtInfoMsg)

QColor ColorFromBGR(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace

bool PositionOnElement(TOvdaResultadosServer& server, int key, TSourceLevel level) {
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
    o.LeftAxisTitle = QStringLiteral("Porcentaje");
    o.BottomAxisTitle = QStringLiteral("Año");
    o.LeftAxisIncrement = 5;
    o.MarksFont = QFont(QStringLiteral("Small Fonts"));
    o.MarksFont.setPointSize(7);

    for (TOvdaColumnasItem* c : server.GetValidCurrentColumns(level)) {
        TChartSeries series;
        series.Kind = TChartSeriesKind::Bar;
        series.SelfStacked = true;
        series.MarksVisible = true;
        series.Title = QString::fromStdString(c->Acronimo());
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
        if (!series.Points.empty()) series.Color = series.Points.front().Color;
        chart.AddSeries(std::move(series));
    }
    chart.OnGetMarkText = HistoryMarkText;
}

QString HistoryMarkText(const TChartSeries& series, int k, const QString& defaultText) {
    if (k < 0 || k >= int(series.Points.size())) return QString();
    const TChartPoint& p = series.Points[size_t(k)];
    if (!(p.Value > 0.5)) return QString();
    qCDebug(lcChartMarks, "%d:(%.2f,%.2f) => \"%s\",\"%s\"", k, double(k), p.Value,
            qUtf8Printable(p.Label), qUtf8Printable(defaultText));
    return VotesMarkText(p.Label, p.Value);
}

void SavePictureByExtension(const QImage& picture, const std::string& fileName) {
    const QString suffix = QFileInfo(QString::fromStdString(fileName)).suffix().toLower();
    const char* format = suffix == QLatin1String("png")   ? "PNG"
                         : suffix == QLatin1String("jpg") ? "JPEG"
                                                          : "BMP";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, format))
        throw Exception("Could not encode the picture");
    TSafeFileWriter file(fileName);
    file.Stream().WriteBuffer(bytes.constData(), bytes.size());
    file.Commit();
}
