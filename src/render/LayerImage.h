// What the map draws on: a 32-bit bitmap with the drawing state the map
// layers rely on (font, stipple), positioned layers in a collection drawn
// bottom to top, and the layer image that holds a collection at a size and
// draws it into any bitmap. No widget here (the image control that shows a
// layer image is presentation/ImageControl.h), so tools and tests need no display.
#pragma once

#include "carto/ESRIShape.h"
#include "storage/DataValues.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ARGB colour helpers. A colour written without blending replaces the pixel.
inline QColor ToQColor(TColor32 c) {
    return QColor::fromRgba(c);
}
inline TColor32 SetAlpha(TColor32 c, uint8_t alpha) {
    return (c & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
}
// A descriptor or table colour (0x00BBGGRR) as an opaque layer colour.
inline TColor32 Color32FromBGR(uint32_t bgr) {
    return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}
using dsutil::MulDiv;

// A font of the map: the family, the size in points (at 96 pixels per inch
// for the character height) and the style bits of TShapeFont.
QFont MakeFont(const std::string& family, int points, uint8_t style = 0);
// A layer font as the toolkit's font: a negative height is the character
// height in pixels, a positive one the cell height.
QFont ToQFont(const TShapeFont& font);
// The point size a layer font's height stands for (|height| x 72 / 96, rounded).
int FontPointSize(const TShapeFont& font);

// A 32-bit bitmap (premultiplied ARGB) with its current font and font colour,
// and the stipple pattern used by stippled lines: a list of colours, one
// taken every 1 / StippleStep pixels along the line.
class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int width, int height);
    ~TBitmap32();
    TBitmap32(const TBitmap32&) = delete;
    TBitmap32& operator=(const TBitmap32&) = delete;

    // Resizes, keeping nothing: every pixel becomes transparent.
    void SetSize(int width, int height);
    int Width() const { return FTarget ? FTargetSize.width() : FImage.width(); }
    int Height() const { return FTarget ? FTargetSize.height() : FImage.height(); }
    // Draws through painter (an SVG or PDF page, not owned) on a size of
    // that many pixels instead of pixels of its own, until SetSize: shapes
    // and text stay vectors. Nothing drawn can be read back; writing without
    // blending blends where the device cannot replace.
    void DrawOn(QPainter& painter, QSize size);
    TPixelRect BoundsRect() const { return {0, 0, Width(), Height()}; }
    bool Empty() const { return FImage.isNull(); }

    // Pixels of this bitmap per pixel of the screen picture it stands for: 1
    // on the screen, more for a picture drawn for a printer. Layers multiply
    // their measures in pixels (thicknesses, type sizes, the legend's boxes)
    // by it, so that the picture looks like the screen's scaled, drawn at its
    // own resolution. A ratio that is not positive and finite counts as 1.
    double PixelRatio() const { return FPixelRatio; }
    void SetPixelRatio(double ratio);
    // A length in screen pixels in this bitmap's pixels, rounded.
    int Px(double screenPixels) const;

    // The pixels. Reading them ends any painting in progress.
    const QImage& Image();
    // The colour of one pixel as ARGB, not premultiplied.
    TColor32 Pixel(int x, int y);
    void Clear(TColor32 color);

    // The painter of all drawing on this bitmap, opened on first use and kept
    // until the pixels are read; callers set the state they need.
    QPainter& Canvas();
    void EndCanvas();

    // --- rectangles and lines (right and bottom edges exclusive) -------------
    // Writes the colour as is, alpha included.
    void FillRect(int x1, int y1, int x2, int y2, TColor32 color);
    // Blends the colour over what is there.
    void FillRectTS(int x1, int y1, int x2, int y2, TColor32 color);
    void FillRectTS(const TPixelRect& r, TColor32 color) {
        FillRectTS(r.Left, r.Top, r.Right, r.Bottom, color);
    }
    // The one-pixel border of the rectangle, blended.
    void FrameRectTS(int x1, int y1, int x2, int y2, TColor32 color);
    void FrameRectTS(const TPixelRect& r, TColor32 color) {
        FrameRectTS(r.Left, r.Top, r.Right, r.Bottom, color);
    }
    // A blended horizontal line from x1 to x2, both included.
    void HorzLineTS(int x1, int y, int x2, TColor32 color);

    // --- text ------------------------------------------------------------------
    const QFont& Font() const { return FFont; }
    void SetFont(const QFont& font) { FFont = font; }
    TColor32 FontColor() const { return FFontColor; }
    void SetFontColor(TColor32 c) { FFontColor = c; }
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    // Plain text output: top-left corner at (x, y), the font colour, no smoothing.
    void Textout(int x, int y, const QString& text);
    // Smoothed text in an ARGB colour, top-left corner at (x, y); aaLevel 0
    // draws without smoothing. Text too large to render raises.
    void RenderText(int x, int y, const QString& text, int aaLevel, TColor32 color);

    // --- stipple ---------------------------------------------------------------
    const std::vector<TColor32>& Stipple() const { return FStipple; }
    void SetStipple(std::vector<TColor32> pattern) { FStipple = std::move(pattern); }
    double StippleStep() const { return FStippleStep; }
    void SetStippleStep(double step) { FStippleStep = step; }

    // --- change notification ---------------------------------------------------
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() {
        if (FUpdateCount > 0) --FUpdateCount;
    }
    void Changed() {
        if (FUpdateCount == 0 && OnChange) OnChange();
    }
    std::function<void()> OnChange;

private:
    QImage FImage;
    std::unique_ptr<QPainter> FPainter;
    QPainter* FTarget = nullptr;
    QSize FTargetSize;
    QFont FFont;
    TColor32 FFontColor = 0xFF000000;
    std::vector<TColor32> FStipple;
    double FStippleStep = 1.0;
    int FUpdateCount = 0;
    double FPixelRatio = 1.0;
};

class TLayerCollection;

// A layer with a location on the image (floating pixels), a visibility, a
// place in its collection and a hit test. A layer in a collection is owned by
// it (TLayerCollection::Add); one outside is owned by whoever made it.
class TPositionedLayer {
public:
    TPositionedLayer() = default;
    virtual ~TPositionedLayer();
    TPositionedLayer(const TPositionedLayer&) = delete;
    TPositionedLayer& operator=(const TPositionedLayer&) = delete;

    TLayerCollection* LayerCollection() const { return FCollection; }
    const QRectF& Location() const { return FLocation; }
    void SetLocation(const QRectF& r);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    // Position in the collection (0 at the bottom); -1 outside one.
    int Index() const;
    void SetIndex(int index);

    // The rectangle the layer's own point test uses.
    virtual QRectF GetAdjustedRect(const QRectF& r) const { return r; }
    // Whether the layer stays in place on the screen while the map under it
    // moves (a legend), and the rectangles it covers there, in screen pixels.
    virtual bool FixedOnScreen() const { return false; }
    virtual std::vector<QRect> ScreenRects() const { return {FLocation.toAlignedRect()}; }
    // Draws the layer into the image's buffer.
    virtual void Paint(TBitmap32& buffer) = 0;
    // The layer's answer for pixel (X, Y), passed through OnHitTest, which
    // may change it.
    bool HitTest(int X, int Y);
    std::function<void(TPositionedLayer& sender, int X, int Y, bool& passed)> OnHitTest;

    // Asks the collection to repaint.
    void Changed();

protected:
    // Stores a new location; layers that keep their own copy override it.
    virtual void DoSetLocation(const QRectF& r) { FLocation = r; }
    // Left and top inclusive, right and bottom exclusive.
    virtual bool DoHitTest(int X, int Y);

private:
    friend class TLayerCollection;
    TLayerCollection* FCollection = nullptr;
    QRectF FLocation;
    bool FVisible = true;
};

class TLayerCollection {
public:
    TLayerCollection() = default;
    ~TLayerCollection();
    TLayerCollection(const TLayerCollection&) = delete;
    TLayerCollection& operator=(const TLayerCollection&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TPositionedLayer* Items(int i) const { return FItems[static_cast<size_t>(i)].get(); }
    // Puts layer on top and takes ownership of it.
    TPositionedLayer& Add(std::unique_ptr<TPositionedLayer> layer);
    // A new layer of type T on top, owned by the collection.
    template <class T, class... Args>
    T& Add(Args&&... args) {
        auto layer = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *layer;
        Add(std::move(layer));
        return added;
    }
    // Takes layer out and frees it; a layer of another collection is left alone.
    void Delete(TPositionedLayer& layer);
    // Frees every layer.
    void Clear();
    // Draws the visible layers, bottom to top; beforeFixed, when given, runs
    // once the layers that move with the map are drawn, before the first
    // layer fixed on the screen.
    void PaintTo(TBitmap32& buffer, const std::function<void()>& beforeFixed = nullptr);
    // The topmost visible layer whose hit test passes, or nullptr.
    TPositionedLayer* HitTest(int X, int Y);

    // Something shown changed.
    std::function<void()> OnChange;
    void Changed() {
        if (OnChange) OnChange();
    }

private:
    friend class TPositionedLayer;
    int IndexOf(const TPositionedLayer& layer) const;
    void Move(TPositionedLayer& layer, int index);
    std::vector<std::unique_ptr<TPositionedLayer>> FItems;
};

// Where failures that cannot travel up (a paint handler) and warnings of the
// map end up. The program connects them to message boxes; by default they go
// to the debug output, so tests and tools never block.
using TMessageHook = std::function<void(const std::string& message)>;
TMessageHook& MapErrorHook();
TMessageHook& MapWarningHook();
void ReportMapError(const std::string& message);
void ReportMapWarning(const std::string& message);

// The layers of a map over a background colour, at a size in screen pixels,
// drawn into any bitmap. The map draws on one; the image control
// (presentation/ImageControl.h) is one that a window shows.
class TLayerImage : public TCDSESRIShapeImage {
public:
    TLayerImage();
    virtual ~TLayerImage();
    TLayerImage(const TLayerImage&) = delete;
    TLayerImage& operator=(const TLayerImage&) = delete;

    TLayerCollection& Layers() { return FLayers; }
    TColor32 Color() const { return FColor; }
    void SetColor(TColor32 c);
    // The size the layers are laid out for (the control's is its widget's).
    virtual QSize ImageSize() const { return FSize; }
    void SetImageSize(const QSize& size) { FSize = size; }
    // Background and layers drawn into target at target's size.
    void PaintTo(TBitmap32& target);
    // Background and layers drawn through painter at ImageSize: vectors on an
    // SVG or PDF page.
    void PaintOn(QPainter& painter);
    // The picture at ImageSize times pixelRatio (see TBitmap32::PixelRatio):
    // the screen's picture, or one for a printer.
    QImage Snapshot(double pixelRatio = 1.0);
    // Something shown changed. Nothing to do without a window; the control
    // repaints, now or once the running paint is over.
    virtual void RequestRepaint() {}
    virtual void RequestRepaintLater() {}
    // The map moved by (dx, dy) screen pixels and nothing else changed: a
    // control may show its last picture moved at once, and the new one later.
    virtual void RequestMovedRepaint(int dx, int dy) {
        (void)dx;
        (void)dy;
        RequestRepaint();
    }

    TCDSESRIShapeLayerLink* AddShapeLayer(TCDSESRIShape& shape) override;
    void RemoveShapeLayer(TCDSESRIShapeLayerLink& layer) override;

protected:
    TLayerCollection FLayers;

private:
    TColor32 FColor = 0xFFFFFFFF;
    QSize FSize;
};
