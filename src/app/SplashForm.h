// The splash window: the "SPLASH" picture with its own transparency, faded
// in over the desktop while the program starts, then closed by its timer or
// by any key. The fade and the premultiplying are plain functions so they
// can be checked without a screen.
#pragma once

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

// The window's constant alpha after each step of the fade: 8, 16, 24, 32,
// 39 … 254, 255; each step adds (255 − alpha) div 32 + 1.
std::vector<int> SplashFadeSteps();

// i × j div 255 at [i * 256 + j], built once.
const std::array<uint8_t, 256 * 256>& PremultiplyTable();
// Red, green and blue of every pixel become channel × alpha div 255; alpha
// stays. The image comes back in the premultiplied format, same size.
QImage PremultiplyImage(const QImage& image);

class TFormSplash : public QWidget {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* parent = nullptr);
    // Shows the splash and returns once the fade-in is complete, the timer
    // running. False (and the window closed) when the picture is missing or
    // cannot be decoded.
    bool Execute(const QString& resource = QStringLiteral(":/pictures/SPLASH"));
    QTimer TimerSplash;
    const QImage& Picture() const { return FPicture; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    QImage FPicture; // premultiplied
    QPoint FDragOffset;
};
