// Geographic coordinates of shapes: UTM eastings and northings back to
// longitude and latitude, for exporting layers to geographic tools.
#pragma once

#include "carto/ShapeTypes.h"

#include <string>

struct TEllipsoid {
    double SemiMajorAxis;
    double SemiMinorAxis;
};
// The ellipsoid of a datum; an unknown datum raises "Invalid datum type! (n)".
TEllipsoid DatumEllipsoid(TDatumType datum);

// Inverse UTM, northern hemisphere (scale 0.9996, false easting 500000 m, central
// meridian 6 zone - 183 degrees), by the footpoint-latitude series. Answers
// Fx = longitude, Fy = latitude in degrees.
TShapePoint UTMToGeographic(const TShapePoint& utm, int zone, TDatumType datum);

// The text of RecordGeoCoords: "lon,lat" (FormatCoordinate) for a point; for a polyline or
// polygon each point of its first part followed by CR LF. A multipoint raises
// "Invalid shape type! (8)".
std::string ShapeGeoCoordsText(const TShapeRecord& body, int zone, TDatumType datum);
