// Value types of the shape layers: points, boxes, shape kinds, the per-record
// header flags and the shape body, which keeps the byte layout of a shapefile
// record's contents so that it reads and writes in one piece.
#pragma once

#include "storage/EnumSet.h"
#include "storage/Exception.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The failures of the cartography subsystem.
class EShapeException : public Exception {
    using Exception::Exception;
};

struct TShapePoint {
    double Fx = 0;
    double Fy = 0;
    bool operator==(const TShapePoint&) const = default;
};

// All four values 0 is the empty box: readers that find no box answer it.
struct TShapeBoundingBox {
    double FBoundXmin = 0;
    double FBoundYmin = 0;
    double FBoundXmax = 0;
    double FBoundYmax = 0;
    bool operator==(const TShapeBoundingBox&) const = default;
    bool IsEmpty() const {
        return FBoundXmin == 0 && FBoundYmin == 0 && FBoundXmax == 0 && FBoundYmax == 0;
    }
};

// The smallest box holding both; an empty box adds nothing.
TShapeBoundingBox UnionBoundingBox(const TShapeBoundingBox& a, const TShapeBoundingBox& b);

// The one text of a coordinate wherever one is written: fifteen significant
// digits (six would round to about ten metres), '.' whatever the locale says.
std::string FormatCoordinate(double value);

// Our shape kinds (one byte where stored); not the shapefile codes.
enum TShapeType : uint8_t { shNull, shPoint, shMultiPoint, shPolyLine, shPolygon };
inline constexpr int ShapeTypeMax = shPolygon;

// Shapefile codes of the kinds we handle.
inline constexpr int32_t ShapefileNull = 0;
inline constexpr int32_t ShapefilePoint = 1;
inline constexpr int32_t ShapefilePolyLine = 3;
inline constexpr int32_t ShapefilePolygon = 5;
inline constexpr int32_t ShapefileMultiPoint = 8;

// 0, 1, 3, 5 and 8 convert; any other code has no kind of ours.
std::optional<TShapeType> ShapeTypeFromShapefileCode(int32_t code);
int32_t ShapefileCodeFromShapeType(TShapeType type);

// Bit numbers of the record header flags; rf05 ... rf15 are reserved and stay 0.
enum TRecordFlag : uint8_t {
    rfCompressed,
    rfBoundBox,
    rfArea,
    rfCenter,
    rfShapeType,
    rf05,
    rf06,
    rf07,
    rf08,
    rf09,
    rf10,
    rf11,
    rf12,
    rf13,
    rf14,
    rf15
};

// The record header flags.
using TRecordFlags = TEnumSet<TRecordFlag, uint16_t>;

// The short header in front of every shape blob; absent parts read as 0.
struct TShapeRecordHeader {
    TRecordFlags Flags;
    TShapeType ShapeType = shNull;
    TShapeBoundingBox ShapeBoundBox;
    double ShapeArea = 0;
    TShapePoint ShapeCenter;
};
// Its stored size with every part present.
inline constexpr int ShapeRecordHeaderSize = 59;

struct TShapeAreaAndCentroidRecord {
    double Area = 0;
    TShapePoint Centroid;
};

// The shape body: one allocation laid out as a shapefile record's contents
// (little-endian): ShapeType (32-bit shapefile code), then a point's PTPoint; a
// multipoint's MPBox, MPNumPoints, MPPoints; a polyline's or polygon's PLBox,
// PLNumParts, PLNumPoints, PLParts, PLPoints. Created zero-filled; whoever reads
// it owns it (std::unique_ptr). Accessors copy, since the doubles are not aligned.
class TShapeRecord {
public:
    // A zero-filled body of the given code and counts; counts only serve the
    // multipoint (points) and polyline / polygon (parts, points) codes, and
    // codes outside 1, 3, 5, 8 give none.
    static std::unique_ptr<TShapeRecord> Create(int32_t shapeType, int32_t numParts,
                                                int32_t numPoints);
    // The body's size in bytes for a code and counts: 20 for a point, 40 + 16
    // points for a multipoint, 44 + 4 parts + 16 points for a polyline or
    // polygon, 0 for any other code.
    static int64_t SizeFor(int32_t shapeType, int64_t numParts, int64_t numPoints);
    // Takes over bytes laid out as above, after checking that their size fits
    // the code and counts and that every part index lies within the points in
    // ascending order; "Invalid shape record!" otherwise.
    static std::unique_ptr<TShapeRecord> FromBytes(std::vector<uint8_t> bytes);

    int32_t ShapeType() const { return Get<int32_t>(0); }
    int64_t Size() const { return static_cast<int64_t>(FBytes.size()); }
    const uint8_t* Bytes() const { return FBytes.data(); }
    uint8_t* Bytes() { return FBytes.data(); }

    bool IsPoint() const { return ShapeType() == ShapefilePoint; }
    bool IsMultiPoint() const { return ShapeType() == ShapefileMultiPoint; }
    bool IsPolyLineOrPolygon() const {
        return ShapeType() == ShapefilePolyLine || ShapeType() == ShapefilePolygon;
    }

    TShapePoint PTPoint() const { return Get<TShapePoint>(4); }
    void SetPTPoint(const TShapePoint& p) { Put(4, p); }

    // The box, part and point counts of multipoints, polylines and polygons;
    // NumParts is 0 for a multipoint.
    TShapeBoundingBox Box() const { return Get<TShapeBoundingBox>(4); }
    void SetBox(const TShapeBoundingBox& box) { Put(4, box); }
    int32_t NumParts() const { return IsPolyLineOrPolygon() ? Get<int32_t>(36) : 0; }
    int32_t NumPoints() const;
    // Index of the first point of each part (PLParts).
    int32_t Part(int32_t i) const { return Get<int32_t>(44 + 4 * int64_t(i)); }
    void SetPart(int32_t i, int32_t first) { Put(44 + 4 * int64_t(i), first); }
    // MPPoints or PLPoints; the point of a point body is PTPoint.
    TShapePoint Point(int32_t i) const {
        return Get<TShapePoint>(PointsOffset() + 16 * int64_t(i));
    }
    void SetPoint(int32_t i, const TShapePoint& p) { Put(PointsOffset() + 16 * int64_t(i), p); }

    // Points of part i: [first, first + count). A shape without parts is one
    // part of all its points; the last part runs to the last point.
    struct TPartRange {
        int32_t First = 0;
        int32_t Count = 0;
    };
    TPartRange PartRange(int32_t part) const;
    // 1 for a body without parts that has points, else NumParts.
    int32_t PartCount() const;

private:
    explicit TShapeRecord(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
    int64_t PointsOffset() const;
    template <class T>
    T Get(int64_t offset) const {
        T value;
        std::memcpy(&value, FBytes.data() + offset, sizeof(T));
        return value;
    }
    template <class T>
    void Put(int64_t offset, const T& value) {
        std::memcpy(FBytes.data() + offset, &value, sizeof(T));
    }

    std::vector<uint8_t> FBytes;
};

static_assert(sizeof(TShapePoint) == 16 && sizeof(TShapeBoundingBox) == 32);

// Layer colours: 32-bit ARGB, alpha in the top byte (255 opaque).
using TColor32 = uint32_t;

// Geodetic datums of the geographic-coordinate reader; each indexes the
// ellipsoid table.
enum TDatumType : uint8_t { dtNAD83_WGS84 };
inline constexpr int DatumTypeMax = dtNAD83_WGS84;
