// The shape layer dataset: shapefile import, record readers, blocks, storage.
#include "carto/ESRIShape.h"
#include "ShapeLayerFixture.h"
#include "ShapefilePairWriter.h"
#include "carto/ShapeBlob.h"
#include "storage/DataValues.h"

#include "TestSupport.h"
#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Parses the current record's Shapes field into header and body, so tests can check the flags and
// the area, centre and box stored beside the body.
TShapeBlob CurrentBlob(TCDSESRIShape& layer) {
    TMemoryStream stream(layer.ShapeField().AsBytes());
    return ReadShapeBlob(stream);
}

// Outer ring clockwise, hole counter-clockwise, both closed; an open triangle.
const TShpPart Outer{{0, 0, 10, 10, 0}, {0, 10, 10, 0, 0}};
// A 2 by 2 square with area 4 and centre (3,3); the first test expects its area to be added to the
// outer ring's 100, giving 104.
const TShpPart Hole{{2, 4, 4, 2, 2}, {2, 2, 4, 4, 2}};
// A right triangle with legs of 3: area 4.5 and centroid ((20+20+23)/3, (0+3+0)/3) = (21,1); its x
// of 23 widens the layer box past the outer ring.
const TShpPart Island{{20, 20, 23, 20}, {0, 3, 0, 0}};

class ESRIShape : public testing::Test {
protected:
    TShapefilePairWriter FFiles;

    // Writes the three-shape polygon layer and returns the path to import: shape 1 is the outer
    // ring with its hole, shape 2 has no parts and imports as a null shape, and shape 3 is the
    // triangle.
    std::string Polygons() {
        return FFiles.Write("layer-polygons", SHPT_POLYGON, {{Outer, Hole}, {}, {Island}});
    }
};

} // namespace

TEST_F(ESRIShape, ImportsPolygonsWithHolesAndNullRecord) {
    TCDSESRIShape layer;
    layer.LoadShapeFromESRIDBaseFile(Polygons(), true);
    EXPECT_EQ(layer.ShapeType(), shPolygon);
    EXPECT_EQ(layer.Viewport().AsBoundingBox(), (TShapeBoundingBox{0, 0, 23, 10}));
    ASSERT_EQ(layer.FieldCount(), 3);
    EXPECT_EQ(layer.Fields(2).FieldName(), "Shapes");
    EXPECT_EQ(layer.Fields(2).DataType(), TFieldType::ftBlob);
    ASSERT_EQ(layer.RecordCount(), 3);
    EXPECT_TRUE(layer.LogChanges()); // restored after the import

    // Row n of the table holds shape n of the main file.
    layer.SetRecNo(1);
    EXPECT_EQ(layer.FieldByName("ID").AsInteger(), 1);
    const TShapeBlob first = CurrentBlob(layer);
    EXPECT_EQ(first.Header.Flags.Mask(), 15);
    EXPECT_DOUBLE_EQ(first.Header.ShapeArea, 104); // the hole adds like an outer ring
    // The centre is the area-weighted mean of the ring centres: (100·5 + 4·3) / 104 = 512 / 104 ≈
    // 4.92, and y works out the same.
    EXPECT_DOUBLE_EQ(first.Header.ShapeCenter.Fx, (100 * 5 + 4 * 3) / 104.0);
    EXPECT_EQ(layer.RecordShapeType(), shPolygon);
    // The record's own box covers only its outer ring, not the triangle of record 3.
    EXPECT_EQ(layer.RecordViewport(), (TShapeBoundingBox{0, 0, 10, 10}));

    layer.SetRecNo(2);
    EXPECT_EQ(layer.FieldByName("NOMBRE").AsString(), "Lugar 2");
    // The part-less shape leaves the blob field null, and the readers then answer with empty
    // values instead of throwing.
    EXPECT_TRUE(layer.ShapeField().IsNull());
    EXPECT_EQ(layer.RecordShapeType(), shNull);
    EXPECT_TRUE(layer.RecordViewport().IsEmpty());
    EXPECT_EQ(layer.RecordGeoCoords(), "");

    layer.SetRecNo(3);
    const TShapeBlob island = CurrentBlob(layer);
    EXPECT_DOUBLE_EQ(island.Header.ShapeArea, 4.5);
    EXPECT_EQ(island.Header.ShapeCenter, (TShapePoint{21, 1}));

    // The box of all records, computed on a second cursor: this one stays put.
    EXPECT_EQ(layer.BoundingViewport(), (TShapeBoundingBox{0, 0, 23, 10}));
    EXPECT_EQ(layer.RecNo(), 3);
}

TEST_F(ESRIShape, ImportsPointsAndPolylines) {
    TCDSESRIShape points;
    points.LoadShapeFromESRIDBaseFile(
        FFiles.Write("layer-points", SHPT_POINT,
                     {{{{500000}, {2000000}}}, {{{350000}, {2100000}}}}),
        false);
    EXPECT_EQ(points.ShapeType(), shPoint);
    points.SetRecNo(2);
    // No box in a point's header: the viewport comes from the body.
    EXPECT_EQ(CurrentBlob(points).Header.Flags.Mask(), 0);
    EXPECT_EQ(points.RecordViewport(), (TShapeBoundingBox{350000, 2100000, 350000, 2100000}));
    // The polyline below maps the easting 500000 to longitude -99, so this easting of 350000 lies
    // about 1.42 degrees west of that meridian.
    EXPECT_EQ(points.RecordGeoCoords(), "-100.424952688089,18.9870362435408");
    points.SetGeoZone(13); // six degrees further west
    // Only the longitude moves, by exactly six degrees; the latitude text is identical.
    EXPECT_EQ(points.RecordGeoCoords(), "-106.424952688089,18.9870362435408");

    TCDSESRIShape lines;
    lines.LoadShapeFromESRIDBaseFile(
        FFiles.Write("layer-lines", SHPT_ARC,
                     {{{{500000, 350000}, {2000000, 2100000}}, {{1, 2}, {3, 4}}}}),
        true);
    EXPECT_EQ(lines.ShapeType(), shPolyLine);
    const TShapeBlob line = CurrentBlob(lines);
    // A polyline header stores only the box: no area or centre, and no type, since the record's
    // type matches the layer's.
    EXPECT_EQ(line.Header.Flags, (TRecordFlags{rfCompressed, rfBoundBox}));
    EXPECT_EQ(lines.RecordViewport(), (TShapeBoundingBox{1, 3, 500000, 2100000}));
    // Only the first part, each pair followed by CR LF.
    EXPECT_EQ(lines.RecordGeoCoords(),
              "-99,18.0887089427394\r\n-100.424952688089,18.9870362435408\r\n");
}

TEST_F(ESRIShape, RefusedImports) {
    const std::string good = Polygons();
    TMemoryStream bytes;
    bytes.LoadFromFile(good);
    // Builds a broken pair: writes a fresh pair whose table has the same three records as the good
    // one, then overwrites its main file with the good bytes carrying one patched 32-bit word.
    auto patched = [&](const std::string& name, size_t at, int32_t value, bool bigEndian) {
        std::string copy = bytes.Bytes();
        for (int i = 0; i < 4; ++i)
            copy[at + size_t(i)] = char(bigEndian ? value >> (24 - 8 * i) : value >> (8 * i));
        const std::string path = FFiles.Write(name, SHPT_POLYGON, {{Outer}, {}, {Island}});
        TMemoryStream(copy).SaveToFile(path);
        return path;
    };
    struct Case {
        std::string path, error;
    };
    // In the shapefile header the file code is big-endian at byte 0 and the version little-endian
    // at byte 28, so 9995 and 1001 each spoil just that field; the count case pairs two shapes
    // with a three-record table.
    const Case cases[] = {
        {patched("layer-code", 0, 9995, true), "Invalid shape file!"},
        {patched("layer-version", 28, 1001, false), "Invalid shape file version!"},
        {FFiles.Write("layer-patch", SHPT_MULTIPATCH, {}, 0), "Shape type not supported! (31)"},
        {FFiles.Write("layer-count", SHPT_POLYGON, {{Outer}, {Island}}, 3),
         "The shape file holds 2 shapes but the table has 3 records!"},
    };
    for (const Case& c : cases) {
        TCDSESRIShape layer;
        EXPECT_EQ(ErrorOf([&] { layer.LoadShapeFromESRIDBaseFile(c.path, false); }), c.error);
        EXPECT_TRUE(layer.LogChanges());
    }
    TCDSESRIShape readOnly;
    readOnly.SetReadOnly(true);
    // The read-only check comes before the file is read, and the layer is left closed.
    EXPECT_EQ(ErrorOf([&] { readOnly.LoadShapeFromESRIDBaseFile(good, false); }),
              "Can't load a read-only shape file");
    EXPECT_FALSE(readOnly.Active());
}

// One read-only mark, whichever type the layer is reached through.
TEST_F(ESRIShape, ReadOnlyLayerRefusesEditsThroughItsBaseType) {
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    AppendShape(layer, TShapeRecordHeader{}, nullptr, "Norte");
    TClientDataSet& base = layer;
    layer.SetReadOnly(true);
    // The mark set on the layer is the one the base reports, and the reverse holds below.
    EXPECT_TRUE(base.ReadOnly());
    EXPECT_EQ(ErrorOf([&] { base.Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { base.Append(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { base.Delete(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(base.RecordCount(), 1);
    base.SetReadOnly(false);
    EXPECT_FALSE(layer.ReadOnly());
    base.SetReadOnly(true);
    // The path "any" names no file, yet the error is the read-only one: the mark is checked before
    // the file is opened, even when it was set through the base.
    EXPECT_EQ(ErrorOf([&] { layer.LoadShapeFromESRIDBaseFile("any", false); }),
              "Can't load a read-only shape file");
}

TEST_F(ESRIShape, BlocksPerRecord) {
    TCDSESRIShape layer;
    // An inactive layer reports the default 4-byte block but hands out no block memory.
    EXPECT_EQ(layer.GetBlockDataSize(), 4u);
    EXPECT_EQ(layer.GetShapeData(1), nullptr); // inactive
    // The data size must be set before the import opens the layer.
    layer.SetDataSize(24);
    layer.LoadShapeFromESRIDBaseFile(Polygons(), false);
    EXPECT_EQ(layer.GetBlockDataSize(), 24u);
    EXPECT_EQ(ErrorOf([&] { layer.SetDataSize(8); }), "DataSize can not be modified when active");

    auto* first = static_cast<uint8_t*>(layer.GetShapeData(1));
    ASSERT_NE(first, nullptr);
    // Blocks are contiguous and numbered from 1: record 3 starts 2 × 24 = 48 bytes after record 1,
    // and 0 and 4 lie outside the three records.
    EXPECT_EQ(static_cast<uint8_t*>(layer.GetShapeData(3)), first + 48);
    EXPECT_EQ(layer.GetShapeData(0), nullptr);
    EXPECT_EQ(layer.GetShapeData(4), nullptr);
    layer.SetRecNo(2);
    EXPECT_EQ(static_cast<uint8_t*>(layer.GetShapeData(-1)), first + 24);
    // Byte 71 is the last byte of record 3's block: 48 + 23.
    first[71] = 7;
    layer.Open(); // already open: the blocks stay
    EXPECT_EQ(static_cast<uint8_t*>(layer.GetShapeData(3))[23], 7);
    layer.ClearData();
    // ClearData zeroes the block contents but leaves the memory where first points.
    EXPECT_EQ(first[71], 0);

    layer.Close();
    EXPECT_EQ(layer.GetShapeData(1), nullptr);
    layer.SetDataSize(5);
    layer.Open();
    // A requested size of 5 gives 8-byte blocks, while DataSize below keeps reporting the 5 that
    // was asked for.
    EXPECT_EQ(layer.GetBlockDataSize(), 8u);
    EXPECT_NE(layer.GetShapeData(3), nullptr);
    EXPECT_THROW(layer.SetDataSize(0), Exception); // refused while active: the old size stays
    EXPECT_EQ(layer.DataSize(), 5u);
}

TEST_F(ESRIShape, ProtectedFileKeepsTheLayerHeader) {
    TCDSESRIShape layer;
    layer.LoadShapeFromESRIDBaseFile(Polygons(), true);
    layer.SetViewport(TShapeBoundingBox{-314.5, 1983493.9, 386832.7, 2258009.7});
    layer.SetFillColor(0x80FF8000);
    layer.SetFrameColor(0x408000FF);
    layer.SetThickness(2.5);
    layer.SetGeoZone(13);
    layer.SetLegendName("Municipal");
    layer.SetDescription("Municipios");
    layer.SetPassword("clave");
    layer.SetCompressionLevel(zcMax);
    TMemoryStream file;
    layer.SaveToStream(file, static_cast<TDataPacketFormat>(sfContainerBinary));
    EXPECT_EQ(file.Bytes().substr(0, 4), "CDES");

    TCDSESRIShape loaded;
    loaded.SetPassword("clave");
    file.SetPosition(0);
    loaded.LoadFromStream(file);
    EXPECT_EQ(loaded.ShapeType(), shPolygon);
    EXPECT_EQ(loaded.Viewport().AsBoundingBox(), layer.Viewport().AsBoundingBox());
    EXPECT_EQ(loaded.FillColor(), 0x80FF8000u);
    EXPECT_EQ(loaded.FrameColor(), 0x408000FFu);
    EXPECT_EQ(loaded.Thickness(), 2.5);
    EXPECT_EQ(loaded.GeoZone(), 13);
    // The datum was never set on the saved layer, yet it reads back as NAD83/WGS84.
    EXPECT_EQ(loaded.GeoDatum(), dtNAD83_WGS84);
    EXPECT_EQ(loaded.LegendName(), "Municipal");
    EXPECT_EQ(loaded.Description(), "Municipios");
    ASSERT_EQ(loaded.RecordCount(), 3);
    EXPECT_EQ(loaded.BoundingViewport(), (TShapeBoundingBox{0, 0, 23, 10}));
    EXPECT_NE(loaded.GetShapeData(3), nullptr); // loading made the blocks

    // Another header version: nothing taken over, the container refuses.
    std::string bytes = file.Bytes();
    // Locates the layer header's version byte; the sum includes the description's length, so the
    // offset moves if the description set above changes.
    const size_t version = 32 + 8 + 4 + std::strlen("Municipios");
    ASSERT_EQ(bytes[version], 1);
    bytes[version] = 2;
    TMemoryStream other(bytes);
    TCDSESRIShape refused;
    refused.SetPassword("clave");
    // The error comes from the container's size check, and the layer keeps its defaults: no legend
    // name and no shape type.
    EXPECT_EQ(ErrorOf([&] { refused.LoadFromStream(other); }),
              "User data bytes read differ from stream user size");
    EXPECT_EQ(refused.LegendName(), "");
    EXPECT_EQ(refused.ShapeType(), shNull);
}

TEST_F(ESRIShape, EmbeddedDatapacket) {
    TCDSESRIShape layer;
    layer.LoadShapeFromESRIDBaseFile(Polygons(), true);
    TMemoryStream stream;
    // Writes a 4-byte length, in the native order memcpy reads it back, followed by that many
    // bytes of data packet.
    layer.WriteEmbeddedData(stream);
    int32_t length = 0;
    std::memcpy(&length, stream.Memory(), 4);
    EXPECT_EQ(length, stream.Size() - 4);
    EXPECT_EQ(stream.Bytes().substr(4, 4), "\x96\x19\xE0\xBD");

    TCDSESRIShape embedded;
    stream.SetPosition(0);
    embedded.ReadEmbeddedData(stream);
    ASSERT_EQ(embedded.RecordCount(), 3);
    EXPECT_EQ(embedded.Fields(2).DataType(), TFieldType::ftBlob);
    EXPECT_EQ(embedded.RecordViewport(), (TShapeBoundingBox{0, 0, 10, 10}));
    EXPECT_NE(embedded.GetShapeData(3), nullptr);

    // A length beyond the stream, or below 0, is an error and nothing more.
    TMemoryStream cut(stream.Bytes().substr(0, stream.Bytes().size() - 1));
    EXPECT_THROW(embedded.ReadEmbeddedData(cut), EStreamError);
    TMemoryStream negative(std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_THROW(embedded.ReadEmbeddedData(negative), EStreamError);
}

TEST_F(ESRIShape, ForcedTypesAndCopies) {
    TCDSESRIShape polygons;
    polygons.LoadShapeFromESRIDBaseFile(Polygons(), true);
    const TShapeBlob before = CurrentBlob(polygons);
    polygons.Edit();
    polygons.SyncAndForceRecordType(true, false);
    polygons.Post();
    const TShapeBlob forced = CurrentBlob(polygons);
    // With these arguments the record loses rfCompressed and gains an explicit type, while the
    // area and the uncompressed body bytes stay as they were.
    EXPECT_EQ(forced.Header.Flags, (TRecordFlags{rfBoundBox, rfArea, rfCenter, rfShapeType}));
    EXPECT_EQ(forced.Header.ShapeType, shPolygon);
    EXPECT_EQ(forced.Header.ShapeArea, before.Header.ShapeArea);
    ASSERT_NE(forced.Body, nullptr);
    EXPECT_EQ(0,
              std::memcmp(forced.Body->Bytes(), before.Body->Bytes(), size_t(before.Body->Size())));
    // A null record stays as it is.
    polygons.SetRecNo(2);
    polygons.Edit();
    polygons.SyncAndForceRecordType(true, true);
    polygons.Post();
    EXPECT_TRUE(polygons.ShapeField().IsNull());

    // Into a polyline layer the polygon keeps its own type ...
    TCDSESRIShape lines;
    lines.LoadShapeFromESRIDBaseFile(
        FFiles.Write("layer-copy", SHPT_ARC, {{{{0, 1}, {0, 1}}}, {{{2, 3}, {2, 3}}}}), false);
    polygons.SetRecNo(3);
    lines.Edit();
    polygons.CopyShapeTo(lines);
    lines.Post();
    EXPECT_EQ(lines.RecordShapeType(), shPolygon);
    EXPECT_EQ(lines.RecordViewport(), (TShapeBoundingBox{20, 0, 23, 3}));
    // The copy is stored compressed although the polyline layer was imported with false, as the
    // source triangle was.
    EXPECT_TRUE(CurrentBlob(lines).Header.Flags.Contains(rfCompressed));
    // ... and back into a polygon layer the type is implied again.
    polygons.Edit();
    lines.CopyShapeTo(polygons);
    polygons.Post();
    // Back in a polygon layer the explicit type is dropped, since it would only repeat the
    // layer's.
    EXPECT_FALSE(CurrentBlob(polygons).Header.Flags.Contains(rfShapeType));
    EXPECT_EQ(polygons.RecordShapeType(), shPolygon);
    // Writing needs edit state.
    EXPECT_THROW(polygons.CopyShapeTo(lines), EDatabaseError);
}

// A layer whose file states no type, with records that state none either:
// the type comes from the first body, past null shapes, without moving the
// cursor; until then records read as untyped and a copy marks itself null.
TEST_F(ESRIShape, UnstatedLayerTypeComesFromTheFirstBody) {
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    AppendShape(layer, TShapeRecordHeader{}, nullptr);
    AppendShape(layer, TShapeRecordHeader{}, MakePointBody(1, 2).get());
    AppendShape(layer, TShapeRecordHeader{},
                MakePolyBody(ShapefilePolygon, {{{0, 0}, {0, 1}, {1, 1}, {0, 0}}}).get());
    layer.SetRecNo(2);
    // While the layer states no type, a record whose header states none reads as shNull even with
    // a point body.
    EXPECT_EQ(layer.RecordShapeType(), shNull);
    // Detection skips the empty record 1 and takes the point type of record 2; the first body
    // found decides, not the polygon in record 3.
    layer.DetectShapeType();
    EXPECT_EQ(layer.ShapeType(), shPoint);
    EXPECT_EQ(layer.RecNo(), 2);
    EXPECT_EQ(layer.RecordShapeType(), shPoint);

    TCDSESRIShape points;
    points.LoadShapeFromESRIDBaseFile(FFiles.Write("detect-points", SHPT_POINT, {{{{5}, {6}}}}),
                                      false);
    points.Edit();
    layer.CopyShapeTo(points);
    points.Post();
    // Now that the source layer has a type, the copied point matches the point layer and needs no
    // explicit type.
    EXPECT_FALSE(CurrentBlob(points).Header.Flags.Contains(rfShapeType));
    EXPECT_EQ(points.RecordShapeType(), shPoint);

    // A stated type is kept; an empty layer stays untyped.
    points.DetectShapeType();
    EXPECT_EQ(points.ShapeType(), shPoint);
    layer.DetectShapeType();
    EXPECT_EQ(layer.ShapeType(), shPoint);
    TCDSESRIShape empty;
    CreateShapeLayer(empty);
    empty.DetectShapeType();
    EXPECT_EQ(empty.ShapeType(), shNull);
}

TEST(ESRIShapeFields, AttributesAndFieldChecks) {
    TCDSESRIShape layer;
    layer.AddFieldDef("Shapes", TFieldType::ftBlob);
    layer.AddFieldDef("ShapesAttr", TFieldType::ftMemo);
    layer.CreateDataSet();
    layer.Append();
    // The memo holds the record's attributes as tagged text; GetRecordAttribute returns what lies
    // between a tag pair, or an empty string when the tag is absent.
    layer.FieldByName("ShapesAttr").SetAsString("<fillcolor>$0000FF</fillcolor>");
    layer.Post();
    EXPECT_EQ(layer.GetRecordAttribute("fillcolor"), "$0000FF");
    EXPECT_EQ(layer.GetRecordAttribute("framecolor"), "");
    EXPECT_EQ(layer.RecordShapeType(), shNull);

    // A layer without the memo has no attributes; "Shapes" must be a blob.
    TCDSESRIShape plain;
    plain.AddFieldDef("Shapes", TFieldType::ftInteger);
    plain.CreateDataSet();
    EXPECT_EQ(plain.GetRecordAttribute("fillcolor"), "");
    // A Shapes field that isn't a blob is refused.
    EXPECT_THROW(plain.ShapeField(), EDatabaseError);
    plain.Clear();
    EXPECT_EQ(plain.FieldCount(), 0);
    EXPECT_THROW(plain.ShapeField(), EDatabaseError);
    // With no shape field, the layer-wide box comes back empty instead of an error.
    EXPECT_TRUE(plain.BoundingViewport().IsEmpty());
}
