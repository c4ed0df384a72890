// A thin owner of GEOS geometries and the few operations the generator needs,
// plus a plain representation of polygons for writing shapefiles.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct GEOSGeom_t;
typedef struct GEOSGeom_t GEOSGeometry;

struct TPt {
    double x = 0, y = 0;
};
using TRing = std::vector<TPt>;
// One polygon: exterior ring first, then its holes.
using TPolygon = std::vector<TRing>;
// A (multi)polygon as polygons.
using TMultiPolygon = std::vector<TPolygon>;

class TGeom {
public:
    TGeom() = default;
    explicit TGeom(GEOSGeometry* g) : FGeom(g, &Destroy) {}

    GEOSGeometry* get() const { return FGeom.get(); }
    explicit operator bool() const { return FGeom != nullptr; }

    static TGeom Polygon(const TPolygon& polygon);
    static TGeom Point(TPt p);
    static TGeom Collection(std::vector<TGeom> parts); // a geometry collection of points
    static TGeom MultiPolygon(std::vector<TGeom> parts);

    TGeom Intersection(const TGeom& other) const;
    TGeom Difference(const TGeom& other) const;
    TGeom Union(const TGeom& other) const;
    static TGeom UnaryUnion(const std::vector<const TGeom*>& parts);
    // Voronoi cells of the points of this collection, clipped to the envelope.
    TGeom Voronoi(const TGeom& envelope) const;
    TGeom PointOnSurface() const;
    TGeom Centroid() const;
    TGeom Densify(double tolerance) const;
    TGeom Clone() const;
    // Only the polygonal parts (an intersection may add lines or points).
    TGeom Polygonal() const;

    double Area() const;
    bool Valid() const;
    std::string InvalidReason() const;
    bool Intersects(const TGeom& other) const;
    bool Contains(const TGeom& other) const;
    double Distance(const TGeom& other) const;
    int NumGeometries() const;
    TGeom GeometryN(int i) const; // a copy
    TPt AsPoint() const;
    void Bounds(double& xmin, double& ymin, double& xmax, double& ymax) const;

    TMultiPolygon Polygons() const;

private:
    static void Destroy(GEOSGeometry* g);
    std::shared_ptr<GEOSGeometry> FGeom;
};

// A prepared geometry for many point-in-polygon questions.
class TPrepared {
public:
    explicit TPrepared(const TGeom& g);
    ~TPrepared();
    TPrepared(const TPrepared&) = delete;
    TPrepared& operator=(const TPrepared&) = delete;
    bool Contains(TPt p) const;
    bool Intersects(const TGeom& g) const;

private:
    TGeom FGeom;
    const void* FPrepared;
};
