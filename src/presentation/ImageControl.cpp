/*
 * Shows the map from a back buffer that the layer list paints into, and during a drag shows that
 * buffer shifted, with the screen-fixed layers painted over it, until a deferred full repaint
 * runs. paintEvent either redraws FBuffer from the layers or, while FShowMoved is set and the
 * buffer still matches the widget's size, composes FMoved through PaintMoved. While the layers
 * paint, the callback copies the map under each visible fixed layer into FUnderFixed, so that a
 * moved picture can put that map back where the fixed layer used to be. Mouse presses reach the
 * layers' hit test before going out as a signal; moves and releases go straight to signals.
 */
#include "presentation/ImageControl.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

// The paint event covers the whole widget with the buffer, so Qt need not erase it first; mouse
// tracking makes mouseMove arrive with no button held.
TImage32::TImage32(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

TImage32::~TImage32() {
    // The layers go before the widget's parts they may still reach.
    FLayers.OnChange = nullptr;
    FLayers.Clear();
}

void TImage32::RequestRepaintLater() {
    // The zero timer fires once the events already queued are handled; with this widget as context
    // it is dropped if the widget goes first.
    QTimer::singleShot(0, this, [this] { update(); });
}

void TImage32::RequestRepaint() {
    FShowMoved = false;
    update();
}

// Shifts add up from where FBuffer was drawn: (3,0) then (2,-1) give FShift (5,-1). FDrawPending
// keeps a single full repaint queued however many moves arrive; when it runs, RequestRepaint
// clears FShowMoved, so the next paint redraws the layers.
void TImage32::RequestMovedRepaint(int dx, int dy) {
    FShift += QPoint(dx, dy);
    FShowMoved = true;
    update();
    if (FDrawPending) return;
    FDrawPending = true;
    QTimer::singleShot(0, this, [this] {
        FDrawPending = false;
        RequestRepaint();
    });
}

void TImage32::paintEvent(QPaintEvent*) {
    // The moved picture is only valid while the buffer matches the widget; after a resize a full
    // draw happens even in the middle of a drag.
    const bool sized = FBuffer.Width() == width() && FBuffer.Height() == height();
    // A failing layer must not take the event loop down; the program's
    // handler shows what went wrong.
    try {
        if (FShowMoved && sized) {
            PaintMoved();
            QPainter p(this);
            p.drawImage(0, 0, FMoved.Image());
            return;
        }
        // A full draw is made at the current position, so the shift counts from zero again.
        FShowMoved = false;
        FShift = {};
        if (!sized) FBuffer.SetSize(width(), height());
        // Refilled by the callback below on each full draw; stale copies would put old map back
        // under the legend.
        FUnderFixed.clear();
        FBuffer.Clear(Color());
        // The callback ends the canvas first so that the image holds everything drawn so far, then
        // copies each visible fixed layer's screen rectangles from the buffer.
        FLayers.PaintTo(FBuffer, [this] {
            FBuffer.EndCanvas();
            for (int i = 0; i < FLayers.Count(); ++i) {
                const TPositionedLayer& layer = *FLayers.Items(i);
                if (!layer.Visible() || !layer.FixedOnScreen()) continue;
                for (const QRect& r : layer.ScreenRects()) {
                    // Rectangles partly off the widget are cut to it; those wholly outside give an
                    // empty intersection and are skipped.
                    const QRect inside = r & rect();
                    if (!inside.isEmpty())
                        FUnderFixed.push_back({inside, FBuffer.Image().copy(inside)});
                }
            }
        });
        FBuffer.EndCanvas();
    } catch (const std::exception& e) {
        // Both canvases are ended whichever step threw, and the buffer is still put on screen
        // below as it stands.
        FBuffer.EndCanvas();
        FMoved.EndCanvas();
        ReportMapError(e.what());
    }
    QPainter p(this);
    p.drawImage(0, 0, FBuffer.Image());
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void TImage32::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TImage32::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TImage32::PaintMoved() {
    // FMoved is resized only when the widget's size changed; otherwise it is reused.
    if (FMoved.Width() != width() || FMoved.Height() != height()) FMoved.SetSize(width(), height());
    FMoved.Clear(Color());
    {
        QPainter& p = FMoved.Canvas();
        // The old picture goes at the offset; the strip it uncovers keeps the background colour,
        // e.g. a shift of (10,0) leaves the ten left columns plain.
        p.drawImage(FShift, FBuffer.Image());
        // The fixed layers' copies went with the picture: the map they covered goes back.
        for (const TPatch& patch : FUnderFixed)
            p.drawImage(patch.Rect.topLeft() + FShift, patch.Picture);
    }
    // Fixed layers are then painted at their own screen place on top, so they stay still while the
    // map moves.
    for (int i = 0; i < FLayers.Count(); ++i) {
        TPositionedLayer& layer = *FLayers.Items(i);
        if (layer.Visible() && layer.FixedOnScreen()) layer.Paint(FMoved);
    }
    FMoved.EndCanvas();
}

void TImage32::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    try {
        // The layers see the press before the window does; a throwing hit test is reported and the
        // signal is still emitted.
        FLayers.HitTest(pos.x(), pos.y());
    } catch (const std::exception& e) {
        ReportMapError(e.what());
    }
    emit mouseDown(pos.x(), pos.y(), event->button());
}

void TImage32::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit mouseMove(pos.x(), pos.y());
}

void TImage32::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit mouseUp(pos.x(), pos.y(), event->button());
}
