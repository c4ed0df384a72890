/*
 * Implements the drawing surface, the layer list and the layer image declared in the header.
 * TBitmap32 draws either into its own premultiplied image, through a painter opened on first use
 * and ended before its pixels are read, or through a borrowed painter at a given size.
 * TLayerCollection owns its layers, paints them bottom to top and hit-tests them top down; every
 * change reaches its OnChange, which TLayerImage turns into RequestRepaint. A paint clears the
 * background, paints the layers and then ends the canvas, so the finished pixels are ready to
 * read.
 */
#include "render/LayerImage.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <cstdlib>

QFont MakeFont(const std::string& family, int points, uint8_t style) {
    TShapeFont f;
    f.Family = family;
    // A negative height is the character height in pixels at 96 per inch: 9 points gives MulDiv(9,
    // 96, 72) = 12, stored as -12.
    f.Height = -MulDiv(points, 96, 72);
    f.Style = style;
    return ToQFont(f);
}

QFont ToQFont(const TShapeFont& font) {
    QFont f(QString::fromStdString(font.Family));
    // Both signs use the magnitude as the pixel size, at least 1, since a pixel size must be
    // positive.
    f.setPixelSize(std::max(1, std::abs(font.Height)));
    f.setBold(font.Style & fsBold);
    f.setItalic(font.Style & fsItalic);
    f.setUnderline(font.Style & fsUnderline);
    f.setStrikeOut(font.Style & fsStrikeOut);
    return f;
}

int FontPointSize(const TShapeFont& font) {
    // The inverse of MakeFont's conversion: a height of -12 gives 9 points.
    return MulDiv(std::abs(font.Height), 72, 96);
}

// ---------------------------------------------------------------------------
// TBitmap32

TBitmap32::TBitmap32(int width, int height) {
    SetSize(width, height);
}

TBitmap32::~TBitmap32() {
    EndCanvas();
}

void TBitmap32::DrawOn(QPainter& painter, QSize size) {
    // The own image is ended and dropped, so Empty() is true, and Width and Height now report
    // size.
    EndCanvas();
    FImage = QImage();
    FTarget = &painter;
    FTargetSize = size;
}

void TBitmap32::SetSize(int width, int height) {
    EndCanvas();
    // Leaves painter mode: drawing goes back to the new image.
    FTarget = nullptr;
    FImage = QImage(std::max(0, width), std::max(0, height), QImage::Format_ARGB32_Premultiplied);
    FImage.fill(Qt::transparent);
}

void TBitmap32::SetPixelRatio(double ratio) {
    FPixelRatio = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
}

int TBitmap32::Px(double screenPixels) const {
    const double v = std::nearbyint(screenPixels * FPixelRatio);
    // Rounds half to even under the default rounding mode (1.5 × 3 = 4.5 gives 4), and the clamp
    // keeps the conversion to int defined.
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

const QImage& TBitmap32::Image() {
    EndCanvas();
    return FImage;
}

TColor32 TBitmap32::Pixel(int x, int y) {
    EndCanvas();
    // Outside the image the answer is 0, transparent black.
    if (!FImage.valid(x, y)) return 0;
    return qUnpremultiply(FImage.pixel(x, y));
}

void TBitmap32::Clear(TColor32 color) {
    // With a borrowed painter there is no image to fill, so the same replacing fill covers the
    // target size.
    if (FTarget) {
        FillRect(0, 0, Width(), Height(), color);
        return;
    }
    EndCanvas();
    FImage.fill(ToQColor(color));
}

QPainter& TBitmap32::Canvas() {
    // The borrowed painter keeps whatever state callers set on it.
    if (FTarget) return *FTarget;
    if (!FPainter) {
        FPainter = std::make_unique<QPainter>();
        // Opened once and kept until EndCanvas, which Image, Pixel, Clear, SetSize and the
        // destructor call.
        FPainter->begin(&FImage);
    }
    return *FPainter;
}

void TBitmap32::EndCanvas() {
    if (FPainter) {
        FPainter->end();
        FPainter.reset();
    }
}

void TBitmap32::FillRect(int x1, int y1, int x2, int y2, TColor32 color) {
    if (x2 <= x1 || y2 <= y1) return;
    QPainter& p = Canvas();
    p.save();
    // Source mode replaces the pixel, alpha included; a device without Porter-Duff support keeps
    // blending. save and restore keep the mode from leaking into later drawing.
    if (!FTarget || p.paintEngine()->hasFeature(QPaintEngine::PorterDuff))
        p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(color));
    p.restore();
}

void TBitmap32::FillRectTS(int x1, int y1, int x2, int y2, TColor32 color) {
    if (x2 <= x1 || y2 <= y1) return;
    Canvas().fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(color));
}

void TBitmap32::FrameRectTS(int x1, int y1, int x2, int y2, TColor32 color) {
    if (x2 <= x1 || y2 <= y1) return;
    // Four edges that do not overlap, so a translucent colour blends once per pixel.
    FillRectTS(x1, y1, x2, y1 + 1, color);
    // A rectangle one row high gets only its top edge; side edges need at least three rows, the
    // right one also two columns.
    if (y2 - y1 > 1) FillRectTS(x1, y2 - 1, x2, y2, color);
    if (y2 - y1 > 2) {
        FillRectTS(x1, y1 + 1, x1 + 1, y2 - 1, color);
        if (x2 - x1 > 1) FillRectTS(x2 - 1, y1 + 1, x2, y2 - 1, color);
    }
}

void TBitmap32::HorzLineTS(int x1, int y, int x2, TColor32 color) {
    if (x2 < x1) std::swap(x1, x2);
    // Turns the inclusive end into FillRectTS's exclusive one; the swap accepts the ends in either
    // order.
    FillRectTS(x1, y, x2 + 1, y + 1, color);
}

int TBitmap32::TextWidth(const QString& text) const {
    return QFontMetrics(FFont).horizontalAdvance(text);
}

int TBitmap32::TextHeight(const QString& text) const {
    (void)text; // every line of a font is as high as the font
    return QFontMetrics(FFont).height();
}

void TBitmap32::Textout(int x, int y, const QString& text) {
    QPainter& p = Canvas();
    QFont f = FFont;
    f.setStyleStrategy(QFont::NoAntialias);
    p.setFont(f);
    // The font colour is drawn fully opaque whatever its alpha; the baseline is put at y plus
    // ascent so that y is the top.
    p.setPen(ToQColor(SetAlpha(FFontColor, 255)));
    p.drawText(QPointF(x, y + QFontMetrics(f).ascent()), text);
}

void TBitmap32::RenderText(int x, int y, const QString& text, int aaLevel, TColor32 color) {
    QFont f = FFont;
    const QFontMetrics fm(f);
    // The raster engine works in 16-bit coordinates; larger text cannot be drawn.
    if (fm.horizontalAdvance(text) > 32767 || fm.height() > 32767)
        throw Exception("Text too large to render");
    // Any positive aaLevel asks for smoothing; the level itself is not used further.
    f.setStyleStrategy(aaLevel > 0 ? QFont::PreferAntialias : QFont::NoAntialias);
    QPainter& p = Canvas();
    p.setFont(f);
    p.setPen(ToQColor(color));
    p.drawText(QPointF(x, y + fm.ascent()), text);
}

// ---------------------------------------------------------------------------
// TPositionedLayer

TPositionedLayer::~TPositionedLayer() = default;

void TPositionedLayer::SetLocation(const QRectF& r) {
    DoSetLocation(r);
    Changed();
}

void TPositionedLayer::SetVisible(bool v) {
    // Setting the same value again causes no repaint.
    if (v == FVisible) return;
    FVisible = v;
    Changed();
}

int TPositionedLayer::Index() const {
    return FCollection ? FCollection->IndexOf(*this) : -1;
}

void TPositionedLayer::SetIndex(int index) {
    // Outside a collection this does nothing.
    if (FCollection) FCollection->Move(*this, index);
}

bool TPositionedLayer::HitTest(int X, int Y) {
    bool passed = DoHitTest(X, Y);
    // The handler receives the layer's own answer and may overwrite it.
    if (OnHitTest) OnHitTest(*this, X, Y, passed);
    return passed;
}

bool TPositionedLayer::DoHitTest(int X, int Y) {
    const QRectF r = GetAdjustedRect(FLocation);
    // Half-open: a layer at 0..10 answers for pixels 0 to 9.
    return X >= r.left() && X < r.right() && Y >= r.top() && Y < r.bottom();
}

void TPositionedLayer::Changed() {
    if (FCollection) FCollection->Changed();
}

// ---------------------------------------------------------------------------
// TLayerCollection

TLayerCollection::~TLayerCollection() {
    Clear();
}

void TLayerCollection::Clear() {
    // Top first, each one out of the list before it goes: a layer's destructor
    // may reach the collection (through its dataset) and must not find itself.
    while (!FItems.empty()) {
        std::unique_ptr<TPositionedLayer> layer = std::move(FItems.back());
        FItems.pop_back();
        // The layer is freed when the loop body ends, after its link is cleared; Clear itself does
        // not call Changed.
        layer->FCollection = nullptr;
    }
}

TPositionedLayer& TLayerCollection::Add(std::unique_ptr<TPositionedLayer> layer) {
    layer->FCollection = this;
    FItems.push_back(std::move(layer));
    Changed();
    return *FItems.back();
}

void TLayerCollection::Delete(TPositionedLayer& layer) {
    const int i = IndexOf(layer);
    if (i < 0) return;
    // As in Clear, the layer leaves the list and loses its link before it is freed.
    std::unique_ptr<TPositionedLayer> gone = std::move(FItems[static_cast<size_t>(i)]);
    FItems.erase(FItems.begin() + i);
    gone->FCollection = nullptr;
    gone.reset();
    Changed();
}

int TLayerCollection::IndexOf(const TPositionedLayer& layer) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == &layer) return static_cast<int>(i);
    return -1;
}

void TLayerCollection::Move(TPositionedLayer& layer, int index) {
    const int from = IndexOf(layer);
    if (from < 0) return;
    std::unique_ptr<TPositionedLayer> moving = std::move(FItems[static_cast<size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    // Clamped against the count after removal: moving the bottom one of three to index 5 puts it
    // on top, index 2.
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, std::move(moving));
    Changed();
}

void TLayerCollection::PaintTo(TBitmap32& buffer, const std::function<void()>& beforeFixed) {
    // A layer may be taken out while another paints: walk a copy of the order.
    std::vector<TPositionedLayer*> items;
    items.reserve(FItems.size());
    for (const auto& layer : FItems)
        items.push_back(layer.get());
    bool moving = true;
    for (TPositionedLayer* layer : items) {
        // A layer removed during painting is no longer found and is skipped.
        if (IndexOf(*layer) < 0 || !layer->Visible()) continue;
        // beforeFixed runs once, just before the first visible fixed layer.
        if (moving && layer->FixedOnScreen()) {
            moving = false;
            if (beforeFixed) beforeFixed();
        }
        layer->Paint(buffer);
    }
    // With no visible fixed layer it runs after all the others.
    if (moving && beforeFixed) beforeFixed();
}

TPositionedLayer* TLayerCollection::HitTest(int X, int Y) {
    // Top down, so the topmost passing layer wins.
    for (int i = Count() - 1; i >= 0; --i) {
        TPositionedLayer* layer = FItems[static_cast<size_t>(i)].get();
        if (layer->Visible() && layer->HitTest(X, Y)) return layer;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Hooks

TMessageHook& MapErrorHook() {
    // Created on first use, shared by every caller.
    static TMessageHook hook;
    return hook;
}

TMessageHook& MapWarningHook() {
    static TMessageHook hook;
    return hook;
}

void ReportMapError(const std::string& message) {
    // An empty hook falls back to qWarning; passing the message as an argument keeps a percent
    // sign in it from being read as a format.
    if (MapErrorHook())
        MapErrorHook()(message);
    else
        qWarning("%s", message.c_str());
}

void ReportMapWarning(const std::string& message) {
    if (MapWarningHook())
        MapWarningHook()(message);
    else
        qWarning("%s", message.c_str());
}

// ---------------------------------------------------------------------------
// TLayerImage

TLayerImage::TLayerImage() {
    // Every change to the collection asks for a repaint.
    FLayers.OnChange = [this] { RequestRepaint(); };
}

TLayerImage::~TLayerImage() {
    // Disconnected first, so freeing the layers cannot call back into the image being destroyed.
    FLayers.OnChange = nullptr;
    FLayers.Clear();
}

void TLayerImage::SetColor(TColor32 c) {
    if (c == FColor) return;
    FColor = c;
    RequestRepaint();
}

void TLayerImage::PaintTo(TBitmap32& target) {
    target.Clear(FColor);
    FLayers.PaintTo(target);
    // Ends the canvas so the pixels are complete when read.
    target.EndCanvas();
}

void TLayerImage::PaintOn(QPainter& painter) {
    TBitmap32 page;
    // A temporary bitmap that only forwards to painter at ImageSize.
    page.DrawOn(painter, ImageSize());
    PaintTo(page);
}

QImage TLayerImage::Snapshot(double pixelRatio) {
    TBitmap32 picture;
    picture.SetPixelRatio(pixelRatio);
    const QSize size = ImageSize();
    // ImageSize 800 × 600 at ratio 2 gives a 1600 × 1200 bitmap.
    picture.SetSize(picture.Px(size.width()), picture.Px(size.height()));
    PaintTo(picture);
    // A detached copy, independent of the temporary bitmap.
    return picture.Image().copy();
}
