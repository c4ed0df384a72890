// The results window's "Plano distrital" choice: the election in its own
// plan's districts, or summed into another plan of its kind. The table, the
// map (that plan's district layer, where it has one), the chart, printing and
// export follow the choice; the window's title states the method, so that
// every printout and workbook carries it.
#pragma once

#include "results/Reagregacion.h"

#include <QObject>
#include <QString>

#include <memory>

class QComboBox;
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

private:
    void Apply(int index);
    TInfoTableForm& FForm;
    TVelaDataMod& FData; // outlives the window
    QComboBox* FCombo;
    int FKey = -1;
    QString FCaption;
    std::unique_ptr<TReagregado> FReagregado;
};
