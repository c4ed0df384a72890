/*
 * Renders the program's pictures from a state outline read from a shapefile. ReadShapeOutline
 * turns one record, or every record when record is negative, into a single odd-even path with y
 * flipped. DrawSplash, DrawOutlinePicture and DrawPrintLogo each paint that path into a fixed-size
 * transparent ARGB image through DrawState. DrawState fits the path into a square box with Fit,
 * then paints a shadow, the gradient land, optional clipped inner lines and a dark border, in that
 * order. The splash and the print logo add the product acronym beside the map, and the splash also
 * adds the full title under it.
 */
#include "Pictures.h"

#include "datamodule/VelaProduct.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <shapefil.h>

// Returns an empty path when the file cannot be opened. A record at or past the end gives first >=
// last, so that also yields an empty path. For example, record 3 in a file of 10 reads only record
// 3 (first 3, last 4), while record -1 reads records 0 to 9.
QPainterPath ReadShapeOutline(const QString& shpFile, int record) {
    QPainterPath path;
    // All parts and records go into one path, so odd-even filling leaves a ring lying inside
    // another ring unfilled instead of painting it twice.
    path.setFillRule(Qt::OddEvenFill);
    SHPHandle shp = SHPOpen(shpFile.toLocal8Bit().constData(), "rb");
    if (!shp) return path;
    int count = 0, type = 0;
    SHPGetInfo(shp, &count, &type, nullptr, nullptr);
    const int first = record < 0 ? 0 : record,
              last = record < 0 ? count : std::min(record + 1, count);
    for (int r = first; r < last; ++r) {
        SHPObject* obj = SHPReadObject(shp, r);
        if (!obj) continue;
        for (int part = 0; part < obj->nParts; ++part) {
            const int from = obj->panPartStart[part];
            // A part runs up to the next part's start, or to the end of the vertex array for the
            // last part. For example, parts starting at 0 and 40 with 100 vertices give the ranges
            // 0–39 and 40–99.
            const int to = part + 1 < obj->nParts ? obj->panPartStart[part + 1] : obj->nVertices;
            for (int v = from; v < to; ++v) {
                // Map y grows northwards, pictures grow downwards.
                const QPointF p(obj->padfX[v], -obj->padfY[v]);
                if (v == from)
                    path.moveTo(p);
                else
                    path.lineTo(p);
            }
            // Closes the ring back to its first vertex, so the outline and its fill are closed
            // even where the last vertex does not repeat the first.
            path.closeSubpath();
        }
        // Each object is freed as soon as its parts are added; the file handle stays open until
        // every record in range is read.
        SHPDestroyObject(obj);
    }
    SHPClose(shp);
    return path;
}

namespace {

// The transform that fits a map path into a box, keeping proportions.
QTransform Fit(const QPainterPath& path, const QRectF& box) {
    const QRectF b = path.boundingRect();
    // An empty bounding box (no points, or zero width or height) returns the identity transform,
    // so nothing is divided by zero.
    if (b.isEmpty()) return {};
    // The smaller ratio keeps the whole path inside the box. For example, a path 200 wide and 100
    // high in a 196 square scales by 0.98 and ends 98 high.
    const double s = std::min(box.width() / b.width(), box.height() / b.height());
    QTransform t;
    // These steps apply to points in reverse order: move the path's centre to the origin, scale
    // it, then move it to the box centre, so the path sits centred in the box.
    t.translate(box.center().x(), box.center().y());
    t.scale(s, s);
    t.translate(-b.center().x(), -b.center().y());
    return t;
}

// Maps inner with the same transform as state, so its lines land on the fitted outline.
void DrawState(QPainter& p, const QPainterPath& state, const QPainterPath& inner,
               const QRectF& box) {
    const QTransform t = Fit(state, box);
    const QPainterPath shape = t.map(state);
    // A soft shadow first, then the land with its municipal lines.
    p.save();
    // The shadow is the same shape offset 4 right and 5 down. Save and restore keep that offset
    // from moving the land painted next.
    p.translate(4, 5);
    p.fillPath(shape, QColor(0, 0, 0, 70));
    p.restore();
    // The gradient spans the box diagonally, not the shape's own bounds.
    QLinearGradient land(box.topLeft(), box.bottomRight());
    land.setColorAt(0, QColor(0xE8, 0xC9, 0x7A));
    land.setColorAt(1, QColor(0xA8, 0x5A, 0x2A));
    p.fillPath(shape, land);
    if (!inner.isEmpty()) {
        p.save();
        // The clip hides inner lines that reach past the outline.
        p.setClipPath(shape);
        p.setPen(QPen(QColor(255, 255, 255, 110), 0.8));
        p.drawPath(t.map(inner));
        p.restore();
    }
    // The border is drawn last so it lies over the gradient and the inner lines.
    p.setPen(QPen(QColor(0x5A, 0x1E, 0x0A), 2));
    p.drawPath(shape);
}

} // namespace

QImage DrawSplash(const QPainterPath& state, const QPainterPath& municipios) {
    // The map takes a 196 square at the left, and the name takes the box from x 206 to 496.
    QImage image(506, 204, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // A translucent band behind the name, fading out to both ends.
    QLinearGradient band(0, 0, 506, 0);
    // The alpha is 0 at both ends and 215 between 25% and 90% of the 506 width.
    band.setColorAt(0.0, QColor(0x2B, 0x3A, 0x55, 0));
    band.setColorAt(0.25, QColor(0x2B, 0x3A, 0x55, 215));
    band.setColorAt(0.9, QColor(0x2B, 0x3A, 0x55, 215));
    band.setColorAt(1.0, QColor(0x2B, 0x3A, 0x55, 0));
    QPainterPath bandPath;
    // The band starts at x 60, so its left end runs behind the map drawn next.
    bandPath.addRoundedRect(QRectF(60, 38, 446, 128), 28, 28);
    p.fillPath(bandPath, band);

    DrawState(p, state, municipios, QRectF(6, 4, 196, 196));

    QFont big(QStringLiteral("Liberation Serif"));
    big.setPixelSize(64);
    big.setBold(true);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(big);
    const QRectF nameBox(206, 44, 290, 76);
    // The acronym is drawn twice: first in translucent black shifted 2 right and 3 down as a
    // shadow, then in cream over it.
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(nameBox.translated(2, 3), Qt::AlignCenter, QString::fromLatin1(kProductAcronym));
    p.setPen(QColor(0xFF, 0xF4, 0xD6));
    p.drawText(nameBox, Qt::AlignCenter, QString::fromLatin1(kProductAcronym));

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(13);
    small.setBold(true);
    p.setFont(small);
    p.setPen(QColor(0xE8, 0xC9, 0x7A));
    // The full title wraps within a 282-wide box under the name, and it is read as UTF-8 while the
    // acronym is read as Latin-1.
    p.drawText(QRectF(210, 118, 282, 42), Qt::AlignCenter | Qt::TextWordWrap,
               QString::fromUtf8(kProductFullTitle));
    p.end();
    return image;
}

// Only the outline, with no inner lines, fitted to a 146 square with a 6-pixel margin in a 160
// square image.
QImage DrawOutlinePicture(const QPainterPath& state) {
    QImage image(160, 160, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawState(p, state, {}, QRectF(6, 6, 146, 146));
    return image;
}

QImage DrawPrintLogo(const QPainterPath& state) {
    // Printed ten millimetres high: a wide strip, drawn large enough to stay
    // sharp at printer resolution.
    QImage image(480, 120, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The map takes a 108 square at the left, and the acronym is left-aligned and vertically
    // centred in the remaining 352 by 120.
    DrawState(p, state, {}, QRectF(6, 6, 108, 108));
    QFont name(QStringLiteral("Liberation Serif"));
    name.setPixelSize(72);
    name.setBold(true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(name);
    p.setPen(QColor(0x14, 0x38, 0x6B));
    p.drawText(QRectF(128, 0, 352, 120), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromLatin1(kProductAcronym));
    p.end();
    return image;
}
