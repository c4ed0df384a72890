/*
 * Paints the emblem strip: one square of kEmblemSize emblem pixels for each emblem number that the
 * column descriptors use, placed side by side. DrawEmblemStrip first maps each party's acronym and
 * name to its colour. It then keeps the first descriptor seen for each emblem number and draws
 * every slot in its own translated, clipped square. Slot 0 is always a ballot box and slot 1 a
 * roll. Other slots become a striped circle for common candidacies, a banded square for alliances,
 * or the shared party emblem painter for single parties.
 */
#include "Emblems.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace {

constexpr double kS = kEmblemSize;

QColor FromBGR(int bgr) {
    return EmblemColorFromBGR(static_cast<uint32_t>(bgr));
}

void Lines(QPainter& p, const QStringList& lines, const QRectF& area, const QColor& color,
           int max) {
    DrawEmblemLines(p, lines, area, color, max);
}

struct TEmblemDef {
    const TColumnRow* Row;
    std::vector<QColor> Members; // colours of the members, for alliances
};

// Bands are parallelograms slanted at 45 degrees. The top edge spans 2·kS, split into n parts, and
// each band is shifted left by kS at the bottom, so together the bands cover the square. With kS =
// 32 and two members, band 0 runs from x 0–32 on top to −32–0 at the bottom, and band 1 from 32–64
// to 0–32. With fewer than two known member colours, it falls back to the party colour and a
// lighter tint.
void DrawCoalition(QPainter& p, const TColumnRow& r, std::vector<QColor> colours) {
    if (colours.size() < 2) colours = {FromBGR(r.Color), FromBGR(r.Color).lighter(150)};
    QPainterPath shape;
    shape.addRoundedRect(QRectF(1.5, 1.5, kS - 3, kS - 3), 4, 4);
    // Diagonal bands, one per member.
    p.save();
    p.setClipPath(shape);
    const int n = int(colours.size());
    for (int i = 0; i < n; ++i) {
        QPolygonF band;
        const double a = 2 * kS * i / n, b = 2 * kS * (i + 1) / n;
        band << QPointF(a, 0) << QPointF(b, 0) << QPointF(b - kS, kS) << QPointF(a - kS, kS);
        if (i == 0) band << QPointF(-kS, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(colours[size_t(i)]);
        p.drawPolygon(band);
    }
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.drawPath(shape);
    // Each hyphen-separated acronym takes one 11-pixel line. The plate and the text box are
    // centred on the middle, so two parts span kS/2 − 11 to kS/2 + 11.
    QStringList parts = QString::fromStdString(r.Acronimo).split(u'-');
    // A plate behind the text keeps it legible on any pair of colours.
    QPainterPath plate;
    plate.addRoundedRect(QRectF(3, kS / 2 - 5.5 * parts.size(), kS - 6, 11 * parts.size()), 3, 3);
    p.fillPath(plate, QColor(255, 255, 255, 215));
    Lines(p, parts, QRectF(4, kS / 2 - 5.5 * parts.size(), kS - 8, 11 * parts.size()),
          QColor(20, 20, 20), 11);
}

// Stripes are vertical, one per member colour, and each is half a pixel wider than its share so
// antialiased edges leave no seam. When no member colour is found, the whole circle takes the
// party colour.
void DrawCommon(QPainter& p, const TColumnRow& r, std::vector<QColor> colours) {
    if (colours.empty()) colours = {FromBGR(r.Color)};
    QPainterPath shape;
    shape.addEllipse(QRectF(1.5, 1.5, kS - 3, kS - 3));
    p.save();
    p.setClipPath(shape);
    const int n = int(colours.size());
    for (int i = 0; i < n; ++i)
        p.fillRect(QRectF(kS * i / n, 0, kS / n + 0.5, kS), colours[size_t(i)]);
    p.restore();
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.drawPath(shape);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(5, 9.5, kS - 10, 13), 3, 3);
    p.fillPath(plate, QColor(255, 255, 255, 230));
    Lines(p, {QStringLiteral("CC")}, QRectF(5, 9.5, kS - 10, 13), QColor(20, 20, 20), 12);
}

// Votes of no party (unregistered candidates, void votes): a ballot box.
void DrawBallot(QPainter& p) {
    p.setPen(QPen(QColor(70, 70, 70), 1.5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(5, 13, kS - 10, kS - 17));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11, 3, 10, 13));
    p.fillRect(QRectF(9, 12, 14, 2.5), QColor(70, 70, 70));
}

// The electoral roll: a list.
void DrawRoll(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.setBrush(QColor(250, 248, 235));
    p.drawRoundedRect(QRectF(6, 2.5, kS - 12, kS - 5), 2, 2);
    p.setPen(QPen(QColor(0x80, 0x40, 0x00), 2));
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(10, 8 + 4.5 * i), QPointF(kS - 10, 8 + 4.5 * i));
}

} // namespace

QImage DrawEmblemStrip(const std::vector<TColumnRow>& rows, int scale) {
    // Both the acronym and the full name map to the colour, so a lookup by either form succeeds.
    // emplace keeps the first party when a key repeats.
    std::map<std::string, QColor> byName;
    for (const TColumnRow& r : rows)
        if (r.Tipo == kPartido) {
            byName.emplace(r.Acronimo, FromBGR(r.Color));
            byName.emplace(r.Nombre, FromBGR(r.Color));
        }
    // Unknown names are skipped, so a shorter list here triggers the fallbacks in DrawCoalition
    // and DrawCommon.
    auto colours = [&](const QStringList& names) {
        std::vector<QColor> out;
        for (const QString& n : names)
            if (auto it = byName.find(n.trimmed().toStdString()); it != byName.end())
                out.push_back(it->second);
        return out;
    };
    std::map<int, const TColumnRow*> first;
    // Starting at 2 keeps the ballot and roll slots even when no descriptor has an emblem. A
    // negative emblem number means no emblem.
    int count = 2;
    for (const TColumnRow& r : rows) {
        if (r.ImageIndex < 0) continue;
        first.emplace(r.ImageIndex, &r);
        count = std::max(count, r.ImageIndex + 1);
    }
    QImage strip(kEmblemSize * count * scale, kEmblemSize * scale,
                 QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int n = 0; n < count; ++n) {
        p.save();
        p.translate(kEmblemSize * n, 0);
        // The clip stops coalition bands and any other overhang from bleeding into the next slot.
        p.setClipRect(0, 0, kEmblemSize, kEmblemSize);
        const auto it = first.find(n);
        const TColumnRow* r = it == first.end() ? nullptr : it->second;
        if (n == 0) {
            DrawBallot(p);
        } else if (n == 1) {
            DrawRoll(p);
        } else if (r && r->Tipo == kCandidaturaComun) {
            DrawCommon(p, *r, colours(QString::fromStdString(r->Miembros).split(u',')));
        } else if (r && r->Tipo == kPartido) {
            const QString acronym = QString::fromStdString(r->Acronimo);
            const QString heading = QString::fromStdString(r->Encabezado);
            const bool alliance = acronym.contains(u'-') || heading.startsWith(u"Coalición") ||
                                  heading.startsWith(u"Alianza") || heading.startsWith(u"Unidos") ||
                                  heading.startsWith(u"Frente Democrático") ||
                                  heading.startsWith(u"Por el Bien");
            if (alliance)
                DrawCoalition(p, *r, colours(acronym.split(u'-')));
            else
                DrawPartyEmblem(p, n, QString::fromStdString(r->Acronimo), FromBGR(r->Color));
        }
        p.restore();
    }
    return strip;
}
