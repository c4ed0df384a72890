// The polygon object of the map drawing: contours of 16.16 fixed-point pixel
// vertices, filled with the even-odd or winding rule, edged with a thin
// smoothed line (plain or stippled), or outlined with a band of a given width.
#pragma once

#include "render/LayerImage.h"

#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <cstdint>
#include <vector>

enum TPolyFillMode { pfAlternate, pfWinding };

// 16.16 fixed point (pixels x 65536), held in 64 bits so that vertices far
// beyond the picture stay where they are.
struct TFixedPoint {
    int64_t X = 0;
    int64_t Y = 0;
};

class TPolygon32 {
public:
    bool Closed() const { return FClosed; }
    void SetClosed(bool v) {
        if (v == FClosed) return;
        FClosed = v;
        FPathValid = FGiven;
    }
    bool Antialiased() const { return FAntialiased; }
    void SetAntialiased(bool v) { FAntialiased = v; }
    TPolyFillMode FillMode() const { return FFillMode; }
    // The path keeps its points: Path() gives it the mode's fill rule.
    void SetFillMode(TPolyFillMode v) { FFillMode = v; }

    // Drops every contour and starts an empty one.
    void Clear();
    // Starts a new contour (an empty current one is reused).
    void NewLine();
    void Add(TFixedPoint p) {
        FContours.back().push_back(p);
        FPathValid = false;
    }
    const std::vector<std::vector<TFixedPoint>>& Contours() const { return FContours; }
    bool HasPoints() const;

    // The contours as a path in floating pixels (closed subpaths when Closed),
    // built once for the drawing calls that follow.
    const QPainterPath& Path() const;
    // Draws a path built before (shared, not copied) until the next Clear:
    // the polygon has no contours meanwhile. With a transform the path is in
    // other units (the map's) and the transform places it in pixels; line
    // widths stay in pixels.
    void SetPath(const QPainterPath& path, bool closed);
    void SetPath(const QPainterPath& path, bool closed, const QTransform& toPixels);
    // Fills the contours with the fill rule.
    void Draw(TBitmap32& bitmap, TColor32 fill);
    // Diagonal hatching inside the contours.
    void DrawHatch(TBitmap32& bitmap, TColor32 color);
    // Thin edge of every contour, one pixel wide, in one colour.
    void DrawEdge(TBitmap32& bitmap, TColor32 color);
    // Thin edge drawn with the bitmap's stipple pattern and step.
    void DrawStippledEdge(TBitmap32& bitmap);
    // The contours' outline grown by delta pixels to each side, filled with
    // the winding rule.
    void DrawGrownOutline(TBitmap32& bitmap, double delta, TColor32 color);

private:
    std::vector<std::vector<TFixedPoint>> FContours{1};
    bool FClosed = false;
    bool FAntialiased = true;
    TPolyFillMode FFillMode = pfAlternate;
    mutable QPainterPath FPath;
    mutable bool FPathValid = false;
    bool FGiven = false; // FPath came from SetPath
    bool FTransformed = false;
    QTransform FToPixels;
    QPen FEdgePen{Qt::black, 1.0};
    // Strokes the path with pen (in pixels) under the transform, if any.
    void Stroke(QPainter& p, const QPen& pen);
};

// An affine transformation (the label transform of outline text).
class TAffineTransformation {
public:
    void Clear() { FMatrix = QTransform(); }
    void Translate(double dx, double dy) { FMatrix *= QTransform::fromTranslate(dx, dy); }
    void Scale(double sx, double sy) { FMatrix *= QTransform::fromScale(sx, sy); }
    void Rotate(double degrees) { FMatrix *= QTransform().rotate(degrees); }
    const QTransform& Matrix() const { return FMatrix; }
    void SetMatrix(const QTransform& m) { FMatrix = m; }

private:
    QTransform FMatrix;
};
