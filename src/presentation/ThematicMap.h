// TThematicMap: the results window's map without its controls. It obtains an
// election's layers from the data module, stacks them on an image control
// with a legend, and for every shape and every repaint gives the colours,
// label, frame and visibility: the place a party took, the turnout, the
// strength of one party, the margin of victory or one party's change since
// the previous election of the same kind, at the finest visible level. It
// draws on a layer image, not a widget: the map tab shows it on its image
// control, with tool bars and an information panel; velamar-data draws it
// with no window at all.
#pragma once

#include "carto/ShapeNeighbours.h"
#include "presentation/MapValues.h"
#include "presentation/ResultadosModel.h"
#include "render/LayerImage.h"
#include "render/LegendLayer.h"
#include "render/ShapeLayer.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TVelaDataMod;
class TOvdaResultadosServer;

// The block every shape layer keeps per shape for the map (handed out zeroed).
struct TShapeInfoRecord {
    int32_t FSrcRecNo;                          // results row: 0 not looked up, -1 none
    TResultadosNode* FNode;                     // the table row linked for filtering
    std::array<TOvdaColumnasItem*, 3> FLugares; // first, second, third party
    TColor32 FParticip;                         // unused
    // The rows of every part of a municipality split among districts (more
    // than one), else nullptr; its figures are the parts' sums.
    const std::vector<int>* FPartes;
    int32_t FKey; // the element's number, once looked up
};

// Results rows by element number, for the district, municipal and section
// levels, and the parts of each municipality split among districts: a look-up
// per shape must not walk the results (the municipal key does not lead the
// index).
struct TElementRows {
    std::array<std::unordered_map<int, int>, 3> RowOf; // key -> first results row
    std::map<int, std::vector<int>> Partes; // municipality -> first row of each part (>1)
    void Build(TOvdaResultadosServer& server);
    void Clear();
    // 0 when the level has no element of that number.
    int Row(TSourceLevel level, int key) const;
    const std::vector<int>* Parts(int municipio) const;
};

// The legend of the margin and change maps, and of turnout and strength on
// the colour-blind-safe scale: a horizontal ramp with marks (under the list
// of winning parties on the margin map); the change map adds the swatch of
// the hatched elements. The other maps keep the plain legend.
class TMapLegend : public TLegendLayer {
public:
    using TLegendLayer::TLegendLayer;
    TMapPalette Palette = mpEstandar;
    bool Ties = false;       // a tie was drawn (grey)
    bool NoPrevious = false; // an element was drawn hatched
    void Paint(TBitmap32& buffer) override;
    // The ramp's marks as shown, lowest first; empty when this legend draws no ramp.
    std::vector<QString> MarkTexts() const;
    // Whether this legend draws the map type rather than the plain one.
    bool OwnsType() const;

private:
    int PaintHorizontalRamp(TBitmap32& buffer, int top);
};

enum TMapRelBound : uint8_t { rbAbsolute, rbRelative };

// What the information panel shows for a clicked shape.
struct TShapeInfo {
    bool Found = false;
    std::string Title;
    std::string Text;
    struct TBar {
        std::string Label;
        double Value = 0;
        uint32_t Bgr = 0;
    };
    std::vector<TBar> Bars;
};

class TThematicMap {
public:
    using TCalcMapValue = void (TThematicMap::*)(double& Value, TColor32& Color, TSourceLevel Level,
                                                 TShapeInfoRecord& Data);
    // Shape indexes.
    enum { kEstado = 0, kDistrito = 1, kMunicipio = 2, kSeccion = 3, kCabecera = 4 };

    // table (the results table's model) may be nullptr: no locating from the
    // table, no filtering.
    TThematicMap(TVelaDataMod& dm, TOvdaResultadosServer& server, TLayerImage& image,
                 TOvdaResultadosModel* table);
    ~TThematicMap();
    TThematicMap(const TThematicMap&) = delete;
    TThematicMap& operator=(const TThematicMap&) = delete;

    // Obtains the election's layers and the legend (logo borrowed). The
    // header mask titles the legend.
    void SetupMapLayers(int key, const QImage* logo, const std::string& headerMask);
    // Whether SetupMapLayers(key) would give a district or municipal layer,
    // found without obtaining any.
    bool WouldHaveFilledLayers(int key) const;
    // District layer on when there is one, else the municipal one.
    void SetInitialLayerState();

    TCDSESRIShape* Shape(int i) const { return FShapes[static_cast<size_t>(i)]; }
    bool HasLevel(TSourceLevel l) const;
    bool LevelVisible(TSourceLevel l) const;
    void SetLevelVisible(TSourceLevel l, bool visible);
    TMapLegend* Legend() const { return FLegendLayer; }
    TLayerImage& Image() const { return FImage; }

    // Map types; a place of 1, 2 or 3.
    TMapInfoType MapType() const { return FMapType; }
    int MapPlace() const { return FMapPlace; }
    void SetPlaceMap(int place);
    void SetParticipacionMap();
    // col: the party shown; nullptr while there is none.
    void SetPresenciaMap(TOvdaColumnasItem* col);
    TOvdaColumnasItem* PresenciaColumn() const { return FPresencia; }
    void SetMargenMap();
    // The change of col (the strength map's party) since the previous election.
    void SetCambioMap(TOvdaColumnasItem* col);
    TMapPalette Palette() const { return FPalette; }
    void SetPalette(TMapPalette palette);
    // The election the change map compares with (0: none), and whether its
    // districts can be compared.
    int PreviousKey();
    bool PreviousSamePlan();
    bool RelativeBounds() const { return FMinRelKind == rbRelative; }
    void SetRelativeBounds(bool relative);
    // The scale's bounds: shares 0..1, margins 0..0.5 and changes -0.25..0.25
    // when absolute, else those of the elements shown; with "escala fija"
    // those of every election of the kind.
    double LowerBound() const;
    double UpperBound() const;
    // "Escala fija" (presentation/EscalaFija.h) for the turnout, margin and
    // change maps: the bounds of every election of this one's kind at the
    // level drawn, read once per level, type and party; the legend says so.
    bool EscalaFija() const { return FEscalaFija; }
    void SetEscalaFija(bool on);
    // Whether the map shown now draws on the fixed scale.
    bool UsesEscalaFija() const;
    // Marks one element's outline as "Localizar" does, without moving the
    // view or needing the table; a key of 0 clears the mark.
    void SetHighlight(TSourceLevel level, int key);

    // Label options (menu items).
    struct TLabelOpts {
        bool DtoLabels = true, DtoPct = false;
        bool MunLabels = true, MunPct = false;
        bool SecLabels = true, SecPct = false;
    } Labels;

    // The procedures (Value in/out).
    void CalcPlaceValue(double& Value, TColor32& Color, TSourceLevel Level, TShapeInfoRecord& Data);
    void CalcParticipacionValue(double& Value, TColor32& Color, TSourceLevel Level,
                                TShapeInfoRecord& Data);
    void CalcPresenciaValue(double& Value, TColor32& Color, TSourceLevel Level,
                            TShapeInfoRecord& Data);
    void CalcMargenValue(double& Value, TColor32& Color, TSourceLevel Level,
                         TShapeInfoRecord& Data);
    void CalcCambioValue(double& Value, TColor32& Color, TSourceLevel Level,
                         TShapeInfoRecord& Data);
    // The element's margin, and the change of the chosen party (NaN: no
    // previous value); the record's row must be current.
    TMarginValue MarginValue(TSourceLevel level, TShapeInfoRecord& d);
    double ChangeValue(TSourceLevel level, TShapeInfoRecord& d);
    void UpdateAlphaValues();
    uint8_t AlphaValue(TSourceLevel l) const;
    void CalcRelativeBounds(TSourceLevel L);
    // Row of the shape's element (looked up once); false when there is none.
    bool LocateSourceRow(TShapeInfoRecord& rec, TSourceLevel level, int key);

    void UpdateLegend();
    void UpdateLegendPosition();

    // Fits every layer to the image's client area; the map level returns to the state.
    void FitAll();
    // Fits the view shown again after the image changed size: the whole
    // state, or the element "Localizar" zoomed to.
    void Refit();
    TSourceLevel MapLevel() const { return FMapLevel; }
    double MapScale() const { return FMapScale; }
    // "Encajar": back to the whole state, or, already there, the highlight
    // cleared; ZoomOutEnabled tells whether it does anything.
    void ZoomOut();
    bool ZoomOutEnabled() const;
    // Free zoom and pan, between the whole state and MaxScale. ZoomAt keeps
    // the map point under pixel (x, y) of the picture in place; zooming out
    // to the whole state shows it as "Encajar" does. PanBy moves the map by
    // a drag of (dx, dy) pixels; the view's centre stays over the state.
    void ZoomAt(double x, double y, double factor);
    void PanBy(double dx, double dy);
    // Shows a box in map units, fitted into the picture.
    void ShowBox(const TShapeBoundingBox& box);
    // The map box the picture shows, and the map point under a pixel.
    TShapeBoundingBox ViewBox() const;
    TShapePoint ScreenToMap(double x, double y) const;
    // Scale over the whole state's (1 there); whether the view is the whole state.
    double ZoomFactor() const;
    bool WholeState() const { return !FZoomed; }
    // The closest zoom: a small section fills half the picture.
    double MaxScale();
    // The level that sizes labels and lines: the located element's, or the
    // one the zoom reached.
    TSourceLevel ViewLevel() const;
    int HighDto() const { return FHighDto; }
    int HighMun() const { return FHighMun; }
    int HighSec() const { return FHighSec; }
    // "Localizar": false when the node's element is not on the map.
    bool Localizar(TResultadosNode* node);

    // Filtering through the table's check boxes.
    bool Filtering() const { return FFiltering; }
    void SetFiltering(bool on);
    void LinkNodeToShape(TResultadosNode* node);
    void LinkAllNodes(TResultadosNode* node);

    // Click: the finest visible layer's record at the pixel (-1: none), and its level.
    int HitTest(int x, int y, TSourceLevel& level);
    int Hit() const { return FHit; }
    // The panel's content for the current record of the level's layer.
    TShapeInfo ShapeInfo(TSourceLevel level);
    int InfoKey() const { return FInfoKey; }
    TSourceLevel InfoLevel() const { return FInfoLevel; }
    // The linked node of record recNo of the level's layer, or nullptr.
    TResultadosNode* LinkedNode(TSourceLevel level, int recNo) const;

    // The keyboard's selection: a shape of the finest visible layer, moved a
    // step at a time (ShapeNeighbours.h), outlined as "Localizar" outlines
    // and brought into a zoomed view. False when the step leads nowhere, the
    // selection staying; else the layer is on the selected record, ready for
    // ShapeInfo(SelectionLevel()).
    bool StepSelection(TShapeStep step);
    TSourceLevel SelectionLevel() const { return FSelLevel; }
    int SelectionRecNo() const { return FSelRecNo; } // -1: none
    // What the information panel would show of the selected shape (not
    // Found: none), leaving the panel's element as it was.
    TShapeInfo SelectionInfo();
    void ClearSelection();

    // Busy cursor around a layer's painting (optional).
    std::function<void(bool busy)> OnBusy;
    // Asks the image for a repaint.
    void Repaint();
    // Whether layer i stopped drawing after a failure (reported once).
    bool LayerFailed(int i) const { return FFailed[static_cast<size_t>(i)]; }

private:
    TVelaDataMod& FDM;
    TOvdaResultadosServer& FServer;
    TLayerImage& FImage;
    TOvdaResultadosModel* FTree;
    int FIndexKey = 0;
    std::string FHeaderMask;
    std::array<TCDSESRIShape*, 5> FShapes{};
    std::array<bool, 5> FInitVisible{};
    std::array<bool, 5> FFailed{};
    std::array<uint8_t, 3> FAlphaValues{254, 254, 254}; // district, municipal, section
    TMapInfoType FMapType = miPresencia;
    int FMapPlace = 1;
    TCalcMapValue FMapValueProc = &TThematicMap::CalcPresenciaValue;
    TOvdaColumnasItem* FPresencia = nullptr;
    TMapRelBound FMinRelKind = rbAbsolute, FMaxRelKind = rbAbsolute;
    bool FEscalaFija = false;
    std::array<double, 2> FFixedBounds{0, 1};                 // of the layer being drawn
    std::map<std::string, std::array<double, 2>> FFixedCache; // by level, type and party
    std::array<double, 2> FMinRelValue{0, 0}, FMaxRelValue{1.0, 1.0};
    TSourceLevel FMapLevel = slEstatal;
    double FMapScale = 1;
    TMapLegend* FLegendLayer = nullptr;
    TMapPalette FPalette = mpEstandar;
    struct TPrevious;
    std::unique_ptr<TPrevious> FPrev;
    bool FPrevLoaded = false;
    bool FFiltering = false;
    int FHighDto = 0, FHighMun = 0, FHighSec = 0;
    int FInfoKey = 0;
    TSourceLevel FInfoLevel = slUndef;
    int FHit = -1;
    TSourceLevel FSelLevel = slUndef;
    int FSelRecNo = -1;
    // The boxes of the layer the selection moves on, by record (index + 1).
    const TCDSESRIShape* FSelBoxesOf = nullptr;
    std::vector<TShapeBoundingBox> FSelBoxes;
    TElementRows FRows;
    bool FRowsIndexed = false;
    TShapeBoundingBox FZoomBox{}; // the box shown while zoomed in
    bool FZoomed = false;         // the view is not the whole state
    double FFitScale = 0;         // the whole state's scale
    double FMaxScale = 0;         // the closest zoom, once computed

    void ApplyView(double xmin, double ymax, double scale);
    // The zoomed view is kept (for a resize) and shown.
    void ViewChanged();
    // The same, not shown yet.
    void KeepView();
    TShapeBoundingBox StateBox() const;

    void AddMapLayer(int index, const std::string& name, bool visible, TSourceLevel level,
                     void (TThematicMap::*handler)(TCDSESRIShape&, TPaintInfoRecord&, void*));
    void MapBeforePaint(TCDSESRIShape& layer);
    void ReportLayerFailure(int index, const std::string& what);
    void DistritoPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void* data);
    void MunicipioPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void* data);
    void SeccionPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void* data);
    void CabeceraPaintInfo(TCDSESRIShape& source, TPaintInfoRecord& info, void* data);
    bool FilteredOut(const TShapeInfoRecord& d) const;
    void IndexSourceRows();
    double AbsValue(TOvdaColumnasItem& col, TSourceLevel level, const TShapeInfoRecord& d);
    double RelValue(TOvdaColumnasItem& col, TSourceLevel level, const TShapeInfoRecord& d);
    std::string PctText(TSourceLevel level, double value) const;
    void RankElement(TSourceLevel level, TShapeInfoRecord& d);
    // Hatches an element of the change map without a previous value.
    void Hatch(TPaintInfoRecord& info, TSourceLevel level, double value);
    TPrevious* Previous();
    double PreviousShare(TSourceLevel level, const TShapeInfoRecord& d);
    bool MapUsesBounds() const;
    void ApplyEscalaFija(TSourceLevel level);
    void SetMapType(TMapInfoType type, TCalcMapValue proc);
    // Fits box into the picture, or into its part above a band of
    // bottomBand pixels kept for the legend's title block.
    void FitViewport(const TShapeBoundingBox& box, int bottomBand = 0);
    int TitleBand() const;
    TCDSESRIShape* LevelShape(TSourceLevel l) const;
};
