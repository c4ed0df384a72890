// Node reduction, shape XML and the paint-info preparation they share with drawing.
#include "carto/ShapeReduce.h"
#include "ShapeLayerFixture.h"
#include "TestSupport.h"
#include "carto/ShapeGeometry.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using TParts = std::vector<std::vector<TShapePoint>>;

TParts PartsOf(const TShapeRecord& body) {
    TParts parts;
    for (int32_t part = 0; part < body.PartCount(); ++part) {
        const TShapeRecord::TPartRange range = body.PartRange(part);
        parts.emplace_back();
        for (int32_t i = range.First; i < range.First + range.Count; ++i)
            parts.back().push_back(body.Point(i));
    }
    return parts;
}

TShapeBlob CurrentBlob(TCDSESRIShape& layer) {
    TMemoryStream stream(layer.ShapeField().AsBytes());
    return ReadShapeBlob(stream);
}

const std::vector<TShapePoint> ZigZag{{0, 0}, {1, 5}, {2, 0}, {3, 5}, {4, 0}};

} // namespace

TEST(ShapeReduce, Simplification) {
    struct Case {
        const char* name;
        int32_t code;
        TParts input;
        double scale, error;
        TParts expected;
    };
    const Case cases[] = {
        {"collinear run",
         ShapefilePolyLine,
         {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
         1,
         0.99,
         {{{0, 0}, {3, 3}}}},
        {"horizontal run counts as straight",
         ShapefilePolyLine,
         {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
         1,
         0.99,
         {{{0, 0}, {3, 0}}}},
        // The bend is found at (3, 1); the point before it, (3, 0), is kept
        // and starts the next run.
        {"corner",
         ShapefilePolygon,
         {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}}},
         1,
         0.99,
         {{{0, 0}, {3, 0}, {3, 3}}}},
        // The bend shows at (2, 0): (1, 5) is kept and anchors a run that
        // starts again at (2, 0) and reaches the end straight.
        {"zigzag", ShapefilePolyLine, {ZigZag}, 1, 0.99, {{{0, 0}, {1, 5}, {4, 0}}}},
        {"threshold 0 keeps only the ends", ShapefilePolyLine, {ZigZag}, 1, 0, {{{0, 0}, {4, 0}}}},
        {"negative threshold too", ShapefilePolyLine, {ZigZag}, 1, -1, {{{0, 0}, {4, 0}}}},
        {"scale 0 makes every run straight",
         ShapefilePolyLine,
         {ZigZag},
         0,
         0.99,
         {{{0, 0}, {4, 0}}}},
        // Above 1 every third point of a run is a bend, even on a line.
        {"threshold above 1",
         ShapefilePolyLine,
         {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
         1,
         1.5,
         {{{0, 0}, {1, 1}, {4, 4}}}},
        // Parts are rebuilt; a repeated point in a part is kept once.
        {"parts and repeats",
         ShapefilePolygon,
         {{{0, 0}, {1, 0}, {2, 0}}, {{5, 5}, {5, 5}}, {{7, 7}}},
         1,
         0.99,
         {{{0, 0}, {2, 0}}, {{5, 5}}, {{7, 7}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto body = MakePolyBody(c.code, c.input);
        const auto reduced = ReduceShapeNodes(*body, c.scale, c.error);
        EXPECT_EQ(reduced->ShapeType(), c.code);
        EXPECT_EQ(PartsOf(*reduced), c.expected);
        EXPECT_EQ(reduced->Box(), ShapeBoundingBox(*reduced));
    }
    EXPECT_EQ(ErrorOf([] { ReduceShapeNodes(*MakePointBody(1, 2), 1, 0.99); }),
              "Can only reduce nodes form a Polyline or Polygon");
}

TEST(ShapeReduce, RecordReduceNodes) {
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    layer.SetScale(1);
    AppendShape(layer, *MakePolyBody(ShapefilePolygon, {ZigZag}), true);
    const TShapeBlob before = CurrentBlob(layer);

    // A multiplier of (almost) 0 means the layer's scale: the bend stays. Used
    // as given, 1e-13 would flatten the statistics and drop every bend.
    layer.Edit();
    layer.RecordReduceNodes(0.99, 1e-13);
    layer.Post();
    EXPECT_EQ(PartsOf(*CurrentBlob(layer).Body), (TParts{{{0, 0}, {1, 5}, {4, 0}}}));

    // A tiny multiplier of its own flattens it; the header is written unchanged.
    layer.Edit();
    layer.RecordReduceNodes(0.99, 1e-5);
    layer.Post();
    const TShapeBlob after = CurrentBlob(layer);
    EXPECT_EQ(PartsOf(*after.Body), (TParts{{{0, 0}, {4, 0}}}));
    EXPECT_EQ(after.Header.Flags, before.Header.Flags);
    EXPECT_TRUE(after.Header.Flags.Contains(rfCompressed));
    EXPECT_EQ(after.Header.ShapeBoundBox, before.Header.ShapeBoundBox);
    EXPECT_EQ(after.Header.ShapeArea, before.Header.ShapeArea);

    // A record typed as a point is left alone; a null record too.
    AppendShape(layer, *MakePointBody(1, 2));
    const std::string point = layer.ShapeField().AsBytes();
    AppendShape(layer, {}, nullptr);
    for (int recNo : {2, 3}) {
        layer.SetRecNo(recNo);
        layer.Edit();
        layer.RecordReduceNodes(0.99, 0);
        layer.Post();
    }
    layer.SetRecNo(2);
    EXPECT_EQ(layer.ShapeField().AsBytes(), point);
    layer.SetRecNo(3);
    EXPECT_TRUE(layer.ShapeField().IsNull());

    // A point body whose header states no type of its own reaches the reduction.
    const auto body = MakePointBody(1, 2);
    AppendShape(layer, {}, body.get());
    layer.Edit();
    EXPECT_EQ(ErrorOf([&] { layer.RecordReduceNodes(0.99, 0); }),
              "Can only reduce nodes form a Polyline or Polygon");
    layer.Cancel();
}

TEST(ShapeReduce, VertexEncoding) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.5, "15O,"},    // 1500 thousandths in base 36
        {-0.0004, "-0,"}, // truncates to 0, the sign stays
        {0, "0,"},
        {-0.0, "0,"},
        {0.0359, "Z,"},
        {0.5, "DW,"},
        {-2258009.7, "-11CCZFO,"},
        // 1983494 - 1983493.948 is 0.05199999990... in binary: 51 thousandths.
        {1983494 - 1983493.948, "1F,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeVertexDelta(c.value), c.text) << c.value;
    EXPECT_THROW(EncodeVertexDelta(std::nan("")), EShapeException);
    EXPECT_THROW(EncodeVertexDelta(1e300), EShapeException);
}

TEST(ShapeReduce, RecordXML) {
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    layer.SetFrameColor(0xFF000000);
    layer.SetFillColor(0x80FF0000);
    layer.SetThickness(2.4);
    // Deltas 1.5 and -0.0004; the part of 2 points is skipped.
    AppendShape(layer, *MakePolyBody(ShapefilePolygon, {{{1, 2}, {2.5, 2}, {2.5, 1.9996}, {1, 2}},
                                                        {{1, 2}, {2, 2}}}));
    AppendShape(layer, *MakePointBody(1983493.948, 386832.7));
    AppendShape(
        layer, *MakePolyBody(ShapefilePolyLine,
                             {{{1983493.948, 2258009.7}, {1983494, 2258010}, {1983495, 2258009}}}));
    AppendShape(layer, *MakePolyBody(ShapefilePolygon, {{{0, 0}, {1, 1}}, {{2, 2}}}));
    AppendShape(layer, {}, nullptr);
    auto multi = TShapeRecord::Create(ShapefileMultiPoint, 0, 1);
    AppendShape(layer, *multi);

    struct Case {
        int recNo;
        const char* extra;
        const char* xml;
    };
    const Case cases[] = {
        {1, "id=\"7\"",
         "<shape type=\"Polygon\" color=\"#FF000000\" fillcolor=\"#80FF0000\" thickness=\"2\" "
         "xMin=\"1\" yMin=\"1.9996\" xMax=\"2.5\" yMax=\"2\" id=\"7\">"
         "RS,1JK,15O,0,0,-0,-15O,0</shape>"},
        // Coordinates first, then the colour and the extra attributes.
        {2, "id=\"8\"",
         "<shape type=\"Point\" x=\"1983493.948\" y=\"386832.700\" color=\"#FF000000\" id=\"8\"/>"},
        {2, "", "<shape type=\"Point\" x=\"1983493.948\" y=\"386832.700\" color=\"#FF000000\"/>"},
        // Map coordinates keep their digits in the box.
        {3, "",
         "<shape type=\"Polyline\" color=\"#FF000000\" fillcolor=\"#80FF0000\" thickness=\"2\" "
         "xMin=\"1983493.948\" yMin=\"2258009\" xMax=\"1983495\" yMax=\"2258010\">"
         "WSX5Q4,11CCZFO,1F,8B,RS,-RS</shape>"},
        {4, "id=\"9\"", ""}, // every part too short
        {5, "", ""},         // null
        {6, "", ""},         // multipoint
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recNo);
        layer.SetRecNo(c.recNo);
        EXPECT_EQ(layer.RecordXML(c.extra, 1, false, 0.99), c.xml);
    }

    // The paint-info event decides the colours, and gets the record's block.
    void* block = nullptr;
    layer.OnGetPaintInfo = [&](TCDSESRIShape&, TPaintInfoRecord& info, void* data) {
        info.FrameColor = 0x00ABCDEF;
        block = data;
    };
    layer.SetRecNo(2);
    EXPECT_EQ(layer.RecordXML("", 1, false, 0.99),
              "<shape type=\"Point\" x=\"1983493.948\" y=\"386832.700\" color=\"#ABCDEF\"/>");
    EXPECT_EQ(block, layer.GetShapeData(2));
}

TEST(ShapeReduce, RecordXMLWithReduction) {
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    layer.SetFrameColor(0xFF000000);
    const std::vector<TShapePoint> bent{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
    AppendShape(layer, *MakePolyBody(ShapefilePolyLine, {bent}));
    const std::string stored = layer.ShapeField().AsBytes();
    const std::string head = "<shape type=\"Polyline\" color=\"#FF000000\" fillcolor=\"#000000\" "
                             "thickness=\"0\" xMin=\"0\" yMin=\"0\" xMax=\"3\" yMax=\"3\">";
    EXPECT_EQ(layer.RecordXML("", 1, false, 0.99),
              head + "0,0,RS,0,RS,0,RS,0,0,RS,0,RS,0,RS</shape>");
    EXPECT_EQ(layer.RecordXML("", 1, true, 0.99), head + "0,0,2BC,0,0,2BC</shape>");
    // A multiplier of 0 is used as it is: every run is straight, every part
    // shrinks to its two ends, and parts that short are not written.
    EXPECT_EQ(layer.RecordXML("", 0, true, 0.99), "");
    EXPECT_EQ(layer.ShapeField().AsBytes(), stored); // the stored shape is untouched
}

TEST(ShapeReduce, PaintInfoAttributesOverride) {
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    layer.SetFillColor(0x11111111);
    layer.SetFrameColor(0x22222222);
    layer.SetThickness(1);
    struct Case {
        const char* attributes;
        TColor32 fill, frame;
        double thickness;
        const char* face;
    };
    const Case cases[] = {
        {"", 0x11111111, 0x22222222, 1, "DejaVu Sans"},
        {"<fillcolor>255</fillcolor>", 255, 0x22222222, 1, "DejaVu Sans"},
        {"<fillcolor>$FF00FF00</fillcolor><framecolor>-1</framecolor>", 0xFF00FF00, 0xFFFFFFFF, 1,
         "DejaVu Sans"},
        {"<fillcolor>rojo</fillcolor><framecolor>$XYZ</framecolor>", 0x11111111, 0x22222222, 1,
         "DejaVu Sans"},
        {"<thickness>2.5</thickness>", 0x11111111, 0x22222222, 2.5, "DejaVu Sans"},
        {"<thickness>grueso</thickness>", 0x11111111, 0x22222222, 1, "DejaVu Sans"},
        {"<fontface>Tahoma</fontface>", 0x11111111, 0x22222222, 1, "Tahoma"},
        {"<fontface></fontface>", 0x11111111, 0x22222222, 1, "DejaVu Sans"},
    };
    for (const Case& c : cases)
        AppendShape(layer, *MakePointBody(0, 0), false, c.attributes);

    TPaintInfoRecord info;
    info.SymbolChar = '*';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        layer.SetRecNo(int(&c - cases) + 1);
        info.DispLabel = "etiqueta";
        info.DispOpts = TDisplayOptSet{dpBestFit};
        info.LineStyle = lsDash;
        info.AlphaLabel = 7;
        layer.DoGetPaintInfo(info);
        EXPECT_EQ(info.FillColor, c.fill);
        EXPECT_EQ(info.FrameColor, c.frame);
        EXPECT_EQ(info.Thickness, c.thickness);
        EXPECT_EQ(info.DispFont.Family, c.face);
        EXPECT_EQ(info.SymbolFont.Family, c.face);
        // Reset for every record; the symbol is not.
        EXPECT_EQ(info.DispLabel, "");
        EXPECT_TRUE(info.DispOpts.Empty());
        EXPECT_EQ(info.LineStyle, lsSolid);
        EXPECT_EQ(info.AlphaLabel, 255);
        EXPECT_EQ(info.SymbolChar, '*');
    }
}
