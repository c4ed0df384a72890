/*
 * Builds the side panel of the history chart: a combo box of election kinds and a read-only table
 * filled from the chart's own series. Changes to the combo box index are emitted as OnKindChanged,
 * except when SetKind selects a kind quietly. Fill rebuilds the table from scratch on every call,
 * with one row per election in the history and one column per chart line. Gap years are marked and
 * explained in tool tips.
 */
#include "app/VelaHistoryPanel.h"

#include "datamodule/VelaHistory.h"
#include "presentation/BarChart.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

const char* const SHistoryGapText = "—";

namespace {

// This order is the combo box's order. Each item stores its kind as an int in the item data, which
// Kind and SetKind read back.
const struct {
    const char* Caption;
    TTipoEleccion Kind;
} kKinds[] = {{"Gobernador", teGobernador},      {"Diputados locales", teDiputadosLocal},
              {"Ayuntamientos", teAyuntamiento}, {"Presidente", tePresidente},
              {"Senadores", teSenadores},        {"Diputados federales", teDiputadosFederal}};

QTableWidgetItem* Cell(const QString& text, const QString& tip = {}) {
    auto* item = new QTableWidgetItem(text);
    // Cells can be selected but not edited.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(tip);
    return item;
}

} // namespace

THistoryPanel::THistoryPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HistoryPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    lblTipo = new QLabel(QStringLiteral("Elección:"), this);
    layout->addWidget(lblTipo);
    cmbTipo = new QComboBox(this);
    cmbTipo->setObjectName(QStringLiteral("cmbTipo"));
    for (const auto& k : kKinds)
        cmbTipo->addItem(QString::fromUtf8(k.Caption), int(k.Kind));
    lblTipo->setBuddy(cmbTipo);
    layout->addWidget(cmbTipo);
    tblAnios = new QTableWidget(this);
    tblAnios->setObjectName(QStringLiteral("tblAnios"));
    tblAnios->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab would go round the cells for ever: the arrows move in the table,
    // Tab leaves it.
    tblAnios->setTabKeyNavigation(false);
    tblAnios->setAccessibleName(QString::fromUtf8("Resultados por año"));
    // Rows are six pixels taller than one line of text.
    tblAnios->verticalHeader()->setDefaultSectionSize(tblAnios->fontMetrics().height() + 6);
    tblAnios->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(tblAnios, 1);
    // The signal reads the kind after the change, so any index change made outside SetKind also
    // signals.
    connect(cmbTipo, &QComboBox::currentIndexChanged, this, [this] { emit OnKindChanged(Kind()); });
}

TTipoEleccion THistoryPanel::Kind() const {
    return static_cast<TTipoEleccion>(cmbTipo->currentData().toInt());
}

void THistoryPanel::SetKind(TTipoEleccion kind) {
    const QSignalBlocker quiet(cmbTipo);
    // findData returns -1 for a kind that is not listed; max turns that into the first item, so an
    // unknown kind shows Gobernador.
    cmbTipo->setCurrentIndex(std::max(0, cmbTipo->findData(int(kind))));
}

void THistoryPanel::Fill(const TChart& chart, const THistory& history) {
    // The chart's lines are the columns, so table and chart cannot disagree.
    const auto& series = chart.Series();
    // clear also removes the header items, so nothing from an earlier history survives; the counts
    // below then set the new shape.
    tblAnios->clear();
    tblAnios->setRowCount(int(history.Elections.size()));
    tblAnios->setColumnCount(int(series.size()));
    for (size_t c = 0; c < series.size(); ++c) {
        auto* head = new QTableWidgetItem(series[c].Title);
        head->setForeground(series[c].Color);
        tblAnios->setHorizontalHeaderItem(int(c), head);
    }
    for (size_t r = 0; r < history.Elections.size(); ++r) {
        const THistoryElection& e = history.Elections[r];
        // The year as the chart's axis writes it ("1996 ext.").
        auto* year = new QTableWidgetItem(series.empty() || r >= series[0].Points.size()
                                              ? QString::number(e.Anio)
                                              : series[0].Points[r].Label);
        year->setToolTip(QString::fromStdString(e.Descripcion));
        tblAnios->setVerticalHeaderItem(int(r), year);
        QString gap = QString::fromStdString(HistoryStatusText(e.Status));
        // Only damaged and not-computable years add their error text to the reason.
        if (e.Status == hsDanado || e.Status == hsNoCalculable)
            gap += QStringLiteral(": ") + QString::fromStdString(e.Error);
        for (size_t c = 0; c < series.size(); ++c) {
            // A missing point reads as NaN, which a present year shows as an empty cell.
            const double value =
                r < series[c].Points.size() ? series[c].Points[r].Value : std::nan("");
            // The status is checked before the value, so every year that is not present shows the
            // gap mark, even if the line holds a number for it.
            if (e.Status != hsPresente) {
                tblAnios->setItem(int(r), int(c), Cell(QString::fromUtf8(SHistoryGapText), gap));
                continue;
            }
            if (!std::isfinite(value)) {
                // Present, but this contender did not stand (or no roll for the turnout).
                tblAnios->setItem(int(r), int(c), Cell(QString()));
                continue;
            }
            // Example: title X, year 1996 and value 38.456 give "X, 1996: 38.46 %", with the vote
            // count appended after that.
            QString tip = QStringLiteral("%1, %2: %3 %")
                              .arg(series[c].Title)
                              .arg(e.Anio)
                              .arg(value, 0, 'f', 2);
            // The vote count is added only when a value's acronym equals the line's title; the
            // first match wins, and a line with no match gets no count.
            for (const THistoryValue& v : e.Values)
                if (QString::fromStdString(v.Acronimo) == series[c].Title) {
                    tip += QStringLiteral(" (%1 votos)").arg(FormatThousands(v.Votes));
                    break;
                }
            tblAnios->setItem(int(r), int(c), Cell(QString::number(value, 'f', 2), tip));
        }
    }
}
