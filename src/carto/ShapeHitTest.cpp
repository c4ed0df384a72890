// Hit testing and viewport arithmetic of a shape layer: which record lies
// under a pixel, and how the map window follows fitting, zooming and panning.
#include "carto/ESRIShape.h"
#include "carto/ShapeBlob.h"
#include "carto/ShapeTransform.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Point tolerance: strictly less than this many pixels in each axis.
constexpr int64_t PointHitTolerance = 2;

// Even-odd rule over every part of a polygon, in whole pixels.
bool PolygonContains(const TShapeRecord& body, TPixelPoint p, const TShapeBoundingBox& viewport,
                     double scale) {
    bool inside = false;
    const int32_t parts = body.PartCount();
    for (int32_t part = 0; part < parts; ++part) {
        const TShapeRecord::TPartRange range = body.PartRange(part);
        if (range.Count == 0) continue;
        // The closing edge first: from the last point back to the first.
        TPixelPoint a = MapToPixel(body.Point(range.First + range.Count - 1), viewport, scale);
        for (int32_t i = range.First; i < range.First + range.Count; ++i) {
            const TPixelPoint b = MapToPixel(body.Point(i), viewport, scale);
            // The half-open span test keeps horizontal edges (a.Y == b.Y) out,
            // so the division below never meets a zero.
            if ((b.Y <= p.Y && p.Y < a.Y) || (a.Y <= p.Y && p.Y < b.Y)) {
                // Pixel values reach +-2^31, so differences need 33 bits and
                // their product 65: 128-bit arithmetic gives the exact value
                // wherever 32-bit products would wrap, and the same value
                // (truncated toward zero) everywhere else.
                const __int128 num =
                    static_cast<__int128>(int64_t(a.X) - b.X) * (int64_t(p.Y) - b.Y);
                const __int128 crossX = num / (int64_t(a.Y) - b.Y) + b.X;
                if (p.X < crossX) inside = !inside;
            }
            a = b;
        }
    }
    return inside;
}

// A box of the given size centred on a point.
TShapeBoundingBox CentredBox(TShapePoint centre, double width, double height) {
    return {centre.Fx - width / 2, centre.Fy - height / 2, centre.Fx + width / 2,
            centre.Fy + height / 2};
}

void CheckZoomFactor(double factor) {
    // A zero, negative or non-finite factor would leave an infinite or
    // inverted window and a scale that draws nothing.
    if (!(factor > 0) || !std::isfinite(factor))
        throw EShapeException("Invalid zoom factor " + std::to_string(factor));
}

} // namespace

TPixelRect TCDSESRIShape::BoundingBox() {
    return MapRectToPixels(BoundingViewport(), Viewport().AsBoundingBox(), Scale());
}

int TCDSESRIShape::LocateByHitTest(TPixelPoint aPoint) {
    const TShapeBoundingBox viewport = Viewport().AsBoundingBox();
    const double scale = Scale();
    if (!Active()) return -1;
    // Later records are drawn on top, so the walk goes from the last one back.
    for (Last(); !Bof(); Prior())
        if (RecordHitTest(aPoint, viewport, scale)) return RecNo();
    // Shapes too small to draw as polygons are drawn on the pixels they
    // cover; of those on this pixel the largest is the one meant.
    int best = -1;
    double bestArea = -1;
    TField& shapes = ShapeField();
    for (First(); !Eof(); Next()) {
        if (shapes.IsNull()) continue;
        const std::string_view bytes = shapes.BytesView();
        TReadOnlyMemoryStream blob(bytes.data(), static_cast<int64_t>(bytes.size()));
        const TShapeRecordHeader h = ReadShapeRecordHeader(blob);
        if (!h.Flags.Contains(rfBoundBox) || !h.Flags.Contains(rfArea) ||
            !(h.ShapeArea * scale * scale < kMinPolygonPixels))
            continue;
        if (!CoveredPixels(h.ShapeBoundBox, viewport, scale).Contains(aPoint.X, aPoint.Y)) continue;
        if (h.ShapeArea > bestArea) {
            bestArea = h.ShapeArea;
            best = RecNo();
        }
    }
    if (best > 0) SetRecNo(best);
    return best;
}

bool TCDSESRIShape::RecordHitTest(TPixelPoint aPoint) {
    return RecordHitTest(aPoint, Viewport().AsBoundingBox(), Scale());
}

bool TCDSESRIShape::RecordHitTest(TPixelPoint aPoint, const TShapeBoundingBox& aViewport,
                                  double aScale) {
    TField& shapes = ShapeField();
    if (shapes.IsNull()) return false;
    // Read in place: most records are rejected from their header alone.
    const std::string_view bytes = shapes.BytesView();
    TReadOnlyMemoryStream blob(bytes.data(), static_cast<int64_t>(bytes.size()));
    const TShapeRecordHeader header = ReadShapeRecordHeader(blob);
    // The header's box rejects most records before a body is decoded.
    if (header.Flags.Contains(rfBoundBox) &&
        !MapRectToPixels(header.ShapeBoundBox, aViewport, aScale).Contains(aPoint.X, aPoint.Y))
        return false;
    const auto body = BodyReader().Read(bytes.substr(static_cast<size_t>(blob.Position())),
                                        header.Flags.Contains(rfCompressed));
    if (!body) return false;
    if (body->IsPoint()) {
        const TPixelPoint p = MapToPixel(body->PTPoint(), aViewport, aScale);
        return std::llabs(int64_t(p.X) - aPoint.X) < PointHitTolerance &&
               std::llabs(int64_t(p.Y) - aPoint.Y) < PointHitTolerance;
    }
    // Polylines and multipoints have no inside.
    if (body->ShapeType() == ShapefilePolygon)
        return PolygonContains(*body, aPoint, aViewport, aScale);
    return false;
}

double TCDSESRIShape::CalcScaleToFit(const TPixelRect& aRect) {
    const TShapeBoundingBox box = BoundingViewport();
    if (box.IsEmpty()) return 1.0;
    const double width = box.FBoundXmax - box.FBoundXmin;
    const double height = box.FBoundYmax - box.FBoundYmin;
    // A box without width or height (one point, a straight line) cannot be fitted.
    if (width == 0 || height == 0) return 1.0;
    const double scale = std::fmin(aRect.Width() / width, aRect.Height() / height);
    return std::isfinite(scale) ? scale : 1.0;
}

void TCDSESRIShape::ScaleViewportByFactor(double Factor) {
    const TShapeBoundingBox v = Viewport().AsBoundingBox();
    ScaleViewportByFactor({(v.FBoundXmin + v.FBoundXmax) / 2, (v.FBoundYmin + v.FBoundYmax) / 2},
                          Factor);
}

void TCDSESRIShape::ScaleViewportByFactor(TShapePoint Center, double Factor) {
    CheckZoomFactor(Factor);
    const TShapeBoundingBox v = Viewport().AsBoundingBox();
    Viewport().SetAsBoundingBox(CentredBox(Center, (v.FBoundXmax - v.FBoundXmin) / Factor,
                                           (v.FBoundYmax - v.FBoundYmin) / Factor));
    SetScale(Scale() * Factor);
}

void TCDSESRIShape::MoveViewport(TShapePoint Center) {
    const TShapeBoundingBox v = Viewport().AsBoundingBox();
    Viewport().SetAsBoundingBox(
        CentredBox(Center, v.FBoundXmax - v.FBoundXmin, v.FBoundYmax - v.FBoundYmin));
}
