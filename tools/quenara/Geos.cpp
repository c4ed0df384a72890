/*
 * Wraps the GEOS C API behind TGeom and TPrepared so the rest of the tool never touches raw GEOS
 * handles. Every call runs through a single context created on first use; its notices are dropped
 * and its errors go to stderr. Functions that build geometries pass their result through Checked,
 * so a null result from GEOS becomes a std::runtime_error instead of a null TGeom. Polygons travel
 * in as TPolygon rings, are turned into GEOS geometries, and come back out through Polygons(),
 * which flattens any result into a list of rings.
 */
#include "Geos.h"

#include <geos_c.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace {

void Notice(const char*, void*) {}
void Error(const char* message, void*) {
    std::fprintf(stderr, "GEOS: %s\n", message);
}

// The static initialiser runs once, so every wrapper below shares this handle. Nothing here ever
// frees it.
GEOSContextHandle_t Ctx() {
    static GEOSContextHandle_t ctx = [] {
        GEOSContextHandle_t c = GEOS_init_r();
        GEOSContext_setNoticeMessageHandler_r(c, Notice, nullptr);
        GEOSContext_setErrorMessageHandler_r(c, Error, nullptr);
        return c;
    }();
    return ctx;
}

TGeom Checked(GEOSGeometry* g, const char* what) {
    if (!g) throw std::runtime_error(std::string("GEOS failed: ") + what);
    return TGeom(g);
}

// GEOS requires a linear ring to be closed, so the first point is appended when the ring does not
// already end on it. The returned ring is owned by the caller until it is handed to a polygon.
GEOSGeometry* Ring(const TRing& ring) {
    TRing closed = ring;
    if (closed.front().x != closed.back().x || closed.front().y != closed.back().y)
        closed.push_back(closed.front());
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(Ctx(), static_cast<unsigned>(closed.size()), 2);
    for (unsigned i = 0; i < closed.size(); ++i)
        GEOSCoordSeq_setXY_r(Ctx(), seq, i, closed[i].x, closed[i].y);
    return GEOSGeom_createLinearRing_r(Ctx(), seq);
}

// GEOS rings are closed, so the result repeats its first point at the end. For example, a square
// comes back with five points.
TRing ReadRing(const GEOSGeometry* ring) {
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(Ctx(), ring);
    unsigned n = 0;
    GEOSCoordSeq_getSize_r(Ctx(), seq, &n);
    TRing out(n);
    for (unsigned i = 0; i < n; ++i)
        GEOSCoordSeq_getXY_r(Ctx(), seq, i, &out[i].x, &out[i].y);
    return out;
}

// Only polygon parts are kept. Empty polygons, points and lines are skipped, and nested
// collections are walked recursively. For example, a collection holding a polygon with one hole
// plus a two-part multipolygon yields three TPolygons, the first of them with two rings.
void CollectPolygons(const GEOSGeometry* g, TMultiPolygon& out) {
    const int type = GEOSGeomTypeId_r(Ctx(), g);
    if (type == GEOS_POLYGON) {
        if (GEOSisEmpty_r(Ctx(), g)) return;
        TPolygon poly;
        poly.push_back(ReadRing(GEOSGetExteriorRing_r(Ctx(), g)));
        const int holes = GEOSGetNumInteriorRings_r(Ctx(), g);
        for (int i = 0; i < holes; ++i)
            poly.push_back(ReadRing(GEOSGetInteriorRingN_r(Ctx(), g, i)));
        out.push_back(std::move(poly));
    } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
        const int n = GEOSGetNumGeometries_r(Ctx(), g);
        for (int i = 0; i < n; ++i)
            CollectPolygons(GEOSGetGeometryN_r(Ctx(), g, i), out);
    }
}

} // namespace

void TGeom::Destroy(GEOSGeometry* g) {
    if (g) GEOSGeom_destroy_r(Ctx(), g);
}

// polygon[0] is the shell and any further rings are holes. GEOS takes ownership of the shell and
// hole rings it is given.
TGeom TGeom::Polygon(const TPolygon& polygon) {
    GEOSGeometry* shell = Ring(polygon[0]);
    std::vector<GEOSGeometry*> holes;
    for (size_t i = 1; i < polygon.size(); ++i)
        holes.push_back(Ring(polygon[i]));
    return Checked(
        GEOSGeom_createPolygon_r(Ctx(), shell, holes.data(), static_cast<unsigned>(holes.size())),
        "polygon");
}

TGeom TGeom::Point(TPt p) {
    return Checked(GEOSGeom_createPointFromXY_r(Ctx(), p.x, p.y), "point");
}

// GEOS takes ownership of the geometries passed to a collection, so each part is cloned and the
// TGeom parts keep their own.
static TGeom MakeCollection(int type, std::vector<TGeom> parts) {
    std::vector<GEOSGeometry*> raw;
    for (TGeom& p : parts)
        raw.push_back(GEOSGeom_clone_r(Ctx(), p.get()));
    return Checked(
        GEOSGeom_createCollection_r(Ctx(), type, raw.data(), static_cast<unsigned>(raw.size())),
        "collection");
}

// Despite the name, the result is a multipoint, so every part is expected to be a point.
TGeom TGeom::Collection(std::vector<TGeom> parts) {
    return MakeCollection(GEOS_MULTIPOINT, std::move(parts));
}
TGeom TGeom::MultiPolygon(std::vector<TGeom> parts) {
    return MakeCollection(GEOS_MULTIPOLYGON, std::move(parts));
}

TGeom TGeom::Intersection(const TGeom& o) const {
    return Checked(GEOSIntersection_r(Ctx(), get(), o.get()), "intersection");
}
TGeom TGeom::Difference(const TGeom& o) const {
    return Checked(GEOSDifference_r(Ctx(), get(), o.get()), "difference");
}
TGeom TGeom::Union(const TGeom& o) const {
    return Checked(GEOSUnion_r(Ctx(), get(), o.get()), "union");
}

// The clones are owned by the temporary collection all, which is destroyed once the union has been
// computed.
TGeom TGeom::UnaryUnion(const std::vector<const TGeom*>& parts) {
    std::vector<GEOSGeometry*> raw;
    for (const TGeom* p : parts)
        raw.push_back(GEOSGeom_clone_r(Ctx(), p->get()));
    TGeom all = Checked(GEOSGeom_createCollection_r(Ctx(), GEOS_GEOMETRYCOLLECTION, raw.data(),
                                                    static_cast<unsigned>(raw.size())),
                        "collection");
    return Checked(GEOSUnaryUnion_r(Ctx(), all.get()), "union");
}

// With a tolerance of 0 and onlyEdges 0, GEOS returns Voronoi cells as polygons, covering at least
// the given envelope.
TGeom TGeom::Voronoi(const TGeom& envelope) const {
    return Checked(GEOSVoronoiDiagram_r(Ctx(), get(), envelope.get(), 0.0, 0), "voronoi");
}
TGeom TGeom::PointOnSurface() const {
    return Checked(GEOSPointOnSurface_r(Ctx(), get()), "point on surface");
}
TGeom TGeom::Centroid() const {
    return Checked(GEOSGetCentroid_r(Ctx(), get()), "centroid");
}
TGeom TGeom::Densify(double tolerance) const {
    return Checked(GEOSDensify_r(Ctx(), get(), tolerance), "densify");
}
TGeom TGeom::Clone() const {
    return Checked(GEOSGeom_clone_r(Ctx(), get()), "clone");
}

// Rebuilds the geometry as a multipolygon from its polygon parts alone. This drops any points or
// lines that an overlay operation might return.
TGeom TGeom::Polygonal() const {
    std::vector<TGeom> parts;
    for (const TPolygon& p : Polygons())
        parts.push_back(Polygon(p));
    return MultiPolygon(std::move(parts));
}

// GEOS's return code is ignored, so a failure reads as an area of 0.
double TGeom::Area() const {
    double a = 0;
    GEOSArea_r(Ctx(), get(), &a);
    return a;
}
bool TGeom::Valid() const {
    // GEOS returns 2 on an exception, so comparing with 1 treats errors as invalid.
    return GEOSisValid_r(Ctx(), get()) == 1;
}
std::string TGeom::InvalidReason() const {
    // The reason string is allocated by GEOS and must be released with GEOSFree_r. A null result
    // becomes an empty string.
    char* r = GEOSisValidReason_r(Ctx(), get());
    std::string s = r ? r : "";
    GEOSFree_r(Ctx(), r);
    return s;
}
bool TGeom::Intersects(const TGeom& o) const {
    return GEOSIntersects_r(Ctx(), get(), o.get()) == 1;
}
bool TGeom::Contains(const TGeom& o) const {
    return GEOSContains_r(Ctx(), get(), o.get()) == 1;
}
double TGeom::Distance(const TGeom& o) const {
    double d = 0;
    GEOSDistance_r(Ctx(), get(), o.get(), &d);
    return d;
}
int TGeom::NumGeometries() const {
    return GEOSGetNumGeometries_r(Ctx(), get());
}
TGeom TGeom::GeometryN(int i) const {
    // GEOSGetGeometryN_r returns a part still owned by the parent, so it is cloned before a TGeom
    // is allowed to own it.
    return Checked(GEOSGeom_clone_r(Ctx(), GEOSGetGeometryN_r(Ctx(), get(), i)), "part");
}
TPt TGeom::AsPoint() const {
    TPt p;
    GEOSGeomGetX_r(Ctx(), get(), &p.x);
    GEOSGeomGetY_r(Ctx(), get(), &p.y);
    return p;
}
void TGeom::Bounds(double& xmin, double& ymin, double& xmax, double& ymax) const {
    GEOSGeom_getXMin_r(Ctx(), get(), &xmin);
    GEOSGeom_getYMin_r(Ctx(), get(), &ymin);
    GEOSGeom_getXMax_r(Ctx(), get(), &xmax);
    GEOSGeom_getYMax_r(Ctx(), get(), &ymax);
}

TMultiPolygon TGeom::Polygons() const {
    TMultiPolygon out;
    CollectPolygons(get(), out);
    return out;
}

TPrepared::TPrepared(const TGeom& g) : FGeom(g), FPrepared(GEOSPrepare_r(Ctx(), g.get())) {}
TPrepared::~TPrepared() {
    GEOSPreparedGeom_destroy_r(Ctx(), static_cast<const GEOSPreparedGeometry*>(FPrepared));
}
// A temporary point geometry is built for every query. Under the prepared contains test, a point
// lying exactly on the boundary counts as not contained.
bool TPrepared::Contains(TPt p) const {
    const TGeom point = TGeom::Point(p);
    return GEOSPreparedContains_r(Ctx(), static_cast<const GEOSPreparedGeometry*>(FPrepared),
                                  point.get()) == 1;
}
bool TPrepared::Intersects(const TGeom& g) const {
    return GEOSPreparedIntersects_r(Ctx(), static_cast<const GEOSPreparedGeometry*>(FPrepared),
                                    g.get()) == 1;
}
