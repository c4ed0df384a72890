/*
 * Turns the desktop font's pixel size into a scale for layouts designed in fixed pixels, and
 * measures luminance and contrast so that text colours can be pushed until they are readable on
 * their background.
 */
#include "presentation/UiScale.h"

#include <QFontInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

double UiFontScale() {
    // Without a GUI application there is no application font to read, so the design size is kept.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1.0;
    const int pixels = QFontInfo(QGuiApplication::font()).pixelSize();
    // An 18-pixel font gives 1.5; a 10-pixel font still gives 1, so layouts never shrink.
    return std::max(1.0, pixels / 12.0);
}

int UiPixels(int designPixels) {
    return int(std::lround(designPixels * UiFontScale()));
}

double RelativeLuminance(const QColor& c) {
    auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkColor(const QColor& c) {
    return RelativeLuminance(c) < 0.18;
}

QColor ReadableOn(const QColor& fg, const QColor& bg, double minimum) {
    const QColor towards = IsDarkColor(bg) ? QColor(Qt::white) : QColor(Qt::black);
    QColor c = fg;
    // At most ten steps of a tenth each; at step 10 the colour is pure white or black, and it is
    // returned even if it still falls short of the minimum.
    for (int step = 1; step <= 10 && ContrastRatio(c, bg) < minimum; ++step) {
        const double t = step / 10.0;
        c = QColor::fromRgbF(float(fg.redF() + (towards.redF() - fg.redF()) * t),
                             float(fg.greenF() + (towards.greenF() - fg.greenF()) * t),
                             float(fg.blueF() + (towards.blueF() - fg.blueF()) * t));
    }
    return c;
}
