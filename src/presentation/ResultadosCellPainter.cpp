/*
 * Paints the results table's cells and column headings on any QPainter, reading numbers and shares
 * from the model's results server. Paint draws one cell: it moves the server's cursor to the
 * node's record, then draws the level name, or a number or share bar for a value column, and marks
 * the depth's winning column. Two caches keep the cost per cell low. One holds fonts with their
 * metrics by height and weight and is cleared when SetFont changes the font. The other holds the
 * aggregates each column reads at a depth and is cleared by BeginPass, which starts each pass.
 */
#include "presentation/ResultadosCellPainter.h"

#include "presentation/OvdaImageList.h"
#include "presentation/UiScale.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

// Red is the low byte: 0x00336699 gives red 0x99, green 0x66, blue 0x33.
QColor ColorFromBGR(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Integer per cent arithmetic: a channel of 200 blended towards 100 at p=18 gives 200 - 100*18/100
// = 182; p=0 keeps a and p=100 gives b, and the clamp keeps results in 0..255.
QColor Blend(const QColor& a, const QColor& b, int p) {
    auto ch = [p](int x, int y) { return std::clamp(x - (x - y) * p / 100, 0, 255); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

// Weighted luminance against the midpoint: pure red scores 76.5 and gets white text, while yellow
// scores about 227 and gets black.
QColor ContrastColor(const QColor& c) {
    return 0.3 * c.red() + 0.59 * c.green() + 0.11 * c.blue() > 127.5 ? QColor(Qt::black)
                                                                      : QColor(Qt::white);
}

// ---------------------------------------------------------------------------

QFont TResultadosCellPainter::FontForCellHeight(int h, bool bold) const {
    // The ratio of pixel size to text height is measured once per family on a regular 100-pixel
    // probe and then scaled. If that probe is 115 pixels high, FRatio is about 0.87, and h=18
    // gives pixel size 16. Bold is left out of the probe, so both weights share the ratio.
    QFont f = FFont;
    if (FRatioFamily != f.family() || FRatio <= 0) {
        QFont probe = f;
        probe.setPixelSize(100);
        probe.setBold(false);
        const QFontMetricsF fm(probe);
        FRatio = fm.height() > 0 ? 100.0 / fm.height() : 1.0;
        FRatioFamily = f.family();
    }
    // At least one pixel, so very small or negative heights still give a usable font.
    f.setPixelSize(std::max(1, int(std::lround(h * FRatio))));
    f.setBold(bold);
    return f;
}

const TResultadosCellPainter::TFontEntry& TResultadosCellPainter::Cached(int h, bool bold) {
    // Height and weight share one key: h=14 gives 28 for regular and 29 for bold. Entries are
    // built on first use and kept until SetFont clears the map.
    std::unique_ptr<TFontEntry>& e = FFonts[h * 2 + (bold ? 1 : 0)];
    if (!e) {
        const QFont f = FontForCellHeight(h, bold);
        e = std::make_unique<TFontEntry>(TFontEntry{f, QFontMetrics(f), {}});
        // Only characters 32 to 127 are measured; control characters keep an advance of zero.
        for (int c = 32; c < 128; ++c)
            e->Ascii[size_t(c)] = e->Metrics.horizontalAdvance(QChar(c));
    }
    return *e;
}

int TResultadosCellPainter::TFontEntry::RoughWidth(const QString& text) const {
    int w = 0;
    // Characters above 127 are measured one at a time. Per-character advances ignore kerning,
    // which is why PaintBar allows a small margin.
    for (const QChar c : text)
        w += c.unicode() < 128 ? Ascii[c.unicode()] : Metrics.horizontalAdvance(c);
    return w;
}

const TResultadosCellPainter::TColumnSums& TResultadosCellPainter::Sums(const TOvdaColumnasItem& d,
                                                                        int depth) {
    // Keyed by the descriptor's address and the depth, so one column at two depths gets two
    // entries. The aggregate pointers belong to the current server, which is why BeginPass clears
    // the map.
    const auto key = std::make_pair(&d, depth);
    auto it = FSums.find(key);
    if (it != FSums.end()) return it->second;
    const TOvdaResultadosServer& server = *FModel->ResultadosDataSource();
    TColumnSums s;
    // Sum columns and sum-of-members columns read group aggregates; other columns read plain
    // aggregates under their field name. The total is always the group aggregate of the column's
    // main group.
    s.Value = d.EsSumatoria() || d.Tipo() == tcSumatoriaMiembros
                  ? server.GetGroupAggregates(d.FieldName(), depth)
                  : server.GetAggregates(d.FieldName(), depth);
    s.Total = server.GetGroupAggregates(d.MainGroup(), depth);
    return FSums.emplace(key, s).first->second;
}

namespace {

double ValueOf(const TAggregate* a) {
    // A missing aggregate and a null value both read as NaN, which NumberText shows as its
    // no-value mark.
    if (!a) return std::numeric_limits<double>::quiet_NaN();
    const TValue v = a->Value();
    return v.IsNull() ? std::numeric_limits<double>::quiet_NaN() : v.AsFloat();
}

} // namespace

// The server's values, read through the sums found once per pass.
double TResultadosCellPainter::AbsoluteValue(const TOvdaColumnasItem& d, int depth) {
    // Depth runs from 0 (the root) to GroupingCount; outside that range there is no aggregate to
    // read.
    if (depth < 0 || depth > FModel->GroupingCount())
        return std::numeric_limits<double>::quiet_NaN();
    return ValueOf(Sums(d, depth).Value);
}

double TResultadosCellPainter::RelativeValue(TOvdaColumnasItem& d, int depth) {
    // Columns with a share of their own (sum groups) ask the server.
    if (d.OnGetRelativeValue || depth < 0 || depth > FModel->GroupingCount())
        return FModel->ResultadosDataSource()->GetColumnRelativeValue(d, depth);
    const double value = ValueOf(Sums(d, depth).Value);
    if (std::isnan(value)) return value;
    const double total = ValueOf(Sums(d, depth).Total);
    // A missing or zero total gives infinity rather than NaN, so ShareText prints its no-share
    // mark and PaintBar draws no bar; a value of 250 over a total of 1000 gives 0.25.
    if (std::isnan(total) || total == 0) return std::numeric_limits<double>::infinity();
    return value / total;
}

TOvdaColumnasItem* TResultadosCellPainter::Paint(QPainter& p, TResultadosNode* node, int column,
                                                 const QRect& R, const QRect& Bounds) {
    // A null node, a missing server or a column past the model's count paints nothing and reports
    // no descriptor.
    if (!node || !FModel->ResultadosDataSource() || column >= FModel->ColumnCount()) return nullptr;
    TOvdaResultadosServer& server = *FModel->ResultadosDataSource();
    const int L = node->Depth;
    // Text shrinks one pixel per depth level plus 2 for margins: an 18-pixel cell at depth 3 gets
    // text 13 pixels high.
    const int h = R.height() - L - 2;
    // Rows of open branches are painted bold.
    bool bold = node->Expanded();
    QColor textColor = FTextColor;
    // Clip rectangles and pens set below are undone by the restore on each return path.
    p.save();
    p.setBackgroundMode(Qt::TransparentMode);
    p.setBrush(Qt::NoBrush);
    // Level names and values are read at the cursor, so it must stand on the node's record first.
    FModel->JumpToSourceRecord(node);

    const TResultadosColumn& col = FModel->Column(column);
    TOvdaColumnasItem* d = col.Descriptor;
    if (!d) {
        const TFontEntry& f = Cached(h, bold);
        // Names often run past their column: always kept inside it.
        if (!Bounds.isEmpty()) p.setClipRect(Bounds, Qt::IntersectClip);
        p.setFont(f.Font);
        p.setPen(textColor);
        // The root's label comes from the model, not from a grouping field.
        if (L == 0) {
            p.drawText(R.left(), R.top() + 1 + f.Metrics.ascent(), FModel->RootDisplayLabel());
        } else {
            // Names may hold line breaks; each further line one text height lower.
            const QStringList lines = FModel->LevelText(node).split(u'\r');
            // The text is split on carriage returns; any line feed left inside a line is removed
            // before drawing.
            int y = R.top() + 1;
            for (const QString& line : lines) {
                p.drawText(R.left(), y + f.Metrics.ascent(), QString(line).remove(u'\n'));
                y += f.Metrics.boundingRect(u'H').height();
            }
            // A node at depth L is named by grouping column L-1, which is the descriptor reported
            // for this cell.
            d = server.GroupingColumns(L - 1);
        }
        p.restore();
        return d;
    }

    if (d->EsSumatoria()) {
        // The dashed pen's caps reach past the cell.
        if (!Bounds.isEmpty()) p.setClipRect(Bounds, Qt::IntersectClip);
        const bool dark = IsDarkColor(FBackground);
        // On a dark base the totals background is the base moved 18% towards the text colour, so
        // it stays dark.
        p.fillRect(R, dark ? Blend(FBackground, FTextColor, 18) : QColor(224, 224, 224));
        p.setPen(QPen(QColor(128, 128, 128), 2, Qt::DashLine));
        const int right = R.left() + R.width();
        // The two dashed lines sit two pixels left of each edge of R.
        p.drawLine(R.left() - 2, R.top(), R.left() - 2, R.top() + R.height());
        p.drawLine(right - 2, R.top(), right - 2, R.top() + R.height());
    }
    // Every cell of a row asks for the same winner, so it is looked up once per node. The cursor
    // is set to the node's record again after the lookup, before any value is read.
    if (FWinnerNode != node) {
        FWinner = FModel->Winner(L);
        FWinnerNode = node;
        FModel->JumpToSourceRecord(node);
    }
    if (FWinner == d) {
        bold = true;
        textColor =
            IsDarkColor(FBackground) ? ReadableOn(WinnerColor(), FBackground) : WinnerColor();
    }
    p.setPen(textColor);
    // Graphic mode draws a share bar for columns that can graph, with text 6 pixels shorter than
    // the cell. Every other cell gets a right-aligned number.
    if (FModel->DisplayKind() == dkGraphic && d->CanGraph()) {
        PaintBar(p, RelativeValue(*d, L), ColorFromBGR(d->Color()), R, Bounds,
                 Cached(R.height() - 6, bold));
    } else {
        const TFontEntry& f = Cached(h, bold);
        const QString text = TOvdaResultadosModel::NumberText(AbsoluteValue(*d, L));
        p.setFont(f.Font);
        const int right = R.left() + R.width();
        // Right-aligned 8 pixels from the edge: in a 100-pixel cell starting at 0, a number 40
        // pixels wide starts at x=52.
        const int x = right - f.Metrics.horizontalAdvance(text) - 8;
        // Clipping costs on every cell; only a number wider than its cell needs it.
        if (!Bounds.isEmpty() && x < Bounds.left()) p.setClipRect(Bounds, Qt::IntersectClip);
        p.drawText(x, R.top() + 1 + f.Metrics.ascent(), text);
    }
    p.restore();
    return d;
}

void TResultadosCellPainter::PaintBar(QPainter& p, double r, const QColor& c, const QRect& R,
                                      const QRect& bounds, const TFontEntry& font) {
    // The share text is drawn whether or not a bar is; a non-finite share gets text only.
    const QString text = TOvdaResultadosModel::ShareText(r);
    if (std::isfinite(r)) {
        const int a = R.width() - 4;
        // A share above one (turnout) fills the cell; the colour stops at the party's.
        const int w = static_cast<int>(std::min(r, 1.0) * a);
        if (w > 0) {
            const int x1 = R.left() + 2, y1 = R.top() + 2;
            const int x2 = x1 + w - 1, y2 = y1 + R.height() - 4 - 1;
            // From the paper's colour to the party's: white, or the dark base.
            const QColor paper = IsDarkColor(FBackground) ? FBackground : QColor(Qt::white);
            const QColor fill =
                Blend(paper, c, static_cast<int>(std::min(std::trunc(r * 100), 100.0)));
            p.fillRect(QRect(x1, y1, w, R.height() - 4), fill);
            // The outline's one-pixel lines as filled rectangles: the same pixels,
            // without the line rasteriser (the view paints without antialiasing).
            const QColor light = Blend(Qt::white, c, 25), dark = Blend(Qt::black, c, 25);
            // Light on top and left, dark on right and bottom; a QRect built from two points
            // includes both, so each edge is one pixel thick.
            p.fillRect(QRect(QPoint(x1, y1), QPoint(x1, y2)), light);
            p.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y1)), light);
            p.fillRect(QRect(QPoint(x2, y1), QPoint(x2, y2)), dark);
            p.fillRect(QRect(QPoint(x1, y2), QPoint(x2, y2)), dark);
            // Text on a bar is black or white against its fill; without a bar it keeps the pen
            // Paint set.
            p.setPen(ContrastColor(fill));
        }
    }
    p.setBrush(Qt::NoBrush);
    p.setFont(font.Font);
    const int x = R.left() + 8;
    // Kerning may take a pixel or two off the rough width.
    if (!bounds.isEmpty() && x + font.RoughWidth(text) + 2 > bounds.right() + 1)
        p.setClipRect(bounds, Qt::IntersectClip);
    p.drawText(x, R.top() + 3 + font.Metrics.ascent(), text);
}

// ---------------------------------------------------------------------------

void PaintResultadosHeading(QPainter& painter, const TOvdaResultadosModel& model, int column,
                            const QRect& rect) {
    // Columns out of range are ignored.
    if (column < 0 || column >= model.ColumnCount()) return;
    const TResultadosColumn& c = model.Column(column);
    QImage emblem = model.headerData(column, Qt::Horizontal, Qt::DecorationRole).value<QImage>();
    // A screen scaled by two draws the emblem from its twice-as-large picture.
    const TOvdaResultadosServer* server = model.ResultadosDataSource();
    const auto* images = server && server->ColumnasList()
                             ? dynamic_cast<const TOvdaImageList*>(server->ColumnasList()->Images())
                             : nullptr;
    // The larger emblem replaces the plain one only on a scaled device, and only if the image list
    // actually returns a picture with a ratio above one.
    if (!emblem.isNull() && images && painter.device() &&
        painter.device()->devicePixelRatio() > 1) {
        const QImage sharp =
            images->ImageForRatio(c.ImageIndex, painter.device()->devicePixelRatio());
        if (sharp.devicePixelRatio() > 1) emblem = sharp;
    }
    // The column's margin is the left inset; the other three sides are inset by 2 pixels.
    QRect area = rect.adjusted(c.Margin, 2, -2, -2);
    // This clip is not restored here; ResultadosDocument::Picture wraps the call in save and
    // restore.
    painter.setClipRect(rect);
    // Emblems at their own size alone or above a caption, at half beside one
    // (a caption needs the room); smaller still in a narrow column.
    const int full = c.Caption.isEmpty() || c.GlyphPos == gpBottom ? TOvdaImageList::kSize
                                                                   : TOvdaImageList::kSize / 2;
    // The emblem is square and never larger than the area: an area 12 pixels high gives a 12-pixel
    // emblem, however large full is.
    const int side = std::min({full, area.width(), area.height()});
    QRect glyph;
    if (!emblem.isNull() && side > 0) {
        // Centred with no caption, at the bottom middle for gpBottom, against the left edge for
        // gpLeft, otherwise against the right edge.
        if (c.Caption.isEmpty())
            glyph = QRect(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
        else if (c.GlyphPos == gpBottom)
            glyph = QRect(area.center().x() - side / 2, area.bottom() - side + 1, side, side);
        else if (c.GlyphPos == gpLeft)
            glyph = QRect(area.left(), area.center().y() - side / 2, side, side);
        else
            glyph = QRect(area.right() - side + 1, area.center().y() - side / 2, side, side);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(glyph, emblem);
    }
    if (!c.Caption.isEmpty()) {
        QRect text = area;
        // The caption gets the space the emblem leaves: above a bottom emblem, or 3 pixels clear
        // of a side one.
        if (glyph.isValid()) {
            if (c.GlyphPos == gpBottom)
                text.setBottom(glyph.top() - 1);
            else if (c.GlyphPos == gpLeft)
                text.setLeft(glyph.right() + 3);
            else
                text.setRight(glyph.left() - 3);
        }
        // Caption alignment is combined with vertical centring and word wrap, so a long caption
        // breaks into lines inside the column.
        painter.drawText(text, int(c.CaptionAlignment | Qt::AlignVCenter) | Qt::TextWordWrap,
                         c.Caption);
    }
}
