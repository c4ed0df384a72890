#include "render/Polygon32.h"

#include <QPainterPathStroker>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFixedOne = 65536.0;

// The stipple as a pen: entries of 1 / step pixels each, opaque runs as
// dashes and transparent runs as gaps, in the pattern's first opaque colour.
// A pattern without a transparent entry is a solid line; one without an
// opaque entry draws nothing (nullopt).
std::optional<QPen> StipplePen(const std::vector<TColor32>& stipple, double step) {
    auto opaque = [](TColor32 c) { return (c >> 24) != 0; };
    const auto first = std::find_if(stipple.begin(), stipple.end(), opaque);
    if (first == stipple.end()) return std::nullopt;
    QPen pen(ToQColor(*first), 1.0);
    pen.setCapStyle(Qt::FlatCap);
    if (std::all_of(stipple.begin(), stipple.end(), opaque) || !(step > 0) || !std::isfinite(step))
        return pen;
    const double entry = 1.0 / step;
    // Start the pattern at a dash; the entries before it become the offset.
    const size_t start = static_cast<size_t>(first - stipple.begin());
    QList<qreal> pattern;
    const size_t n = stipple.size();
    for (size_t k = 0; k < n;) {
        const bool on = opaque(stipple[(start + k) % n]);
        size_t run = 0;
        while (k < n && opaque(stipple[(start + k) % n]) == on) {
            ++run;
            ++k;
        }
        pattern.append(run * entry);
    }
    if (pattern.size() % 2) pattern.append(0.0);
    pen.setDashPattern(pattern);
    pen.setDashOffset(static_cast<double>(n - start) * entry);
    return pen;
}

// The painter tells its engine of every hint it is given, even an unchanged
// one: a map sets the same hint for each of its thousands of polygons.
void SetAntialiasing(QPainter& p, bool on) {
    if (p.testRenderHint(QPainter::Antialiasing) != on) p.setRenderHint(QPainter::Antialiasing, on);
}

} // namespace

void TPolygon32::Clear() {
    FContours.resize(1);
    FContours[0].clear();
    FPathValid = false;
    FGiven = false;
    FTransformed = false;
}

void TPolygon32::SetPath(const QPainterPath& path, bool closed, const QTransform& toPixels) {
    SetPath(path, closed);
    FTransformed = true;
    FToPixels = toPixels;
}

void TPolygon32::Stroke(QPainter& p, const QPen& pen) {
    if (!FTransformed) {
        p.strokePath(Path(), pen);
        return;
    }
    QPen cosmetic = pen;
    cosmetic.setCosmetic(true);
    p.setTransform(FToPixels);
    p.strokePath(Path(), cosmetic);
    p.resetTransform();
}

void TPolygon32::SetPath(const QPainterPath& path, bool closed) {
    Clear();
    FPath = path;
    FClosed = closed;
    FPathValid = true;
    FGiven = true;
}

void TPolygon32::NewLine() {
    if (!FContours.back().empty()) FContours.emplace_back();
}

bool TPolygon32::HasPoints() const {
    return std::any_of(FContours.begin(), FContours.end(),
                       [](const auto& c) { return !c.empty(); });
}

const QPainterPath& TPolygon32::Path() const {
    const Qt::FillRule rule = FFillMode == pfWinding ? Qt::WindingFill : Qt::OddEvenFill;
    if (FPathValid) {
        if (FPath.fillRule() != rule) FPath.setFillRule(rule); // a given path in the other mode
        return FPath;
    }
    // A fresh path: the last one may be shared with whoever kept it.
    FPath = QPainterPath();
    QPainterPath& path = FPath;
    path.setFillRule(rule);
    for (const auto& contour : FContours) {
        if (contour.empty()) continue;
        path.moveTo(contour[0].X / kFixedOne, contour[0].Y / kFixedOne);
        for (size_t i = 1; i < contour.size(); ++i)
            path.lineTo(contour[i].X / kFixedOne, contour[i].Y / kFixedOne);
        if (FClosed) path.closeSubpath();
    }
    FPathValid = true;
    return path;
}

void TPolygon32::Draw(TBitmap32& bitmap, TColor32 fill) {
    QPainter& p = bitmap.Canvas();
    SetAntialiasing(p, FAntialiased);
    if (!FTransformed) {
        p.fillPath(Path(), ToQColor(fill));
        return;
    }
    p.setTransform(FToPixels);
    p.fillPath(Path(), ToQColor(fill));
    p.resetTransform();
}

void TPolygon32::DrawHatch(TBitmap32& bitmap, TColor32 color) {
    QPainter& p = bitmap.Canvas();
    SetAntialiasing(p, FAntialiased);
    // The hatching's lines are in pixels whatever the path's units.
    p.fillPath(FTransformed ? FToPixels.map(Path()) : Path(),
               QBrush(ToQColor(color), Qt::BDiagPattern));
}

void TPolygon32::DrawEdge(TBitmap32& bitmap, TColor32 color) {
    QPainter& p = bitmap.Canvas();
    SetAntialiasing(p, FAntialiased);
    // One pen for the polygon's life: a map edges thousands of records alike.
    const QColor c = ToQColor(color);
    if (FEdgePen.color() != c) FEdgePen.setColor(c);
    Stroke(p, FEdgePen);
}

void TPolygon32::DrawStippledEdge(TBitmap32& bitmap) {
    const std::optional<QPen> pen = StipplePen(bitmap.Stipple(), bitmap.StippleStep());
    if (!pen) return;
    QPainter& p = bitmap.Canvas();
    SetAntialiasing(p, true);
    Stroke(p, *pen);
}

void TPolygon32::DrawGrownOutline(TBitmap32& bitmap, double delta, TColor32 color) {
    QPainter& p = bitmap.Canvas();
    SetAntialiasing(p, FAntialiased);
    // A band of 2 x delta centred on the outline; the stroker's band is filled
    // with the winding rule, so overlapping pieces do not cancel.
    QPen pen(ToQColor(color), 2 * std::abs(delta));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    Stroke(p, pen);
}
