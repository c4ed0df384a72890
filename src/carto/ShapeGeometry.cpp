#include "carto/ShapeGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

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

namespace {

// The polygon's parts as rings of plain points, with their boxes.
struct TRing {
    std::vector<TShapePoint> Points;
    TShapeBoundingBox Box;
};

bool InBox(const TShapeBoundingBox& b, const TShapePoint& p) {
    return p.Fx >= b.FBoundXmin && p.Fx <= b.FBoundXmax && p.Fy >= b.FBoundYmin &&
           p.Fy <= b.FBoundYmax;
}

// Even-odd crossing test of one ring (closed whether or not it repeats its start).
bool InRing(const TRing& ring, const TShapePoint& p) {
    if (!InBox(ring.Box, p)) return false;
    bool in = false;
    const std::vector<TShapePoint>& v = ring.Points;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        if ((v[i].Fy > p.Fy) != (v[j].Fy > p.Fy) &&
            p.Fx < (v[j].Fx - v[i].Fx) * (p.Fy - v[i].Fy) / (v[j].Fy - v[i].Fy) + v[i].Fx)
            in = !in;
    }
    return in;
}

double SegmentDistance2(const TShapePoint& p, const TShapePoint& a, const TShapePoint& b) {
    double x = a.Fx, y = a.Fy;
    const double dx = b.Fx - x, dy = b.Fy - y;
    if (dx != 0 || dy != 0) {
        const double t = ((p.Fx - x) * dx + (p.Fy - y) * dy) / (dx * dx + dy * dy);
        if (t > 1) {
            x = b.Fx;
            y = b.Fy;
        } else if (t > 0) {
            x += dx * t;
            y += dy * t;
        }
    }
    return (p.Fx - x) * (p.Fx - x) + (p.Fy - y) * (p.Fy - y);
}

// Distance to the nearest edge of any ring, negative outside the outer ring
// or inside another ring.
double SignedDistance(const std::vector<TRing>& rings, size_t outer, const TShapePoint& p) {
    bool inside = InRing(rings[outer], p);
    double best = std::numeric_limits<double>::infinity();
    for (size_t r = 0; r < rings.size(); ++r) {
        const TRing& ring = rings[r];
        if (r != outer && inside && InRing(ring, p)) inside = false;
        // A ring whose box is farther than the nearest edge so far has no nearer edge.
        const double bx = std::max({ring.Box.FBoundXmin - p.Fx, 0.0, p.Fx - ring.Box.FBoundXmax});
        const double by = std::max({ring.Box.FBoundYmin - p.Fy, 0.0, p.Fy - ring.Box.FBoundYmax});
        if (bx * bx + by * by >= best) continue;
        const std::vector<TShapePoint>& v = ring.Points;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++)
            best = std::min(best, SegmentDistance2(p, v[j], v[i]));
    }
    const double d = std::sqrt(best);
    return inside ? d : -d;
}

struct TCell {
    TShapePoint Centre;
    double Half = 0;     // half the side
    double Distance = 0; // signed, of the centre
    double Max() const { return Distance + Half * std::sqrt(2.0); }
    bool operator<(const TCell& other) const { return Max() < other.Max(); }
};

} // namespace

TShapeLabelPlace PolygonLabelPlace(const TShapeRecord& body) {
    if (body.ShapeType() != ShapefilePolygon) throw InvalidType(body.ShapeType());
    TShapeLabelPlace place;
    place.Box = ShapeBoundingBox(body, 0);
    place.Point = {(place.Box.FBoundXmin + place.Box.FBoundXmax) / 2,
                   (place.Box.FBoundYmin + place.Box.FBoundYmax) / 2};
    std::vector<TRing> rings;
    size_t outer = 0;
    double largest = 0;
    for (int32_t part = 0; part < body.PartCount(); ++part) {
        const TShapeRecord::TPartRange range = body.PartRange(part);
        TRing ring;
        for (int32_t i = range.First; i < range.First + range.Count; ++i)
            ring.Points.push_back(body.Point(i));
        if (ring.Points.empty()) continue;
        ring.Box = BoxOf(body, range.First, range.Count);
        const double area = PartAreaAndCentroid(body, part).Area;
        if (area > largest) {
            largest = area;
            outer = rings.size();
            place.Part = part;
            place.Box = ring.Box;
        }
        rings.push_back(std::move(ring));
    }
    const TShapeBoundingBox& box = place.Box;
    const double w = box.FBoundXmax - box.FBoundXmin, h = box.FBoundYmax - box.FBoundYmin;
    if (!(largest > 0) || !std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) {
        place.Point = {(box.FBoundXmin + box.FBoundXmax) / 2,
                       (box.FBoundYmin + box.FBoundYmax) / 2};
        return place;
    }

    // Cells over the ring's box, split while one may still hold a point
    // clearer than the best by more than the precision.
    const double precision = std::max(w, h) / 100;
    // Square cells; a sliver of a ring gets no more than a few hundred.
    const double side = std::max(std::min(w, h), std::max(w, h) / 256);
    std::priority_queue<TCell> queue;
    auto cell = [&](double x, double y, double half) {
        return TCell{{x, y}, half, SignedDistance(rings, outer, {x, y})};
    };
    for (double x = box.FBoundXmin; x < box.FBoundXmax; x += side)
        for (double y = box.FBoundYmin; y < box.FBoundYmax; y += side)
            queue.push(cell(x + side / 2, y + side / 2, side / 2));
    const TShapePoint centroid = PartAreaAndCentroid(body, place.Part).Centroid;
    const double centroidDistance = std::isfinite(centroid.Fx) && std::isfinite(centroid.Fy)
                                        ? SignedDistance(rings, outer, centroid)
                                        : -std::numeric_limits<double>::infinity();
    TCell best = cell(box.FBoundXmin + w / 2, box.FBoundYmin + h / 2, 0);
    if (centroidDistance > best.Distance) best = {centroid, 0, centroidDistance};
    // A bound on the work for rings of absurd shapes; the best so far stands.
    for (int visits = 0; !queue.empty() && visits < 20000; ++visits) {
        const TCell c = queue.top();
        queue.pop();
        if (c.Distance > best.Distance) best = c;
        if (c.Max() - best.Distance <= precision) continue;
        const double q = c.Half / 2;
        queue.push(cell(c.Centre.Fx - q, c.Centre.Fy - q, q));
        queue.push(cell(c.Centre.Fx + q, c.Centre.Fy - q, q));
        queue.push(cell(c.Centre.Fx - q, c.Centre.Fy + q, q));
        queue.push(cell(c.Centre.Fx + q, c.Centre.Fy + q, q));
    }
    // The centroid reads as the shape's middle: kept while it is well inside.
    place.Point =
        centroidDistance > 0 && centroidDistance >= best.Distance / 2 ? centroid : best.Centre;
    return place;
}
