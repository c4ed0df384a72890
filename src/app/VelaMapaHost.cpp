#include "app/VelaMapaHost.h"

#include "app/VelaData.h"
#include "app/VelaMapa.h"

#include <QAction>
#include <QPointer>
#include <QTabWidget>

#include <optional>

namespace {

class TVelaMapaHost final : public IVelaMapa {
public:
    explicit TVelaMapaHost(TInfoTableForm& form)
        : FForm(form),
          FFrame(new TVelaMapaFrame(form.DataModule(), form.ResServerRef(), *form.ResDataTree)) {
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
        // The layers wait until the map tab first comes up.
        QObject::connect(form.sPgCtlResultados, &QTabWidget::currentChanged, FFrame, [this, &form] {
            if (form.ResultTabIndex() == tbCartografia) BuildLayers();
        });
    }
    // The window lays the frame out but the frame goes first: it holds the
    // window's server and table, which outlive this.
    ~TVelaMapaHost() override { delete FFrame.data(); }

    QWidget* Widget() override { return FFrame; }
    QToolBar* CartografiaToolBar() override { return FFrame->CartografiaToolBar(); }
    // Opening the window paints the table first: the layers (clones, row
    // index, party tabs) are built when the map tab first comes up, or when
    // anything below needs them.
    void SetupMapLayers(int key) override {
        FPendingKey = key;
        if (FForm.ResultTabIndex() == tbCartografia) BuildLayers();
    }
    bool HasLayers() const override {
        if (FPendingKey) return FFrame->Map().WouldHaveFilledLayers(*FPendingKey);
        const TThematicMap& map = FFrame->Map();
        return map.HasLevel(slDistrital) || map.HasLevel(slMunicipal) || map.HasLevel(slSeccional);
    }
    void ActPrimerLugar() override {
        // Before the first layers, kept for them in the order the window asked.
        if (!FBuilt) {
            FPendingPrimerLugar = true;
            return;
        }
        FFrame->ActPrimerLugar();
    }
    void SetMapTypeByTag(int tag) override {
        BuildLayers();
        FFrame->SetMapTypeByTag(tag);
    }
    void ZoomOut() override {
        BuildLayers();
        FFrame->ZoomOutAction()->trigger();
    }
    void SetFiltering(bool on) override {
        BuildLayers();
        FFrame->SetFiltering(on);
    }
    void Localizar(TResultadosNode* node) override {
        BuildLayers();
        FFrame->Localizar(node);
    }
    void LinkNodeToShape(TResultadosNode* node) override {
        BuildLayers();
        FFrame->LinkNodeToShape(node);
    }
    QImage MapPicture() override {
        BuildLayers();
        return FFrame->MapPicture();
    }
    void SavePicture(const std::string& fileName) override {
        BuildLayers();
        FFrame->SavePicture(fileName);
    }
    QImage PrintPicture(QSize wanted) override {
        BuildLayers();
        return FFrame->PrintPicture(wanted);
    }

private:
    void BuildLayers() {
        if (!FPendingKey || !FFrame) return;
        const int key = *FPendingKey;
        FPendingKey.reset();
        FBuilt = true;
        if (FPendingPrimerLugar) FFrame->ActPrimerLugar();
        FPendingPrimerLugar = false;
        FFrame->SetupMapLayers(key);
    }

    TInfoTableForm& FForm;
    QPointer<TVelaMapaFrame> FFrame;
    std::optional<int> FPendingKey;
    bool FBuilt = false;
    bool FPendingPrimerLugar = false;
};

} // namespace

TVelaMapaFactory VelaMapaFrameFactory() {
    return [](TInfoTableForm& form) -> std::unique_ptr<IVelaMapa> {
        return std::make_unique<TVelaMapaHost>(form);
    };
}
