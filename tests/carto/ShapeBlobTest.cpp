/*
 * Checks the byte layout of shape record bodies and of the blobs that wrap them. A blob opens with
 * two flag bytes, and each set flag adds one optional header field before a body that may be
 * stored compressed. ReadShapeBlob parses these bytes back and refuses bodies whose counts, sizes
 * or part order don't fit their bytes, while an unknown body code gives no body and no error. The
 * last tests cover the header the import builds for a layer type, and how a record's explicit type
 * is forced or adjusted when it moves between layers.
 */
#include "carto/ShapeBlob.h"
#include "ShapeTestUtil.h"
#include "carto/ShapeGeometry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A closed 2 by 2 square: area 4, centre (1,1), box (0,0)-(2,2).
std::unique_ptr<TShapeRecord> Square() {
    return MakePolyBody(ShapefilePolygon, {{{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}}});
}

} // namespace

TEST(ShapeRecord, SizesAndChecks) {
    // Sizes follow the shapefile record layout: a point is a 4-byte type and two doubles, 20; a
    // multipoint adds a 32-byte box and a count, 40, then 16 per point; poly types also count
    // parts, 44, then 4 per part and 16 per point.
    EXPECT_EQ(TShapeRecord::Create(ShapefilePoint, 0, 0)->Size(), 20);
    EXPECT_EQ(TShapeRecord::Create(ShapefileMultiPoint, 0, 3)->Size(), 40 + 48);
    EXPECT_EQ(TShapeRecord::Create(ShapefilePolyLine, 2, 5)->Size(), 44 + 8 + 80);
    EXPECT_EQ(TShapeRecord::Create(ShapefilePolygon, 1, 4)->Size(), 44 + 4 + 64);
    EXPECT_EQ(TShapeRecord::Create(13, 1, 4), nullptr);

    // Bytes handed in must match their counts and keep the parts in order.
    auto bytesOf = [](const TShapeRecord& body) {
        return std::vector<uint8_t>(body.Bytes(), body.Bytes() + body.Size());
    };
    auto body = MakePolyBody(ShapefilePolyLine, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}});
    EXPECT_NE(TShapeRecord::FromBytes(bytesOf(*body)), nullptr);
    // Each bad copy is taken before the next change to body, so each carries one fault: a missing
    // last byte, a second part starting at 5 of 4 points, or part starts 1 then 0.
    std::vector<uint8_t> shortBytes = bytesOf(*body);
    shortBytes.pop_back();
    body->SetPart(1, 5);
    std::vector<uint8_t> beyond = bytesOf(*body);
    body->SetPart(0, 1);
    body->SetPart(1, 0);
    std::vector<uint8_t> unordered = bytesOf(*body);
    for (auto* bad : {&shortBytes, &beyond, &unordered})
        EXPECT_EQ(ErrorOf([&] { TShapeRecord::FromBytes(*bad); }), "Invalid shape record!");
}

TEST(ShapeBlob, OptionalPartsSitBetweenFlagsAndBody) {
    const auto body = MakePointBody(10, 20);
    struct Case {
        TRecordFlags flags;
        int64_t bodyAt;
    };
    // From the cases: 2 flag bytes, 32 for the box, then type and area together 9, so 1 and 8;
    // with 16 for the centre all four end at 2 + 32 + 1 + 8 + 16 = 59.
    const Case cases[] = {
        {{}, 2},
        {{rfBoundBox}, 34},
        {{rfShapeType, rfArea}, 11},
        {{rfShapeType, rfBoundBox, rfArea, rfCenter}, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.Mask());
        TShapeRecordHeader header;
        header.Flags = c.flags;
        header.ShapeType = shMultiPoint;
        header.ShapeBoundBox = {1, 2, 3, 4};
        header.ShapeArea = 5;
        header.ShapeCenter = {6, 7};
        const std::string bytes = ShapeBlobBytes(header, body.get());
        ASSERT_EQ(int64_t(bytes.size()), c.bodyAt + 20);
        EXPECT_EQ(bytes.substr(c.bodyAt),
                  std::string(reinterpret_cast<const char*>(body->Bytes()), 20));

        TMemoryStream stream(bytes);
        const TShapeBlob blob = ReadShapeBlob(stream);
        EXPECT_EQ(blob.Header.Flags, c.flags);
        // Absent parts read as 0.
        EXPECT_EQ(blob.Header.ShapeType, c.flags.Contains(rfShapeType) ? shMultiPoint : shNull);
        EXPECT_EQ(blob.Header.ShapeBoundBox.FBoundXmax, c.flags.Contains(rfBoundBox) ? 3 : 0);
        EXPECT_EQ(blob.Header.ShapeArea, c.flags.Contains(rfArea) ? 5 : 0);
        EXPECT_EQ(blob.Header.ShapeCenter.Fy, c.flags.Contains(rfCenter) ? 7 : 0);
        EXPECT_EQ(blob.Body->PTPoint(), (TShapePoint{10, 20}));
    }
}

TEST(ShapeBlob, CompressedBodiesRoundTrip) {
    auto body = TShapeRecord::Create(ShapefilePolygon, 1, 2000);
    for (int i = 0; i < 2000; ++i)
        body->SetPoint(i, {500000.0 + i, 2000000.0 - i});
    TShapeRecordHeader header;
    header.Flags = {rfCompressed, rfBoundBox};
    header.ShapeBoundBox = ShapeBoundingBox(*body);
    const std::string packed = ShapeBlobBytes(header, body.get());
    // Steadily rising coordinates pack to less than a quarter of the 44 + 4 + 2000 × 16 = 32048
    // raw bytes.
    EXPECT_LT(packed.size(), size_t(body->Size()) / 4);

    // Trailing bytes after a body are ignored, compressed or not.
    TMemoryStream stream(packed + "tail");
    const TShapeBlob blob = ReadShapeBlob(stream);
    ASSERT_NE(blob.Body, nullptr);
    EXPECT_EQ(blob.Body->Size(), body->Size());
    EXPECT_EQ(0, std::memcmp(blob.Body->Bytes(), body->Bytes(), size_t(body->Size())));

    // A compressed body cut short, or damaged, is an error.
    TMemoryStream cut(packed.substr(0, packed.size() / 2));
    EXPECT_EQ(ErrorOf([&] { ReadShapeBlob(cut); }), "Invalid shape record!");
    std::string damaged = packed;
    // Two bytes inside what follows the 34 bytes of flags and box are flipped; only that some
    // error is raised is checked, not its message.
    damaged[40] ^= 0x55;
    damaged[41] ^= 0x55;
    TMemoryStream bad(damaged);
    EXPECT_NE(ErrorOf([&] { ReadShapeBlob(bad); }), "");
}

TEST(ShapeBlob, BadBlobs) {
    // Builds a blob with zero flags followed by 32-bit words in native byte order and zero
    // padding.
    auto blobOf = [](std::initializer_list<int32_t> words, int extraBytes = 0) {
        std::string bytes(2, '\0'); // flags 0
        for (int32_t w : words)
            bytes.append(reinterpret_cast<const char*>(&w), 4);
        return bytes + std::string(extraBytes, '\0');
    };
    // A polygon claiming a billion points in a few bytes: refused, never reserved.
    TMemoryStream lying(blobOf({ShapefilePolygon, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1000000000, 0}));
    EXPECT_EQ(ErrorOf([&] { ReadShapeBlob(lying); }), "Invalid shape record!");
    TMemoryStream negative(blobOf({ShapefileMultiPoint, 0, 0, 0, 0, 0, 0, 0, 0, -1}));
    EXPECT_EQ(ErrorOf([&] { ReadShapeBlob(negative); }), "Invalid shape record!");
    TMemoryStream truncatedPoint(blobOf({ShapefilePoint}, 8));
    EXPECT_EQ(ErrorOf([&] { ReadShapeBlob(truncatedPoint); }), "Invalid shape record!");
    TMemoryStream headerOnly(std::string("\x02\x00", 2) + "short");
    EXPECT_EQ(ErrorOf([&] { ReadShapeBlob(headerOnly); }), "Invalid shape record!");
    TMemoryStream badType(std::string("\x10\x00\x07", 3) + blobOf({ShapefilePoint}, 16));
    EXPECT_EQ(ErrorOf([&] { ReadShapeBlob(badType); }), "Invalid shape type! (7)");

    // Another code is no shape at all.
    TMemoryStream other(blobOf({13}, 100));
    // An unknown code gives an empty body and keeps the code in BodyCode for the caller.
    const TShapeBlob blob = ReadShapeBlob(other);
    EXPECT_EQ(blob.Body, nullptr);
    EXPECT_EQ(blob.BodyCode, 13);
}

TEST(ShapeBlob, RecordReaders) {
    // A point as the import writes it has no box: the viewport comes from the body.
    const auto point = MakePointBody(7, 8);
    TMemoryStream pointBlob(
        ShapeBlobBytes(MakeImportRecordHeader(*point, shPoint, true), point.get()));
    EXPECT_EQ(BlobViewport(pointBlob), (TShapeBoundingBox{7, 8, 7, 8}));
    pointBlob.SetPosition(0);
    EXPECT_EQ(BlobShapeType(pointBlob, shPoint), shPoint);

    // A polygon in a polyline layer carries its own type.
    const auto square = Square();
    const TShapeRecordHeader header = MakeImportRecordHeader(*square, shPolyLine, false);
    // Its type differs from the layer's, so the header states it; it is uncompressed, with the
    // square's box, area and centre.
    EXPECT_EQ(header.Flags, (TRecordFlags{rfBoundBox, rfArea, rfCenter, rfShapeType}));
    EXPECT_EQ(header.ShapeArea, 4);
    EXPECT_EQ(header.ShapeCenter, (TShapePoint{1, 1}));
    TMemoryStream squareBlob(ShapeBlobBytes(header, square.get()));
    EXPECT_EQ(BlobShapeType(squareBlob, shPolyLine), shPolygon);
    squareBlob.SetPosition(0);
    EXPECT_EQ(BlobViewport(squareBlob), (TShapeBoundingBox{0, 0, 2, 2}));

    const auto line = MakePolyBody(ShapefilePolyLine, {{{0, 0}, {1, 3}}});
    // A polyline matching its layer gets only the box and, when asked, compression: no area,
    // centre or type.
    EXPECT_EQ(MakeImportRecordHeader(*line, shPolyLine, true).Flags,
              (TRecordFlags{rfCompressed, rfBoundBox}));
}

TEST(ShapeBlob, ForcedAndAdjustedTypes) {
    const auto square = Square();
    TShapeRecordHeader header;
    header.Flags = {rfBoundBox};
    ForceRecordType(header, square.get(), ShapefilePolygon, false, true);
    // Forcing adds the explicit type and keeps the flags already set; with the fourth argument
    // true it then adds compression.
    EXPECT_EQ(header.Flags, (TRecordFlags{rfBoundBox, rfShapeType}));
    EXPECT_EQ(header.ShapeType, shPolygon);
    ForceRecordType(header, square.get(), ShapefilePolygon, true, true);
    EXPECT_TRUE(header.Flags.Contains(rfCompressed));
    EXPECT_EQ(ErrorOf([&] { ForceRecordType(header, nullptr, 0, false, false); }),
              "Shape type not supported! (0)");
    EXPECT_EQ(ErrorOf([&] { ForceRecordType(header, nullptr, 31, false, false); }),
              "Shape type not supported! (31)");

    struct Case {
        bool explicitType;
        TShapeType recordType, source, target;
        bool explicitAfter;
        TShapeType typeAfter;
    };
    // The type ends up explicit only when the record's type, its own or else the source layer's,
    // differs from the target's: an implicit polygon moving to polylines gains shPolygon, while an
    // explicit polyline arriving among polylines drops the flag yet keeps its ShapeType value.
    const Case cases[] = {
        {false, shNull, shPolygon, shPolygon, false, shNull},
        {false, shNull, shPolygon, shPolyLine, true, shPolygon},
        {true, shPolyLine, shPolygon, shPolyLine, false, shPolyLine},
        {true, shPoint, shPolygon, shPolyLine, true, shPoint},
    };
    for (const Case& c : cases) {
        TShapeRecordHeader h;
        h.Flags.Set(rfShapeType, c.explicitType);
        h.ShapeType = c.recordType;
        AdjustHeaderForLayer(h, c.source, c.target);
        EXPECT_EQ(h.Flags.Contains(rfShapeType), c.explicitAfter);
        EXPECT_EQ(h.ShapeType, c.typeAfter);
    }
}
