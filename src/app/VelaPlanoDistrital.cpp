#include "app/VelaPlanoDistrital.h"

#include "app/IVelaMapa.h"
#include "app/InfoTableForm.h"
#include "datamodule/VelaPlanos.h"
#include "presentation/HistoryChart.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolBar>

TPlanoDistritalChoice::TPlanoDistritalChoice(TInfoTableForm& form, QToolBar* bar)
    : QObject(&form), FForm(form), FData(form.DataModule()), FCombo(new QComboBox(bar)) {
    FCombo->setObjectName(QStringLiteral("cbxPlanoDistrital"));
    FCombo->setToolTip(QStringLiteral("Los distritos en que se muestra la elección: los de su "
                                      "plano, o los de otro plano de su tipo, calculados por "
                                      "secciones o por municipios completos."));
    bar->addSeparator();
    bar->addWidget(new QLabel(QStringLiteral(" Plano distrital "), bar));
    bar->addWidget(FCombo);
    connect(FCombo, &QComboBox::currentIndexChanged, this, &TPlanoDistritalChoice::Apply);
}

TPlanoDistritalChoice::~TPlanoDistritalChoice() {
    // Another window of the election opens in its own plan.
    if (FReagregado) FData.SetLayerPlan(FKey, {});
}

void TPlanoDistritalChoice::Reset(int key, const QString& caption) {
    FCaption = caption;
    // Back in the own plan (the list's first), the list stands as it is.
    if (key == FKey && FCombo->count() > 0) return;
    FKey = key;
    const QSignalBlocker block(FCombo);
    FCombo->clear();
    for (const std::string& plan : PlanosDeEleccion(FForm.DataModule(), key))
        FCombo->addItem(QString::fromStdString(plan));
    FCombo->setEnabled(FCombo->count() > 1);
}

void TPlanoDistritalChoice::Select(const QString& plan) {
    const int i = FCombo->findText(plan);
    if (i >= 0) FCombo->setCurrentIndex(i);
}

void TPlanoDistritalChoice::Apply(int index) {
    if (index < 0 || FKey < 0) return;
    TVelaDataMod& dm = FData;
    const std::string plan = FCombo->itemText(index).toStdString();
    // What the window shows now stays alive until the window lets go of it.
    std::unique_ptr<TReagregado> shown = std::move(FReagregado);
    if (index == 0) {
        dm.SetLayerPlan(FKey, {});
        dm.SetActiveResultsKey(FKey);
        FForm.InitializeMe(dm.GetNombreTabla(FKey), {}, FKey, FCaption);
        return;
    }
    auto r = std::make_unique<TReagregado>(ReagregarEleccion(dm, FKey, plan));
    dm.SetLayerPlan(FKey, CapasDePlano(plan));
    UsarNombresDePlano(dm, *r);
    dm.DetachCompanion(&FForm.ResServerRef()); // no polling stations in the sums
    FForm.SetActiveDataSet(r->Datos.get());
    QString method = QString::fromStdString(r->Metodo);
    if (r->HayEstimados())
        method += QStringLiteral(". Estimado: secciones divididas, repartidas por sus electores");
    FForm.setWindowTitle(FCaption + QStringLiteral(". ") + method);
    FForm.Ui().sLblFXTitulo->setText(
        QString::fromStdString(dm.GetHeader(FKey, SResultsWindowMask)) + QStringLiteral("\n") +
        method);
    FForm.Ui().sLblFXTitulo->setToolTip(method);
    if (IVelaMapa* map = FForm.Mapa()) map->SetupMapLayers(FKey);
    FReagregado = std::move(r);
}
