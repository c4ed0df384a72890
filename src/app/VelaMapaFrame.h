// TVelaMapaFrame: the results window's map tab. The thematic map (layers,
// colours, legend) on an image control, its tool bars (layers, labels,
// "Encajar", palette; map types and scale bounds for the window's top
// panel), the party tabs of the strength and change maps and the information
// panel of a clicked district, municipality or section. The map zooms with
// the wheel, a double-click and the + and - keys, and pans with a drag and
// the arrow keys.
#pragma once

#include "presentation/ImageControl.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/ThematicMap.h"

#include <QWidget>

#include <array>
#include <memory>

class QAction;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QToolBar;
class QToolButton;
class TBarChart;

class TVelaMapaFrame : public QWidget {
    Q_OBJECT
public:
    TVelaMapaFrame(TVelaDataMod& dm, TOvdaResultadosServer& server,
                   TOvdaResultadosVirtualDrawTree& tree, QWidget* parent = nullptr);
    ~TVelaMapaFrame() override;

    // Layers, legend and party tabs of election key; then the initial layer state.
    void SetupMapLayers(int key);
    void ActPrimerLugar();
    void SetFiltering(bool on);
    // Zooms to the node's element; false when it is not on the map.
    bool Localizar(TResultadosNode* node);
    void LinkNodeToShape(TResultadosNode* node);
    // The map as shown, at the image's size.
    QImage MapPicture();
    // The map as shown, legend and title block included, written by the
    // name's extension: SVG or PDF as vectors, else pixels.
    void SavePicture(const std::string& fileName);
    // The map as shown, drawn at the pixel ratio that brings it nearest to
    // wanted without passing it (within 1/4 and 4 times the shown size).
    QImage PrintPicture(QSize wanted);
    // Map types and the bounds button, for the window's top panel.
    QToolBar* CartografiaToolBar() const { return FCartografia; }
    QWidget* Widget() { return this; }

    TThematicMap& Map() { return *FMap; }
    TImage32& ImageControl() { return *FImage; }
    QFrame* InfoPanel() const { return FInfo; }
    QLabel* InfoText() const { return FInfoText; }
    QLabel* InfoTitle() const { return FInfoTitle; }
    TBarChart* InfoChart() const { return FChart; }
    QPushButton* ChartButton() const { return FBtnChart; }
    QPushButton* HistoryButton() const { return FBtnHistory; }
    QAction* ZoomOutAction() const { return FActZoomOut; }
    QToolButton* BoundsButton() const { return FBounds; }
    QToolButton* LayerButton(TSourceLevel level) const;
    // Whether the tool bar offers the level's button.
    bool LayerButtonShown(TSourceLevel level) const;
    QTabBar* PartyTabs() const { return FTabs; }
    QMenu* LabelsMenu() const { return FLabelsMenu; }
    // A click on the map at a pixel of the image (what the mouse does).
    void MapClick(int x, int y, Qt::KeyboardModifiers mods);
    // What the wheel, a drag, a double-click and the keys do: zoom by factor
    // keeping the map point under pixel at in place; move the map by a drag.
    void ZoomAt(QPointF at, double factor);
    void PanBy(QPointF delta);
    // Map types by the tool bar's tags: 0-2 places, 3 strength, 4 turnout,
    // 5 margin, 6 change.
    void SetMapTypeByTag(int tag);
    // The scales' palette; the choice is kept in the settings file.
    void SetPalette(TMapPalette palette);
    QMenu* PaletteMenu() const { return FPaletteMenu; }
    // The settings file every map tab reads its palette from and writes it
    // to; by default the program's (SettingsFileFor).
    static void SetSettingsFile(const QString& file);
    static QString SettingsFile();

signals:
    // "Ampliar gráfica": the chart of the panel's element.
    void OnShowHistory(TSourceLevel level, int key);
    // "Historia": the panel's element over the elections of the open one's kind.
    void OnShowElementHistory(TSourceLevel level, int key);
    // Ctrl-click while filtering: show the table at the shape's row (the
    // frame focuses the row once this has been heard).
    void OnShowNode(TResultadosNode* node);
    // "Localizar" found the element: bring the map tab forward.
    void OnActivateMap();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TVelaDataMod& FDM;
    TOvdaResultadosServer& FServer;
    TOvdaResultadosVirtualDrawTree& FTree;
    TImage32* FImage;
    std::unique_ptr<TThematicMap> FMap;
    QToolBar* FGeo;
    QToolBar* FCartografia;
    QAction* FActZoomOut;
    QToolButton *FBtnDto, *FBtnMun, *FBtnSec, *FBounds;
    QMenu* FLabelsMenu;
    QMenu* FPaletteMenu;
    std::array<QAction*, 2> FPaletteItems{};
    int FTag = 0;
    QMenu *FMenuDto, *FMenuMun, *FMenuSec;
    QTabBar* FTabs;
    std::vector<TOvdaColumnasItem*> FTabColumns;
    QFrame* FInfo;
    QLabel* FDragBar;
    QLabel* FInfoTitle;
    QLabel* FInfoText;
    TBarChart* FChart;
    QPushButton *FBtnChart, *FBtnHistory;
    QPoint FDragFrom;
    bool FDragging = false;
    // The map's own drag: where the button went down, the last position, and
    // whether it became a pan.
    QPointF FPressAt, FLastAt;
    bool FPressed = false, FPanned = false;
    // The map image's events: true when taken.
    bool MapEvent(QEvent* event);
    // Tab, the arrows, Return and Escape on the keyboard's selection; true when taken.
    bool SelectionKey(const QKeyEvent& event);
    void OpenSelectionInfo();
    // The map's accessible name and description follow the selection.
    void SelectionChanged();
    bool FInfoPlaced = false;

    void LayerButtonClicked(TSourceLevel level);
    void SyncLayerButtons();
    void ShowShapeInfo(TSourceLevel level);
    void UpdateZoomOut();
    void TabChanged();
    void UpdateBoundsText();
};
