// TCDSESRIShapeLayer: the drawing layer of a shape layer in an image's layer
// stack. It draws every record the paint-info preparation leaves visible
// (points as squares or symbols, polylines and polygons with fill, thin or
// stippled edges or wide outlines, labels) and answers the image's hit tests
// with the record under the mouse.
#pragma once

#include "carto/ESRIShape.h"
#include "carto/ShapeGeometry.h"
#include "render/LayerImage.h"
#include "render/Polygon32.h"

#include <QRect>

#include <functional>
#include <vector>

class TCDSESRIShapeLayer : public TPositionedLayer, public TCDSESRIShapeLayerLink {
public:
    // Free-standing until added to a collection (tools and tests draw with
    // one into a bitmap; TLayerImage::AddShapeLayer puts one on its stack).
    TCDSESRIShapeLayer() = default;
    ~TCDSESRIShapeLayer() override;

    TCDSESRIShape* ShapeDatafile() const { return FShapeDatafile; }
    // A different dataset recomputes the location.
    void SetShapeDatafile(TCDSESRIShape* value);

    // Draws every record of the dataset onto aBitmap at scale aScale (bitmap
    // pixels per map unit), the viewport's top-left corner at the bitmap's.
    // Thicknesses and type sizes grow by the bitmap's pixel ratio. A record
    // that cannot be read or drawn deactivates the dataset and the failure
    // passes on.
    void DrawTo(TBitmap32& aBitmap, const TShapeBoundingBox& aViewPort, double aScale);

    // What the last pass drew: records in the picture, those drawn (as
    // polygons, points or, too small for a polygon, on the pixels they
    // cover), the latter alone, and the labels.
    struct TPassStats {
        int InView = 0, Drawn = 0, Covered = 0, Labels = 0;
    };
    const TPassStats& LastPass() const { return FStats; }

    // Rectangles of the picture, in screen pixels, that labels stay out of:
    // what is drawn over the map, as its legend. Labels also stay whole
    // inside the picture; one that cannot is left out.
    void SetLabelKeepOut(std::vector<QRect> rects) { FLabelKeepOut = std::move(rects); }

    // The data's extent on the image, whatever rectangle is given.
    QRectF GetAdjustedRect(const QRectF& r) const override;
    void Paint(TBitmap32& buffer) override;

    // TCDSESRIShapeLayerLink
    void UpdateLayer() override;
    int LayerIndex() const override { return Index(); }
    void SetLayerIndex(int index) override { SetIndex(index); }
    bool LayerVisible() const override { return Visible(); }
    void SetLayerVisible(bool visible) override { SetVisible(visible); }
    void ShapeDestroyed() override;

protected:
    bool DoHitTest(int X, int Y) override;

private:
    // cacheRow: the row's slot in the kept paths, -1 when they do not serve.
    void DrawShape(TPaintInfoRecord& info, const TShapeRecord& body, int32_t cacheRow, int32_t row);
    void DrawPoly(TPaintInfoRecord& info, const TShapeRecord& body, int32_t cacheRow, int32_t row);
    // Fill and edge of the polygon as the paint info asks.
    static void PaintPolygon(TPaintInfoRecord& info, TPolygon32& polygon, bool isPolygon);
    // Places a part's label and queues it: a pass draws its labels after all
    // its shapes, in record order. A polygon has one label, in its largest
    // ring (part is then ignored); row is the record's row of the dataset.
    void DrawLabel(TPaintInfoRecord& info, const TShapeRecord& body, int part, int32_t row);
    // Moves a label's rectangle (x, y, w, h), as little as it takes, whole
    // into the picture and clear of the kept-free rectangles, still touching
    // its shape's box (empty: it may not move); false when there is no such place.
    bool FitLabel(int& x, int& y, int w, int h, const QRect& picture, const QRect& shape,
                  const TBitmap32& bitmap) const;
    // The label place of the polygon in a row, computed once while the rows stay.
    const TShapeLabelPlace& LabelPlace(const TShapeRecord& body, int32_t row);

    TCDSESRIShape* FShapeDatafile = nullptr;
    std::vector<std::function<void()>> FPendingLabels;
    std::vector<QRect> FLabelKeepOut;
    TPassStats FStats;

    // The polylines and polygons drawn so far, in map units, by row of the
    // dataset, and the records' headers, kept while the rows stay: a repaint,
    // a zoom or a pan places them on the picture with a scale and a shift,
    // without reading, inflating and converting the records again.
    struct TPathCache {
        const void* Store = nullptr;
        uint64_t Version = 0;
        double X0 = 0, Y0 = 0;           // the map point of the paths' origin
        std::vector<QPainterPath> Paths; // x - X0, Y0 - y; empty: not kept
        std::vector<uint8_t> Closed;     // 1: a polygon's path
        // kUnread, kNoShape (null "Shapes") or kKnown (the header is in Heads).
        std::vector<uint8_t> HeadState;
        std::vector<TShapeRecordHeader> Heads;
        std::vector<TShapeBoundingBox> Boxes; // the known headers' boxes, flat for culling
        size_t Elements = 0;                  // vertices held, against a cap
    };
    TPathCache FPaths;
    // Label places by row: they depend on the shape alone, not on the view.
    struct TLabelCache {
        const void* Store = nullptr;
        uint64_t Version = 0;
        std::vector<uint8_t> Known;
        std::vector<TShapeLabelPlace> Places;
    };
    TLabelCache FLabels;
    TShapeLabelPlace FLabelScratch; // the place of a record without a row
    // Keeps the body's path for row in map units (nothing beyond the cap).
    void KeepPath(int32_t row, const TShapeRecord& body);
    // Readies the cache for a pass; false when it cannot serve this one.
    bool PreparePathCache(const TCDSESRIShape& cursor);
};

// The Unicode character a layer's 8-bit symbol character draws: the symbol
// codes of the map's seats (star, circled dot, bullet) map to their symbols,
// any other code reads as windows-1252.
QChar SymbolCharToUnicode(char c);
// Those symbol codes: a star, a district's head town, a municipal seat (the
// seat's character U+0178 is byte 0x9F in the code page).
constexpr char kSymbolStar = char(0xAB), kSymbolCabeceraDistrital = char(0xA4),
               kSymbolCabecera = char(0x9F);
