// TCDSESRIShape: a shape layer, a persistent dataset whose records carry one
// shape each in the blob field "Shapes". It keeps the layer's look (colours,
// thickness, font, symbol), its map window and projection (UTM zone, datum),
// stores them in the container's user data behind the signature "CDES", reads
// each record's type, box and geographic coordinates, imports shapefile pairs
// and owns a flat area of per-record scratch blocks for the thematic map.
// Drawing is not done here: a drawing layer attaches itself (SetLayer) and is
// told through Update when something it shows has changed.
#pragma once

#include "carto/ShapeLayerHeader.h"
#include "carto/ShapeRecordData.h"
#include "carto/ShapeTypes.h"
#include "storage/SuperClientDataSet.h"

#include <cstdint>
#include <string>

class TCDSESRIShape;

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
    int Height = -11;   // negative: character height in pixels, as the platform keeps it
    uint8_t Style = 0;  // TShapeFontStyle bits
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
    // Position in the image's layer collection.
    virtual int LayerIndex() const = 0;
    // The shape layer is being destroyed: drop the reference to it (and free
    // the drawing layer when it is still in a collection).
    virtual void ShapeDestroyed() = 0;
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
    // Set by imports and by the layer header; not settable from outside.
    TShapeType ShapeType() const { return FShapeType; }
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
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    // A read-only layer refuses imports.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }

    // The drawing layer showing this one (borrowed), and its index; -1 without one.
    TCDSESRIShapeLayerLink* Layer() const { return FLayer; }
    void SetLayer(TCDSESRIShapeLayerLink* layer) { FLayer = layer; }
    int LayerIndex() const { return FLayer ? FLayer->LayerIndex() : -1; }
    // Tells an attached drawing layer to recompute its location and repaint.
    void Update();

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

protected:
    void DataChanged() override;

private:
    // Reads this record's blob when "Shapes" is not null.
    bool ReadCurrentBlob(std::string& bytes);
    void AllocateBlocks();

    TShapeFont FFont;
    TCDSESRIShapeLayerLink* FLayer = nullptr;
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
    bool FVisible = false;
    bool FReadOnly = false;
    TShapeBoundingBox FBoundingVP;
    uint32_t FDataSize = 4;
    TShapeDataBlocks FDataBuffer;
};
