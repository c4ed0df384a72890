/*
 * Chooses the next keyboard selection from the centres of the shapes' boxes. ReadingOrder drops
 * empty boxes. It groups the rest into horizontal bands of the median height, counted down from
 * the highest centre, and sorts by band and then by x. StepSelection walks that order for Next and
 * Previous. For an arrow step it scores every other non-empty shape inside a 45-degree cone. With
 * nothing selected, Middle and NearestTo supply the starting shape.
 */
#include "carto/ShapeNeighbours.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct TCentre {
    double X, Y;
};

TCentre Centre(const TShapeBoundingBox& b) {
    return {(b.FBoundXmin + b.FBoundXmax) / 2, (b.FBoundYmin + b.FBoundYmax) / 2};
}

// The shape nearest to a point; -1 when there is none.
int NearestTo(const std::vector<TShapeBoundingBox>& boxes, TCentre at) {
    // Only a strictly smaller distance replaces the best, so ties keep the lower index.
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < int(boxes.size()); ++i) {
        if (boxes[size_t(i)].IsEmpty()) continue;
        const TCentre c = Centre(boxes[size_t(i)]);
        const double d = std::hypot(c.X - at.X, c.Y - at.Y);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int Middle(const std::vector<TShapeBoundingBox>& boxes) {
    TShapeBoundingBox all;
    for (const TShapeBoundingBox& b : boxes)
        all = UnionBoundingBox(all, b);
    // The union skips empty boxes, so this is the middle of the non-empty shapes; when all are
    // empty the centre is (0, 0), NearestTo skips every box and answers -1.
    return NearestTo(boxes, Centre(all));
}

} // namespace

std::vector<int> ReadingOrder(const std::vector<TShapeBoundingBox>& boxes) {
    std::vector<int> order;
    std::vector<double> heights;
    for (int i = 0; i < int(boxes.size()); ++i) {
        const TShapeBoundingBox& b = boxes[size_t(i)];
        if (b.IsEmpty()) continue;
        order.push_back(i);
        heights.push_back(b.FBoundYmax - b.FBoundYmin);
    }
    if (order.empty()) return order;
    // Bands as high as the median shape: rows a reader would see.
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    // The floor keeps the band above zero when the median shape is flat, so the division in row
    // never divides by zero.
    const double band = std::max(heights[heights.size() / 2], 1e-9);
    double top = -std::numeric_limits<double>::infinity();
    for (int i : order)
        top = std::max(top, Centre(boxes[size_t(i)]).Y);
    // Row 0 holds the highest centre; with top 10 and band 2, a centre at y 7 gives floor(1.5) =
    // 1.
    const auto row = [&](int i) { return std::floor((top - Centre(boxes[size_t(i)]).Y) / band); };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const double ra = row(a), rb = row(b);
        if (ra != rb) return ra < rb;
        return Centre(boxes[size_t(a)]).X < Centre(boxes[size_t(b)]).X;
    });
    return order;
}

int StepSelection(const std::vector<TShapeBoundingBox>& boxes, int from, TShapeStep step) {
    const bool selected = from >= 0 && from < int(boxes.size()) && !boxes[size_t(from)].IsEmpty();
    if (step == TShapeStep::Next || step == TShapeStep::Previous) {
        const std::vector<int> order = ReadingOrder(boxes);
        if (order.empty()) return -1;
        if (!selected) return step == TShapeStep::Next ? order.front() : order.back();
        // A selected shape is non-empty and in range, so it is in the order and find always hits
        // it.
        const auto at = std::find(order.begin(), order.end(), from) - order.begin();
        const long to = at + (step == TShapeStep::Next ? 1 : -1);
        return to < 0 || to >= long(order.size()) ? -1 : order[size_t(to)];
    }
    if (!selected) return Middle(boxes);
    const TCentre c = Centre(boxes[size_t(from)]);
    // Unit vector of the direction, north up.
    const double dx = step == TShapeStep::Left ? -1 : step == TShapeStep::Right ? 1 : 0;
    const double dy = step == TShapeStep::Down ? -1 : step == TShapeStep::Up ? 1 : 0;
    int best = -1;
    double bestScore = std::numeric_limits<double>::infinity();
    for (int i = 0; i < int(boxes.size()); ++i) {
        if (i == from || boxes[size_t(i)].IsEmpty()) continue;
        const TCentre o = Centre(boxes[size_t(i)]);
        const double along = (o.X - c.X) * dx + (o.Y - c.Y) * dy;
        // along is the distance ahead in the step direction and across the distance to either
        // side; across > along puts the shape outside the 45-degree cone.
        const double across = std::abs((o.X - c.X) * dy - (o.Y - c.Y) * dx);
        if (along <= 0 || across > along) continue;
        // A shape straight ahead beats a nearer one off to the side.
        const double score = along + 2 * across;
        // For Right, a shape at (+3, +1) scores 3 + 2 = 5 and loses to one at (+4, 0), which
        // scores 4.
        if (score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}
