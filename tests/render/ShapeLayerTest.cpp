// Drawing shape layers into bitmaps: fills and edges, the size threshold,
// thin and wide frames, line styles, point squares, labels, the paint-info
// event, failures, and the layer's life in an image.
#include "render/ShapeLayer.h"
#include "RenderTestSupport.h"
#include "TestSupport.h"
#include "carto/ShapeTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr TColor32 White = 0xFFFFFFFF;
constexpr TColor32 Black = 0xFF000000;
constexpr TColor32 Red32 = 0xFFFF0000;

// A 100 x 100 map window at scale 1: map (x, y) is pixel (x, 100 - y).
const TShapeBoundingBox Window{0, 0, 100, 100};

class ShapeDrawing : public testing::Test {
protected:
    void SetUp() override { EnsureGuiApp(); }

    TCDSESRIShape FLayer;
    TCDSESRIShapeLayer FDrawer;
    TBitmap32 FBitmap{100, 100};

    void Draw(double scale = 1.0) {
        FDrawer.SetShapeDatafile(&FLayer);
        FBitmap.Clear(White);
        FDrawer.DrawTo(FBitmap, Window, scale);
        FBitmap.EndCanvas();
    }
};

std::vector<std::unique_ptr<TShapeRecord>> Bodies(std::unique_ptr<TShapeRecord> a,
                                                  std::unique_ptr<TShapeRecord> b = nullptr) {
    std::vector<std::unique_ptr<TShapeRecord>> v;
    v.push_back(std::move(a));
    if (b) v.push_back(std::move(b));
    return v;
}

} // namespace

TEST_F(ShapeDrawing, PolygonIsFilledOnlyWithAFillColour) {
    FillLayer(FLayer, Bodies(MakePolyBody(ShapefilePolygon, {Square(20.5, 20.5, 40)})));
    FLayer.SetFrameColor(Black);
    for (TColor32 fill : {Red32, TColor32(0)}) {
        SCOPED_TRACE(fill);
        FLayer.SetFillColor(fill);
        Draw();
        EXPECT_EQ(FBitmap.Pixel(40, 60), fill ? Red32 : White);
        EXPECT_EQ(FBitmap.Pixel(20, 60), Black); // the edge, one pixel wide
        EXPECT_EQ(FBitmap.Pixel(18, 60), White);
    }
}

TEST_F(ShapeDrawing, PolygonsUnderFourSquarePixelsFillThePixelsTheyCover) {
    // Areas 100 and 1 (a tenth of a pixel at scale 0.1): neither may leave a
    // white hole, and the pointer on their pixel finds the larger.
    FillLayer(FLayer, Bodies(MakePolyBody(ShapefilePolygon, {Square(0, 0, 10)}),
                             MakePolyBody(ShapefilePolygon, {Square(505, -395, 1)})));
    FLayer.SetFillColor(Red32);
    FLayer.SetFrameColor(Black);
    int asked = 0;
    FLayer.OnGetPaintInfo = [&](TCDSESRIShape&, TPaintInfoRecord&, void*) { ++asked; };
    Draw(0.1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(FDrawer.LastPass().InView, 2);
    EXPECT_EQ(FDrawer.LastPass().Drawn, 2);
    EXPECT_EQ(FDrawer.LastPass().Covered, 2);
    EXPECT_EQ(CountDiffering(FBitmap, 0, 0, 100, 100, White), 2); // one pixel each, no frame
    EXPECT_EQ(FBitmap.Pixel(0, 9), Red32);
    EXPECT_EQ(FBitmap.Pixel(50, 49), Red32);
    FLayer.SetViewport(Window);
    FLayer.SetScale(0.1);
    EXPECT_EQ(FLayer.LocateByHitTest({50, 49}), 2);
    EXPECT_EQ(FLayer.LocateByHitTest({51, 49}), -1);
    Draw(0.2); // 4 square pixels: a polygon again, with its frame
    EXPECT_EQ(FDrawer.LastPass().Covered, 1);
    EXPECT_GT(CountDiffering(FBitmap, 0, 0, 10, 100, White), 1);
}

TEST_F(ShapeDrawing, FramesThickerThanSixTenthsAreGrownOutlines) {
    // A vertical line through the middle of pixel column 50.
    FillLayer(FLayer, Bodies(MakePolyBody(ShapefilePolyLine, {{{50.5, 10}, {50.5, 90}}})));
    FLayer.SetFrameColor(Black);
    FLayer.SetThickness(0.6); // thin edge: the whole column
    Draw();
    EXPECT_LT(Red(FBitmap.Pixel(50, 50)), 30);
    EXPECT_EQ(FBitmap.Pixel(48, 50), White);
    FLayer.SetThickness(0.61); // a band 0.305 to each side: 61 % of the column
    Draw();
    EXPECT_NEAR(Red(FBitmap.Pixel(50, 50)), 255 * 0.39, 25);
    FLayer.SetThickness(5); // 2.5 to each side
    Draw();
    EXPECT_LT(Red(FBitmap.Pixel(48, 50)), 30);
    EXPECT_EQ(FBitmap.Pixel(45, 50), White);
}

TEST_F(ShapeDrawing, LineStylesStippleThinEdges) {
    // A horizontal line along pixel row 50; the length of its first dash tells the style.
    FillLayer(FLayer, Bodies(MakePolyBody(ShapefilePolyLine, {{{0, 49.5}, {100, 49.5}}})));
    FLayer.SetFrameColor(Black);
    struct TCase {
        TLineStyle style;
        int dash; // pixels
    } cases[] = {{lsSolid, 100}, {lsDash, 2}, {lsDot, 1}, {lsDashDot, 15}, {lsLongDash, 10}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.style));
        FLayer.OnGetPaintInfo = [&](TCDSESRIShape&, TPaintInfoRecord& info, void*) {
            info.LineStyle = c.style;
        };
        Draw();
        int run = 0;
        while (run < 100 && Red(FBitmap.Pixel(run, 50)) < 128)
            ++run;
        EXPECT_NEAR(run, c.dash, 1);
    }
}

TEST_F(ShapeDrawing, PointsWithoutSymbolAreSquaresOfTheFillColour) {
    FillLayer(FLayer, Bodies(MakePointBody(50, 50)));
    FLayer.SetThickness(1); // half side nearest(1 + 1) = 2
    FLayer.SetFillColor(Red32);
    Draw();
    EXPECT_EQ(CountDiffering(FBitmap, 0, 0, 100, 100, White), 16);
    EXPECT_EQ(FBitmap.Pixel(48, 48), Red32);
    EXPECT_EQ(FBitmap.Pixel(51, 51), Red32);
    EXPECT_EQ(FBitmap.Pixel(52, 52), White);
    FLayer.SetFillColor(0); // a transparent square: nothing to see
    Draw();
    EXPECT_EQ(CountDiffering(FBitmap, 0, 0, 100, 100, White), 0);
}

TEST_F(ShapeDrawing, PointSymbolsAreDrawnInTheFontColour) {
    FillLayer(FLayer, Bodies(MakePointBody(50, 50)));
    FLayer.SetSymbol('\xAB');
    FLayer.SetFont({"DejaVu Sans", -20, 0, Red32});
    Draw();
    EXPECT_GT(CountDiffering(FBitmap, 40, 40, 60, 60, White), 20);
    EXPECT_EQ(CountDiffering(FBitmap, 0, 0, 100, 30, White), 0);
}

TEST_F(ShapeDrawing, LabelsNeedAColourAndRoomWhenFittingIsAsked) {
    // Black polygon, white labels: any white pixel inside it is label.
    FillLayer(FLayer, Bodies(MakePolyBody(ShapefilePolygon, {Square(10, 10, 80)})));
    FLayer.SetFillColor(Black);
    FLayer.SetFont({"DejaVu Sans", -14, fsBold, White});
    struct TCase {
        TColor32 colour;
        TDisplayOptSet options;
        bool outlines; // glyph outlines along the shape's outline
        bool drawn;
    } cases[] = {
        {White, {dpUseCentroid}, false, true},
        {0, {dpUseCentroid}, false, false},
        {White, {dpNoAntialias}, false, true},
        {0, {dpNoAntialias}, false, false},
        {White, {dpUseCentroid, dpBestFit}, false, true},
        {White, {dpUseCentroid}, true, true},
        {0, {dpUseCentroid}, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.options.Mask());
        FLayer.OnGetPaintInfo = [&](TCDSESRIShape&, TPaintInfoRecord& info, void*) {
            info.DispLabel = "Ñandú";
            info.DispFont.Color = c.colour;
            info.DispOpts = c.options;
            info.UseTrans = c.outlines; // stays set for the next record: reset each time
        };
        Draw();
        EXPECT_EQ(CountDiffering(FBitmap, 12, 12, 88, 88, Black) > 0, c.drawn);
    }
}

// A label wider than its shape reaches into the next record's: it is drawn
// after every shape, so that record's fill does not cover it.
TEST_F(ShapeDrawing, LabelsLieOverTheShapesDrawnAfterThem) {
    FillLayer(FLayer, Bodies(MakePolyBody(ShapefilePolygon, {Square(10, 30, 40)}),
                             MakePolyBody(ShapefilePolygon, {Square(50, 30, 40)})));
    FLayer.SetFillColor(Black);
    FLayer.SetFont({"DejaVu Sans", -14, fsBold, 0xFF00FF00});
    FLayer.OnGetPaintInfo = [&](TCDSESRIShape& s, TPaintInfoRecord& info, void*) {
        info.DispLabel = s.FieldByName("ID").AsInteger() == 1 ? "Etiqueta larga" : "";
        info.DispOpts = {dpUseCentroid};
    };
    for (int pass = 0; pass < 2; ++pass) { // the second from the kept paths
        SCOPED_TRACE(pass);
        Draw();
        int green = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 52; x < 88; ++x)
                green += Green(FBitmap.Pixel(x, y)) > 128 && Red(FBitmap.Pixel(x, y)) < 128;
        EXPECT_GT(green, 20);
    }
}

// A polygon has one label, in its largest ring and out of its holes: a lake
// in the middle of a district (its centroid in the water) gets no name of
// its own, nor does the district's name sit in it; of two islands only the
// larger is named.
TEST_F(ShapeDrawing, PolygonLabelsSitInTheLargestRingOutsideItsHoles) {
    FillLayer(FLayer,
              Bodies(MakePolyBody(ShapefilePolygon, {Square(5, 5, 60), Square(20, 20, 30)}),
                     MakePolyBody(ShapefilePolygon, {Square(70, 70, 25), Square(80, 10, 12)})));
    FLayer.SetFillColor(Black);
    FLayer.SetFont({"DejaVu Sans", -10, fsBold, Red32});
    for (const TDisplayOptSet options :
         {TDisplayOptSet{dpUseCentroid, dpBestFit, dpInside}, TDisplayOptSet{dpUseCentroid}}) {
        SCOPED_TRACE(options.Mask());
        FLayer.OnGetPaintInfo = [&](TCDSESRIShape&, TPaintInfoRecord& info, void*) {
            info.DispLabel = "X";
            info.DispOpts = options;
        };
        for (int pass = 0; pass < 2; ++pass) { // the second from the kept places
            Draw();
            auto red = [&](int x1, int y1, int x2, int y2) {
                int n = 0;
                for (int y = y1; y < y2; ++y)
                    for (int x = x1; x < x2; ++x)
                        n += Red(FBitmap.Pixel(x, y)) > 128 && Green(FBitmap.Pixel(x, y)) < 100;
                return n;
            };
            // Pixel rows run down: map y 20..50 is rows 50..80.
            EXPECT_EQ(red(20, 50, 50, 80), 0) << "a label in the lake";
            EXPECT_GT(red(5, 35, 65, 95), 0) << "no label in the ring";
            EXPECT_GT(red(70, 5, 95, 30), 0) << "no label on the larger island";
            EXPECT_EQ(red(80, 78, 92, 90), 0) << "a label on the smaller island";
        }
    }
}

// A point has no extent for best fit to fit a label into: its label goes
// beside the symbol, at full size, with or without the option.
TEST_F(ShapeDrawing, PointLabelsGoBesideTheSymbol) {
    FillLayer(FLayer, Bodies(MakePointBody(50, 50)));
    for (bool fit : {false, true}) {
        SCOPED_TRACE(fit);
        FLayer.OnGetPaintInfo = [&](TCDSESRIShape&, TPaintInfoRecord& info, void*) {
            info.DispLabel = "Sitio";
            info.DispFont.Color = Black;
            if (fit) info.DispOpts = {dpBestFit};
        };
        Draw();
        EXPECT_GT(CountDiffering(FBitmap, 53, 0, 100, 100, White), 0);
        EXPECT_EQ(CountDiffering(FBitmap, 0, 0, 48, 100, White), 0);
    }
}

TEST_F(ShapeDrawing, LabelPlacementFollowsTheEdgeOptions) {
    // A wide box; labels at its left or right edge, inside or outside.
    FillLayer(FLayer, Bodies(MakePolyBody(ShapefilePolygon, {Square(30.5, 20.5, 40)})));
    FLayer.SetFont({"DejaVu Sans", -12, 0, Black});
    struct TCase {
        TDisplayOptSet options;
        int x1, x2; // where ink must be
        int e1, e2; // and where it must not
    } cases[] = {
        {{dpLeft, dpInside}, 31, 45, 0, 29},
        {{dpLeft}, 5, 29, 32, 100},
        {{dpRight, dpInside}, 55, 70, 72, 100},
        {{dpRight}, 72, 95, 0, 69},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.options.Mask());
        FLayer.OnGetPaintInfo = [&](TCDSESRIShape&, TPaintInfoRecord& info, void*) {
            info.FrameColor = 0; // only the label leaves ink
            info.DispLabel = "ABC";
            info.DispOpts = c.options;
        };
        Draw();
        EXPECT_GT(CountDiffering(FBitmap, c.x1, 30, c.x2, 70, White), 0);
        EXPECT_EQ(CountDiffering(FBitmap, c.e1, 0, c.e2, 100, White), 0);
    }
}

// A label stays whole in the picture and clear of what lies over the map,
// moved as little as it takes; one with no such place over its shape is left out.
TEST_F(ShapeDrawing, LabelsStayWholeInThePictureAndOutOfTheKeptFreeBoxes) {
    // The label's pixels drawn for a one-record layer, and how many labels were.
    const auto draw = [&](const std::vector<TShapePoint>& ring, const std::vector<QRect>& keepOut) {
        TCDSESRIShape layer;
        FillLayer(layer, Bodies(MakePolyBody(ShapefilePolygon, {ring})));
        layer.SetFont({"DejaVu Sans", -12, 0, Black});
        layer.OnGetPaintInfo = [](TCDSESRIShape&, TPaintInfoRecord& info, void*) {
            info.FrameColor = 0; // only the label leaves ink
            info.DispLabel = "ABCDEF";
        };
        TCDSESRIShapeLayer drawer;
        drawer.SetShapeDatafile(&layer);
        drawer.SetLabelKeepOut(keepOut);
        FBitmap.Clear(White);
        drawer.DrawTo(FBitmap, Window, 1);
        FBitmap.EndCanvas();
        return drawer.LastPass().Labels;
    };
    const auto ink = [&](const QRect& r) {
        return CountDiffering(FBitmap, r.left(), r.top(), r.right() + 1, r.bottom() + 1, White);
    };
    const QRect all(0, 0, 100, 100);
    ASSERT_EQ(draw(Square(0.5, 0.5, 99), {}), 1);
    const int whole = ink(all);
    ASSERT_GT(whole, 20);

    // Its box's middle is near the picture's right edge, the label would run
    // past it: it moves left, whole. Beyond the edge, it is left out.
    EXPECT_EQ(draw(Square(50.5, 20.5, 80), {}), 1);
    EXPECT_NEAR(ink(all), whole, whole / 20);
    EXPECT_EQ(draw(Square(80.5, 20.5, 80), {}), 0);

    // The legend sits where it would be: it moves beside the legend.
    const QRect legend(30, 40, 40, 20);
    EXPECT_EQ(draw(Square(0.5, 0.5, 99), {legend}), 1);
    EXPECT_EQ(ink(legend), 0);
    EXPECT_NEAR(ink(all), whole, whole / 20);

    // A small shape wholly under the legend keeps no label.
    EXPECT_EQ(draw(Square(45.5, 45.5, 10), {QRect(20, 20, 60, 60)}), 0);
    EXPECT_EQ(ink(all), 0);
}

TEST_F(ShapeDrawing, PaintInfoEventSeesThePassCursorAndDecidesPerRecord) {
    FillLayer(FLayer,
              Bodies(MakePolyBody(ShapefilePolygon, {Square(0.5, 0.5, 40)}),
                     MakePolyBody(ShapefilePolygon, {Square(50.5, 50.5, 40)})),
              {"<fillcolor>$FF0000FF</fillcolor>", ""});
    FLayer.SetFillColor(Red32);
    FLayer.SetRecNo(2);
    std::vector<int64_t> seen;
    std::vector<void*> blocks;
    FLayer.OnGetPaintInfo = [&](TCDSESRIShape& source, TPaintInfoRecord& info, void* data) {
        EXPECT_NE(&source, &FLayer);
        seen.push_back(source.FieldByName("ID").AsInteger());
        blocks.push_back(data);
        info.IsVisible = source.FieldByName("ID").AsInteger() == 1;
    };
    Draw();
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(blocks, (std::vector<void*>{FLayer.GetShapeData(1), FLayer.GetShapeData(2)}));
    EXPECT_EQ(FLayer.RecNo(), 2);                 // the layer's own cursor stays
    EXPECT_EQ(FBitmap.Pixel(20, 80), 0xFF0000FF); // the record's own fill
    EXPECT_EQ(FBitmap.Pixel(70, 30), White);      // hidden by the event
}

TEST_F(ShapeDrawing, FilterOfTheLayerLimitsTheDrawing) {
    FillLayer(FLayer, Bodies(MakePolyBody(ShapefilePolygon, {Square(0.5, 0.5, 40)}),
                             MakePolyBody(ShapefilePolygon, {Square(50.5, 50.5, 40)})));
    FLayer.SetFillColor(Red32);
    FLayer.SetFilter("ID = 2");
    FLayer.SetFiltered(true);
    Draw();
    EXPECT_EQ(FBitmap.Pixel(20, 80), White);
    EXPECT_EQ(FBitmap.Pixel(70, 30), Red32);
}

TEST_F(ShapeDrawing, DamagedRecordsStopTheLayer) {
    struct TCase {
        std::function<std::unique_ptr<TShapeRecord>()> body;
        std::function<void(TPaintInfoRecord&)> prepare;
        std::string message;
    } cases[] = {
        {[] {
             auto mp = TShapeRecord::Create(ShapefileMultiPoint, 0, 2);
             mp->SetPoint(0, {10, 10});
             mp->SetPoint(1, {20, 20});
             mp->SetBox({10, 10, 20, 20});
             return mp;
         },
         [](TPaintInfoRecord&) {}, "Invalid shape type! (8)"},
        {[] {
             return MakePolyBody(ShapefilePolyLine, {Square(5, 5, 20), Square(50, 50, 20)});
         },
         // Part 1 of a polyline without centroid (a polygon has one label). (Not assigned from a
         // literal: g++ 12 at -O3 warns falsely of an overlapping copy there.)
         [](TPaintInfoRecord& info) { info.DispLabel.assign(1, 'X'); },
         "No implementado para esta versión"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.message);
        TCDSESRIShape layer;
        FillLayer(layer, Bodies(c.body()));
        layer.OnGetPaintInfo = [&](TCDSESRIShape&, TPaintInfoRecord& info, void*) {
            c.prepare(info);
        };
        FDrawer.SetShapeDatafile(&layer);
        EXPECT_EQ(ErrorOf([&] { FDrawer.DrawTo(FBitmap, Window, 1); }), c.message);
        EXPECT_FALSE(layer.Active());
        FDrawer.DrawTo(FBitmap, Window, 1); // an inactive layer draws nothing
        FDrawer.SetShapeDatafile(nullptr);
    }
}

TEST_F(ShapeDrawing, VertexThatCannotBeConvertedIsReportedAndSkipped) {
    std::vector<std::unique_ptr<TShapeRecord>> bodies;
    bodies.push_back(MakePolyBody(
        ShapefilePolyLine,
        {{{10.5, 49.5}, {std::numeric_limits<double>::infinity(), 50}, {90.5, 49.5}}}));
    // No box and no area in the header, so the pre-test lets it through.
    FLayer.AddFieldDef("Shapes", TFieldType::ftBlob);
    FLayer.CreateDataSet();
    FLayer.Append();
    FLayer.FieldByName("Shapes").SetAsBytes(ShapeBlobBytes(TShapeRecordHeader{}, bodies[0].get()));
    FLayer.Post();
    FLayer.SetFrameColor(Black);
    std::vector<std::string> warnings;
    MapWarningHook() = [&](const std::string& m) { warnings.push_back(m); };
    Draw();
    Draw(); // a record that lost a vertex is converted again, and warns again
    MapWarningHook() = nullptr;
    EXPECT_EQ(warnings, (std::vector<std::string>{"(INF,50)", "(INF,50)"}));
    EXPECT_TRUE(FLayer.Active());
    EXPECT_LT(Red(FBitmap.Pixel(50, 50)), 128); // the rest of the line is there
}

// A drawing layer keeps its paths between passes: every pass must look like
// the first pass of a new drawing layer, after a pan, a zoom, colours chosen
// per record, a record whose geometry changed, and a filter.
TEST_F(ShapeDrawing, KeptPathsFollowViewportScaleRowsAndPaintInfo) {
    // The third lies right of the first window: its header keeps it out there.
    auto bodies = Bodies(MakePolyBody(ShapefilePolygon, {Square(10.5, 10.5, 30)}),
                         MakePolyBody(ShapefilePolygon, {Square(60.5, 60.5, 30)}));
    bodies.push_back(MakePolyBody(ShapefilePolygon, {Square(110.5, 40.5, 30)}));
    FillLayer(FLayer, std::move(bodies));
    FLayer.SetFillColor(Red32);
    FLayer.SetFrameColor(Black);
    FDrawer.SetShapeDatafile(&FLayer);
    auto differing = [&](const TShapeBoundingBox& window, double scale) {
        TBitmap32 kept(100, 100), fresh(100, 100);
        TCDSESRIShapeLayer other;
        other.SetShapeDatafile(&FLayer);
        for (auto [bitmap, drawer] : {std::pair{&kept, &FDrawer}, std::pair{&fresh, &other}}) {
            bitmap->Clear(White);
            drawer->DrawTo(*bitmap, window, scale);
            bitmap->EndCanvas();
        }
        int n = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                n += kept.Pixel(x, y) != fresh.Pixel(x, y);
        return n;
    };
    const TShapeBoundingBox panned{7, 3, 107, 103};
    EXPECT_EQ(differing(Window, 1), 0);
    Draw(); // from the kept paths
    EXPECT_EQ(FBitmap.Pixel(25, 75), Red32);
    EXPECT_EQ(differing(panned, 1), 0);
    EXPECT_EQ(differing(panned, 1.5), 0);
    const TShapeBoundingBox right{50, 0, 150, 100};
    EXPECT_EQ(differing(Window, 1), 0);
    EXPECT_EQ(differing(right, 1), 0);
    FBitmap.Clear(White);
    FDrawer.DrawTo(FBitmap, right, 1);
    FBitmap.EndCanvas();
    EXPECT_EQ(FBitmap.Pixel(75, 45), Red32); // the third, once the window reaches it
    FLayer.OnGetPaintInfo = [](TCDSESRIShape& source, TPaintInfoRecord& info, void*) {
        if (source.FieldByName("ID").AsInteger() == 2) info.FillColor = 0xFF0000FF;
    };
    EXPECT_EQ(differing(panned, 1.5), 0);
    // A label calls for the record itself, whose header the pass did not read.
    FLayer.OnGetPaintInfo = [](TCDSESRIShape& source, TPaintInfoRecord& info, void*) {
        if (source.FieldByName("ID").AsInteger() != 1) return;
        info.DispLabel = "Uno";
        info.DispFont.Color = Black;
    };
    EXPECT_EQ(differing(panned, 1.5), 0);
    FLayer.First();
    FLayer.Edit();
    const auto moved = MakePolyBody(ShapefilePolygon, {Square(30.5, 60.5, 20)});
    FLayer.FieldByName("Shapes").SetAsBytes(
        ShapeBlobBytes(MakeImportRecordHeader(*moved, shPolygon, false), moved.get()));
    FLayer.Post();
    EXPECT_EQ(differing(panned, 1.5), 0);
    FLayer.SetFilter("ID = 2");
    FLayer.SetFiltered(true);
    EXPECT_EQ(differing(panned, 1.5), 0);
}

// A dense layer explored as the map is: every pass visits exactly the
// records whose boxes meet the view, draws all of them however small, and
// draws what a layer that kept nothing draws, in the order of the index.
TEST_F(ShapeDrawing, ZoomsAndPansDrawEveryRecordInViewAndNoOther) {
    // 40 x 40 squares a unit apart, overlapping their neighbours (corners on
    // whole pixels at these scales: kept and read paths draw alike).
    std::vector<std::unique_ptr<TShapeRecord>> bodies;
    for (int i = 0; i < 1600; ++i)
        bodies.push_back(MakePolyBody(ShapefilePolygon, {Square(0.5 + i % 40, 0.5 + i / 40, 1.5)}));
    FillLayer(FLayer, bodies);
    FLayer.AddIndex("Desc", "ID", ixDescending);
    FLayer.SetIndexName("Desc");
    FLayer.SetFrameColor(Black);
    FLayer.OnGetPaintInfo = [](TCDSESRIShape& source, TPaintInfoRecord& info, void*) {
        const int64_t id = source.FieldByName("ID").AsInteger();
        info.FillColor = 0xFF000000u | uint32_t(id * 2654435761u % 0xFFFFFF);
    };
    FDrawer.SetShapeDatafile(&FLayer);
    const struct {
        double x0, y1, scale;
    } views[] = {{0, 42, 2},     {3, 30, 8},   {10, 22, 32}, {15.5, 19, 64},
                 {14, 19.5, 64}, {38, 44, 32}, {-5, 50, 1},  {0, 42, 2}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.scale);
        const TShapeBoundingBox window{v.x0, 0, 0, v.y1};
        TBitmap32 kept(100, 100), fresh(100, 100);
        TCDSESRIShapeLayer other;
        other.SetShapeDatafile(&FLayer);
        for (auto [bitmap, drawer] : {std::pair{&kept, &FDrawer}, std::pair{&fresh, &other}}) {
            bitmap->Clear(White);
            drawer->DrawTo(*bitmap, window, v.scale);
            bitmap->EndCanvas();
        }
        const TShapeBoundingBox view = EffectiveViewport(window, v.scale, 100, 100);
        int inView = 0;
        for (int i = 0; i < 1600; ++i)
            inView += BoxesIntersect(ShapeBoundingBox(*bodies[size_t(i)]), view);
        EXPECT_EQ(FDrawer.LastPass().InView, inView);
        EXPECT_EQ(FDrawer.LastPass().Drawn, inView);
        EXPECT_EQ(other.LastPass().InView, inView);
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                differing += kept.Pixel(x, y) != fresh.Pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(ShapeImage, AttachingPutsOneDrawingLayerOnTopAndPaintsIt) {
    EnsureGuiApp();
    TImage32 image;
    image.resize(100, 100);
    auto layer = std::make_unique<TCDSESRIShape>();
    FillLayer(*layer, Bodies(MakePolyBody(ShapefilePolygon, {Square(20, 20, 40)})));
    layer->SetFillColor(Red32);
    layer->SetViewport(Window);
    layer->SetScale(1);
    EXPECT_FALSE(layer->Visible());
    layer->SetImage(&image);
    ASSERT_EQ(image.Layers().Count(), 1);
    TCDSESRIShapeLayerLink* link = layer->Layer();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(layer->Visible());
    EXPECT_EQ(layer->LayerIndex(), 0);
    // The location covers the data's extent.
    EXPECT_EQ(image.Layers().Items(0)->Location(), QRectF(20, 40, 40, 40));

    layer->SetImage(&image); // the same image again: nothing changes
    EXPECT_EQ(layer->Layer(), link);
    EXPECT_EQ(image.Layers().Count(), 1);

    int before = 0, after = 0;
    layer->OnBeforePaint = [&](TCDSESRIShape&) { ++before; };
    layer->OnAfterPaint = [&](TCDSESRIShape&) { ++after; };
    EXPECT_EQ(TColor32(image.Snapshot().pixel(40, 60)), Red32);
    // The widget shows the same picture through its back buffer.
    EXPECT_EQ(TColor32(image.grab().toImage().pixel(40, 60)), Red32);
    EXPECT_EQ(TColor32(image.Bitmap().Pixel(40, 60)), Red32);
    layer->SetVisible(false);
    EXPECT_EQ(TColor32(image.Snapshot().pixel(40, 60)), White);
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);

    layer.reset(); // the drawing layer goes with its dataset
    EXPECT_EQ(image.Layers().Count(), 0);
}

// A picture for a printer at three times the screen's pixels shows the same
// part of the map, with frames and labels three times as large.
TEST(ShapeImage, SnapshotAtAPixelRatioIsTheScreensScaled) {
    EnsureGuiApp();
    TImage32 image;
    image.resize(100, 100);
    TCDSESRIShape layer;
    FillLayer(layer, Bodies(MakePolyBody(ShapefilePolygon, {Square(20, 20, 60)})));
    layer.SetFillColor(Red32);
    layer.SetFrameColor(Black);
    layer.SetThickness(3);
    layer.SetFont({"DejaVu Sans", -14, fsBold, White});
    layer.SetViewport(Window);
    layer.SetScale(1);
    layer.SetImage(&image);
    layer.OnGetPaintInfo = [](TCDSESRIShape&, TPaintInfoRecord& info, void*) {
        info.DispLabel = "Ñandú";
        info.DispOpts = {dpUseCentroid};
    };
    // Along the row through the middle: the frame's dark pixels on the left
    // edge, and the label's light ones.
    struct TMeasure {
        int frame = 0, label = 0;
    };
    const auto measure = [](const QImage& picture) {
        TMeasure m;
        const int y = picture.height() / 2 + picture.height() / 40;
        for (int x = 0; x < picture.width(); ++x) {
            const TColor32 c = picture.pixel(x, y);
            if (x < picture.width() / 3 && Red(c) < 100) ++m.frame;
            if (x > picture.width() / 4 && x < picture.width() * 3 / 4 && Blue(c) > 150) ++m.label;
        }
        return m;
    };
    const QImage screen = image.Snapshot();
    const QImage print = image.Snapshot(3);
    ASSERT_EQ(print.size(), QSize(300, 300));
    EXPECT_EQ(TColor32(print.pixel(3 * 30, 3 * 30)), Red32) << "the same place inside";
    EXPECT_EQ(TColor32(print.pixel(3 * 15, 3 * 50)), White) << "the same place outside";
    const TMeasure one = measure(screen), three = measure(print);
    ASSERT_GT(one.frame, 0);
    ASSERT_GT(one.label, 0);
    EXPECT_NEAR(three.frame, 3 * one.frame, 2);
    EXPECT_NEAR(three.label, 3.0 * one.label, 0.2 * 3 * one.label);
}

TEST(ShapeImage, ImageGoingFirstClearsTheLayersReference) {
    EnsureGuiApp();
    TCDSESRIShape layer;
    FillLayer(layer, Bodies(MakePolyBody(ShapefilePolygon, {Square(20, 20, 40)})));
    {
        TImage32 image;
        layer.SetImage(&image);
        TImage32 other;
        layer.SetImage(&other); // moves: the first image loses its layer
        EXPECT_EQ(image.Layers().Count(), 0);
        EXPECT_EQ(other.Layers().Count(), 1);
        layer.SetImage(&image);
    }
    EXPECT_EQ(layer.Layer(), nullptr);
    EXPECT_EQ(layer.LayerIndex(), -1);
}

TEST(ShapeImage, HitTestReportsTheRecordUnderTheMouse) {
    EnsureGuiApp();
    TImage32 image;
    TCDSESRIShape layer;
    FillLayer(layer, Bodies(MakePolyBody(ShapefilePolygon, {Square(10, 10, 30)}),
                            MakePolyBody(ShapefilePolygon, {Square(50, 50, 30)})));
    layer.SetViewport(Window);
    layer.SetScale(1);
    layer.SetImage(&image);
    std::vector<std::pair<bool, int>> hits;
    layer.OnMouseHit = [&](TCDSESRIShape& sender, int, int, bool hit) {
        hits.emplace_back(hit, sender.MouseHitRecordNo());
    };
    layer.SetRecNo(1);
    EXPECT_EQ(image.Layers().HitTest(65, 35), image.Layers().Items(0)); // map (65, 65): record 2
    EXPECT_EQ(image.Layers().HitTest(45, 55), nullptr);                 // between the squares
    EXPECT_EQ(image.Layers().HitTest(95, 5), nullptr);                  // outside the data's extent
    EXPECT_EQ(hits, (std::vector<std::pair<bool, int>>{{true, 2}, {false, -1}, {false, -1}}));
    EXPECT_EQ(layer.RecNo(), 1); // the layer's cursor did not move
}

TEST(ShapeImage, PaintFailureReachesTheErrorHookOnce) {
    EnsureGuiApp();
    TImage32 image;
    image.resize(50, 50);
    TCDSESRIShape layer;
    auto mp = TShapeRecord::Create(ShapefileMultiPoint, 0, 1);
    mp->SetPoint(0, {10, 90}); // inside the 50 x 50 picture
    mp->SetBox({10, 90, 10, 90});
    FillLayer(layer, Bodies(std::move(mp)));
    layer.SetViewport(Window);
    layer.SetScale(1);
    layer.SetImage(&image);
    int before = 0, after = 0;
    layer.OnBeforePaint = [&](TCDSESRIShape&) { ++before; };
    layer.OnAfterPaint = [&](TCDSESRIShape&) { ++after; };
    std::vector<std::string> errors;
    MapErrorHook() = [&](const std::string& m) { errors.push_back(m); };
    image.grab();
    image.grab(); // the layer stopped: nothing more to report
    MapErrorHook() = nullptr;
    EXPECT_EQ(errors, (std::vector<std::string>{"Invalid shape type! (8)"}));
    EXPECT_FALSE(layer.Active());
    EXPECT_EQ(before, after);
}

TEST_F(ShapeDrawing, AbsurdThicknessFromAttributesStillDraws) {
    FillLayer(
        FLayer,
        Bodies(MakePolyBody(ShapefilePolygon, {Square(40.5, 40.5, 20)}), MakePointBody(10, 90)),
        {"<thickness>1e300</thickness>", "<thickness>1e300</thickness>"});
    FLayer.SetFrameColor(Black);
    FLayer.SetFillColor(Red32);
    Draw();
    // The point's square, drawn last, covers the whole picture in the fill colour.
    EXPECT_EQ(FBitmap.Pixel(5, 95), Red32);
    EXPECT_EQ(FBitmap.Pixel(95, 5), Red32);
}
