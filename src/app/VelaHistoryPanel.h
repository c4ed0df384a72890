// What goes beside the results window's chart while it shows the history of an
// element: the kind of election to follow, and the chart's lines as a table of
// years (each contender's share and the turnout). A year without the element
// reads "—", its reason in the cell's tool tip, so a gap is never taken for a
// zero.
#pragma once

#include "datamodule/VelaDataModule.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QTableWidget;
class TChart;
struct THistory;

class THistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit THistoryPanel(QWidget* parent = nullptr);

    TTipoEleccion Kind() const;
    // Selects the kind without signalling OnKindChanged.
    void SetKind(TTipoEleccion kind);
    // Fills the table from the chart BuildElementHistoryChart made of `history`.
    void Fill(const TChart& chart, const THistory& history);

    QComboBox* cmbTipo;
    QTableWidget* tblAnios;
    QLabel* lblTipo;

signals:
    // The person picked another kind.
    void OnKindChanged(TTipoEleccion kind);
};

// The text of a gap year's cells.
extern const char* const SHistoryGapText;
