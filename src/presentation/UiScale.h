// Sizes and colours that follow the user's desktop: windows laid out in fixed
// pixels grow with the user's font, and text colours are checked against the
// background they stand on (contrast as the accessibility guidelines measure it).
#pragma once

#include <QColor>

// How much larger than the windows' design (a 12-pixel system font) the
// application's font is; never below 1.
double UiFontScale();
// A size of the design in pixels, grown by UiFontScale.
int UiPixels(int designPixels);

// Relative luminance of a colour (0 black … 1 white) and the contrast ratio of
// two colours (1 … 21).
double RelativeLuminance(const QColor& c);
double ContrastRatio(const QColor& a, const QColor& b);
bool IsDarkColor(const QColor& c);
// fg itself when it reaches `minimum` against bg, else fg moved towards white
// (on a dark bg) or black (on a light one) until it does.
QColor ReadableOn(const QColor& fg, const QColor& bg, double minimum = 4.5);
