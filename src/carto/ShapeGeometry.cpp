#include "carto/ShapeGeometry.h"

#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

EShapeException InvalidType(int32_t code) {
    return EShapeException("Invalid shape type! (" + std::to_string(code) + ")");
}

TShapeBoundingBox BoxOf(const TShapeRecord& body, int32_t first, int32_t count) {
    if (count <= 0) return {};
    const TShapePoint p0 = body.Point(first);
    TShapeBoundingBox box{p0.Fx, p0.Fy, p0.Fx, p0.Fy};
    for (int32_t i = first + 1; i < first + count; ++i) {
        const TShapePoint p = body.Point(i);
        if (p.Fx < box.FBoundXmin) box.FBoundXmin = p.Fx;
        if (p.Fx > box.FBoundXmax) box.FBoundXmax = p.Fx;
        if (p.Fy < box.FBoundYmin) box.FBoundYmin = p.Fy;
        if (p.Fy > box.FBoundYmax) box.FBoundYmax = p.Fy;
    }
    return box;
}

} // namespace

TShapeBoundingBox ShapeBoundingBox(const TShapeRecord& body, int32_t part) {
    switch (body.ShapeType()) {
    case ShapefilePoint: {
        const TShapePoint p = body.PTPoint();
        return {p.Fx, p.Fy, p.Fx, p.Fy};
    }
    case ShapefileMultiPoint:
        return BoxOf(body, 0, body.NumPoints());
    case ShapefilePolyLine:
    case ShapefilePolygon: {
        if (part == -1) return BoxOf(body, 0, body.NumPoints());
        const TShapeRecord::TPartRange range = body.PartRange(part);
        return BoxOf(body, range.First, range.Count);
    }
    default:
        throw InvalidType(body.ShapeType());
    }
}

TShapeAreaAndCentroidRecord PartAreaAndCentroid(const TShapeRecord& body, int32_t part) {
    if (!body.IsPolyLineOrPolygon()) throw InvalidType(body.ShapeType());
    const TShapeRecord::TPartRange range = body.PartRange(part);
    int32_t n = range.Count;
    // A closed ring repeats its first point at the end; that copy adds nothing.
    if (n >= 2 && body.Point(range.First + n - 1) == body.Point(range.First)) --n;
    if (n == 0) return {0, {NaN, NaN}};
    const TShapePoint first = body.Point(range.First);
    const TShapePoint last = body.Point(range.First + n - 1);
    if (body.ShapeType() == ShapefilePolyLine)
        return {0, {(first.Fx + last.Fx) / 2, (first.Fy + last.Fy) / 2}};

    // Shoelace sums over the edges s -> p, taken relative to the first point:
    // map units run to millions, and their raw products would cancel badly.
    double twiceArea = 0, cx = 0, cy = 0;
    TShapePoint s{last.Fx - first.Fx, last.Fy - first.Fy};
    for (int32_t i = 0; i < n; ++i) {
        const TShapePoint q = body.Point(range.First + i);
        const TShapePoint p{q.Fx - first.Fx, q.Fy - first.Fy};
        const double c = s.Fx * p.Fy - s.Fy * p.Fx;
        twiceArea += c;
        cx += (s.Fx + p.Fx) * c;
        cy += (s.Fy + p.Fy) * c;
        s = p;
    }
    if (!std::isfinite(twiceArea) || !std::isfinite(cx) || !std::isfinite(cy))
        return {NaN, {NaN, NaN}};
    const double area = std::fabs(twiceArea) / 2;
    if (twiceArea == 0) return {0, {NaN, NaN}};
    // Dividing by the signed sum gives the centroid for either winding.
    return {area, {first.Fx + cx / (3 * twiceArea), first.Fy + cy / (3 * twiceArea)}};
}

TShapeAreaAndCentroidRecord ShapeAreaAndCentroid(const TShapeRecord& body) {
    if (body.IsPoint()) return {0, body.PTPoint()};
    if (!body.IsPolyLineOrPolygon()) throw InvalidType(body.ShapeType());
    const int32_t parts = body.PartCount();
    if (parts == 0) return {0, {NaN, NaN}};
    if (parts == 1) return PartAreaAndCentroid(body, 0);
    double area = 0, weight = 0, sx = 0, sy = 0;
    for (int32_t i = 0; i < parts; ++i) {
        const TShapeAreaAndCentroidRecord ac = PartAreaAndCentroid(body, i);
        area += ac.Area;
        // A degenerate part (no area, NaN centroid) must not spoil the others.
        if (ac.Area > 0 && std::isfinite(ac.Centroid.Fx) && std::isfinite(ac.Centroid.Fy)) {
            weight += ac.Area;
            sx += ac.Area * ac.Centroid.Fx;
            sy += ac.Area * ac.Centroid.Fy;
        }
    }
    if (weight == 0) return {area, {NaN, NaN}};
    return {area, {sx / weight, sy / weight}};
}
