// The program's map for its results windows: a TVelaMapaFrame over the
// window's own server and table, its requests (the chart or history of an
// element, showing a row, showing the map) sent on to the window. The layers
// wait until the map tab first comes up, or until something needs them.
#pragma once

#include "app/IVelaMapa.h"

#include <QObject>
#include <QPointer>

#include <optional>

class TVelaMapaFrame;

class TVelaMapaHost final : public QObject, public IVelaMapa {
    Q_OBJECT
public:
    TVelaMapaHost(TInfoTableForm& form, TOvdaResultadosVirtualDrawTree& tree);
    // The frame goes with the host: it holds the window's server and table,
    // which outlive the host.
    ~TVelaMapaHost() override;

    QWidget* Widget() override;
    QToolBar* CartografiaToolBar() override;
    void SetupMapLayers(int key) override;
    bool HasLayers() const override;
    void ActPrimerLugar() override;
    void SetMapTypeByTag(int tag) override;
    void ZoomOut() override;
    void SetFiltering(bool on) override;
    void Localizar(TResultadosNode* node) override;
    void LinkNodeToShape(TResultadosNode* node) override;
    QImage MapPicture() override;
    void SavePicture(const std::string& fileName) override;
    QImage PrintPicture(QSize wanted) override;

private:
    TInfoTableForm& FForm;
    QPointer<TVelaMapaFrame> FFrame;
    std::optional<int> FPendingKey;
    bool FBuilt = false;
    bool FPendingPrimerLugar = false;

    void BuildLayers();
};

// The factory a results window is given for the program's map.
TVelaMapaFactory VelaMapaFrameFactory();
