// Moving a keyboard selection over shapes by their boxes.
#include "carto/ShapeNeighbours.h"

#include <gtest/gtest.h>

namespace {

// A 3 x 3 grid of unit squares, north up, index = 3 * row + column with row 0
// the northern one; then a record without a shape, then a square far to the
// north-east, off every row and column of the grid.
//   0 1 2         9 (x 10..11, y 10..11)
//   3 4 5
//   6 7 8
std::vector<TShapeBoundingBox> Grid() {
    std::vector<TShapeBoundingBox> boxes;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            boxes.push_back(
                {double(2 * col), double(4 - 2 * row), double(2 * col + 1), double(5 - 2 * row)});
    boxes.push_back({});
    boxes.push_back({10, 8, 11, 9});
    return boxes;
}

} // namespace

TEST(ShapeNeighbours, ArrowsGoToTheNearestShapeThatWay) {
    const auto boxes = Grid();
    struct {
        int From;
        TShapeStep Step;
        int Expected;
    } const cases[] = {
        {4, TShapeStep::Left, 3},   {4, TShapeStep::Right, 5}, {4, TShapeStep::Up, 1},
        {4, TShapeStep::Down, 7},   {0, TShapeStep::Left, -1}, {6, TShapeStep::Down, -1},
        {8, TShapeStep::Up, 5},     // straight ahead beats the far square
        {2, TShapeStep::Right, 10}, // within 45 degrees: found however far
        {10, TShapeStep::Up, -1},   // nothing north of it
        {10, TShapeStep::Left, 2},  // the nearest of those within the cone
        {9, TShapeStep::Left, 2},   // no shape: as if nothing were selected, the middle one
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepSelection(boxes, c.From, c.Step), c.Expected)
            << "from " << c.From << " step " << int(c.Step);
}

TEST(ShapeNeighbours, TabVisitsEveryShapeOnceInReadingOrder) {
    const auto boxes = Grid();
    EXPECT_EQ(ReadingOrder(boxes), (std::vector<int>{10, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    std::vector<int> forward, backward;
    for (int at = StepSelection(boxes, -1, TShapeStep::Next); at >= 0;
         at = StepSelection(boxes, at, TShapeStep::Next))
        forward.push_back(at);
    for (int at = StepSelection(boxes, -1, TShapeStep::Previous); at >= 0;
         at = StepSelection(boxes, at, TShapeStep::Previous))
        backward.insert(backward.begin(), at);
    EXPECT_EQ(forward, ReadingOrder(boxes));
    EXPECT_EQ(backward, forward);
    // Nothing selected: the arrows start at the middle of the shapes.
    const std::vector<TShapeBoundingBox> grid(boxes.begin(), boxes.begin() + 9);
    EXPECT_EQ(StepSelection(grid, -1, TShapeStep::Up), 4);
    EXPECT_EQ(StepSelection({}, -1, TShapeStep::Next), -1);
    EXPECT_EQ(StepSelection({{}, {}}, -1, TShapeStep::Left), -1);
}
