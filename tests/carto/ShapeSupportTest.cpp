/*
 * Checks the shape support helpers on data built in memory. The first test compares inverse UTM
 * conversion with reference coordinates. The second checks the coordinate texts for point and
 * polyline bodies and the errors for other shapes and datums. The third round-trips a layer header
 * through a stream and feeds it another version, an unknown type and a short name. The last two
 * cover block size rounding, the block area, and tag lookup in a memo.
 */
#include "ShapeTestUtil.h"
#include "carto/ShapeGeoCoords.h"
#include "carto/ShapeLayerHeader.h"
#include "carto/ShapeRecordData.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(ShapeGeoCoords, InverseUTMAgreesWithReference) {
    // Zone 14, WGS84, computed once with an independent projection library.
    struct Case {
        double easting, northing, longitude, latitude;
    };
    const Case cases[] = {
        {500000, 2000000, -99.000000000000, 18.088708943127},
        {350000, 2100000, -100.424952688085, 18.987036243948},
        {720000.5, 2500000.25, -96.859989394097, 22.592595406565},
        {260123.45, 1850000.5, -101.249769431874, 16.720583950291},
        {650000.25, 2300000.75, -97.558786350907, 20.793833619787},
        {180000, 2200000, -102.055497775010, 19.870021211485},
    };
    for (const Case& c : cases) {
        // Tracing each case by its easting names the failing row, since every case shares the same
        // two assertions.
        SCOPED_TRACE(c.easting);
        const TShapePoint geo = UTMToGeographic({c.easting, c.northing}, 14, dtNAD83_WGS84);
        // The 1e-7 degree tolerance admits last-digit differences from the reference. The exact
        // texts in the next test pin the digits this code itself prints.
        EXPECT_NEAR(geo.Fx, c.longitude, 1e-7);
        EXPECT_NEAR(geo.Fy, c.latitude, 1e-7);
    }
}

TEST(ShapeGeoCoords, Texts) {
    // The expected strings must match character for character. A change in the conversion's final
    // digits or in the number formatting fails here, even when it stays within the tolerance
    // above.
    EXPECT_EQ(ShapeGeoCoordsText(*MakePointBody(350000, 2100000), 14, dtNAD83_WGS84),
              "-100.424952688089,18.9870362435408");
    // Only the first part, each pair ended by CR LF.
    const auto line = MakePolyBody(ShapefilePolyLine,
                                   {{{500000, 2000000}, {350000, 2100000}}, {{180000, 2200000}}});
    // Only the first part's two points appear, and the lone point of the second part is left out.
    // "-99" shows that a whole value is printed without a decimal part.
    EXPECT_EQ(ShapeGeoCoordsText(*line, 14, dtNAD83_WGS84),
              "-99,18.0887089427394\r\n-100.424952688089,18.9870362435408\r\n");
    try {
        ShapeGeoCoordsText(*TShapeRecord::Create(ShapefileMultiPoint, 0, 1), 14, dtNAD83_WGS84);
        // Reaching FAIL means no exception was thrown. The catch then checks that the message
        // carries the rejected type code.
        FAIL();
    } catch (const EShapeException& e) {
        EXPECT_STREQ(e.what(), "Invalid shape type! (8)");
    }
    // A datum value outside the known ones throws instead of converting.
    EXPECT_THROW(UTMToGeographic({0, 0}, 14, TDatumType(3)), EShapeException);
}

TEST(ShapeLayerHeader, RoundTripAndVersion) {
    TCDSESRIShapeHeader header;
    header.ShapeType = shPolygon;
    header.Viewport = {1e5, 1.9e6, 4e5, 2.3e6};
    header.FillColor = 0x80FF0000;
    header.FrameColor = 0xFF00FF00;
    header.Thickness = 1.5;
    header.GeoZone = 13;
    header.LegendName = "Municipios";
    TMemoryStream stream;
    header.WriteToStream(stream);
    // The layout comes to 67 bytes. The 2-byte version word is followed by the type byte at offset
    // 2, and the end holds a 4-byte length and the 10 bytes of "Municipios".
    EXPECT_EQ(stream.Size(), 2 + 1 + 32 + 4 + 4 + 8 + 1 + 1 + 4 + 10);

    stream.SetPosition(0);
    TCDSESRIShapeHeader read;
    ASSERT_TRUE(read.ReadFromStream(stream));
    EXPECT_EQ(read.ShapeType, shPolygon);
    EXPECT_EQ(read.Viewport, header.Viewport);
    EXPECT_EQ(read.FillColor, header.FillColor);
    EXPECT_EQ(read.FrameColor, header.FrameColor);
    EXPECT_EQ(read.Thickness, 1.5);
    EXPECT_EQ(read.GeoZone, 13);
    // GeoDatum was never set on the written header, so this checks that its default survives the
    // round trip.
    EXPECT_EQ(read.GeoDatum, dtNAD83_WGS84);
    EXPECT_EQ(read.LegendName, "Municipios");

    // Another version: only the word is read and nothing is taken over.
    std::string bytes = stream.Bytes();
    // Changing the version word makes ReadFromStream answer false after consuming only those 2
    // bytes. The header keeps its defaults, such as FrameColor 0xFF000000 and shNull.
    bytes[0] = 2;
    TMemoryStream other(bytes);
    TCDSESRIShapeHeader untouched;
    EXPECT_FALSE(untouched.ReadFromStream(other));
    EXPECT_EQ(other.Position(), 2);
    EXPECT_EQ(untouched.FrameColor, 0xFF000000u);
    EXPECT_EQ(untouched.ShapeType, shNull);

    // An unknown type, or a name longer than the data, is an error.
    bytes = stream.Bytes();
    // The byte at offset 2 is the shape type. An unknown value throws EShapeException rather than
    // leaving a bad enum.
    bytes[2] = 9;
    TMemoryStream badType(bytes);
    EXPECT_THROW(untouched.ReadFromStream(badType), EShapeException);
    bytes = stream.Bytes();
    // size - 11 is the last of the four length bytes in front of the 10 name bytes. Setting it
    // declares a name far longer than the data, so the stream read fails. The name stays empty.
    bytes[bytes.size() - 11] = 0x7F;
    TMemoryStream longName(bytes);
    EXPECT_THROW(untouched.ReadFromStream(longName), EStreamError);
    EXPECT_EQ(untouched.LegendName, "");
}

TEST(ShapeRecordData, BlockSizesAndBounds) {
    const std::pair<uint32_t, uint64_t> sizes[] = {
        {0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {24, 24}, {25, 28}, {0xFFFFFFFF, 0x100000000}};
    for (auto [dataSize, block] : sizes)
        EXPECT_EQ(GetBlockDataSize(dataSize), block) << dataSize;

    TShapeDataBlocks blocks;
    EXPECT_EQ(blocks.Block(1), nullptr);
    // Allocates three blocks of 24 bytes, numbered from 1. Block 0 and block 4 answer null, and
    // block 3 starts 2 × 24 = 48 bytes after block 1.
    ASSERT_TRUE(blocks.Allocate(3, GetBlockDataSize(24)));
    auto* first = static_cast<uint8_t*>(blocks.Block(1));
    EXPECT_EQ(blocks.Block(0), nullptr);
    EXPECT_EQ(blocks.Block(4), nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(blocks.Block(3)), first + 48);
    // first[47] is the last byte of block 2, and the area starts zero-filled.
    EXPECT_EQ(first[47], 0);
    first[47] = 9;
    blocks.Clear();
    // The area is still read through the old pointer after Clear, so Clear zeroes the bytes
    // without releasing them.
    EXPECT_EQ(first[47], 0);
    // An area too large for the machine leaves no area rather than failing.
    EXPECT_FALSE(blocks.Allocate(int64_t(1) << 62, 1 << 20));
    EXPECT_FALSE(blocks.HasArea());
    EXPECT_EQ(blocks.Block(1), nullptr);
}

TEST(ShapeRecordData, Attributes) {
    const char* memo = "<fillcolor>$00FF00</fillcolor> <fontface>Arial</fontface>"
                       "<label>x &amp;lt; y &gt; z</label><bad></ bad>";
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"fillcolor", "$00FF00"},  {"framecolor", ""}, {"fontface", "Arial"},
        {"label", "x &lt; y > z"}, {"FillColor", ""},  {"bad", ""},
    };
    // Lookup is by exact, case-sensitive tag name, and a missing tag gives "". Entities are
    // decoded once, so "&amp;lt;" gives "&lt;" and "&gt;" gives ">". "</ bad>" with a space does
    // not close <bad>.
    for (const Case& c : cases)
        EXPECT_EQ(ShapeAttributeValue(memo, c.name), c.value) << c.name;
    // A closing tag that comes before its opening one yields nothing.
    EXPECT_EQ(ShapeAttributeValue("</a>x<a>", "a"), "");
}
