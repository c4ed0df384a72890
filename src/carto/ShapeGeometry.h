// Geometry of shape bodies: the box, and the area and centroid that the
// import stores and the map uses to skip small polygons and place labels.
#pragma once

#include "carto/ShapeTypes.h"

// Box of one part of a polyline or polygon, or of all points with part -1; a
// point gives (x, y, x, y), a multipoint the box of its points. No points give
// the empty box.
TShapeBoundingBox ShapeBoundingBox(const TShapeRecord& body, int32_t part = -1);

// Area and centroid of one part of a polyline or polygon. A polygon ring may
// or may not repeat its first point at the end; both give the same figures. A
// polyline's area is 0 and its centroid the midpoint of its ends. A ring of
// area 0, and sums that overflow, give a NaN centroid (and a NaN area on
// overflow). Points and multipoints raise "Invalid shape type! (code)".
TShapeAreaAndCentroidRecord PartAreaAndCentroid(const TShapeRecord& body, int32_t part);

// Area and centroid of a whole shape: a point is its own centroid; several parts
// add their areas (holes included, like outer rings) and average their
// centroids weighted by area. A multipoint raises "Invalid shape type! (8)".
TShapeAreaAndCentroidRecord ShapeAreaAndCentroid(const TShapeRecord& body);

// Where a polygon's one label goes: a point well inside its largest ring
// (which no other ring can hold, so it is an outer one) and outside every
// other ring, so never in a hole. The ring's centroid when it lies inside
// with at least half the clearance to the edges that the best point has,
// else the pole of inaccessibility (the inside point farthest from every
// edge), found to a hundredth of the ring's size. Part is the ring, Box its
// box. Without a ring of area the first part's box centre is the point.
struct TShapeLabelPlace {
    int32_t Part = 0;
    TShapePoint Point;
    TShapeBoundingBox Box;
};
TShapeLabelPlace PolygonLabelPlace(const TShapeRecord& body);
