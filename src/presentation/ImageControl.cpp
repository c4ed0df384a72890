#include "presentation/ImageControl.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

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
    QTimer::singleShot(0, this, [this] { update(); });
}

void TImage32::paintEvent(QPaintEvent*) {
    if (FBuffer.Width() != width() || FBuffer.Height() != height())
        FBuffer.SetSize(width(), height());
    // A failing layer must not take the event loop down; the program's
    // handler shows what went wrong.
    try {
        PaintTo(FBuffer);
    } catch (const std::exception& e) {
        FBuffer.EndCanvas();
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

void TImage32::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    try {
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
