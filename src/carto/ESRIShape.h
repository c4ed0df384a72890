// TCDSESRIShape: a shape layer, a persistent dataset whose records carry one
// shape each in the blob field "Shapes". It keeps the layer's look (colours,
// thickness, font, symbol), its map window and projection (UTM zone, datum),
// stores them in the container's user data behind the signature "CDES", reads
// each record's type, box and geographic coordinates, imports shapefile pairs
// and owns a flat area of per-record scratch blocks for the thematic map.
// It also holds what drawing and hit testing share without a toolkit: the
// paint-info preparation, the pass cursors, hit tests and viewport arithmetic,
// node reduction and shape XML. The pixels themselves are drawn by a drawing
// layer (src/render) that attaches itself through SetImage and is told
// through Update when something it shows has changed.
#pragma once

#include "carto/ShapeLayerHeader.h"
#include "carto/ShapeRecordData.h"
#include "carto/ShapeTypes.h"
#include "storage/SuperClientDataSet.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

class TCDSESRIShape;
class TShapeBodyReader;

// A box that the layer keeps as a property. Changing it through AsBoundingBox
// tells the owning layer; the four single setters are plain stores.
class TPersBoundingBox {
public:
    // The owner is borrowed; it is the layer that created the box.
    explicit TPersBoundingBox(TCDSESRIShape* owner) : FESRIShape(owner) {}

    double BoundXmin() const { return FBoundXmin; }
    void SetBoundXmin(double v) { FBoundXmin = v; }
    double BoundYmin() const { return FBoundYmin; }
    void SetBoundYmin(double v) { FBoundYmin = v; }
    double BoundXmax() const { return FBoundXmax; }
    void SetBoundXmax(double v) { FBoundXmax = v; }
    double BoundYmax() const { return FBoundYmax; }
    void SetBoundYmax(double v) { FBoundYmax = v; }

    TShapeBoundingBox AsBoundingBox() const {
        return {FBoundXmin, FBoundYmin, FBoundXmax, FBoundYmax};
    }
    // Nothing happens when the four values are the ones held; otherwise they
    // are stored and the owner updates.
    void SetAsBoundingBox(const TShapeBoundingBox& box);
    // Copies the four values into target without telling target's owner.
    void AssignTo(TPersBoundingBox& target) const;

private:
    TCDSESRIShape* FESRIShape;
    double FBoundXmin = 0;
    double FBoundYmin = 0;
    double FBoundXmax = 0;
    double FBoundYmax = 0;
};

// The label and symbol font as a plain description; the drawing code maps it
// onto the toolkit's fonts.
enum TShapeFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
struct TShapeFont {
    std::string Family = "DejaVu Sans";
    int Height = -11;  // negative: character height in pixels, as the platform keeps it
    uint8_t Style = 0; // TShapeFontStyle bits
    TColor32 Color = 0xFF000000;
    bool operator==(const TShapeFont&) const = default;
};

// What a drawing layer offers the shape layer it shows. The drawing layer is
// owned by its layer collection; it attaches and detaches itself.
class TCDSESRIShapeLayerLink {
public:
    virtual ~TCDSESRIShapeLayerLink() = default;
    // Recompute the location on the image and repaint.
    virtual void UpdateLayer() = 0;
    // Position in the image's layer collection; setting moves the layer.
    virtual int LayerIndex() const = 0;
    virtual void SetLayerIndex(int index) = 0;
    virtual bool LayerVisible() const = 0;
    virtual void SetLayerVisible(bool visible) = 0;
    // The shape layer lets go of its drawing layer (it is being destroyed or
    // attached elsewhere): drop the reference to it. The image then frees the
    // drawing layer (TCDSESRIShapeImage::RemoveShapeLayer).
    virtual void ShapeDestroyed() = 0;
};

// The image control as a shape layer sees it: something that can put a new
// drawing layer for it on top of its layer stack.
class TCDSESRIShapeImage {
public:
    virtual ~TCDSESRIShapeImage() = default;
    // A new drawing layer on top, showing shape and reporting its hit tests to
    // shape's OnMouseHit; owned by the image's layer collection.
    virtual TCDSESRIShapeLayerLink* AddShapeLayer(TCDSESRIShape& shape) = 0;
    // Frees a drawing layer this image made, once its shape let go of it.
    virtual void RemoveShapeLayer(TCDSESRIShapeLayerLink& layer) = 0;
};

// --- drawing state -------------------------------------------------------------

// Label placement options: bit numbers of a TDisplayOptSet. Middle, centre and
// outside are what happens without the other options; they do nothing of their own.
enum TDiplayOptions : uint8_t {
    dpTop,
    dpMiddle,
    dpBottom,
    dpLeft,
    dpCenter,
    dpRight,
    dpInside,
    dpOutside,
    dpNoAntialias,
    dpUseCentroid,
    dpBestFit
};

// A set of TDiplayOptions ($0640: inside, centroid, best fit).
using TDisplayOptSet = TEnumSet<TDiplayOptions, uint16_t>;

enum TLineStyle : uint8_t { lsSolid, lsDash, lsDot, lsDashDot, lsLongDash, lsCustom };

// The drawing side's objects (src/render); the cartography only passes them on.
class TBitmap32;
class TPolygon32;
class TAffineTransformation;

// The state of one record's drawing, handed by reference to OnGetPaintInfo.
// One record serves a whole drawing pass: what the event sets for one record
// stays for the next unless the preparation resets it.
struct TPaintInfoRecord {
    TBitmap32* Bitmap = nullptr;   // the target (borrowed)
    TShapeRecordHeader ShapeHead;  // the record's blob header
    bool IsVisible = true;         // the record is drawn only while set
    bool UseTrans = false;         // label drawn as outlines through DispTrans
    double Scale = 0;              // pixels per map unit
    TColor32 FillColor = 0;        // polygon fill, point square; 0: no fill
    TColor32 HatchColor = 0;       // diagonal hatching over a polygon's fill; 0: none
    TColor32 FrameColor = 0;       // outline colour
    double Thickness = 0;          // outline width in pixels; sizes the point square
    TPolygon32* Polygon = nullptr; // the outline in pixels, built while drawing (borrowed)
    TShapeBoundingBox Viewport;    // the effective viewport of this drawing
    char SymbolChar = ' ';         // point symbol; a space draws a filled square
    TShapeFont SymbolFont;
    std::string DispLabel;    // label text (UTF-8); empty: no label
    uint8_t AlphaLabel = 255; // alpha of the label and the symbol
    TShapeFont DispFont;      // its colour 0 switches labels off
    TDisplayOptSet DispOpts;
    TAffineTransformation* DispTrans = nullptr; // (borrowed)
    TLineStyle LineStyle = lsSolid;
};

// Pixel positions and rectangles on an image (right and bottom exclusive
// where a rectangle is tested).
struct TPixelPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPixelPoint&) const = default;
};
struct TPixelRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TPixelRect&) const = default;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

class TCDSESRIShape : public TSuperClientDataSet {
public:
    TCDSESRIShape();
    ~TCDSESRIShape() override;

    // --- properties ------------------------------------------------------------
    // Bytes of caller scratch per record; refused while active.
    uint32_t DataSize() const { return FDataSize; }
    void SetDataSize(uint32_t v);
    TColor32 FillColor() const { return FFillColor; } // 0: no fill
    void SetFillColor(TColor32 v);
    TColor32 FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor32 v);
    const TShapeFont& Font() const { return FFont; }
    void SetFont(const TShapeFont& v);
    TDatumType GeoDatum() const { return FGeoDatum; }
    void SetGeoDatum(TDatumType v) { FGeoDatum = v; }
    uint8_t GeoZone() const { return FGeoZone; }
    void SetGeoZone(uint8_t v) { FGeoZone = v; }
    // The display name (UTF-8 here, windows-1252 in the file); the thematic
    // map derives the layer's level from it.
    const std::string& LegendName() const { return FLegendName; }
    void SetLegendName(const std::string& v) { FLegendName = v; }
    double Scale() const { return FScale; } // pixels per map unit
    void SetScale(double v);
    // Set by imports, by the layer header and by DetectShapeType; not settable from outside.
    TShapeType ShapeType() const { return FShapeType; }
    // A layer whose header states no type (the built-in layers' files do not)
    // takes the type of its first shape's body; a stated type is kept.
    // Record headers that state no type of their own read this one.
    void DetectShapeType();
    bool ShowLegend() const { return FShowLegend; }
    void SetShowLegend(bool v) { FShowLegend = v; }
    // Point symbol character; a space means a filled square.
    char Symbol() const { return FSymbol; }
    void SetSymbol(char v);
    double Thickness() const { return FThickness; } // frame thickness in pixels
    void SetThickness(double v);
    // The map window.
    TPersBoundingBox& Viewport() { return FViewport; }
    const TPersBoundingBox& Viewport() const { return FViewport; }
    void SetViewport(const TPersBoundingBox& v);
    void SetViewport(const TShapeBoundingBox& v);
    // The drawing layer's visibility: false without one, and setting it
    // without one does nothing.
    bool Visible() const { return FLayer ? FLayer->LayerVisible() : false; }
    void SetVisible(bool v) {
        if (FLayer) FLayer->SetLayerVisible(v);
    }

    // The image control this layer is shown on (borrowed). Attaching one puts
    // a new drawing layer on top of its stack (freeing any previous one);
    // nullptr only frees the drawing layer. The same image again while a
    // drawing layer exists does nothing.
    TCDSESRIShapeImage* Image() const { return FImage; }
    void SetImage(TCDSESRIShapeImage* image);
    // The drawing layer showing this one (borrowed), and its index; -1 without
    // one. A drawing layer that goes away clears the reference (SetLayer(nullptr)).
    TCDSESRIShapeLayerLink* Layer() const { return FLayer; }
    void SetLayer(TCDSESRIShapeLayerLink* layer) { FLayer = layer; }
    int LayerIndex() const { return FLayer ? FLayer->LayerIndex() : -1; }
    void SetLayerIndex(int index) {
        if (FLayer) FLayer->SetLayerIndex(index);
    }
    // Tells an attached drawing layer to recompute its location and repaint.
    void Update();

    // --- drawing and hit testing -----------------------------------------------
    // Asked for each record a drawing pass draws: source is the pass's cursor,
    // positioned on the record; data is the record's per-record block.
    std::function<void(TCDSESRIShape& source, TPaintInfoRecord& info, void* data)> OnGetPaintInfo;
    // The drawing layer's hit test: the pixel and whether a record was hit
    // (MouseHitRecordNo tells which).
    std::function<void(TCDSESRIShape& sender, int X, int Y, bool hit)> OnMouseHit;
    std::function<void(TCDSESRIShape& sender)> OnBeforePaint;
    std::function<void(TCDSESRIShape& sender)> OnAfterPaint;
    void DoOnBeforePaint() {
        if (OnBeforePaint) OnBeforePaint(*this);
    }
    void DoOnAfterPaint() {
        if (OnAfterPaint) OnAfterPaint(*this);
    }
    // A paint info as a drawing pass starts it: the layer's colours,
    // thickness, symbol and font, the given viewport and scale, everything
    // else at its default.
    TPaintInfoRecord NewPaintInfo(const TShapeBoundingBox& viewport, double scale) const;
    // Prepares one record's paint info: colours, thickness and fonts from
    // source (this layer when nullptr), label and options reset, then this
    // dataset's "ShapesAttr" overrides for its current record, then
    // OnGetPaintInfo with this dataset as source. data nullptr: source's
    // block for its current record.
    void DoGetPaintInfo(TPaintInfoRecord& PntInfo, TCDSESRIShape* Source = nullptr,
                        void* Data = nullptr);
    // A second cursor on this layer's rows for a drawing or hit-testing pass:
    // same index, filter text and filter event, same layer type, colours and
    // font, the same OnGetPaintInfo; no per-record blocks of its own (the
    // pass takes them from this layer by record number).
    std::unique_ptr<TCDSESRIShape> CreatePassCursor();

    // The pixel rectangle of BoundingViewport under Viewport and Scale.
    TPixelRect BoundingBox();
    // Record number (from 1) of the topmost record under the pixel, or -1;
    // moves this dataset's cursor there.
    int LocateByHitTest(TPixelPoint aPoint);
    // Whether the current record's shape is under the pixel, with this
    // layer's viewport and scale or with the given ones.
    bool RecordHitTest(TPixelPoint aPoint);
    bool RecordHitTest(TPixelPoint aPoint, const TShapeBoundingBox& aViewport, double aScale);
    // The record the drawing layer's last hit test found; -1 for none.
    int MouseHitRecordNo() const { return FMouseHitRecordNo; }
    void SetMouseHitRecordNo(int v) { FMouseHitRecordNo = v; }

    // Viewport arithmetic. The scale that fits BoundingViewport into aRect
    // (1.0 without a box or when the division fails).
    double CalcScaleToFit(const TPixelRect& aRect);
    // The viewport shrinks by Factor about its centre (or about Center) and
    // the scale grows by Factor.
    void ScaleViewportByFactor(double Factor);
    void ScaleViewportByFactor(TShapePoint Center, double Factor);
    // The viewport keeps its size and is centred on Center.
    void MoveViewport(TShapePoint Center);

    // --- node reduction and shape XML ------------------------------------------
    // Simplifies the current record's polyline or polygon in place, dropping
    // points on nearly straight runs (Error: least absolute correlation that
    // keeps a run going; aScale multiplies the coordinates, 0: Scale). Needs
    // edit or insert state; the caller posts.
    void RecordReduceNodes(double Error, double aScale);
    // The current record as one XML element (colours from the paint-info
    // preparation); with ReduceNodes its vertices are simplified first
    // without changing the stored shape.
    std::string RecordXML(const std::string& ExtraAttributes, double aScale, bool ReduceNodes,
                          double Error);

    // --- dataset ---------------------------------------------------------------
    void SetActive(bool value) override;
    // Forgets the cached fields, closes, and drops field definitions and fields.
    void Clear();
    // "Shapes": must exist and be a blob field (EDatabaseError otherwise).
    TField& ShapeField();
    // "ShapesAttr", the optional memo of attribute elements; nullptr when absent.
    TField* ShapeAttrField();

    // --- per-record blocks -----------------------------------------------------
    // DataSize rounded up to a multiple of 4 (0 for 0).
    uint64_t GetBlockDataSize() const { return ::GetBlockDataSize(FDataSize); }
    // The block of record recordNumber (from 1; negative: the current record);
    // nullptr when inactive, without an area, or outside the records the area
    // was made for.
    void* GetShapeData(int recordNumber = -1);
    // Zero-fills every block.
    void ClearData();

    // --- readers of the current record ------------------------------------------
    // shNull for a null "Shapes"; else the record's own type, or the layer's.
    TShapeType RecordShapeType();
    // The empty box for a null "Shapes"; else the stored box, or the body's.
    TShapeBoundingBox RecordViewport();
    // "lon,lat" of a point, the first part's pairs each followed by CR LF for a
    // polyline or polygon; empty for a null "Shapes".
    std::string RecordGeoCoords();
    // Attribute attr from "ShapesAttr"; empty without that field.
    std::string GetRecordAttribute(const std::string& attr);
    void SetRecordAttribute(const std::string& attr, const std::string& value);
    // The box of every record's viewport, cached once it is not empty.
    TShapeBoundingBox BoundingViewport();

    // --- preparation of layers ------------------------------------------------
    // Builds the layer from a shapefile pair: the attribute table (.dbf) gives
    // the fields and rows, the main file (.shp) one shape per row, in order.
    void LoadShapeFromESRIDBaseFile(const std::string& fileName, bool compress);
    // Rewrites the current record's blob with its own type stated, and with
    // or without compression when changeCompression. Needs edit state.
    void SyncAndForceRecordType(bool changeCompression, bool compress);
    // Copies the current record's shape into target's current record, which
    // must be in edit or insert state.
    void CopyShapeTo(TCDSESRIShape& target);

    // --- storage ----------------------------------------------------------------
    void LoadFromStream(TStream& stream) override;
    void ReadUserData(TStream& stream) override;
    void WriteUserData(TStream& stream) override;
    TSmartFilterSignature GetSignature() override;
    // The form in which the program embeds its layers: a 32-bit length, then a
    // binary datapacket of the records. Properties are not part of it.
    void ReadEmbeddedData(TStream& stream);
    void WriteEmbeddedData(TStream& stream);
    // A layer file in whichever form it holds, told by its first bytes rather
    // than by its name: the embedded form, else a container or a datapacket.
    void LoadFromAnyForm(TStream& stream);

protected:
    void DataChanged() override;

private:
    // Lets go of the drawing layer, which its image then frees.
    void DetachLayer();
    // Reads this record's blob when "Shapes" is not null.
    bool ReadCurrentBlob(std::string& bytes);
    // One body reader for the hit tests of this layer (made on first use).
    TShapeBodyReader& BodyReader();
    void AllocateBlocks();

    TShapeFont FFont;
    TCDSESRIShapeImage* FImage = nullptr;
    TCDSESRIShapeLayerLink* FLayer = nullptr;
    int FMouseHitRecordNo = -1;
    bool FPassCursor = false; // a pass cursor keeps no blocks of its own
    TPersBoundingBox FViewport{this};
    TShapeType FShapeType = shNull;
    TColor32 FFillColor = 0;
    TColor32 FFrameColor = 0xFF000000;
    double FThickness = 0;
    uint8_t FGeoZone = 14;
    TDatumType FGeoDatum = dtNAD83_WGS84;
    std::string FLegendName;
    double FScale = 0.0016;
    TField* FShapeField = nullptr;
    TField* FShpAttrField = nullptr;
    bool FShpAttrLooked = false;
    char FSymbol = ' ';
    bool FShowLegend = true;
    TShapeBoundingBox FBoundingVP;
    uint32_t FDataSize = 4;
    TShapeDataBlocks FDataBuffer;
    std::unique_ptr<TShapeBodyReader> FBodyReader;
};
