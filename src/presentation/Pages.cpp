/*
 * Implements the preview control: a scroll area whose child surface is sized to the current sheet
 * at the zoom level and moved by hand whenever the scroll bars change, painting one recorded page
 * of the owned layout into a white rectangle with a 10-pixel border and a gray shadow. The
 * layout's document events choose the shown page and recompute fit or width zoom. Zoom comes from
 * SetZoom or from mouse clicks, which step by ten per cent around the pointer and repeat on a 200
 * ms timer while the button is held. Keys and the wheel scroll the surface and turn to the next or
 * previous page once the scroll bar can move no further.
 */
#include "presentation/Pages.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int RoundNearest(double v) {
    return static_cast<int>(std::lround(v));
}

} // namespace

// ---------------------------------------------------------------- surface

TPagesSurface::TPagesSurface(TPages* owner) : QWidget(owner->viewport()), FOwner(owner) {}

void TPagesSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FOwner->PaintPreview(painter);
}

void TPagesSurface::mousePressEvent(QMouseEvent* event) {
    FOwner->SurfaceMouseDown(event->button(), event->position().toPoint());
}

void TPagesSurface::mouseReleaseEvent(QMouseEvent*) {
    FOwner->SurfaceMouseUp();
}

// ---------------------------------------------------------------- creation

TPages::TPages(QWidget* parent)
    : QAbstractScrollArea(parent), fLayout(std::make_unique<TPageLayout>()) {
    resize(200, 150);
    setFocusPolicy(Qt::StrongFocus);
    horizontalScrollBar()->setTracking(true);
    verticalScrollBar()->setTracking(true);
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(12);
    setFont(font);
    // Documents start with the control's own font; changeEvent keeps the layout's base font in
    // step when the widget font changes.
    fLayout->SetBaseFont(this->font());
    fLayout->OnNewPage = [this](TPageLayout&, int pageNumber) { emit OnNewPage(pageNumber); };
    fLayout->OnDocumentChange = [this](TPageLayout&, TDocumentChange change) {
        DocumentChanged(change);
    };
    // While a mouse button is held, each tick repeats ZoomStep at the current pointer position,
    // mapped into surface coordinates.
    fZoomTimer = new QTimer(this);
    fZoomTimer->setInterval(200);
    connect(fZoomTimer, &QTimer::timeout, this,
            [this] { ZoomStep(fPreviewSurface->mapFromGlobal(QCursor::pos())); });
    fPreviewSurface = new TPagesSurface(this);
    fZoomStatus = zsPercent;
    fZoom = 100;
    PlaceSurface();
}

TPages::~TPages() = default;

int TPages::ScreenPxPerInchX() const {
    return std::max(logicalDpiX(), 1);
}
int TPages::ScreenPxPerInchY() const {
    return std::max(logicalDpiY(), 1);
}

// Printer pixels become inches, then screen pixels, then zoom is applied: 600 px at 600 dpi on a
// 96 dpi screen gives 96 at 100 per cent and 48 at 50.
int TPages::PrinterPxToScreenPxX(int px) const {
    return RoundNearest(double(px) * ScreenPxPerInchX() / fLayout->PrinterPxPerInch().x() * fZoom /
                        100.0);
}
int TPages::PrinterPxToScreenPxY(int px) const {
    return RoundNearest(double(px) * ScreenPxPerInchY() / fLayout->PrinterPxPerInch().y() * fZoom /
                        100.0);
}

// The layout cleared, began or ended a document, through this control or directly.
void TPages::DocumentChanged(TDocumentChange change) {
    switch (change) {
    case dcCleared:
        fCurrPreviewPage = 0;
        fPreviewSurface->update();
        break;
    case dcBegun:
        // A new printer or orientation may have changed the sheet.
        ReapplyZoom();
        break;
    case dcEnded:
        // The first page is shown, or none when the document produced no pages.
        fCurrPreviewPage = PageCount() == 0 ? 0 : 1;
        emit OnPreviewPageChanged();
        PlaceSurface();
        fPreviewSurface->update();
        break;
    }
}

// ---------------------------------------------------------------- preview

int TPages::ScreenLineStep() const {
    // The step is at least one pixel so arrow keys and scroll bar clicks always move.
    return std::max(1, PrinterPxToScreenPxY(fLayout->BaseLineHeightPx()));
}

// The surface is the sheet plus 10 pixels on each side; it is centred when smaller than the
// viewport, otherwise offset by the scroll values. Example: sheet 816 wide in a 600-pixel viewport
// gives sw 836, range 0..236 and x = -value.
void TPages::PlaceSurface() {
    if (!fPreviewSurface) return;
    const QPoint phys = fLayout->PhysicalSizePx();
    const int w = PrinterPxToScreenPxX(phys.x());
    const int h = PrinterPxToScreenPxY(phys.y());
    const int sw = w + 20, sh = h + 20;
    const QSize client = viewport()->size();
    QScrollBar* hb = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    const int step = ScreenLineStep();
    hb->setRange(0, std::max(0, sw - client.width()));
    hb->setPageStep(client.width());
    hb->setSingleStep(step);
    vb->setRange(0, std::max(0, sh - client.height()));
    vb->setPageStep(client.height());
    vb->setSingleStep(step);
    const int x = std::max((client.width() - sw) / 2, 0) - hb->value();
    const int y = std::max((client.height() - sh) / 2, 0) - vb->value();
    fPreviewSurface->setGeometry(x, y, sw, sh);
}

void TPages::PaintPreview(QPainter& painter) {
    const QRect all = fPreviewSurface->rect();
    painter.fillRect(all, palette().color(QPalette::Window));
    // The recorded page is scaled separately on each axis to fill this rectangle, so a page
    // recorded at another size is stretched rather than letterboxed.
    const QRect page = all.adjusted(10, 10, -10, -10);
    painter.fillRect(page, Qt::white);
    if (fCurrPreviewPage >= 1 && fCurrPreviewPage <= PageCount()) {
        const QSize src = fLayout->PageSizePx(fCurrPreviewPage - 1);
        painter.save();
        painter.setClipRect(page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(page.topLeft());
        if (src.width() > 0 && src.height() > 0)
            painter.scale(double(page.width()) / src.width(), double(page.height()) / src.height());
        fLayout->DrawPageTo(fCurrPreviewPage - 1, painter);
        painter.restore();
    }
    painter.setPen(QPen(Qt::gray, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(page.adjusted(0, 0, -1, -1));
    // Shadow strips, 3 pixels thick, along the right and bottom edges of the sheet.
    painter.fillRect(QRect(all.width() - 10, 13, 3, all.height() - 7 - 13), Qt::gray);
    painter.fillRect(QRect(13, all.height() - 10, all.width() - 7 - 13, 3), Qt::gray);
}

void TPages::SetPage(int page) {
    // Clamped into 1..PageCount; with no pages nothing changes and no signal is sent.
    page = std::clamp(page, 1, std::max(PageCount(), 1));
    if (PageCount() == 0 || page == fCurrPreviewPage) return;
    fCurrPreviewPage = page;
    fPreviewSurface->update();
    emit OnPreviewPageChanged();
}

// The status is set before the equality test, and fZoom is never negative, so -2 and -1 always
// reach ApplyZoom once a window exists.
void TPages::SetZoom(int z) {
    if (z == -2)
        fZoomStatus = zsFit;
    else if (z == -1)
        fZoomStatus = zsWidth;
    else if (z >= 10 && z <= 200)
        fZoomStatus = zsPercent;
    else
        return;
    if (z == fZoom) return;
    // Before the window exists the fit and width modes are recorded only; resizeEvent computes the
    // real percentage later through ReapplyZoom.
    if (!testAttribute(Qt::WA_WState_Created)) {
        // Without a window the percentage is kept for when there is one.
        if (z > 0) fZoom = z;
        return;
    }
    ApplyZoom(z);
}

void TPages::ApplyZoom(int z) {
    const QSize client = viewport()->size();
    const QPoint res = fLayout->PrinterPxPerInch();
    const QPoint phys = fLayout->PhysicalSizePx();
    // Zoom at which the sheet plus its 20-pixel border fills the viewport: 816 free pixels, 600
    // dpi, sheet 4800 px, 96 dpi screen give 816*600*100/4800/96 = 106.
    const int zx =
        int((client.width() - 20) * double(res.x()) * 100.0 / phys.x() / ScreenPxPerInchX());
    const int zy =
        int((client.height() - 20) * double(res.y()) * 100.0 / phys.y() / ScreenPxPerInchY());
    // Fit takes the smaller axis and at least 10 per cent; width takes only the horizontal one and
    // at least 1.
    if (z == -2)
        fZoom = std::max(std::min(zx, zy), 10);
    else if (z == -1)
        fZoom = std::max(zx, 1);
    else
        fZoom = z;
    PlaceSurface();
    fPreviewSurface->update();
    emit OnZoomChanged(fZoom, fZoomStatus);
}

// Fit and width follow the viewport size; a fixed percentage only needs the surface placed again.
void TPages::ReapplyZoom() {
    if (fZoomStatus == zsFit)
        ApplyZoom(-2);
    else if (fZoomStatus == zsWidth)
        ApplyZoom(-1);
    else
        PlaceSurface();
}

void TPages::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    ReapplyZoom();
}

void TPages::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    PlaceSurface();
}

void TPages::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) fLayout->SetBaseFont(font());
    QAbstractScrollArea::changeEvent(event);
}

// The surface is not scrolled; it is repositioned from the new scroll values.
void TPages::scrollContentsBy(int, int) {
    PlaceSurface();
}

void TPages::SurfaceMouseDown(Qt::MouseButton button, QPoint pos) {
    // Any connected receiver takes the click, and the preview then neither takes focus nor zooms.
    if (isSignalConnected(QMetaMethod::fromSignal(&TPages::OnMouseDown))) {
        emit OnMouseDown(button, pos);
        return;
    }
    setFocus();
    // Left button zooms in; any other button zooms out.
    fZoomIn = button == Qt::LeftButton;
    ZoomStep(pos);
    fZoomTimer->start();
}

void TPages::SurfaceMouseUp() {
    fZoomTimer->stop();
}

void TPages::ZoomStep(QPoint pos) {
    const int old = fZoom;
    int z;
    if (fZoomIn) {
        if (old >= 200) {
            fZoomTimer->stop();
            return;
        }
        // Steps of ten, rounded to a multiple of ten: 103 gives 113/10 = 11.3, rounded to 11, so
        // 110. Zooming stops at 200 inward and at 20 outward, stopping the timer too.
        z = 10 * int(std::nearbyint((old + 10) / 10.0));
    } else {
        if (old <= 20) {
            fZoomTimer->stop();
            return;
        }
        z = 10 * int(std::nearbyint((old - 10) / 10.0));
    }
    // Where the pointer is on the page, in per cent, before the zoom changes.
    const QRect page = fPreviewSurface->rect().adjusted(10, 10, -10, -10);
    const double px =
        std::clamp((pos.x() - page.left()) * 100.0 / std::max(page.width(), 1), 0.0, 100.0);
    const double py =
        std::clamp((pos.y() - page.top()) * 100.0 / std::max(page.height(), 1), 0.0, 100.0);
    // Updates are off so the new size and the restored scroll position appear in one repaint.
    setUpdatesEnabled(false);
    SetZoom(z);
    if (fZoom != old) {
        // Each scroll bar is set to the pointer's old fraction of the page, keeping the area under
        // the pointer roughly in view.
        horizontalScrollBar()->setValue(RoundNearest(px * horizontalScrollBar()->maximum() / 100));
        verticalScrollBar()->setValue(RoundNearest(py * verticalScrollBar()->maximum() / 100));
    }
    setUpdatesEnabled(true);
}

void TPages::ShowPageAt(int page, bool atBottom) {
    setUpdatesEnabled(false);
    SetPage(page);
    // Moving backward shows the previous page from its bottom, so reading continues without a
    // jump.
    verticalScrollBar()->setValue(atBottom ? verticalScrollBar()->maximum() : 0);
    setUpdatesEnabled(true);
    fPreviewSurface->update();
}

void TPages::keyPressEvent(QKeyEvent* event) {
    QScrollBar* vb = verticalScrollBar();
    QScrollBar* hb = horizontalScrollBar();
    const int d = ScreenLineStep();
    const int old = vb->value();
    const int page = fCurrPreviewPage;
    // A page step keeps one line of overlap with what was visible.
    const int bigStep = std::max(viewport()->height() - d, 0);
    switch (event->key()) {
    case Qt::Key_Down:
        vb->setValue(old + d);
        // The bar did not move, so the bottom was already reached: the next page opens at its top.
        if (vb->value() == old && page < PageCount()) ShowPageAt(page + 1, false);
        break;
    case Qt::Key_Up:
        vb->setValue(old - d);
        if (vb->value() == old && page > 1) ShowPageAt(page - 1, true);
        break;
    case Qt::Key_Right:
        hb->setValue(hb->value() + d);
        break;
    case Qt::Key_Left:
        hb->setValue(hb->value() - std::min(d, hb->maximum()));
        break;
    case Qt::Key_PageDown:
        // Ctrl+PageDown jumps to the last page and Ctrl+PageUp to the first; neither acts when
        // already there.
        if (event->modifiers() == Qt::ControlModifier && page < PageCount()) {
            ShowPageAt(PageCount(), false);
        } else {
            vb->setValue(old + bigStep);
            if (vb->value() == old && page < PageCount()) ShowPageAt(page + 1, false);
        }
        break;
    case Qt::Key_PageUp:
        if (event->modifiers() == Qt::ControlModifier && page > 1) {
            ShowPageAt(1, false);
        } else {
            vb->setValue(old - bigStep);
            if (vb->value() == old && page > 1) ShowPageAt(page - 1, true);
        }
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TPages::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // One wheel event becomes one arrow key, so it scrolls a line and crosses pages like the keys;
    // negative delta means scrolling down.
    QKeyEvent key(QEvent::KeyPress, dy < 0 ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
    keyPressEvent(&key);
    event->accept();
}
