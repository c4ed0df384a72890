/*
 * Implements box union, coordinate text, the mapping between shape kinds and shapefile codes, and
 * the byte-level shape body. Bodies are made through Create or FromBytes. Create sizes a
 * zero-filled buffer from the code and counts and writes them in. FromBytes checks an existing
 * buffer against the same SizeFor formula and the part indices. The accessors then read counts and
 * offsets straight from the bytes.
 */
#include "carto/ShapeTypes.h"

#include <algorithm>
#include <charconv>

TShapeBoundingBox UnionBoundingBox(const TShapeBoundingBox& a, const TShapeBoundingBox& b) {
    // Empty inputs are skipped rather than stretching the union out to the origin.
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return {std::min(a.FBoundXmin, b.FBoundXmin), std::min(a.FBoundYmin, b.FBoundYmin),
            std::max(a.FBoundXmax, b.FBoundXmax), std::max(a.FBoundYmax, b.FBoundYmax)};
}

std::string FormatCoordinate(double value) {
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

std::optional<TShapeType> ShapeTypeFromShapefileCode(int32_t code) {
    switch (code) {
    case ShapefileNull:
        return shNull;
    case ShapefilePoint:
        return shPoint;
    case ShapefilePolyLine:
        return shPolyLine;
    case ShapefilePolygon:
        return shPolygon;
    case ShapefileMultiPoint:
        return shMultiPoint;
    default:
        return std::nullopt;
    }
}

int32_t ShapefileCodeFromShapeType(TShapeType type) {
    switch (type) {
    case shPoint:
        return ShapefilePoint;
    case shMultiPoint:
        return ShapefileMultiPoint;
    case shPolyLine:
        return ShapefilePolyLine;
    case shPolygon:
        return ShapefilePolygon;
    // shNull and any value outside the enum map to ShapefileNull.
    default:
        return ShapefileNull;
    }
}

int64_t TShapeRecord::SizeFor(int32_t shapeType, int64_t numParts, int64_t numPoints) {
    switch (shapeType) {
    case ShapefilePoint:
        return 20;
    case ShapefileMultiPoint:
        return 40 + 16 * numPoints;
    case ShapefilePolyLine:
    case ShapefilePolygon:
        // A polygon with 2 parts and 10 points takes 44 + 8 + 160 = 212 bytes.
        return 44 + 4 * numParts + 16 * numPoints;
    default:
        return 0;
    }
}

std::unique_ptr<TShapeRecord> TShapeRecord::Create(int32_t shapeType, int32_t numParts,
                                                   int32_t numPoints) {
    if (numParts < 0 || numPoints < 0) throw EShapeException("Invalid shape record!");
    const int64_t size = SizeFor(shapeType, numParts, numPoints);
    // Point bodies ignore the counts; the null code and unknown codes give nullptr rather than an
    // exception.
    if (size == 0) return nullptr;
    std::unique_ptr<TShapeRecord> body(new TShapeRecord(std::vector<uint8_t>(size, 0)));
    body->Put<int32_t>(0, shapeType);
    // Offset 36 follows the 4-byte code and the 32-byte box.
    if (shapeType == ShapefileMultiPoint) body->Put<int32_t>(36, numPoints);
    if (body->IsPolyLineOrPolygon()) {
        body->Put<int32_t>(36, numParts);
        body->Put<int32_t>(40, numPoints);
    }
    return body;
}

std::unique_ptr<TShapeRecord> TShapeRecord::FromBytes(std::vector<uint8_t> bytes) {
    auto invalid = [] { return EShapeException("Invalid shape record!"); };
    // Four bytes are needed before the shape code can be read.
    if (bytes.size() < 4) throw invalid();
    std::unique_ptr<TShapeRecord> body(new TShapeRecord(std::move(bytes)));
    const int32_t code = body->ShapeType();
    int64_t parts = 0, points = 0;
    // Counts are read only when the bytes are long enough to hold them; otherwise they stay 0 and
    // the size test below rejects the body.
    if (code == ShapefileMultiPoint && body->Size() >= 40) points = body->Get<int32_t>(36);
    if (body->IsPolyLineOrPolygon() && body->Size() >= 44) {
        parts = body->Get<int32_t>(36);
        points = body->Get<int32_t>(40);
    }
    const int64_t size = SizeFor(code, parts, points);
    // Null and unknown codes fail through size 0, and a count field that disagrees with the byte
    // length fails through the size match.
    if (parts < 0 || points < 0 || size == 0 || size != body->Size()) throw invalid();
    for (int32_t i = 0, previous = 0; i < parts; ++i) {
        const int32_t first = body->Part(i);
        // Part starts must not decrease and may equal points, which gives an empty part.
        if (first < previous || first > points) throw invalid();
        previous = first;
    }
    return body;
}

int32_t TShapeRecord::NumPoints() const {
    switch (ShapeType()) {
    case ShapefilePoint:
        return 1;
    case ShapefileMultiPoint:
        return Get<int32_t>(36);
    case ShapefilePolyLine:
    case ShapefilePolygon:
        return Get<int32_t>(40);
    default:
        return 0;
    }
}

int64_t TShapeRecord::PointsOffset() const {
    switch (ShapeType()) {
    case ShapefileMultiPoint:
        return 40;
    case ShapefilePolyLine:
    case ShapefilePolygon:
        return 44 + 4 * int64_t(NumParts());
    default:
        // Offset 4 is a point body's PTPoint, so Point(0) reads it too.
        return 4;
    }
}

int32_t TShapeRecord::PartCount() const {
    const int32_t parts = NumParts();
    // A multipoint always has NumParts 0, so it counts as one part when it has points.
    return parts == 0 && NumPoints() > 0 ? 1 : parts;
}

TShapeRecord::TPartRange TShapeRecord::PartRange(int32_t part) const {
    const int32_t parts = NumParts();
    const int32_t points = NumPoints();
    if (parts == 0) return part == 0 ? TPartRange{0, points} : TPartRange{};
    if (part < 0 || part >= parts) return {};
    const int32_t first = Part(part);
    const int32_t end = part + 1 < parts ? Part(part + 1) : points;
    // Bodies from FromBytes have ordered parts; clamp for hand-built ones.
    if (first < 0 || first > points || end < first || end > points) return {};
    return {first, end - first};
}
