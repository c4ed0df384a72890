#include "render/ShapeLayer.h"

#include "carto/ShapeBlob.h"
#include "carto/ShapeGeometry.h"
#include "carto/ShapeTransform.h"
#include "storage/DataValues.h"
#include "storage/ScopeGuard.h"

#include <QFontMetrics>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double kThinEdge = 0.6; // thicker frames are drawn as wide outlines
constexpr int kBestFitMargin = 3;
constexpr int kPointLabelGap = 3; // pixels between a point's symbol and its label
constexpr int kSymbolAntialias = 2;
constexpr int kLabelAntialias = 4;
constexpr int kLargeLabelPoints = 32; // from this size on labels are not smoothed
// A thickness read from a record's attributes can be anything; wider than
// this it only covers the picture anyway.
constexpr double kMaxThickness = 10000;
// Vertices the path cache of a layer holds at most (about 24 bytes each):
// a national section layer fits.
constexpr size_t kMaxCachedVertices = size_t{4} << 20;
constexpr uint8_t kUnread = 0, kNoShape = 1, kKnown = 2;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr TShapeBoundingBox kEverywhere{-kInf, -kInf, kInf, kInf};

double DrawnThickness(double t) {
    return std::isfinite(t) ? std::min(std::fabs(t), kMaxThickness) : 0;
}

// The stipple of each line style: the pattern and the step per pixel.
void SetLineStipple(TBitmap32& bitmap, TLineStyle style, TColor32 c) {
    switch (style) {
    case lsDash:
        bitmap.SetStipple({c, 0});
        bitmap.SetStippleStep(0.4);
        break;
    case lsDot:
        bitmap.SetStipple({c, 0});
        bitmap.SetStippleStep(0.8);
        break;
    case lsDashDot:
        bitmap.SetStipple({c, c, c, 0, 0, c, 0, 0});
        bitmap.SetStippleStep(0.2);
        break;
    case lsLongDash:
        bitmap.SetStipple({c, 0});
        bitmap.SetStippleStep(0.1);
        break;
    case lsSolid:
    case lsCustom:
        break; // custom keeps whatever the bitmap holds
    }
}

std::string FormatVertexWarning(const TShapePoint& p) {
    auto whole = [](double v) {
        if (!std::isfinite(v) || std::fabs(v) > 2147483647.0)
            return std::string(std::isnan(v) ? "NaN" : (v > 0 ? "INF" : "-INF"));
        return std::to_string(static_cast<long long>(std::nearbyint(v)));
    };
    std::string text = "(";
    text.append(whole(p.Fx)).append(",").append(whole(p.Fy)).append(")");
    return text;
}

// A label drawn as glyph outlines through the label transform, or fitted
// along a path when one is given.
void DrawOutlineText(TBitmap32& bitmap, const QString& text, const QFont& font,
                     const QTransform& trans, QPointF at, const QPainterPath* along,
                     TColor32 color) {
    QPainter& p = bitmap.Canvas();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetricsF fm(font);
    if (!along) {
        QPainterPath glyphs;
        glyphs.addText(0, fm.ascent(), font, text);
        p.fillPath(QTransform::fromTranslate(at.x(), at.y()).map(trans.map(glyphs)),
                   ToQColor(color));
        return;
    }
    // Each character at its distance along the path, turned with the path.
    const qreal length = along->length();
    qreal distance = 0;
    for (const QChar ch : text) {
        const qreal advance = fm.horizontalAdvance(ch);
        if (length > 0 && distance <= length) {
            const qreal t = along->percentAtLength(distance);
            QPainterPath glyph;
            glyph.addText(0, fm.ascent() / 2, font, QString(ch));
            QTransform place = trans;
            place *= QTransform().rotate(-along->angleAtPercent(t));
            place *= QTransform::fromTranslate(along->pointAtPercent(t).x(),
                                               along->pointAtPercent(t).y());
            p.fillPath(place.map(glyph), ToQColor(color));
        }
        distance += advance;
    }
}

// The first contour of the outline as a chain of cubic segments: padded to
// at least 4 points by repeating the last one and cut to 3n + 1 points.
QPainterPath BezierPath(const std::vector<TFixedPoint>& contour) {
    std::vector<QPointF> pts;
    for (const TFixedPoint& f : contour)
        pts.emplace_back(f.X / 65536.0, f.Y / 65536.0);
    while (pts.size() < 4)
        pts.push_back(pts.back());
    pts.resize(((pts.size() - 1) / 3) * 3 + 1);
    QPainterPath path(pts[0]);
    for (size_t i = 1; i + 2 < pts.size(); i += 3)
        path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    return path;
}

} // namespace

bool TCDSESRIShapeLayer::FitLabel(int& x, int& y, int w, int h, const QRect& picture,
                                  const QRect& shape, const TBitmap32& bitmap) const {
    // The kept-free rectangles are in screen pixels, a gap around each.
    std::vector<QRect> keepOut;
    const int gap = bitmap.Px(2);
    for (const QRect& r : FLabelKeepOut)
        keepOut.push_back(QRect(bitmap.Px(r.left()), bitmap.Px(r.top()), bitmap.Px(r.width()),
                                bitmap.Px(r.height()))
                              .adjusted(-gap, -gap, gap, gap));
    // A label larger than the picture cannot be whole in it: it stays cut.
    const bool whole = w <= picture.width() && h <= picture.height();
    const QPoint from(x, y);
    // Its place out of the picture: the label of a shape mostly out of view
    // would crowd the edge.
    if (whole && !picture.contains(QRect(from, QSize(w, h)).center())) return false;
    const auto fits = [&](QPoint at) {
        const QRect r(at, QSize(w, h));
        if (whole && !picture.contains(r)) return false;
        // A moved label still touches its shape.
        if (at != from && !r.adjusted(-1, -1, 1, 1).intersects(shape)) return false;
        return std::none_of(keepOut.begin(), keepOut.end(),
                            [&](const QRect& k) { return k.intersects(r); });
    };
    // Where it is, or into the picture, or beside whichever kept-free
    // rectangle it meets: the shortest move that leaves it whole and clear.
    const int cx = whole ? std::clamp(x, picture.left(), picture.right() + 1 - w) : x;
    const int cy = whole ? std::clamp(y, picture.top(), picture.bottom() + 1 - h) : y;
    std::vector<QPoint> candidates{from, {cx, cy}};
    if (!shape.isEmpty())
        for (const QRect& k : keepOut) {
            candidates.push_back({k.right() + 1, cy});
            candidates.push_back({k.left() - w, cy});
            candidates.push_back({cx, k.bottom() + 1});
            candidates.push_back({cx, k.top() - h});
        }
    const QPoint* best = nullptr;
    for (const QPoint& c : candidates)
        if (fits(c) && (!best || (c - from).manhattanLength() < (*best - from).manhattanLength()))
            best = &c;
    if (!best) return false;
    x = best->x();
    y = best->y();
    return true;
}

QChar SymbolCharToUnicode(char c) {
    switch (c) {
    case kSymbolStar:
        return QChar(0x2605);
    case kSymbolCabeceraDistrital:
        return QChar(0x25C9); // circled dot
    case kSymbolCabecera:
        return QChar(0x2022); // bullet
    default:
        break;
    }
    const QString text = QString::fromStdString(dsutil::Cp1252ToUtf8(std::string(1, c)));
    return text.isEmpty() ? QChar(' ') : text[0];
}

// ---------------------------------------------------------------------------

TCDSESRIShapeLayer::~TCDSESRIShapeLayer() {
    if (FShapeDatafile && FShapeDatafile->Layer() == this) FShapeDatafile->SetLayer(nullptr);
}

void TCDSESRIShapeLayer::SetShapeDatafile(TCDSESRIShape* value) {
    if (value == FShapeDatafile) return;
    FShapeDatafile = value;
    UpdateLayer();
}

void TCDSESRIShapeLayer::ShapeDestroyed() {
    FShapeDatafile = nullptr;
}

void TCDSESRIShapeLayer::UpdateLayer() {
    if (!FShapeDatafile) return;
    const TPixelRect r =
        MapRectToPixels(FShapeDatafile->BoundingViewport(),
                        FShapeDatafile->Viewport().AsBoundingBox(), FShapeDatafile->Scale());
    SetLocation(QRectF(r.Left, r.Top, double(r.Right) - r.Left, double(r.Bottom) - r.Top));
}

QRectF TCDSESRIShapeLayer::GetAdjustedRect(const QRectF&) const {
    return Location();
}

bool TCDSESRIShapeLayer::DoHitTest(int X, int Y) {
    TCDSESRIShape* ds = FShapeDatafile;
    if (!ds) return false;
    ds->SetMouseHitRecordNo(-1);
    if (ds->OnMouseHit && ds->Active() && TPositionedLayer::DoHitTest(X, Y)) {
        // A cursor of its own, so that the map's cursor stays where it is.
        std::unique_ptr<TCDSESRIShape> cursor = ds->CreatePassCursor();
        ds->SetMouseHitRecordNo(cursor->LocateByHitTest({X, Y}));
    }
    return ds->MouseHitRecordNo() >= 0;
}

void TCDSESRIShapeLayer::Paint(TBitmap32& buffer) {
    TCDSESRIShape* ds = FShapeDatafile;
    if (!ds || !ds->Visible()) return;
    ds->DoOnBeforePaint();
    // The dataset may go away while it paints (a failure closes it).
    const auto after = ScopeExit([this] {
        if (FShapeDatafile) FShapeDatafile->DoOnAfterPaint();
    });
    // A picture at another resolution shows the same part of the map.
    DrawTo(buffer, ds->Viewport().AsBoundingBox(), ds->Scale() * buffer.PixelRatio());
}

void TCDSESRIShapeLayer::DrawTo(TBitmap32& aBitmap, const TShapeBoundingBox& aViewPort,
                                double aScale) {
    TCDSESRIShape* ds = FShapeDatafile;
    if (!ds || !ds->Active()) return;

    // One paint info, one pair of fonts, one polygon and one transform serve the pass.
    TAffineTransformation trans;
    TPolygon32 polygon;
    polygon.SetAntialiased(true);
    TPaintInfoRecord info = ds->NewPaintInfo(
        EffectiveViewport(aViewPort, aScale, aBitmap.Width(), aBitmap.Height()), aScale);
    info.Bitmap = &aBitmap;
    info.DispTrans = &trans;
    info.Polygon = &polygon;
    const TShapeBoundingBox viewport = info.Viewport;
    // Measures in pixels are screen pixels: the bitmap's ratio turns them into its own.
    const double ratio = aBitmap.PixelRatio();
    const double minPixels = kMinPolygonPixels * ratio * ratio;

    FPendingLabels.clear();
    FStats = {};
    std::unique_ptr<TCDSESRIShape> cursor = ds->CreatePassCursor();
    TControlsGuard controls(*cursor);
    TShapeBodyReader bodies;
    TField& shapes = cursor->ShapeField();
    bool cached = PreparePathCache(*cursor);
    // The record at the cursor.
    const auto visit = [&]() {
        // A record's header stays true while the rows stay: a repaint, a zoom
        // or a pan reads it again from the kept ones.
        const size_t slot = cached ? static_cast<size_t>(cursor->CurrentRow()) : 0;
        const uint8_t known = cached ? FPaths.HeadState[slot] : kUnread;
        if (known == kNoShape) return;
        if (known == kUnread && shapes.IsNull()) {
            if (cached) FPaths.HeadState[slot] = kNoShape;
            return;
        }
        const TShapeRecordHeader& head = info.ShapeHead;
        int64_t bodyAt = -1; // where the body starts, once the header is read here
        if (known == kKnown) {
            info.ShapeHead = FPaths.Heads[slot];
        } else {
            // Read in place: most records are rejected from their header alone.
            const std::string_view bytes = shapes.BytesView();
            TReadOnlyMemoryStream blob(bytes.data(), static_cast<int64_t>(bytes.size()));
            {
                const auto closeOnError = ScopeFail([ds] { ds->Close(); });
                info.ShapeHead = ReadShapeRecordHeader(blob);
            }
            bodyAt = blob.Position();
            if (cached) {
                FPaths.HeadState[slot] = kKnown;
                FPaths.Heads[slot] = head;
                // Without a box of its own the record is visited in every view.
                FPaths.Boxes[slot] =
                    head.Flags.Contains(rfBoundBox) ? head.ShapeBoundBox : kEverywhere;
            }
        }
        // Rejected from the header alone when outside the picture; too small
        // to see as a polygon, it is shown on the pixels it covers.
        if (head.Flags.Contains(rfBoundBox) && !BoxesIntersect(head.ShapeBoundBox, viewport))
            return;
        const bool small = head.Flags.Contains(rfArea) && head.Flags.Contains(rfBoundBox) &&
                           !(head.ShapeArea * aScale * aScale >= minPixels);
        ++FStats.InView;
        info.IsVisible = true;
        info.Scale = aScale;
        info.Viewport = viewport;
        cursor->DoGetPaintInfo(info, ds, ds->GetShapeData(cursor->RecNo()));
        if (!info.IsVisible) return;
        // The event may have changed the rows: the kept paths serve only the
        // rows they were read from.
        int32_t row = cached ? static_cast<int32_t>(slot) : -1;
        if (cached && cursor->Store()->Version() != FPaths.Version) {
            cached = PreparePathCache(*cursor);
            row = cached ? cursor->CurrentRow() : -1;
        }
        // The record's body; damaged data would fail on every repaint, so the
        // layer stops drawing until the application opens it again.
        const auto readBody = [&]() -> std::unique_ptr<TShapeRecord> {
            const auto closeOnError = ScopeFail([ds] { ds->Close(); });
            // The event may have touched the rows: take the bytes again.
            const std::string_view again = shapes.BytesView();
            if (bodyAt < 0) { // the header came from the kept ones: only its length is missing
                TReadOnlyMemoryStream blob(again.data(), static_cast<int64_t>(again.size()));
                ReadShapeRecordHeader(blob);
                bodyAt = blob.Position();
            }
            if (static_cast<size_t>(bodyAt) > again.size())
                throw EShapeException("Invalid shape record!");
            int32_t code = 0;
            std::unique_ptr<TShapeRecord> body =
                bodies.Read(again.substr(static_cast<size_t>(bodyAt)),
                            head.Flags.Contains(rfCompressed), &code);
            if (!body) throw EShapeException("Invalid shape type! (" + std::to_string(code) + ")");
            return body;
        };
        if (small) {
            // Never skipped: a dense area would read as missing data. An
            // outlined shape without fill shows its outline's colour.
            const TColor32 colour = info.FillColor != 0 ? info.FillColor : info.FrameColor;
            if (colour >> 24)
                aBitmap.FillRectTS(CoveredPixels(head.ShapeBoundBox, info.Viewport, info.Scale),
                                   colour);
            ++FStats.Drawn;
            ++FStats.Covered;
            // Its path is kept now, so that zooming in until it is large
            // enough reads nothing.
            if (row >= 0 && FPaths.Paths[static_cast<size_t>(row)].isEmpty() &&
                FPaths.Elements < kMaxCachedVertices) {
                const std::unique_ptr<TShapeRecord> body = readBody();
                if (body->IsPolyLineOrPolygon()) KeepPath(row, *body);
            }
            return;
        }
        ++FStats.Drawn;
        // Each record's paint info starts again from the layer's: scaled once.
        if (ratio != 1.0) {
            info.Thickness *= ratio;
            info.DispFont.Height = aBitmap.Px(info.DispFont.Height);
            info.SymbolFont.Height = aBitmap.Px(info.SymbolFont.Height);
        }
        const bool noLabel = info.DispLabel.empty() || info.DispFont.Color == 0;
        if (row >= 0 && noLabel && !FPaths.Paths[static_cast<size_t>(row)].isEmpty()) {
            // The kept path, in map units, placed on the picture by the view.
            TPolygon32& polygon = *info.Polygon;
            const bool isPolygon = FPaths.Closed[static_cast<size_t>(row)] != 0;
            const double sc = info.Scale;
            polygon.SetPath(FPaths.Paths[static_cast<size_t>(row)], isPolygon,
                            QTransform(sc, 0, 0, sc, (FPaths.X0 - info.Viewport.FBoundXmin) * sc,
                                       (info.Viewport.FBoundYmax - FPaths.Y0) * sc));
            PaintPolygon(info, polygon, isPolygon);
            return;
        }
        const std::unique_ptr<TShapeRecord> body = readBody();
        if (!head.Flags.Contains(rfBoundBox) &&
            !BoxesIntersect(ShapeBoundingBox(*body), info.Viewport))
            return;
        {
            const auto closeOnError = ScopeFail([ds] { ds->Close(); });
            DrawShape(info, *body, row, cursor->CurrentRow());
        }
    };
    if (cached) {
        // The kept boxes reject most records of a close view without moving
        // the cursor: only the records in view are visited.
        const std::vector<int32_t> rows = cursor->RowsInRecordOrder();
        const uint64_t version = FPaths.Version;
        size_t at = 0;
        for (; at < rows.size() && cached && FPaths.Version == version; ++at) {
            const auto slot = static_cast<size_t>(rows[at]);
            const uint8_t known = FPaths.HeadState[slot];
            if (known == kNoShape ||
                (known == kKnown && !BoxesIntersect(FPaths.Boxes[slot], viewport)))
                continue;
            cursor->SetRecNo(static_cast<int>(at + 1));
            visit();
        }
        // The rows changed under the pass: the rest is walked as they are now.
        if (at < rows.size())
            for (cursor->Next(); !cursor->Eof(); cursor->Next())
                visit();
    } else {
        for (cursor->First(); !cursor->Eof(); cursor->Next())
            visit();
    }
    // The labels last, so that no later record's fill covers part of one.
    const auto closeOnError = ScopeFail([this, ds] {
        FPendingLabels.clear();
        ds->Close();
    });
    for (const auto& drawLabel : FPendingLabels)
        drawLabel();
    FStats.Labels = static_cast<int>(FPendingLabels.size());
    FPendingLabels.clear();
}

bool TCDSESRIShapeLayer::PreparePathCache(const TCDSESRIShape& cursor) {
    const std::shared_ptr<TRowStore> store = cursor.Store();
    if (!store) return false;
    TPathCache& c = FPaths;
    if (c.Store != store.get() || c.Version != store->Version()) {
        c.Paths.clear();
        c.Closed.clear();
        c.HeadState.clear();
        c.Heads.clear();
        c.Boxes.clear();
        c.Elements = 0;
        c.Store = store.get();
        c.Version = store->Version();
        // Kept paths are measured from a corner of the layer: small numbers.
        const TShapeBoundingBox box =
            FShapeDatafile ? FShapeDatafile->BoundingViewport() : TShapeBoundingBox{};
        c.X0 = std::isfinite(box.FBoundXmin) ? box.FBoundXmin : 0;
        c.Y0 = std::isfinite(box.FBoundYmax) ? box.FBoundYmax : 0;
    }
    c.Paths.resize(static_cast<size_t>(store->SlotCount()));
    c.Closed.resize(c.Paths.size());
    c.HeadState.resize(c.Paths.size());
    c.Heads.resize(c.Paths.size());
    c.Boxes.resize(c.Paths.size());
    return true;
}

namespace {

// Half the side of a point's square: the thickness plus one pixel.
int PointSquareHalf(const TPaintInfoRecord& info) {
    const double t = std::isfinite(info.Thickness)
                         ? std::clamp(info.Thickness, -kMaxThickness, kMaxThickness)
                         : 0;
    return static_cast<int>(std::nearbyint(t + 1));
}

// How far a point's symbol reaches to the right of the point, in pixels.
int PointSymbolHalfWidth(const TPaintInfoRecord& info) {
    if (info.SymbolChar == ' ') return std::max(PointSquareHalf(info), 0);
    TBitmap32& bitmap = *info.Bitmap;
    bitmap.SetFont(ToQFont(info.SymbolFont));
    const int half = bitmap.TextWidth(QString(SymbolCharToUnicode(info.SymbolChar))) / 2;
    return half;
}

} // namespace

void TCDSESRIShapeLayer::DrawShape(TPaintInfoRecord& info, const TShapeRecord& body,
                                   int32_t cacheRow, int32_t row) {
    TBitmap32& bitmap = *info.Bitmap;
    if (body.IsPoint()) {
        const TShapePoint pt = body.PTPoint();
        const TPixelPoint px = MapToPixel(pt, info.Viewport, info.Scale);
        if (info.SymbolChar == ' ') {
            const int b = PointSquareHalf(info);
            if (info.FillColor >> 24)
                bitmap.FillRectTS(px.X - b, px.Y - b, px.X + b, px.Y + b, info.FillColor);
        } else {
            bitmap.SetFont(ToQFont(info.SymbolFont));
            const QString symbol(SymbolCharToUnicode(info.SymbolChar));
            const int w = bitmap.TextWidth(symbol);
            const int h = bitmap.TextHeight(symbol);
            bitmap.RenderText(px.X - w / 2, px.Y - h / 2, symbol, kSymbolAntialias,
                              SetAlpha(info.SymbolFont.Color, info.AlphaLabel));
        }
        DrawLabel(info, body, 0, row);
        return;
    }
    if (!body.IsPolyLineOrPolygon())
        throw EShapeException("Invalid shape type! (" + std::to_string(body.ShapeType()) + ")");
    DrawPoly(info, body, cacheRow, row);
}

void TCDSESRIShapeLayer::DrawPoly(TPaintInfoRecord& info, const TShapeRecord& body,
                                  int32_t cacheRow, int32_t row) {
    TPolygon32& polygon = *info.Polygon;
    polygon.Clear();
    const int32_t parts = body.PartCount();
    const double xmin = info.Viewport.FBoundXmin;
    const double ymax = info.Viewport.FBoundYmax;
    bool complete = true; // a vertex left out warns on every pass: not kept
    for (int32_t part = 0; part < parts; ++part) {
        if (part > 0) polygon.NewLine();
        const TShapeRecord::TPartRange range = body.PartRange(part);
        for (int32_t i = range.First; i < range.First + range.Count; ++i) {
            const TShapePoint p = body.Point(i);
            TFixedPoint f;
            if (!MapToFixedCoord(p.Fx - xmin, info.Scale, f.X) ||
                !MapToFixedCoord(ymax - p.Fy, info.Scale, f.Y)) {
                ReportMapWarning(FormatVertexWarning(p));
                complete = false;
                continue;
            }
            polygon.Add(f);
        }
    }
    const bool isPolygon = body.ShapeType() == ShapefilePolygon;
    polygon.SetClosed(isPolygon);
    polygon.SetFillMode(pfAlternate);
    if (cacheRow >= 0 && complete) KeepPath(cacheRow, body);
    PaintPolygon(info, polygon, isPolygon);
    // A polygon's parts are one place (islands, holes): one label. A
    // polyline's parts are lines of their own.
    for (int32_t part = 0; part < (isPolygon ? std::min(parts, 1) : parts); ++part)
        DrawLabel(info, body, part, row);
}

void TCDSESRIShapeLayer::KeepPath(int32_t row, const TShapeRecord& body) {
    const auto vertices = static_cast<size_t>(body.NumPoints());
    if (FPaths.Elements + vertices > kMaxCachedVertices) return;
    // In map units from the kept paths' corner, y down: any view places it
    // with a scale and a shift.
    const bool isPolygon = body.ShapeType() == ShapefilePolygon;
    QPainterPath kept;
    for (int32_t part = 0; part < body.PartCount(); ++part) {
        const TShapeRecord::TPartRange range = body.PartRange(part);
        for (int32_t i = range.First; i < range.First + range.Count; ++i) {
            const TShapePoint p = body.Point(i);
            const QPointF at(p.Fx - FPaths.X0, FPaths.Y0 - p.Fy);
            if (i == range.First)
                kept.moveTo(at);
            else
                kept.lineTo(at);
        }
        if (isPolygon && range.Count > 0) kept.closeSubpath();
    }
    FPaths.Paths[static_cast<size_t>(row)] = std::move(kept);
    FPaths.Closed[static_cast<size_t>(row)] = isPolygon;
    FPaths.Elements += vertices;
}

const TShapeLabelPlace& TCDSESRIShapeLayer::LabelPlace(const TShapeRecord& body, int32_t row) {
    const TCDSESRIShape* ds = FShapeDatafile;
    const std::shared_ptr<TRowStore> store = ds ? ds->Store() : nullptr;
    if (!store || row < 0 || row >= store->SlotCount()) {
        FLabelScratch = PolygonLabelPlace(body);
        return FLabelScratch;
    }
    TLabelCache& c = FLabels;
    if (c.Store != store.get() || c.Version != store->Version()) {
        c.Known.assign(static_cast<size_t>(store->SlotCount()), 0);
        c.Places.assign(c.Known.size(), {});
        c.Store = store.get();
        c.Version = store->Version();
    }
    const auto slot = static_cast<size_t>(row);
    if (!c.Known[slot]) {
        c.Places[slot] = PolygonLabelPlace(body);
        c.Known[slot] = 1;
    }
    return c.Places[slot];
}

void TCDSESRIShapeLayer::PaintPolygon(TPaintInfoRecord& info, TPolygon32& polygon, bool isPolygon) {
    TBitmap32& bitmap = *info.Bitmap;
    if (isPolygon && info.FillColor != 0) {
        polygon.SetFillMode(pfAlternate);
        if (info.FillColor >> 24) polygon.Draw(bitmap, info.FillColor);
        if (info.HatchColor >> 24) polygon.DrawHatch(bitmap, info.HatchColor);
    }
    if (std::fabs(info.Thickness) <= kThinEdge) {
        if (info.LineStyle == lsSolid) {
            if (info.FrameColor >> 24) polygon.DrawEdge(bitmap, info.FrameColor);
        } else {
            SetLineStipple(bitmap, info.LineStyle, info.FrameColor);
            bitmap.BeginUpdate();
            polygon.DrawStippledEdge(bitmap);
            bitmap.EndUpdate();
            bitmap.Changed();
        }
    } else {
        polygon.SetFillMode(pfWinding);
        if (info.FrameColor >> 24)
            polygon.DrawGrownOutline(bitmap, DrawnThickness(info.Thickness) / 2, info.FrameColor);
    }
}

void TCDSESRIShapeLayer::DrawLabel(TPaintInfoRecord& info, const TShapeRecord& body, int part,
                                   int32_t row) {
    // Colour 0 is no colour at all: it switches labels off.
    if (info.DispLabel.empty() || info.DispFont.Color == 0) return;
    TBitmap32& bitmap = *info.Bitmap;
    const QString text = QString::fromStdString(info.DispLabel);
    TShapeFont font = info.DispFont;
    bitmap.SetFont(ToQFont(font));
    int w = bitmap.TextWidth(text);
    int h = bitmap.TextHeight(text);

    // The box the label is placed in, and its anchor.
    const TShapeRecordHeader& head = info.ShapeHead;
    TShapeBoundingBox box;
    TShapePoint anchor;
    if (body.IsPoint()) {
        anchor = body.PTPoint();
        box = {anchor.Fx, anchor.Fy, anchor.Fx, anchor.Fy};
    } else if (body.ShapeType() == ShapefilePolygon && info.DispOpts.Contains(dpUseCentroid)) {
        // Inside the shape, never in a hole: its centroid may be in one.
        const TShapeLabelPlace& place = LabelPlace(body, row);
        box = place.Box;
        anchor = place.Point;
    } else {
        const bool single = body.NumParts() == 1;
        box = head.Flags.Contains(rfBoundBox) && single ? head.ShapeBoundBox
                                                        : ShapeBoundingBox(body, part);
        const TShapePoint centre{(box.FBoundXmin + box.FBoundXmax) / 2,
                                 (box.FBoundYmin + box.FBoundYmax) / 2};
        if (info.DispOpts.Contains(dpUseCentroid)) {
            anchor = head.Flags.Contains(rfCenter) && single
                         ? head.ShapeCenter
                         : PartAreaAndCentroid(body, part).Centroid;
            if (std::isnan(anchor.Fx)) anchor = centre;
        } else if (part == 0 && head.Flags.Contains(rfBoundBox)) {
            anchor = centre;
        } else {
            throw EShapeException("No implementado para esta versión");
        }
    }

    // A point has no extent to fit a label into: best fit would shrink every
    // label to nothing. Its label goes beside the symbol instead.
    if (info.DispOpts.Contains(dpBestFit) && !body.IsPoint()) {
        const double scaled = (box.FBoundXmax - box.FBoundXmin) * info.Scale;
        const int bw = std::isfinite(scaled) && std::fabs(scaled) < 2147483647.0
                           ? static_cast<int>(scaled)
                           : 0;
        if (bw - bitmap.Px(kBestFitMargin) < w) {
            font.Height = MulDiv(font.Height, 3 * bw, 4 * w);
            if (std::abs(font.Height) <= 3) return;
            bitmap.SetFont(ToQFont(font));
            w = bitmap.TextWidth(text);
            h = bitmap.TextHeight(text);
        }
    }

    const bool inside = info.DispOpts.Contains(dpInside);
    int ox, oy;
    if (info.DispOpts.Contains(dpLeft)) {
        anchor.Fx = box.FBoundXmin;
        ox = inside ? 0 : w;
    } else if (info.DispOpts.Contains(dpRight)) {
        anchor.Fx = box.FBoundXmax;
        ox = inside ? w : 0;
    } else {
        ox = w / 2;
    }
    if (info.DispOpts.Contains(dpTop)) {
        anchor.Fy = box.FBoundYmax;
        oy = inside ? 0 : h;
    } else if (info.DispOpts.Contains(dpBottom)) {
        anchor.Fy = box.FBoundYmin;
        oy = inside ? h : 0;
    } else {
        oy = h / 2;
    }
    const bool placed = info.DispOpts.Contains(dpLeft) || info.DispOpts.Contains(dpRight) ||
                        info.DispOpts.Contains(dpTop) || info.DispOpts.Contains(dpBottom);
    if (body.IsPoint() && !placed) ox = -(PointSymbolHalfWidth(info) + bitmap.Px(kPointLabelGap));
    const TPixelPoint px = MapToPixel(anchor, info.Viewport, info.Scale);
    int x = px.X - ox;
    int y = px.Y - oy;
    // Whole and clear of what covers the map: a shape's label may move while
    // it still touches the shape's box; a point's stays by its point.
    const QRect picture(0, 0, bitmap.Width(), bitmap.Height());
    QRect shape; // a point's label does not move
    if (!body.IsPoint()) {
        const TPixelRect r = MapRectToPixels(box, info.Viewport, info.Scale);
        shape =
            QRect(QPoint(std::max(r.Left, -1), std::max(r.Top, -1)),
                  QPoint(std::min(r.Right, picture.width()), std::min(r.Bottom, picture.height())));
    }
    if (!FitLabel(x, y, w, h, picture, shape, bitmap)) return;

    // Labels go on top of every shape of the pass (see DrawTo): what is
    // drawn then is fixed here, while the record's paint info holds.
    const QFont qfont = ToQFont(font);
    if (info.DispOpts.Contains(dpNoAntialias)) {
        FPendingLabels.push_back([&bitmap, qfont, color = font.Color, x, y, text] {
            bitmap.SetFont(qfont);
            bitmap.SetFontColor(color);
            bitmap.Textout(x, y, text);
        });
        return;
    }
    const TColor32 color = SetAlpha(font.Color, info.AlphaLabel);
    if (info.UseTrans && info.DispTrans) {
        QPainterPath along;
        if (!body.IsPoint() && info.Polygon)
            for (const auto& contour : info.Polygon->Contours())
                if (!contour.empty()) {
                    along = BezierPath(contour);
                    break;
                }
        FPendingLabels.push_back([&bitmap, qfont, matrix = info.DispTrans->Matrix(), x, y,
                                  along = std::move(along), color, text] {
            DrawOutlineText(bitmap, text, qfont, matrix, QPointF(x, y),
                            along.isEmpty() ? nullptr : &along, color);
        });
        return;
    }
    // Large on the screen, not large because the picture is for a printer.
    const int aa = FontPointSize(font) >= bitmap.Px(kLargeLabelPoints) ? 0 : kLabelAntialias;
    FPendingLabels.push_back([&bitmap, qfont, x, y, text, aa, color, label = info.DispLabel,
                              height = font.Height] {
        bitmap.SetFont(qfont);
        try {
            bitmap.RenderText(x, y, text, aa, color);
        } catch (const std::exception&) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%d", height);
            throw Exception("La etiqueta \"" + label + "\" es demasiado grande (" + digits + ")");
        }
    });
}

// ---------------------------------------------------------------------------

TCDSESRIShapeLayerLink* TLayerImage::AddShapeLayer(TCDSESRIShape& shape) {
    auto& layer = Layers().Add<TCDSESRIShapeLayer>();
    layer.SetShapeDatafile(&shape);
    layer.OnHitTest = [](TPositionedLayer& sender, int X, int Y, bool& passed) {
        TCDSESRIShape* ds = static_cast<TCDSESRIShapeLayer&>(sender).ShapeDatafile();
        if (ds && ds->OnMouseHit) ds->OnMouseHit(*ds, X, Y, passed);
    };
    return &layer;
}

void TLayerImage::RemoveShapeLayer(TCDSESRIShapeLayerLink& layer) {
    if (auto* positioned = dynamic_cast<TPositionedLayer*>(&layer)) Layers().Delete(*positioned);
}
