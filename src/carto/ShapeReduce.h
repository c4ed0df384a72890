// Node reduction of polylines and polygons, and the compact vertex text of
// the shape XML elements.
#pragma once

#include "carto/ShapeTypes.h"

#include <memory>
#include <string>

// A copy of body with the points on nearly straight runs dropped. Each part
// keeps its first point, the last point before every bend and its last point;
// a bend is where the absolute correlation of the run's points (coordinates
// multiplied by scale) falls below minCorrelation. A point equal to the one
// kept just before it in the same part is dropped too. The result's box is
// that of the kept points. Bodies other than polylines and polygons raise
// "Can only reduce nodes form a Polyline or Polygon".
std::unique_ptr<TShapeRecord> ReduceShapeNodes(const TShapeRecord& body, double scale,
                                               double minCorrelation);

// One coordinate difference of the vertex text: whole thousandths of |v|
// (truncated) in base 36, "-" first when v is negative, "," after. A value
// with no such integer (not finite, 2^64 thousandths or more) raises.
std::string EncodeVertexDelta(double v);

// The vertex text of a polyline or polygon: per part of 3 points or more, the
// first point absolute and the others as differences from the point before,
// x then y, parts separated by a space. Empty when every part is shorter.
std::string EncodeVertexText(const TShapeRecord& body);
