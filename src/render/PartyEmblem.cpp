/*
 * Draws the generated party emblems. The party's number picks an outline (number modulo 4), which
 * is filled with the party's colour, edged in a darker shade and traced again inside in
 * translucent white, with the acronym centred in the largest bold size that fits. PartyEmblem
 * paints this on its own transparent kEmblemSize square, and PartyEmblemPng encodes that square as
 * PNG bytes after turning a 0x00BBGGRR colour into a QColor. DrawEmblemLines offers the same text
 * fitting to other drawings.
 */
#include "render/PartyEmblem.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>

namespace {

constexpr double kS = kEmblemSize;

QColor TextOn(const QColor& c) {
    // Weighted brightness picks the text colour: yellow (255,255,0) gives 76.5 + 150.45 = 226.95,
    // above 140, so its text is near-black, while dark colours get white.
    return 0.3 * c.red() + 0.59 * c.green() + 0.11 * c.blue() > 140 ? QColor(20, 20, 20)
                                                                    : QColor(Qt::white);
}

// The outline a party's emblem takes, chosen by its number.
QPainterPath Shape(int n) {
    QPainterPath p;
    const QRectF box(1.5, 1.5, kS - 3, kS - 3);
    // A negative n gives a negative remainder, so it falls to the octagon.
    switch (n % 4) {
    case 0:
        p.addEllipse(box);
        break;
    case 1:
        p.addRoundedRect(box, 6, 6);
        break;
    case 2: { // shield
        p.moveTo(2, 2);
        p.lineTo(kS - 2, 2);
        p.lineTo(kS - 2, kS * 0.55);
        p.quadTo(kS - 2, kS - 4, kS / 2, kS - 1.5);
        p.quadTo(2, kS - 4, 2, kS * 0.55);
        p.closeSubpath();
        break;
    }
    default: { // octagon
        // How far each corner cut reaches in from the square's sides.
        const double c = 8;
        p.moveTo(c, 1.5);
        p.lineTo(kS - c, 1.5);
        p.lineTo(kS - 1.5, c);
        p.lineTo(kS - 1.5, kS - c);
        p.lineTo(kS - c, kS - 1.5);
        p.lineTo(c, kS - 1.5);
        p.lineTo(1.5, kS - c);
        p.lineTo(1.5, c);
        p.closeSubpath();
    }
    }
    return p;
}

// The largest bold font (up to max pixels) at which every line fits the width.
QFont Fitted(const QStringList& lines, double width, double height, int max) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // Sizes are tried from max down to 6. The stacked lines, each 0.85 of the font height, must
    // fit the height, and every line must fit the width. If no size fits, 6 pixels is used anyway.
    for (int px = max; px >= 6; --px) {
        f.setPixelSize(px);
        const QFontMetricsF fm(f);
        bool fits = fm.height() * 0.85 * lines.size() <= height;
        for (const QString& l : lines)
            fits = fits && fm.horizontalAdvance(l) <= width;
        if (fits) return f;
    }
    f.setPixelSize(6);
    return f;
}

void LinesAt(QPainter& p, const QStringList& lines, const QRectF& area, const QColor& color,
             int max) {
    const QFont f = Fitted(lines, area.width(), area.height(), max);
    p.setFont(f);
    p.setPen(color);
    const QFontMetricsF fm(f);
    const double step = fm.height() * 0.85;
    // The first line's top, chosen so that the block of lines is centred vertically on the area.
    double y = area.center().y() - step * lines.size() / 2;
    for (const QString& l : lines) {
        p.drawText(QRectF(area.left(), y, area.width(), step), Qt::AlignCenter, l);
        y += step;
    }
}

} // namespace

void DrawPartyEmblem(QPainter& p, int n, const QString& acronym, const QColor& c) {
    const QPainterPath shape = Shape(n);
    p.fillPath(shape, c);
    p.setPen(QPen(c.darker(160), 1.2));
    p.drawPath(shape);
    p.setPen(QPen(QColor(255, 255, 255, 170), 1));
    // The inner line is the outline scaled to 84% about the square's centre.
    p.drawPath(QTransform::fromTranslate(kS / 2, kS / 2)
                   .scale(0.84, 0.84)
                   .translate(-kS / 2, -kS / 2)
                   .map(shape));
    // The acronym gets a 26 by 24 pixel area: inset 3 pixels at the sides and 4 at the top and
    // bottom.
    LinesAt(p, {acronym}, QRectF(3, 4, kS - 6, kS - 8), TextOn(c), 13);
}

QColor EmblemColorFromBGR(uint32_t bgr) {
    // The low byte is red, so 0x0000FF gives pure red.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

void DrawEmblemLines(QPainter& p, const QStringList& lines, const QRectF& area, const QColor& color,
                     int max) {
    LinesAt(p, lines, area, color, max);
}

QImage PartyEmblem(int n, const QString& acronym, const QColor& color) {
    QImage image(kEmblemSize, kEmblemSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawPartyEmblem(p, n, acronym, color);
    return image;
}

std::string PartyEmblemPng(int n, const std::string& acronym, uint32_t bgr) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PartyEmblem(n, QString::fromStdString(acronym), EmblemColorFromBGR(bgr)).save(&buffer, "PNG");
    return bytes.toStdString();
}
