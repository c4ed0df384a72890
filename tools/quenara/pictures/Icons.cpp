// Small flat icons, drawn at their final size, and again at twice that for
// screens of two device pixels per pixel (the "@2x" files Qt's icons pick up).
#include "Pictures.h"

#include <QPainter>
#include <cmath>

namespace {

// Set by DrawIcons before any drawing; every TCanvas made during that call reads it, so all the
// icons of one set share one scale.
int gScale = 1; // device pixels per icon pixel of the set being drawn

struct TCanvas {
    QImage image;
    QPainter p;
    // The image has size×gScale pixels, and the painter is scaled so that drawing code always
    // works in icon units. A 32 icon at scale 2 is 64×64, and a point at (5,3) lands on (10,6).
    explicit TCanvas(int size) : image(size * gScale, size * gScale, QImage::Format_ARGB32) {
        // A new QImage's pixels are uninitialised, so it is cleared first, leaving undrawn areas
        // transparent.
        image.fill(Qt::transparent);
        p.begin(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(gScale, gScale);
    }
    // Ends the painter so that all drawing is finished before the image is handed out.
    QImage Done() {
        p.end();
        return image;
    }
};

// Draws a head circle of radius r and, beneath it, closed shoulders reaching 2.2r to each side and
// running from 1.4r to 4.2r below the head's centre. With r=4 at (11,10), the body spans x
// 2.2..19.8 and y 15.6..26.8.
void Person(QPainter& p, QPointF head, double r, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(head, r, r);
    QPainterPath body;
    body.moveTo(head.x() - 2.2 * r, head.y() + 4.2 * r);
    body.quadTo(head.x() - 2.2 * r, head.y() + 1.4 * r, head.x(), head.y() + 1.4 * r);
    body.quadTo(head.x() + 2.2 * r, head.y() + 1.4 * r, head.x() + 2.2 * r, head.y() + 4.2 * r);
    body.closeSubpath();
    p.drawPath(body);
}

// Ten points, alternating between the outer and inner radius and spaced π/5 apart, starting
// straight up at -π/2; this gives a five-pointed star.
QPolygonF Star(QPointF c, double outer, double inner) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? inner : outer;
        star << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    return star;
}

const QColor kInk(0x33, 0x3D, 0x4F);

// The state's path is fitted so that its longer side is 24 px, centred on (16,16). Points are
// first moved by minus the box centre, then scaled, then moved to the middle. A 200000×100000 box
// gives s=0.00012, which draws 24×12. An empty box leaves only the rounded background.
QImage Local(const QPainterPath& state) {
    TCanvas c(32);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(QColor(0x2E, 0x7D, 0x6B));
    c.p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    const QRectF b = state.boundingRect();
    if (!b.isEmpty()) {
        const double s = 24 / std::max(b.width(), b.height());
        QTransform t;
        t.translate(16, 16);
        t.scale(s, s);
        t.translate(-b.center().x(), -b.center().y());
        c.p.setBrush(QColor(0xF3, 0xE0, 0xA8));
        c.p.setPen(QPen(QColor(0x1B, 0x4A, 0x40), 1));
        c.p.drawPath(t.map(state));
    }
    return c.Done();
}

QImage Federal() {
    TCanvas c(32);
    c.p.setPen(QPen(kInk, 2));
    c.p.drawLine(QPointF(5, 3), QPointF(5, 30));
    const QColor bands[3] = {QColor(0x1E, 0x7B, 0x46), QColor(0xF7, 0xF7, 0xF2),
                             QColor(0xC8, 0x2A, 0x2A)};
    c.p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        c.p.setBrush(bands[i]);
        // Three 8-px bands side by side fill x 6..30, inside the frame drawn at the end.
        c.p.drawRect(QRectF(6 + i * 8, 4, 8, 16));
    }
    c.p.setBrush(QColor(0x8A, 0x5A, 0x2B));
    c.p.drawEllipse(QPointF(18, 12), 2.5, 2.5);
    c.p.setPen(QPen(kInk, 1));
    c.p.setBrush(Qt::NoBrush);
    c.p.drawRect(QRectF(6, 4, 24, 16));
    return c.Done();
}

QImage Turnout() {
    TCanvas c(32);
    c.p.setPen(QPen(kInk, 1.2));
    c.p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    // The ballot is drawn before the box, so the box hides its lower part and it appears to be
    // going in.
    c.p.drawRect(QRectF(11, 3, 11, 14)); // the ballot
    c.p.drawLine(QPointF(13, 7), QPointF(20, 7));
    c.p.drawLine(QPointF(13, 10), QPointF(18, 10));
    c.p.setBrush(QColor(0x3B, 0x6E, 0xB5));
    c.p.drawRect(QRectF(4, 14, 24, 15));
    c.p.setBrush(kInk);
    c.p.drawRect(QRectF(10, 14, 12, 2));
    return c.Done();
}

QImage Candidates() {
    TCanvas c(32);
    Person(c.p, QPointF(11, 10), 4, QColor(0x7A, 0x86, 0x9A));
    // Drawn second, so this larger figure overlaps the first.
    Person(c.p, QPointF(20, 12), 4.5, QColor(0x3B, 0x6E, 0xB5));
    return c.Done();
}

QImage TownHall() {
    TCanvas c(24);
    c.p.setPen(QPen(kInk, 1));
    c.p.setBrush(QColor(0xE9, 0xD8, 0xB4));
    c.p.drawPolygon(QPolygonF({QPointF(2, 9), QPointF(12, 3), QPointF(22, 9)}));
    c.p.drawRect(QRectF(3, 19, 18, 3));
    c.p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    for (int i = 0; i < 4; ++i)
        c.p.drawRect(QRectF(4.5 + i * 4.3, 10, 2, 9));
    return c.Done();
}

QImage Chamber() {
    TCanvas c(24);
    c.p.setPen(Qt::NoPen);
    for (int row = 0; row < 3; ++row) {
        // Three rows of seats on half-circles centred at (12,19): radii 5, 8.5 and 12, holding 4,
        // 6 and 8 seats.
        const double r = 5 + row * 3.5;
        const int seats = 4 + row * 2;
        c.p.setBrush(row == 1 ? QColor(0x3B, 0x6E, 0xB5) : QColor(0x2E, 0x7D, 0x6B));
        for (int s = 0; s < seats; ++s) {
            // Angles run from π to 2π, the half above the centre, because sin is negative there.
            // Row 0 gets π, 4π/3, 5π/3 and 2π. With at least 4 seats per row, seats-1 is never
            // zero.
            const double a = M_PI + M_PI * s / (seats - 1);
            c.p.drawEllipse(QPointF(12 + r * std::cos(a), 19 + r * std::sin(a)), 1.4, 1.4);
        }
    }
    c.p.setBrush(kInk);
    c.p.drawRect(QRectF(9, 18, 6, 3));
    return c.Done();
}

QImage President() {
    TCanvas c(24);
    c.p.setPen(QPen(QColor(0x8A, 0x6A, 0x10), 1));
    c.p.setBrush(QColor(0xF2, 0xC2, 0x3A));
    c.p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
    c.p.setBrush(QColor(0xFF, 0xF6, 0xD8));
    c.p.drawPolygon(Star(QPointF(12, 12.5), 7.5, 3.2));
    return c.Done();
}

QImage Senate() {
    TCanvas c(24);
    c.p.setPen(QPen(kInk, 1));
    c.p.setBrush(QColor(0xD5, 0xDD, 0xE8));
    // Chord angles are in sixteenths of a degree, so 0..180*16 is the upper half, drawn as the
    // dome.
    c.p.drawChord(QRectF(6, 2, 12, 12), 0, 180 * 16);
    c.p.drawRect(QRectF(3, 8, 18, 2.5));
    c.p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    for (int i = 0; i < 4; ++i)
        c.p.drawRect(QRectF(4.5 + i * 4.3, 10.5, 2, 8.5));
    c.p.setBrush(QColor(0xD5, 0xDD, 0xE8));
    c.p.drawRect(QRectF(2, 19, 20, 3));
    return c.Done();
}

QImage Governor() {
    TCanvas c(24);
    Person(c.p, QPointF(12, 7), 4, QColor(0x5A, 0x48, 0x3A));
    c.p.setPen(QPen(QColor(0x1E, 0x7B, 0x46), 2.2));
    c.p.drawLine(QPointF(8, 13), QPointF(16, 23));
    c.p.setPen(QPen(QColor(0xC8, 0x2A, 0x2A), 2.2));
    c.p.drawLine(QPointF(10, 12.5), QPointF(17.5, 21.5));
    return c.Done();
}

QImage Document() {
    TCanvas c(24);
    QPainterPath page;
    page.moveTo(5, 2);
    page.lineTo(15, 2);
    page.lineTo(20, 7);
    page.lineTo(20, 22);
    page.lineTo(5, 22);
    page.closeSubpath();
    c.p.setPen(QPen(kInk, 1));
    c.p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    c.p.drawPath(page);
    // Draws the fold of the corner that the page path cuts off.
    c.p.drawPolyline(QPolygonF({QPointF(15, 2), QPointF(15, 7), QPointF(20, 7)}));
    c.p.setPen(QPen(QColor(0x3B, 0x6E, 0xB5), 1));
    for (int i = 0; i < 5; ++i)
        c.p.drawLine(QPointF(8, 10 + i * 2.5), QPointF(i == 4 ? 13 : 17, 10 + i * 2.5));
    return c.Done();
}

QImage CloseMark() {
    TCanvas c(16);
    c.p.setPen(QPen(QColor(0x8E, 0x1B, 0x1B), 1));
    c.p.setBrush(QColor(0xD9, 0x4A, 0x3D));
    c.p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    c.p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    c.p.drawLine(QPointF(5, 5), QPointF(11, 11));
    c.p.drawLine(QPointF(11, 5), QPointF(5, 11));
    return c.Done();
}

QImage Home() {
    TCanvas c(16);
    c.p.setPen(QPen(kInk, 1));
    c.p.setBrush(QColor(0xC8, 0x2A, 0x2A));
    c.p.drawPolygon(QPolygonF({QPointF(1.5, 8), QPointF(8, 1.5), QPointF(14.5, 8)}));
    c.p.setBrush(QColor(0xF3, 0xE0, 0xA8));
    c.p.drawRect(QRectF(3.5, 8, 9, 6.5));
    c.p.setBrush(kInk);
    c.p.drawRect(QRectF(7, 10.5, 2.5, 4));
    return c.Done();
}

QImage About() {
    TCanvas c(16);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(QColor(0x3B, 0x6E, 0xB5));
    c.p.drawEllipse(QPointF(8, 8), 7, 7);
    c.p.setBrush(Qt::white);
    c.p.drawEllipse(QPointF(8, 4.6), 1.3, 1.3);
    c.p.drawRoundedRect(QRectF(6.9, 6.8, 2.2, 6), 1, 1);
    return c.Done();
}

QImage Gear() {
    TCanvas c(16);
    QPainterPath gear;
    // Eight 3.2×4 teeth, stepped by 45° around the centre, each reaching from 3.2 to 7.2 above it.
    // They are united with a disc of radius 5.2, and a hole of radius 2 is cut out, so the gear
    // fills as a single path.
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        QTransform t;
        t.translate(8, 8);
        t.rotateRadians(a);
        QPainterPath tooth;
        tooth.addRect(QRectF(-1.6, -7.2, 3.2, 4));
        gear = gear.united(t.map(tooth));
    }
    QPainterPath ring;
    ring.addEllipse(QPointF(8, 8), 5.2, 5.2);
    gear = gear.united(ring);
    QPainterPath hole;
    hole.addEllipse(QPointF(8, 8), 2, 2);
    gear = gear.subtracted(hole);
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(kInk);
    c.p.drawPath(gear);
    return c.Done();
}

} // namespace

// Sets the scale before the list is built, so every icon is drawn at it; gScale keeps this value
// after the call returns. Each name is the file name its picture is saved under.
std::vector<TIconPicture> DrawIcons(const QPainterPath& state, int scale) {
    gScale = scale;
    return {{"locfed0", Local(state)},  {"locfed1", Federal()},    {"locfed2", Turnout()},
            {"locfed3", Candidates()},  {"tipoelec0", TownHall()}, {"tipoelec1", Chamber()},
            {"tipoelec2", President()}, {"tipoelec3", Senate()},   {"tipoelec4", Governor()},
            {"tipoelec5", Document()},  {"upbtn10", CloseMark()},  {"upbtn11", Home()},
            {"upbtn14", About()},       {"config", Gear()}};
}
