/*
 * Turns shape coordinates held as UTM eastings and northings into longitude and latitude, and
 * writes them as text. ShapeGeoCoordsText picks a body's points, UTMToGeographic converts each one
 * using the axes DatumEllipsoid returns, and PairText joins the two formatted values with a comma.
 */
#include "carto/ShapeGeoCoords.h"

#include <cmath>
#include <numbers>

namespace {

constexpr TEllipsoid Ellipsoids[] = {
    {6378137.0, 6356752.31424518}, // dtNAD83_WGS84
};

std::string PairText(const TShapePoint& geo) {
    return FormatCoordinate(geo.Fx) + "," + FormatCoordinate(geo.Fy);
}

} // namespace

// Datum values above DatumTypeMax are rejected before the datum indexes Ellipsoids.
TEllipsoid DatumEllipsoid(TDatumType datum) {
    if (datum > DatumTypeMax)
        throw EShapeException("Invalid datum type! (" + std::to_string(int(datum)) + ")");
    return Ellipsoids[datum];
}

TShapePoint UTMToGeographic(const TShapePoint& utm, int zone, TDatumType datum) {
    using std::cos, std::pow, std::sin, std::sqrt, std::tan;
    constexpr double k0 = 0.9996;
    constexpr double degrees = 180 / std::numbers::pi;
    const TEllipsoid ellipsoid = DatumEllipsoid(datum);
    const double a = ellipsoid.SemiMajorAxis;
    const double b = ellipsoid.SemiMinorAxis;
    // e2 is the squared eccentricity and ep2 the second eccentricity squared; both feed the series
    // terms below.
    const double e2 = 1 - (b * b) / (a * a);
    const double ep2 = e2 / (1 - e2);
    // Taking off the false easting leaves x as the signed distance from the central meridian.
    const double x = utm.Fx - 500000.0;
    const double y = utm.Fy; // northern hemisphere: no false northing

    // Footpoint latitude: the latitude whose meridian arc is y / k0.
    const double m = y / k0;
    const double mu = m / (a * (1 - e2 / 4 - 3 * e2 * e2 / 64 - 5 * e2 * e2 * e2 / 256));
    const double r = sqrt(1 - e2);
    const double e1 = (1 - r) / (1 + r);
    const double phi1 = mu + (3 * e1 / 2 - 27 * pow(e1, 3) / 32) * sin(2 * mu) +
                        (21 * e1 * e1 / 16 - 55 * pow(e1, 4) / 32) * sin(4 * mu) +
                        (151 * pow(e1, 3) / 96) * sin(6 * mu) +
                        (1097 * pow(e1, 4) / 512) * sin(8 * mu);

    const double sin1 = sin(phi1), cos1 = cos(phi1), tan1 = tan(phi1);
    const double c1 = ep2 * cos1 * cos1;
    const double t1 = tan1 * tan1;
    const double w = 1 - e2 * sin1 * sin1;
    const double n1 = a / sqrt(w);
    const double r1 = a * (1 - e2) / (w * sqrt(w));
    // The latitude correction uses the even powers of d, and the longitude series uses the odd
    // ones divided by the footpoint latitude's cosine.
    const double d = x / (n1 * k0);
    const double d2 = d * d;

    const double phi =
        phi1 -
        (n1 * tan1 / r1) * (d2 / 2 - (5 + 3 * t1 + 10 * c1 - 4 * c1 * c1 - 9 * ep2) * d2 * d2 / 24 +
                            (61 + 90 * t1 + 298 * c1 + 45 * t1 * t1 - 252 * ep2 - 3 * c1 * c1) *
                                d2 * d2 * d2 / 720);
    const double lambda =
        (d - (1 + 2 * t1 + c1) * d2 * d / 6 +
         (5 - 2 * c1 + 28 * t1 - 3 * c1 * c1 + 8 * ep2 + 24 * t1 * t1) * d2 * d2 * d / 120) /
        cos1;
    // For example, zone 33 gives 6 * 33 - 183 = 15 degrees.
    const double centralMeridian = 6.0 * zone - 183.0;
    return {centralMeridian + lambda * degrees, phi * degrees};
}

std::string ShapeGeoCoordsText(const TShapeRecord& body, int zone, TDatumType datum) {
    if (body.IsPoint()) return PairText(UTMToGeographic(body.PTPoint(), zone, datum));
    if (!body.IsPolyLineOrPolygon())
        throw EShapeException("Invalid shape type! (" + std::to_string(body.ShapeType()) + ")");
    // Only the first part is written; the points of any later parts are left out.
    const TShapeRecord::TPartRange range = body.PartRange(0);
    std::string text;
    // Each pair, the last one included, ends with CR LF, so an empty first part gives an empty
    // string.
    for (int32_t i = range.First; i < range.First + range.Count; ++i)
        text += PairText(UTMToGeographic(body.Point(i), zone, datum)) + "\r\n";
    return text;
}
