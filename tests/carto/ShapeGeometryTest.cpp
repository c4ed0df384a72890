/*
 * Checks the shape-geometry functions against hand-computed values: ring area and centroid
 * whatever the closing point and winding, multi-part sums weighted by area, degenerate and
 * overflowing bodies, boxes per part and in union, and the polygon label place. Each test builds
 * bodies from point rings with MakePolyBody or MakePointBody and compares the results exactly or
 * within a tolerance. Rect, Closed and Reversed turn one ring into its variants, so one
 * expectation covers them all.
 */
#include "carto/ShapeGeometry.h"
#include "ShapeTestUtil.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A 4 x 2 rectangle at (x0, y0), counter-clockwise, without its closing point.
std::vector<TShapePoint> Rect(double x0, double y0, double w = 4, double h = 2) {
    // With the defaults, Rect(500000, 2000000) spans to (500004, 2000002): area 8 and centroid
    // (500002, 2000001), as the cases expect.
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
}

// Appends a copy of the first point, so the ring must not be empty.
std::vector<TShapePoint> Closed(std::vector<TShapePoint> ring) {
    ring.push_back(ring.front());
    return ring;
}

// Reversing turns counter-clockwise into clockwise; applied before Closed, the closing point still
// equals the first.
std::vector<TShapePoint> Reversed(std::vector<TShapePoint> ring) {
    return {ring.rbegin(), ring.rend()};
}

} // namespace

// Every winding expects the same positive area, so the sign of the winding never reaches the
// result. For the triangle, 6 * 3 / 2 = 9 and the centroid is ((0 + 6 + 0) / 3, (0 + 0 + 3) / 3) =
// (2, 1).
TEST(ShapeGeometry, RingAreaAndCentroidWhateverClosingAndWinding) {
    struct Case {
        const char* name;
        std::vector<TShapePoint> ring;
        double area, cx, cy;
    };
    // UTM-sized coordinates as in the layers; negative x as in a west longitude.
    const Case cases[] = {
        {"open ccw", Rect(500000, 2000000), 8, 500002, 2000001},
        {"closed ccw", Closed(Rect(500000, 2000000)), 8, 500002, 2000001},
        {"open cw", Reversed(Rect(500000, 2000000)), 8, 500002, 2000001},
        {"closed cw", Closed(Reversed(Rect(500000, 2000000))), 8, 500002, 2000001},
        {"negative x ccw", Closed(Rect(-100, 10)), 8, -98, 11},
        {"negative x cw", Closed(Reversed(Rect(-100, 10))), 8, -98, 11},
        {"triangle", {{0, 0}, {6, 0}, {0, 3}, {0, 0}}, 9, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each ring becomes the only part of a polygon body.
        const auto body = MakePolyBody(ShapefilePolygon, {c.ring});
        const TShapeAreaAndCentroidRecord ac = ShapeAreaAndCentroid(*body);
        EXPECT_NEAR(ac.Area, c.area, 1e-6);
        EXPECT_NEAR(ac.Centroid.Fx, c.cx, 1e-6);
        EXPECT_NEAR(ac.Centroid.Fy, c.cy, 1e-6);
    }
}

// The hole is wound against the outer ring yet counts positive: 100 + 4 = 104. The centroid weighs
// (5, 5) by 100 and the hole's (2, 2) by 4.
TEST(ShapeGeometry, SeveralPartsAddAreasAndWeighCentroids) {
    // Outer 10 x 10 ring and a 2 x 2 hole: holes add to the area like outer rings.
    const auto body = MakePolyBody(
        ShapefilePolygon, {Closed(Reversed(Rect(0, 0, 10, 10))), Closed(Rect(1, 1, 2, 2))});
    const TShapeAreaAndCentroidRecord ac = ShapeAreaAndCentroid(*body);
    EXPECT_DOUBLE_EQ(ac.Area, 104);
    EXPECT_DOUBLE_EQ(ac.Centroid.Fx, (100 * 5 + 4 * 2) / 104.0);
    EXPECT_DOUBLE_EQ(ac.Centroid.Fy, (100 * 5 + 4 * 2) / 104.0);
    // Part 1 alone is the 2 x 2 hole.
    EXPECT_DOUBLE_EQ(PartAreaAndCentroid(*body, 1).Area, 4);

    // A flat part adds no area and leaves the others' centroid alone.
    const auto flat =
        MakePolyBody(ShapefilePolygon, {Closed(Rect(0, 0)), {{50, 50}, {60, 50}, {50, 50}}});
    // The flat part between (50, 50) and (60, 50) has weight 0, so x stays at the rectangle's 2.
    EXPECT_DOUBLE_EQ(ShapeAreaAndCentroid(*flat).Centroid.Fx, 2);
    // On its own, a part without area has a NaN centroid.
    EXPECT_TRUE(std::isnan(PartAreaAndCentroid(*flat, 1).Centroid.Fx));
}

TEST(ShapeGeometry, DegenerateBodies) {
    const auto point = MakePointBody(3, 4);
    // A point body is its own centroid, and its box collapses to that point.
    EXPECT_EQ(ShapeAreaAndCentroid(*point).Centroid, (TShapePoint{3, 4}));
    EXPECT_EQ(ShapeBoundingBox(*point), (TShapeBoundingBox{3, 4, 3, 4}));

    const auto line = MakePolyBody(ShapefilePolyLine, {{{0, 0}, {5, 1}, {10, 4}}});
    const TShapeAreaAndCentroidRecord lineAc = ShapeAreaAndCentroid(*line);
    EXPECT_EQ(lineAc.Area, 0);
    // (5, 2) is the centre of the line's box (0, 0)-(10, 4).
    EXPECT_EQ(lineAc.Centroid, (TShapePoint{5, 2}));

    const auto flat = MakePolyBody(ShapefilePolygon, {{{0, 0}, {1, 1}, {2, 2}, {0, 0}}});
    EXPECT_EQ(ShapeAreaAndCentroid(*flat).Area, 0);
    EXPECT_TRUE(std::isnan(ShapeAreaAndCentroid(*flat).Centroid.Fy));

    // No parts and no points: an empty box and a NaN centroid.
    const auto empty = TShapeRecord::Create(ShapefilePolygon, 0, 0);
    EXPECT_TRUE(ShapeBoundingBox(*empty).IsEmpty());
    EXPECT_TRUE(std::isnan(ShapeAreaAndCentroid(*empty).Centroid.Fx));

    // Products of 1e300 coordinates exceed the double range; the expected area is NaN.
    const auto huge = MakePolyBody(ShapefilePolygon, {Closed(Rect(0, 0, 1e300, 1e300))});
    EXPECT_TRUE(std::isnan(ShapeAreaAndCentroid(*huge).Area));

    // Box order is xmin, ymin, xmax, ymax: the points give x from -2 to 1 and y from 5 to 7.
    auto multi = TShapeRecord::Create(ShapefileMultiPoint, 0, 2);
    multi->SetPoint(0, {1, 5});
    multi->SetPoint(1, {-2, 7});
    EXPECT_EQ(ShapeBoundingBox(*multi), (TShapeBoundingBox{-2, 5, 1, 7}));
    // FAIL runs only if no exception is thrown; the message carries the multipoint type code.
    try {
        ShapeAreaAndCentroid(*multi);
        FAIL();
    } catch (const EShapeException& e) {
        EXPECT_STREQ(e.what(), "Invalid shape type! (8)");
    }
}

TEST(ShapeGeometry, BoxOfPartsAndOfAll) {
    const auto body =
        MakePolyBody(ShapefilePolyLine, {{{0, 0}, {2, -1}}, {{5, 5}, {7, 3}, {6, 9}}});
    // Part 0 runs from (0, 0) to (2, -1), so its ymin is -1 and its ymax is 0.
    EXPECT_EQ(ShapeBoundingBox(*body, 0), (TShapeBoundingBox{0, -1, 2, 0}));
    EXPECT_EQ(ShapeBoundingBox(*body, 1), (TShapeBoundingBox{5, 3, 7, 9}));
    EXPECT_EQ(ShapeBoundingBox(*body), (TShapeBoundingBox{0, -1, 7, 9}));
    // Part 2 does not exist, so its box is empty.
    EXPECT_TRUE(ShapeBoundingBox(*body, 2).IsEmpty());

    // An empty box adds nothing to a union.
    EXPECT_EQ(UnionBoundingBox({}, {1, 2, 3, 4}), (TShapeBoundingBox{1, 2, 3, 4}));
    EXPECT_EQ(UnionBoundingBox({0, 5, 2, 6}, {1, 2, 3, 4}), (TShapeBoundingBox{0, 2, 3, 6}));
}

// The label place: inside the largest ring and outside every other, with
// room around it; the centroid where it is well inside.
TEST(ShapeGeometry, LabelPlaceIsWellInsideTheLargestRingAndOutOfItsHoles) {
    using TRing = std::vector<TShapePoint>;
    const TRing outer = Rect(0, 0, 100, 100);
    // A C open to the right: its centroid falls in the opening.
    const TRing c = {{0, 0},   {0, 100},  {100, 100}, {100, 80}, {20, 80},
                     {20, 20}, {100, 20}, {100, 0},   {0, 0}};
    struct TCase {
        const char* name;
        std::vector<TRing> rings;
        int32_t part;        // the ring labelled
        double minClearance; // from the point to every edge
        bool centroid;       // the centroid is kept
    } cases[] = {
        {"square", {outer}, 0, 50, true},
        {"lake in the middle", {outer, Rect(30, 30, 40, 40)}, 0, 8, false},
        {"lake off the middle", {outer, Rect(40, 40, 50, 50)}, 0, 10, false},
        {"C shape", {c}, 0, 9, false},
        {"islands, the larger second", {Rect(200, 0, 10, 10), outer}, 1, 50, true},
        {"hole given first", {Rect(30, 30, 40, 40), outer}, 1, 8, false},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.name);
        const auto body = MakePolyBody(ShapefilePolygon, t.rings);
        // The part is chosen by area, not by order, as the "islands" and "hole given first" cases
        // show.
        const TShapeLabelPlace place = PolygonLabelPlace(*body);
        EXPECT_EQ(place.Part, t.part);
        const TShapePoint p = place.Point;
        EXPECT_EQ(place.Box, ShapeBoundingBox(*body, t.part));
        // Inside its ring's box with the clearance, and out of every other ring's.
        EXPECT_GE(p.Fx - place.Box.FBoundXmin, t.minClearance - 1e-9);
        EXPECT_GE(place.Box.FBoundXmax - p.Fx, t.minClearance - 1e-9);
        EXPECT_GE(p.Fy - place.Box.FBoundYmin, t.minClearance - 1e-9);
        EXPECT_GE(place.Box.FBoundYmax - p.Fy, t.minClearance - 1e-9);
        for (int32_t part = 0; part < body->PartCount(); ++part) {
            if (part == t.part) continue;
            const TShapeBoundingBox b = ShapeBoundingBox(*body, part);
            // The point must also stay outside every other ring's box grown by the clearance; the
            // 1e-9 terms absorb rounding.
            const bool inBox = p.Fx > b.FBoundXmin - t.minClearance + 1e-9 &&
                               p.Fx < b.FBoundXmax + t.minClearance - 1e-9 &&
                               p.Fy > b.FBoundYmin - t.minClearance + 1e-9 &&
                               p.Fy < b.FBoundYmax + t.minClearance - 1e-9;
            EXPECT_FALSE(inBox) << p.Fx << "," << p.Fy << " near ring " << part;
        }
        const TShapePoint centroid = PartAreaAndCentroid(*body, t.part).Centroid;
        // Only where the centroid already clears the edges is it kept; in the square, (50, 50) is
        // 50 from each side.
        EXPECT_EQ(p == centroid, t.centroid) << p.Fx << "," << p.Fy;
    }
    // The C: not in the opening, where the centroid is.
    const TShapeLabelPlace cPlace = PolygonLabelPlace(*MakePolyBody(ShapefilePolygon, {c}));
    // The C's opening is x > 20 with 20 < y < 80.
    EXPECT_FALSE(cPlace.Point.Fx > 20 && cPlace.Point.Fy > 20 && cPlace.Point.Fy < 80);

    // Without a ring of area: the box's centre.
    const TShapeLabelPlace flat =
        PolygonLabelPlace(*MakePolyBody(ShapefilePolygon, {{{0, 0}, {10, 0}, {0, 0}}}));
    // The flat ring's box is (0, 0)-(10, 0), whose centre is (5, 0).
    EXPECT_EQ(flat.Point, (TShapePoint{5, 0}));
    // A point body has no rings to label, so the call throws.
    EXPECT_THROW(PolygonLabelPlace(*MakePointBody(1, 2)), EShapeException);
}
