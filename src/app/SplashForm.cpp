/*
 * Shows a picture with per-pixel transparency in a frameless, translucent, stay-on-top window
 * centred on the primary screen. Before showing, the picture's colours are premultiplied by their
 * alpha through a 256 × 256 table built once. Execute raises the window's opacity through
 * SplashFadeSteps, waiting for the clock between steps and handling only non-input events, then
 * starts a two-second single-shot timer that closes the window. A key also closes it, it deletes
 * itself once closed, and the left mouse button drags it.
 */
#include "app/SplashForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>

std::vector<int> SplashFadeSteps() {
    std::vector<int> steps;
    for (int alpha = 0; alpha < 255;) {
        // From 0 the first step adds 255 / 32 + 1 = 8, giving 8; then 247 / 32 + 1 = 8, giving 16.
        // The step is at least 1 and never exceeds 255 − alpha, so the loop ends at exactly 255.
        alpha += (255 - alpha) / 32 + 1;
        steps.push_back(alpha);
    }
    return steps;
}

const std::array<uint8_t, 256 * 256>& PremultiplyTable() {
    static const std::array<uint8_t, 256 * 256> table = [] {
        std::array<uint8_t, 256 * 256> t{};
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 256; ++j)
                t[static_cast<size_t>(i * 256 + j)] = static_cast<uint8_t>(i * j / 255);
        return t;
    }();
    return table;
}

QImage PremultiplyImage(const QImage& image) {
    // Straight alpha in, our own products out, then read as premultiplied.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const auto& table = PremultiplyTable();
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            // The alpha picks the table's row and the channel its column.
            const size_t row = static_cast<size_t>(qAlpha(c)) * 256;
            line[x] = qRgba(table[row + static_cast<size_t>(qRed(c))],
                            table[row + static_cast<size_t>(qGreen(c))],
                            table[row + static_cast<size_t>(qBlue(c))], qAlpha(c));
        }
    }
    // Only the format tag changes; the pixels stay as computed and are now read as premultiplied.
    out.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return out;
}

TFormSplash::TFormSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FormSplash"));
    setWindowTitle(QStringLiteral("Splash!"));
    // Lets the picture's transparent pixels show what lies behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing, by the timer or by a key, also deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    // Needed for the window to receive the key presses that close it.
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 200);
    TimerSplash.setInterval(2000);
    TimerSplash.setSingleShot(true);
    connect(&TimerSplash, &QTimer::timeout, this, &QWidget::close);
}

bool TFormSplash::Execute(const QString& resource) {
    const QImage decoded(resource);
    if (decoded.isNull()) {
        close();
        return false;
    }
    FPicture = PremultiplyImage(decoded);
    // The window takes the picture's size before being centred, so the centring uses that size.
    setFixedSize(FPicture.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    // Transparent before it is first shown, so the fade starts from nothing.
    setWindowOpacity(0);
    show();
    QElapsedTimer clock;
    clock.start();
    qint64 tick = clock.elapsed();
    for (const int alpha : SplashFadeSteps()) {
        // Sleeps in 10 ms slices until the millisecond count differs from the last step's, spacing
        // the steps.
        while (clock.elapsed() == tick)
            QThread::msleep(10);
        tick = clock.elapsed();
        setWindowOpacity(alpha / 255.0);
        // repaint paints at once instead of queuing a paint event.
        repaint();
        // Keys wait for the message loop; only painting runs here.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The two seconds are counted from the end of the fade.
    TimerSplash.start();
    return true;
}

void TFormSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source copies the premultiplied pixels, alpha included, instead of blending them over what
    // was there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, FPicture);
}

void TFormSplash::keyPressEvent(QKeyEvent*) {
    close();
}

// The whole window drags like a caption.
void TFormSplash::mousePressEvent(QMouseEvent* e) {
    // Keeps the offset of the grab point from the window's corner, so dragging moves the window
    // without jumping.
    FDragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TFormSplash::mouseMoveEvent(QMouseEvent* e) {
    // Moves only while the left button is held.
    if (e->buttons() & Qt::LeftButton) move(e->globalPosition().toPoint() - FDragOffset);
}
