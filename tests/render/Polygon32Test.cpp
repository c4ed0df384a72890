// The polygon keeps the path it built across the drawing calls of one shape;
// what changes the picture (fill mode, closing) must still reach it.

#include "render/Polygon32.h"
#include "render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr TColor32 kWhite = 0xFFFFFFFF;
constexpr TColor32 kBlue = 0xFF0000FF;

// Two nested squares, both clockwise: the inner one is a hole under the
// even-odd rule and filled under the winding rule.
void AddNestedSquares(TPolygon32& polygon) {
    auto square = [&](int x, int y, int d) {
        for (auto [px, py] : {std::pair{x, y}, {x + d, y}, {x + d, y + d}, {x, y + d}})
            polygon.Add({int64_t(px) * 65536, int64_t(py) * 65536});
    };
    square(10, 10, 80);
    polygon.NewLine();
    square(30, 30, 40);
}

bool CentreFilled(TPolygon32& polygon) {
    TBitmap32 bitmap(100, 100);
    bitmap.Clear(kWhite);
    polygon.Draw(bitmap, kBlue);
    bitmap.EndCanvas();
    EXPECT_EQ(bitmap.Pixel(20, 50), kBlue); // between the squares: always filled
    return bitmap.Pixel(50, 50) == kBlue;
}

TEST(Polygon32, FillModeAppliesToAPathAlreadyBuiltOrGiven) {
    EnsureGuiApp();
    TPolygon32 built;
    built.SetAntialiased(false);
    AddNestedSquares(built);
    built.SetClosed(true);
    EXPECT_FALSE(CentreFilled(built));
    const QPainterPath kept = built.Path();
    built.SetFillMode(pfWinding);
    EXPECT_TRUE(CentreFilled(built));
    built.SetFillMode(pfAlternate);
    EXPECT_FALSE(CentreFilled(built));

    // A kept path drawn again through another polygon: the mode still rules,
    // and the keeper's copy is not changed by it.
    TPolygon32 given;
    given.SetAntialiased(false);
    given.SetPath(kept, true);
    given.SetFillMode(pfWinding);
    EXPECT_TRUE(CentreFilled(given));
    EXPECT_EQ(kept.fillRule(), Qt::OddEvenFill);
}

TEST(Polygon32, ClosingAfterThePathWasTakenClosesIt) {
    EnsureGuiApp();
    TPolygon32 polygon;
    AddNestedSquares(polygon);
    EXPECT_EQ(polygon.Path().elementCount(), 8); // two open runs of four
    polygon.SetClosed(true);
    EXPECT_EQ(polygon.Path().elementCount(), 10); // each run back to its start
    polygon.SetClosed(true);
    EXPECT_EQ(polygon.Path().elementCount(), 10);
    polygon.SetClosed(false);
    EXPECT_EQ(polygon.Path().elementCount(), 8);
}

} // namespace
