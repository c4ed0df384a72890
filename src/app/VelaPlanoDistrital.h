// The results window's "Plano distrital" choice: the election in its own
// plan's districts, or summed into another plan of its kind. The table, the
// map (that plan's district layer, where it has one), the chart, printing and
// export follow the choice; the window's title states the method, so that
// every printout and workbook carries it. A switch keeps the rows the user
// opened and the one selected, wherever the new rows have them.
#pragma once

#include "results/Reagregacion.h"

#include <QObject>
#include <QString>

#include <memory>

class QComboBox;
class QModelIndex;
class QToolBar;
class TInfoTableForm;
class TVelaDataMod;

class TPlanoDistritalChoice : public QObject {
    Q_OBJECT
public:
    // Adds the caption and the list of plans to bar; the window owns this.
    TPlanoDistritalChoice(TInfoTableForm& form, QToolBar* bar);
    ~TPlanoDistritalChoice() override;

    // The window opened an election: its plans, its own first and chosen.
    void Reset(int key, const QString& caption);
    // Shows the election in the plan of that name (one of the list).
    void Select(const QString& plan);
    QComboBox* Combo() const { return FCombo; }
    // What the window shows now; nullptr in the election's own plan.
    const TReagregado* Reagregado() const { return FReagregado.get(); }
    // The window came up again: the district and section columns take this
    // plan's names and marks back from the window shown before.
    void Reactivate();
    // The tool tip of a table cell: why a row marked "estimado" is an
    // estimate; empty for any other cell.
    QString EstimadoHint(const QModelIndex& index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply(int index);
    TInfoTableForm& FForm;
    TVelaDataMod& FData; // outlives the window
    QComboBox* FCombo;
    int FKey = -1;
    QString FCaption;
    std::unique_ptr<TReagregado> FReagregado;
};
