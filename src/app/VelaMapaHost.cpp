#include "app/VelaMapaHost.h"

#include "app/VelaData.h"
#include "app/VelaMapa.h"

#include <QAction>
#include <QPointer>

namespace {

class TVelaMapaHost final : public IVelaMapa {
public:
    explicit TVelaMapaHost(TInfoTableForm& form)
        : FFrame(new TVelaMapaFrame(form.DataModule(), form.ResServerRef(), *form.ResDataTree)) {
        FFrame->setObjectName(QStringLiteral("VelaMapaFrame"));
        // "Ampliar gráfica": the panel's element on the chart tab.
        FFrame->OnShowHistory = [&form](TSourceLevel level, int key) {
            form.sbtnGoHistoryClick(key, level);
        };
        // "Historia": the panel's element across elections, on the chart tab.
        FFrame->OnShowElementHistory = [&form](TSourceLevel level, int key) {
            form.ShowHistoryOf(level, key);
        };
        // Ctrl-click while filtering: the frame focuses the row once its tab is up.
        FFrame->OnShowNode = [&form](TResultadosNode*) { form.SetResultTabIndex(tbNumerico); };
        FFrame->OnActivateMap = [&form] { form.SetResultTabIndex(tbCartografia); };
    }
    // The window lays the frame out but the frame goes first: it holds the
    // window's server and table, which outlive this.
    ~TVelaMapaHost() override { delete FFrame.data(); }

    QWidget* Widget() override { return FFrame; }
    QToolBar* CartografiaToolBar() override { return FFrame->CartografiaToolBar(); }
    void SetupMapLayers(int key) override { FFrame->SetupMapLayers(key); }
    bool HasLayers() const override {
        const TThematicMap& map = FFrame->Map();
        return map.HasLevel(slDistrital) || map.HasLevel(slMunicipal) || map.HasLevel(slSeccional);
    }
    void ActPrimerLugar() override { FFrame->ActPrimerLugar(); }
    void SetMapTypeByTag(int tag) override { FFrame->SetMapTypeByTag(tag); }
    void ZoomOut() override { FFrame->ZoomOutAction()->trigger(); }
    void SetFiltering(bool on) override { FFrame->SetFiltering(on); }
    void Localizar(TResultadosNode* node) override { FFrame->Localizar(node); }
    void LinkNodeToShape(TResultadosNode* node) override { FFrame->LinkNodeToShape(node); }
    QImage MapPicture() override { return FFrame->MapPicture(); }
    QImage PrintPicture(QSize wanted) override { return FFrame->PrintPicture(wanted); }

private:
    QPointer<TVelaMapaFrame> FFrame;
};

} // namespace

TVelaMapaFactory VelaMapaFrameFactory() {
    return [](TInfoTableForm& form) -> std::unique_ptr<IVelaMapa> {
        return std::make_unique<TVelaMapaHost>(form);
    };
}
