// The .shp reader over files written by shapelib.
#include "carto/ShpFile.h"
#include "ShapeTestUtil.h"
#include "ShapefilePairWriter.h"
#include "TestSupport.h"
#include "carto/ShapeBlob.h"
#include "carto/ShapeGeometry.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <shapefil.h>
#include <unistd.h>

namespace {

using TPart = TShpPart;

std::string ReadAll(const std::string& path) {
    TMemoryStream stream;
    stream.LoadFromFile(path);
    return stream.Bytes();
}

// Answers the message of the exception the read throws, or "" when the read succeeds. With the
// default -1 no shape count is compared: the two-shape file reads cleanly.
std::string ErrorOf(const std::string& bytes, int64_t expected = -1) {
    try {
        TMemoryStream stream(bytes);
        ReadShpFileBlobs(stream, false, expected);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

TShapeBlob BlobAt(const TShpImport& import, size_t i) {
    // value() throws for a null record, and at() throws past the end, so ask only for indexes that
    // hold a shape.
    TMemoryStream stream(import.Blobs.at(i).value());
    return ReadShapeBlob(stream);
}

// Outer ring clockwise (as shapefiles want), hole counter-clockwise, both closed.
const TPart Outer{{0, 0, 10, 10, 0}, {0, 10, 10, 0, 0}};
// The hole lies inside Outer, with an area of 4 and its centre at (3, 3).
const TPart Hole{{2, 4, 4, 2, 2}, {2, 2, 4, 4, 2}};
// A right triangle with legs of 3: its area is 4.5 and its centroid is (21, 1).
const TPart Island{{20, 20, 23, 20}, {0, 3, 0, 0}};

} // namespace

// Writes shapefile pairs into a temporary folder of its own, removed afterwards.
class ShpFile : public testing::Test {
protected:
    // Writes a shapefile with one shape per entry; an entry without parts is a
    // null record. Answers the .shp path.
    std::string WriteShapefile(const std::string& name, int type,
                               const std::vector<std::vector<TPart>>& shapes) {
        return FFiles.Write(name, type, shapes);
    }

private:
    // Its temporary folder lives as long as the fixture, so every file a test writes is removed
    // when the test ends.
    TShapefilePairWriter FFiles;
};

TEST_F(ShpFile, PolygonsWithHolesAndNullRecord) {
    const std::string path = WriteShapefile("polygons", SHPT_POLYGON,
                                            {{Outer, Hole}, {}, {Island}, {Outer, Hole, Island}});
    // Four shapes are expected, and the bodies are compressed.
    const TShpImport import = ReadShpFileBlobs(path, true, 4);
    EXPECT_EQ(import.ShapeType, shPolygon);
    // The layer viewport spans every shape, and the null record adds nothing to it.
    EXPECT_EQ(import.Viewport, (TShapeBoundingBox{0, 0, 23, 10}));
    ASSERT_EQ(import.Blobs.size(), 4u);
    EXPECT_FALSE(import.Blobs[1].has_value());

    const TShapeBlob first = BlobAt(import, 0);
    // The mask is the three figure flags plus compression, the same set that the uncompressed read
    // below shows without rfCompressed.
    EXPECT_EQ(first.Header.Flags.Mask(), 15);
    EXPECT_EQ(first.Header.ShapeBoundBox, (TShapeBoundingBox{0, 0, 10, 10}));
    // The expected figures add the area of each ring: 100 for Outer plus 4 for Hole gives 104. The
    // centre is weighted the same way: (5·100 + 3·4) / 104.
    EXPECT_DOUBLE_EQ(first.Header.ShapeArea, 104);
    EXPECT_DOUBLE_EQ(first.Header.ShapeCenter.Fx, (500 + 12) / 104.0);
    ASSERT_NE(first.Body, nullptr);
    EXPECT_EQ(first.Body->NumParts(), 2);
    EXPECT_EQ(first.Body->NumPoints(), 10);
    // Part 1 starts at point 5, right after Outer's five points. Point 7 is Hole's third point,
    // (4, 4).
    EXPECT_EQ(first.Body->Part(1), 5);
    EXPECT_EQ(first.Body->Point(7), (TShapePoint{4, 4}));

    const TShapeBlob island = BlobAt(import, 2);
    EXPECT_DOUBLE_EQ(island.Header.ShapeArea, 4.5);
    EXPECT_DOUBLE_EQ(island.Header.ShapeCenter.Fx, 21);
    EXPECT_DOUBLE_EQ(island.Header.ShapeCenter.Fy, 1);

    const TShapeBlob all = BlobAt(import, 3);
    // 100 + 4 + 4.5 = 108.5.
    EXPECT_DOUBLE_EQ(all.Header.ShapeArea, 108.5);
    EXPECT_EQ(all.Header.ShapeBoundBox, (TShapeBoundingBox{0, 0, 23, 10}));

    // Uncompressed, the same figures without the compression flag.
    const TShpImport plain = ReadShpFileBlobs(path, false);
    EXPECT_EQ(BlobAt(plain, 0).Header.Flags, (TRecordFlags{rfBoundBox, rfArea, rfCenter}));
    // The byte count grows by 4 for each part start and by 16 for each point: 2 parts and 10
    // points here.
    EXPECT_EQ(plain.Blobs[0]->size(), 2u + 56 + 44 + 2 * 4 + 10 * 16);
}

TEST_F(ShpFile, PointsAndPolylines) {
    const std::string points = WriteShapefile(
        "points", SHPT_POINT, {{{{500000}, {2000000}}}, {{{350000.5}, {2100000.25}}}});
    const TShpImport pointImport = ReadShpFileBlobs(points, false);
    ASSERT_EQ(pointImport.Blobs.size(), 2u);
    const TShapeBlob point = BlobAt(pointImport, 1);
    // A point record carries none of the figure flags.
    EXPECT_EQ(point.Header.Flags.Mask(), 0);
    EXPECT_EQ(pointImport.Blobs[1]->size(), 2u + 20);
    EXPECT_EQ(point.Body->PTPoint(), (TShapePoint{350000.5, 2100000.25}));
    // The viewport takes the minimum and maximum over both points on each axis separately.
    EXPECT_EQ(pointImport.Viewport, (TShapeBoundingBox{350000.5, 2000000, 500000, 2100000.25}));

    const std::string lines = WriteShapefile(
        "lines", SHPT_ARC, {{{{0, 5, 10}, {0, 5, 0}}, {{20, 30}, {1, -1}}}, {{{1, 2}, {1, 2}}}});
    // SHPT_ARC is read as shPolyLine. The first shape has two parts and the second has one.
    const TShpImport lineImport = ReadShpFileBlobs(lines, true);
    EXPECT_EQ(lineImport.ShapeType, shPolyLine);
    const TShapeBlob line = BlobAt(lineImport, 0);
    // Polylines get a bounding box but no area or centre.
    EXPECT_EQ(line.Header.Flags, (TRecordFlags{rfCompressed, rfBoundBox}));
    // The box spans both parts: x from 0 to 30 and y from -1 to 5.
    EXPECT_EQ(line.Header.ShapeBoundBox, (TShapeBoundingBox{0, -1, 30, 5}));
    EXPECT_EQ(line.Body->PartRange(1).Count, 2);

    const std::string multi = WriteShapefile("multi", SHPT_MULTIPOINT, {{{{1, 4, 2}, {3, 0, 9}}}});
    const TShapeBlob multiBlob = BlobAt(ReadShpFileBlobs(multi, false), 0);
    // Multipoints likewise get only a box, here from (1, 0) to (4, 9).
    EXPECT_EQ(multiBlob.Header.Flags, (TRecordFlags{rfBoundBox}));
    EXPECT_EQ(multiBlob.Header.ShapeBoundBox, (TShapeBoundingBox{1, 0, 4, 9}));
}

TEST_F(ShpFile, DamagedFiles) {
    const std::string good =
        ReadAll(WriteShapefile("damaged", SHPT_POLYGON, {{Outer, Hole}, {Island}}));
    auto patched = [&](size_t at, std::string bytes) {
        std::string copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    auto littleEndian = [](int32_t value) {
        // Copies the integer's bytes in machine order, which gives the little-endian fields of the
        // shapefile header on a little-endian machine.
        return std::string(reinterpret_cast<const char*>(&value), 4);
    };
    EXPECT_EQ(ErrorOf(good), "");
    // Byte 3 belongs to the file code at the start of the file. Changing it makes the file
    // unrecognised.
    EXPECT_EQ(ErrorOf(patched(3, "\x0B")), "Invalid shape file!");
    // Sixty bytes are shorter than the 100-byte file header, and empty input fails the same way.
    EXPECT_EQ(ErrorOf(good.substr(0, 60)), "Invalid shape file!");
    EXPECT_EQ(ErrorOf(""), "Invalid shape file!");
    // Offset 28 holds the version and offset 32 the layer's shape type. Both are checked before
    // any record is read.
    EXPECT_EQ(ErrorOf(patched(28, littleEndian(999))), "Invalid shape file version!");
    EXPECT_EQ(ErrorOf(patched(32, littleEndian(31))), "Shape type not supported! (31)");
    EXPECT_EQ(ErrorOf(patched(32, littleEndian(12))), "Shape type not supported! (12)");
    // The second record cut short, and a point count far beyond the file.
    EXPECT_EQ(ErrorOf(good.substr(0, good.size() - 10)), "Invalid shape record! (2)");
    // Offset 148 is the first record's point count: 100 header bytes, 8 record-header bytes, then
    // 4 for the type, 32 for the box and 4 for the part count.
    EXPECT_EQ(ErrorOf(patched(100 + 8 + 40, littleEndian(200000000))), "Invalid shape record! (1)");
    // A record of a kind we do not read; one with measures that its length
    // does not leave room for.
    EXPECT_EQ(ErrorOf(patched(100 + 8, littleEndian(31))), "Shape type not supported! (31)");
    EXPECT_EQ(ErrorOf(patched(100 + 8, littleEndian(15))), "Invalid shape record! (1)");
    // Counts that differ from the table's name both.
    EXPECT_EQ(ErrorOf(good, 3), "The shape file holds 2 shapes but the table has 3 records!");
}
