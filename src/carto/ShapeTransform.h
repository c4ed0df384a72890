// The transforms between map units and pixels that drawing and hit testing
// share. Only the viewport's left (Xmin) and top (Ymax) edges anchor them; the
// scale is pixels per map unit.
#pragma once

#include "carto/ESRIShape.h"
#include "carto/ShapeTypes.h"

#include <cmath>
#include <cstdint>

// Map to whole pixels: the offset times the scale, clamped to the 32-bit
// range, to the nearest integer (ties to even). NaN goes to 0.
inline int MapToPixelCoord(double offset, double scale) {
    double v = offset * scale;
    if (std::isnan(v)) return 0;
    if (v > 2147483647.0) v = 2147483647.0;
    if (v < -2147483647.0) v = -2147483647.0;
    return static_cast<int>(std::nearbyint(v));
}
inline TPixelPoint MapToPixel(const TShapePoint& p, const TShapeBoundingBox& viewport,
                              double scale) {
    return {MapToPixelCoord(p.Fx - viewport.FBoundXmin, scale),
            MapToPixelCoord(viewport.FBoundYmax - p.Fy, scale)};
}

// Map to 16.16 fixed-point pixels (polygon vertices): the same offsets,
// through single precision, times 65536, to the nearest integer. The value is
// kept in 64 bits, so vertices far outside the picture keep their place and
// the rasteriser clips them; false only when it is not finite.
inline bool MapToFixedCoord(double offset, double scale, int64_t& fixed) {
    const double v = static_cast<double>(static_cast<float>(offset * scale)) * 65536.0;
    if (!std::isfinite(v) || std::fabs(v) > 4.0e18) return false;
    fixed = static_cast<int64_t>(std::nearbyint(v));
    return true;
}

// The pixel rectangle of a map box, each edge truncated toward zero.
inline TPixelRect MapRectToPixels(const TShapeBoundingBox& box, const TShapeBoundingBox& viewport,
                                  double scale) {
    auto trunc = [](double v) {
        if (std::isnan(v)) return 0;
        if (v > 2147483647.0) return 2147483647;
        if (v < -2147483648.0) return static_cast<int>(-2147483647 - 1);
        return static_cast<int>(v);
    };
    return {trunc(scale * (box.FBoundXmin - viewport.FBoundXmin)),
            trunc(scale * (viewport.FBoundYmax - box.FBoundYmax)),
            trunc(scale * (box.FBoundXmax - viewport.FBoundXmin)),
            trunc(scale * (viewport.FBoundYmax - box.FBoundYmin))};
}

// What a drawing on a width x height bitmap shows of the map: anchored at the
// viewport's top-left corner, one pixel beyond each far edge. Scale 0 shows
// nothing (the empty box).
inline TShapeBoundingBox EffectiveViewport(const TShapeBoundingBox& viewport, double scale,
                                           int width, int height) {
    if (scale == 0) return {};
    return {viewport.FBoundXmin, viewport.FBoundYmax - (height + 1) / scale,
            viewport.FBoundXmin + (width + 1) / scale, viewport.FBoundYmax};
}

// Boxes that share an edge intersect.
inline bool BoxesIntersect(const TShapeBoundingBox& a, const TShapeBoundingBox& b) {
    return a.FBoundXmin <= b.FBoundXmax && b.FBoundXmin <= a.FBoundXmax &&
           a.FBoundYmin <= b.FBoundYmax && b.FBoundYmin <= a.FBoundYmax;
}

// Polygons smaller than this many square pixels are not drawn as polygons.
constexpr double kMinPolygonPixels = 4.0;

// The pixels a shape too small to draw as a polygon is shown on: those of its
// box, at least one in each axis, so that no shape in view is left white.
// Drawing fills them and hit testing finds the shape on them.
inline TPixelRect CoveredPixels(const TShapeBoundingBox& box, const TShapeBoundingBox& viewport,
                                double scale) {
    TPixelRect r = MapRectToPixels(box, viewport, scale);
    if (r.Right <= r.Left) r.Right = r.Left + 1;
    if (r.Bottom <= r.Top) r.Bottom = r.Top + 1;
    return r;
}
