#include "app/VelaMapaHost.h"

#include "app/InfoTableForm.h"
#include "app/VelaMapaFrame.h"

#include <QAction>

TVelaMapaHost::TVelaMapaHost(TInfoTableForm& form, TOvdaResultadosVirtualDrawTree& tree)
    : FForm(form), FFrame(new TVelaMapaFrame(form.DataModule(), form.ResServerRef(), tree)) {
    FFrame->setObjectName(QStringLiteral("VelaMapaFrame"));
    // The window is each connection's context: nothing reaches it once it is gone.
    // "Ampliar gráfica": the panel's element on the chart tab.
    connect(FFrame, &TVelaMapaFrame::OnShowHistory, &form,
            [&form](TSourceLevel level, int key) { form.sbtnGoHistoryClick(key, level); });
    // "Historia": the panel's element across elections, on the chart tab.
    connect(FFrame, &TVelaMapaFrame::OnShowElementHistory, &form,
            [&form](TSourceLevel level, int key) { form.ShowHistoryOf(level, key); });
    // Ctrl-click while filtering: the frame focuses the row once its tab is up.
    connect(FFrame, &TVelaMapaFrame::OnShowNode, &form,
            [&form] { form.SetResultTabIndex(tbNumerico); });
    connect(FFrame, &TVelaMapaFrame::OnActivateMap, &form,
            [&form] { form.SetResultTabIndex(tbCartografia); });
    // The layers wait until the map tab first comes up.
    connect(&form, &TInfoTableForm::ResultTabChanged, this, [this](TTabType tab) {
        if (tab == tbCartografia) BuildLayers();
    });
}

TVelaMapaHost::~TVelaMapaHost() {
    delete FFrame.data();
}

QWidget* TVelaMapaHost::Widget() {
    return FFrame;
}

QToolBar* TVelaMapaHost::CartografiaToolBar() {
    return FFrame->CartografiaToolBar();
}

// Opening the window paints the table first: the layers (clones, row index,
// party tabs) are built when the map tab first comes up, or when anything
// below needs them.
void TVelaMapaHost::SetupMapLayers(int key) {
    FPendingKey = key;
    if (FForm.ResultTabIndex() == tbCartografia) BuildLayers();
}

bool TVelaMapaHost::HasLayers() const {
    if (FPendingKey) return FFrame->Map().WouldHaveFilledLayers(*FPendingKey);
    const TThematicMap& map = FFrame->Map();
    return map.HasLevel(slDistrital) || map.HasLevel(slMunicipal) || map.HasLevel(slSeccional);
}

void TVelaMapaHost::ActPrimerLugar() {
    // Before the first layers, kept for them in the order the window asked.
    if (!FBuilt) {
        FPendingPrimerLugar = true;
        return;
    }
    FFrame->ActPrimerLugar();
}

void TVelaMapaHost::SetMapTypeByTag(int tag) {
    BuildLayers();
    FFrame->SetMapTypeByTag(tag);
}

void TVelaMapaHost::ZoomOut() {
    BuildLayers();
    FFrame->ZoomOutAction()->trigger();
}

void TVelaMapaHost::SetFiltering(bool on) {
    BuildLayers();
    FFrame->SetFiltering(on);
}

void TVelaMapaHost::Localizar(TResultadosNode* node) {
    BuildLayers();
    FFrame->Localizar(node);
}

void TVelaMapaHost::LinkNodeToShape(TResultadosNode* node) {
    BuildLayers();
    FFrame->LinkNodeToShape(node);
}

QImage TVelaMapaHost::MapPicture() {
    BuildLayers();
    return FFrame->MapPicture();
}

void TVelaMapaHost::SavePicture(const std::string& fileName) {
    BuildLayers();
    FFrame->SavePicture(fileName);
}

QImage TVelaMapaHost::PrintPicture(QSize wanted) {
    BuildLayers();
    return FFrame->PrintPicture(wanted);
}

void TVelaMapaHost::BuildLayers() {
    if (!FPendingKey || !FFrame) return;
    const int key = *FPendingKey;
    FPendingKey.reset();
    FBuilt = true;
    if (FPendingPrimerLugar) FFrame->ActPrimerLugar();
    FPendingPrimerLugar = false;
    FFrame->SetupMapLayers(key);
}

TVelaMapaFactory VelaMapaFrameFactory() {
    return [](TInfoTableForm& form,
              TOvdaResultadosVirtualDrawTree& tree) -> std::unique_ptr<IVelaMapa> {
        return std::make_unique<TVelaMapaHost>(form, tree);
    };
}
