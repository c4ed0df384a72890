// Hit testing, viewport arithmetic and the attachment of a drawing layer.
#include "ShapeLayerFixture.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using TRing = std::vector<TShapePoint>;

TRing Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
}

// Map (0, 0)-(10, 10) drawn at 10 pixels per unit: pixel (10x, 100 - 10y).
void ShowTenByTen(TCDSESRIShape& layer) {
    layer.SetViewport(TShapeBoundingBox{0, 0, 10, 10});
    layer.SetScale(10);
}

} // namespace

TEST(ShapeHitTest, RecordHitsByShapeKind) {
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    ShowTenByTen(layer);
    // 1: a point in the middle; 2: a square with a hole (compressed); 3: a
    // triangle whose header has no box, so only the even-odd rule decides;
    // 4: the square as a polyline; 5: a multipoint; 6: no shape.
    AppendShape(layer, *MakePointBody(5, 5));
    AppendShape(layer, *MakePolyBody(ShapefilePolygon, {Square(0, 0, 10, 10), Square(2, 2, 4, 4)}),
                true);
    TShapeRecordHeader noBox;
    noBox.Flags = {rfShapeType};
    noBox.ShapeType = shPolygon;
    const auto triangle = MakePolyBody(ShapefilePolygon, {{{0, 0}, {10, 0}, {0, 10}}});
    AppendShape(layer, noBox, triangle.get());
    AppendShape(layer, *MakePolyBody(ShapefilePolyLine, {Square(0, 0, 10, 10)}));
    auto multi = TShapeRecord::Create(ShapefileMultiPoint, 0, 1);
    multi->SetPoint(0, {5, 5});
    multi->SetBox({5, 5, 5, 5});
    AppendShape(layer, *multi);
    AppendShape(layer, {}, nullptr);

    struct Case {
        int recNo, x, y;
        bool hit;
    };
    const Case cases[] = {
        // A point hits within 1 pixel in each axis, never at 2.
        {1, 50, 50, true},
        {1, 51, 49, true},
        {1, 49, 51, true},
        {1, 52, 50, false},
        {1, 50, 48, false},
        {1, 48, 52, false},
        // Polygon with a hole: the box's left and top edges belong to it, the
        // right and bottom ones do not; the hole is outside.
        {2, 0, 50, true},
        {2, 99, 50, true},
        {2, 50, 0, true},
        {2, 100, 50, false},
        {2, 50, 100, false},
        {2, 30, 70, false},
        {2, 10, 70, true},
        {2, 45, 70, true},
        // Inside the triangle's box but beyond its long side.
        {3, 20, 80, true},
        {3, 90, 50, false},
        {3, 50, 90, true},
        // Polylines, multipoints and null shapes have no inside.
        {4, 50, 50, false},
        {5, 50, 50, false},
        {6, 50, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record " << c.recNo << " at " << c.x << "," << c.y);
        layer.SetRecNo(c.recNo);
        EXPECT_EQ(layer.RecordHitTest({c.x, c.y}), c.hit);
    }
}

TEST(ShapeHitTest, FarVerticesDoNotWrapTheEdgeCrossing) {
    // A vertex a million kilometres out clamps to the largest pixel, so the
    // crossing of the long edge at y 50 is at x 2147483647 / 2; a 32-bit
    // product would wrap and put it at 0.
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    AppendShape(layer, *MakePolyBody(ShapefilePolygon, {{{0, 0}, {1e12, 0}, {0, -100}}}));
    const TShapeBoundingBox viewport{0, -100, 1, 0};
    EXPECT_TRUE(layer.RecordHitTest({1000000, 50}, viewport, 1));
    EXPECT_TRUE(layer.RecordHitTest({1073741822, 50}, viewport, 1));
    EXPECT_FALSE(layer.RecordHitTest({1073741823, 50}, viewport, 1));
    EXPECT_FALSE(layer.RecordHitTest({2000000000, 50}, viewport, 1));
}

TEST(ShapeHitTest, LocateFindsTheTopmostRecord) {
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    ShowTenByTen(layer);
    EXPECT_EQ(layer.LocateByHitTest({50, 50}), -1); // no records
    AppendShape(layer, *MakePolyBody(ShapefilePolygon, {Square(0, 0, 6, 6)}));
    AppendShape(layer, *MakePolyBody(ShapefilePolygon, {Square(4, 4, 10, 10)}));
    AppendShape(layer, {}, nullptr);
    layer.First();

    struct Case {
        int x, y, recNo;
    };
    const Case cases[] = {{50, 50, 2}, {10, 90, 1}, {95, 5, 2}, {10, 10, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(layer.LocateByHitTest({c.x, c.y}), c.recNo);
        if (c.recNo > 0) {
            EXPECT_EQ(layer.RecNo(), c.recNo);
        }
    }
    TCDSESRIShape closed;
    EXPECT_EQ(closed.LocateByHitTest({0, 0}), -1);
}

TEST(ShapeHitTest, ViewportArithmetic) {
    TFakeShapeImage image;
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    AppendShape(layer, *MakePolyBody(ShapefilePolygon, {Square(0, 0, 10, 10)}));
    layer.SetViewport(TShapeBoundingBox{-1, -1, 11, 11});
    layer.SetScale(10);
    EXPECT_EQ(layer.BoundingBox(), (TPixelRect{10, 10, 110, 110}));
    layer.SetImage(&image);
    TFakeShapeLayer& drawn = *image.Layers.at(0);

    layer.SetViewport(TShapeBoundingBox{0, 0, 100, 50});
    layer.SetScale(1);
    drawn.Updates = 0;
    layer.ScaleViewportByFactor(2);
    EXPECT_EQ(layer.Viewport().AsBoundingBox(), (TShapeBoundingBox{25, 12.5, 75, 37.5}));
    EXPECT_EQ(layer.Scale(), 2);
    EXPECT_EQ(drawn.Updates, 2); // the box and the scale changed

    layer.ScaleViewportByFactor({10, 10}, 0.5);
    EXPECT_EQ(layer.Viewport().AsBoundingBox(), (TShapeBoundingBox{-40, -15, 60, 35}));
    EXPECT_EQ(layer.Scale(), 1);

    drawn.Updates = 0;
    layer.MoveViewport({0, 0});
    EXPECT_EQ(layer.Viewport().AsBoundingBox(), (TShapeBoundingBox{-50, -25, 50, 25}));
    EXPECT_EQ(layer.Scale(), 1);
    EXPECT_EQ(drawn.Updates, 1);
    layer.MoveViewport({0, 0}); // the same box: nothing to redraw
    EXPECT_EQ(drawn.Updates, 1);

    // Factors that leave no sensible window are refused before anything changes.
    for (double factor : {0.0, -2.0, std::nan("")}) {
        EXPECT_THROW(layer.ScaleViewportByFactor(factor), EShapeException);
        EXPECT_EQ(layer.Viewport().AsBoundingBox(), (TShapeBoundingBox{-50, -25, 50, 25}));
        EXPECT_EQ(layer.Scale(), 1);
    }
}

TEST(ShapeHitTest, ScaleToFit) {
    TCDSESRIShape layer;
    CreateShapeLayer(layer);
    EXPECT_EQ(layer.CalcScaleToFit({0, 0, 200, 100}), 1.0); // no box
    AppendShape(layer, *MakePolyBody(ShapefilePolygon, {Square(0, 0, 10, 40)}));
    EXPECT_EQ(layer.CalcScaleToFit({0, 0, 200, 100}), 2.5);
    EXPECT_EQ(layer.CalcScaleToFit({50, 50, 250, 850}), 20);

    TCDSESRIShape onePoint;
    CreateShapeLayer(onePoint);
    AppendShape(onePoint, *MakePointBody(3, 4));
    EXPECT_EQ(onePoint.CalcScaleToFit({0, 0, 200, 100}), 1.0); // a box without width
}

TEST(ShapeHitTest, AttachingAnImage) {
    TFakeShapeImage first, second;
    TCDSESRIShape layer;
    EXPECT_EQ(layer.LayerIndex(), -1);
    layer.SetVisible(true); // without a drawing layer: nothing happens
    EXPECT_FALSE(layer.Visible());

    layer.SetImage(&first);
    ASSERT_EQ(first.Layers.size(), 1u);
    TFakeShapeLayer& a = *first.Layers[0];
    EXPECT_EQ(layer.Layer(), &a);
    EXPECT_EQ(a.Updates, 1);
    EXPECT_TRUE(layer.Visible());
    layer.SetImage(&first); // the same image again
    EXPECT_EQ(first.Layers.size(), 1u);
    EXPECT_FALSE(a.Freed);

    layer.SetImage(&second);
    EXPECT_TRUE(a.Freed);
    ASSERT_EQ(second.Layers.size(), 1u);
    TFakeShapeLayer& b = *second.Layers[0];
    EXPECT_EQ(layer.Layer(), &b);
    layer.SetVisible(false);
    EXPECT_FALSE(b.Shown);

    layer.SetImage(nullptr);
    EXPECT_TRUE(b.Freed);
    EXPECT_EQ(layer.Layer(), nullptr);
    EXPECT_EQ(layer.Image(), nullptr);
    EXPECT_FALSE(layer.Visible());
    EXPECT_EQ(layer.LayerIndex(), -1);
}
