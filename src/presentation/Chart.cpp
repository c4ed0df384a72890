/*
 * Lays out and paints a bar-and-line chart into any rectangle of a QPainter: titles, legend, value
 * axis, optional 3D walls, bars, lines and value marks. Paint is the one drawing routine. Draw
 * calls it for a window or an image, and HitTest calls it into a throwaway QPicture while
 * collecting the place of every bar and vertex, so hit places are always those of a real drawing.
 * Slots decides which slot along the bottom each series uses, and ValueScale with ComputeAxisScale
 * picks the value range and tick step. HintText and TextAlternative put the same data into words
 * for tool tips and screen readers.
 */
#include "presentation/Chart.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPolygonF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Bars fill this share of their slot, and the rest is split evenly on both sides: a 100 px slot
// gives a 70 px bar starting 15 px in.
constexpr double kBarWidthPercent = 70;
// The mark's anchor is yEdge minus this, so y grows by 6 and the mark's bottom sits 6 px below the
// bar's top edge.
constexpr double kMarkDistance = -6; // negative: the mark overlaps the top of its bar
// Margin around the whole chart, and the space left between the legend and the plot.
constexpr double kGap = 6;
// Compared squared (36) against the squared distance from the mouse to each vertex.
constexpr double kHitRadius = 6; // how near a line's vertex the mouse finds it

// Fonts are given in points; drawn at 96 px per inch whatever the device.
QFont PixelFont(const QFont& font) {
    // Only fonts sized in points are converted; a font with a pixel size reports no point size and
    // is returned unchanged. For example, 10 pt becomes 10 × 96 / 72 = 13.33, rounded to 13 px,
    // and never less than 1.
    QFont f = font;
    if (font.pointSizeF() > 0)
        f.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() * 96.0 / 72.0))));
    return f;
}

// The sans-serif style hint lets the font system pick a similar face when the named family is
// absent.
QFont MakeFont(const char* family, double points, bool bold = false, bool italic = false) {
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// The next of 1, 2, 5 times a power of ten that is at least x (x > 0).
double NiceAtLeast(double x) {
    // Example: x = 37 gives p = 10, and 10 and 20 fall short, so 50 is returned. x = 0.3 gives p =
    // 0.1 and returns 0.5. The 1e-9 tolerance lets an x of exactly 20 return 20 despite floating
    // error in pow.
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= x * (1 - 1e-9)) return m * p;
    return 10 * p;
}

struct TLegendEntry {
    QString Text;
    QColor Color;
};

} // namespace

// Default titles and marks fonts; colours not set here keep the defaults declared with the
// options.
TChartOptions::TChartOptions() {
    Title.Font = MakeFont("Liberation Sans", 14);
    SubTitle.Font = MakeFont("Liberation Sans", 10);
    SubTitle.Color = QColor(0x40, 0x40, 0x40);
    Foot.Font = MakeFont("Liberation Sans", 8, false, true);
    Foot.Color = QColor(0x40, 0x40, 0x40);
    MarksFont = MakeFont("Liberation Sans", 7);
}

// Labels from Min to Max inclusive: Min 0, Max 50, Step 10 gives 6. Without a positive step, one
// label.
int TAxisScale::TickCount() const {
    return Step > 0 ? int(std::lround((Max - Min) / Step)) + 1 : 1;
}

// The range always includes zero, a non-finite end counts as 0, and an empty range becomes one
// unit wide. With minStep > 0 the step is 1, 2 or 5 times a power of ten times minStep, and never
// below minStep: raw 0.3 with minStep 1 gives a step of 1. Example with lo 0, hi 37 and 5 ticks:
// raw 9.25 gives step 10, then Min 0, Max 40 and 5 ticks.
TAxisScale ComputeAxisScale(double lo, double hi, int maxTicks, double minStep) {
    if (!std::isfinite(lo)) lo = 0;
    if (!std::isfinite(hi)) hi = 0;
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    if (hi - lo <= 0) hi = lo + 1;
    // At least two ticks, so the division by maxTicks − 1 below is never by zero.
    maxTicks = std::max(maxTicks, 2);
    const double raw = (hi - lo) / (maxTicks - 1);
    double step =
        minStep > 0 ? minStep * NiceAtLeast(std::max(raw / minStep, 1.0)) : NiceAtLeast(raw);
    TAxisScale s;
    for (;;) {
        s.Step = step;
        // The 1e-9 keeps an end that lies exactly on a step from being pushed one whole step
        // outward by floating error.
        s.Min = std::floor(lo / step + 1e-9) * step;
        s.Max = std::ceil(hi / step - 1e-9) * step;
        // Rounding the ends outward can add a tick. For example, lo −3 and hi 37 with step 10 give
        // −10..40, which is 6 ticks against a limit of 5, so the step grows to the next nice
        // value, 20, and the scale becomes −20..40 with 4 ticks.
        if (s.TickCount() <= maxTicks) break;
        step = NiceAtLeast(step * 1.01); // rounding pushed one label too many
    }
    return s;
}

// Rounds to a whole number and puts a comma every three digits from the right, working on the
// digits without the sign: 1234567 becomes "1,234,567", and −1234.6 becomes "−1,235".
QString FormatThousands(double value) {
    const long long n = std::llround(value);
    QString digits = QString::number(n < 0 ? -n : n);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString VotesMarkText(const QString& label, double votes) {
    // Written as !(votes > 0.5) so that NaN also gives an empty text. Otherwise "PRI" with 1234
    // gives "PRI (1,234 votos)" followed by two spaces.
    if (!(votes > 0.5)) return QString();
    return QStringLiteral("%1 (%2 votos)  ").arg(label, FormatThousands(votes));
}

// Where each series goes along the bottom axis: self-stacked bar series take a slot
// each in order; the points of every other series take the slot of their index, and
// bar series of that kind share each slot side by side.
struct TChart::TSlotLayout {
    // The larger of the number of self-stacked series and the length of the longest other series.
    int Count = 0;
    std::vector<QString> Labels;
    std::vector<int> SeriesSlot; // self-stacked: its slot; else -1
    std::vector<int> SideIndex;  // per-point bar series: place within the slot
    // Number of per-point bar series, which share each slot's bar width.
    int SideCount = 0;
};

// Example: self-stacked bars A and B plus a line C of 4 points give A slot 0, B slot 1, C −1, and
// Count 4. A self-stacked series writes its title into its slot outright, while point labels only
// fill slots still empty, so the first labelled point at index k names slot k.
TChart::TSlotLayout TChart::Slots() const {
    TSlotLayout l;
    l.SeriesSlot.assign(FSeries.size(), -1);
    l.SideIndex.assign(FSeries.size(), -1);
    int stacked = 0, perPoint = 0;
    for (size_t i = 0; i < FSeries.size(); ++i) {
        const TChartSeries& s = FSeries[i];
        if (s.Kind == TChartSeriesKind::Bar && s.SelfStacked) {
            l.SeriesSlot[i] = stacked++;
        } else {
            perPoint = std::max(perPoint, int(s.Points.size()));
            if (s.Kind == TChartSeriesKind::Bar) l.SideIndex[i] = l.SideCount++;
        }
    }
    l.Count = std::max(stacked, perPoint);
    l.Labels.resize(l.Count);
    for (size_t i = 0; i < FSeries.size(); ++i) {
        const TChartSeries& s = FSeries[i];
        if (l.SeriesSlot[i] >= 0) {
            l.Labels[l.SeriesSlot[i]] = s.Title;
        } else {
            for (size_t k = 0; k < s.Points.size(); ++k)
                if (l.Labels[k].isEmpty()) l.Labels[k] = s.Points[k].Label;
        }
    }
    return l;
}

// The returned reference points into the series vector, so a later AddSeries may move it; finish
// with it first.
TChartSeries& TChart::AddSeries(TChartSeries series) {
    FSeries.push_back(std::move(series));
    return FSeries.back();
}

// index must be a valid point of series; it is not checked. The OnGetMarkText hook, when set,
// receives the label and chooses the text.
QString TChart::MarkText(const TChartSeries& series, int index) const {
    const QString& label = series.Points[size_t(index)].Label;
    return OnGetMarkText ? OnGetMarkText(series, index, label) : label;
}

// Self-stacked bars pile up from zero, positives up and negatives down, so their sums bound the
// range: values 3, 5 and −2 reach from −2 to 8. Every other series contributes its extremes.
// Non-finite values are skipped, and LeftAxisIncrement sets the smallest step.
TAxisScale TChart::ValueScale(int maxTicks) const {
    double lo = 0, hi = 0;
    for (const TChartSeries& s : FSeries) {
        const bool stacked = s.Kind == TChartSeriesKind::Bar && s.SelfStacked;
        double pos = 0, neg = 0;
        for (const TChartPoint& p : s.Points) {
            if (!std::isfinite(p.Value)) continue;
            if (stacked) {
                (p.Value >= 0 ? pos : neg) += p.Value;
            } else {
                hi = std::max(hi, p.Value);
                lo = std::min(lo, p.Value);
            }
        }
        hi = std::max(hi, pos);
        lo = std::min(lo, neg);
    }
    return ComputeAxisScale(lo, hi, maxTicks, FOptions.LeftAxisIncrement);
}

QImage TChart::ToImage(QSize size) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // 3780 dots per metre × 0.0254 m per inch = 96 dpi, the resolution fonts are sized for.
    image.setDotsPerMeterX(3780); // 96 dpi
    image.setDotsPerMeterY(3780);
    // Filled first because a new QImage holds no defined pixels, and Paint fills only the chart's
    // rectangle.
    image.fill(FOptions.Background);
    QPainter painter(&image);
    Draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

void TChart::Draw(QPainter& painter, const QRectF& rect) const {
    Paint(painter, rect, nullptr);
}

// Vertices win over bars: the nearest one within 6 px is taken, and since the test is <=, a later
// vertex at the same distance replaces an earlier one. A vertex's area is a zero-size rectangle
// whose top-left is the point itself.
TChartHit TChart::HitTest(const QRectF& rect, const QPointF& pos) const {
    // The places are those of a drawing: measured where they are drawn,
    // never worked out a second time.
    std::vector<THitArea> hits;
    QPicture scratch;
    {
        // The inner scope ends the painter before the hits are read; the picture records the
        // drawing and is never shown.
        QPainter painter(&scratch);
        Paint(painter, rect, &hits);
    }
    TChartHit found;
    double nearest = kHitRadius * kHitRadius;
    for (const THitArea& h : hits) {
        if (!h.Vertex) continue;
        const QPointF d = h.Area.topLeft() - pos;
        const double d2 = QPointF::dotProduct(d, d);
        if (d2 <= nearest) {
            nearest = d2;
            found = h.Hit;
        }
    }
    if (found.Found()) return found;
    // Bars drawn later lie on top.
    for (auto h = hits.rbegin(); h != hits.rend(); ++h)
        if (!h->Vertex && h->Area.contains(pos)) return h->Hit;
    return {};
}

// Out-of-range hits, including the default empty one, give an empty text. OnGetHintText replaces
// the wording when set. Otherwise, series "2018" with point "PAN" at 12345 gives "2018 PAN:
// 12,345", and 45.678 gives "45.68".
QString TChart::HintText(const TChartHit& hit) const {
    if (hit.Series < 0 || hit.Series >= int(FSeries.size())) return QString();
    const TChartSeries& s = FSeries[size_t(hit.Series)];
    if (hit.Point < 0 || hit.Point >= int(s.Points.size())) return QString();
    if (OnGetHintText) return OnGetHintText(s, hit.Series, hit.Point);
    const TChartPoint& p = s.Points[size_t(hit.Point)];
    const QString what =
        s.Title.isEmpty() || s.Title == p.Label ? p.Label : s.Title + u' ' + p.Label;
    const QString value = p.Value == std::round(p.Value) ? FormatThousands(p.Value)
                                                         : QString::number(p.Value, 'f', 2);
    return what + QStringLiteral(": ") + value;
}

// Titles, every point's hint, then the foot, joined by "; ". simplified() folds line breaks into
// single spaces. Only NaN values are skipped here; infinite values still get a hint.
QString TChart::TextAlternative() const {
    QStringList parts;
    for (const TChartTitle* t : {&FOptions.Title, &FOptions.SubTitle})
        if (!t->Text.trimmed().isEmpty()) parts << t->Text.simplified();
    for (int s = 0; s < int(FSeries.size()); ++s)
        for (int i = 0; i < int(FSeries[size_t(s)].Points.size()); ++i)
            if (!std::isnan(FSeries[size_t(s)].Points[size_t(i)].Value)) {
                const QString hint = HintText({s, i});
                if (!hint.isEmpty()) parts << hint.simplified();
            }
    if (!FOptions.Foot.Text.trimmed().isEmpty()) parts << FOptions.Foot.Text.simplified();
    return parts.join(QStringLiteral("; "));
}

// Each part takes its room out of area in turn (titles, legend, axis labels), so later parts fit
// into what is left. The painter's state is saved and restored on every return path. hits, when
// given, collects hit areas in drawing order.
void TChart::Paint(QPainter& p, const QRectF& rect, std::vector<THitArea>* hits) const {
    const TChartOptions& o = FOptions;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setClipRect(rect, Qt::IntersectClip);
    p.fillRect(rect, o.Background);

    // Inset by kGap from the given rectangle on every side.
    QRectF area = rect.adjusted(kGap, kGap, -kGap, -kGap);

    // Titles on top, the foot at the bottom; each word-wrapped to the width.
    auto drawTitle = [&](const TChartTitle& t, bool atTop) {
        if (t.Text.isEmpty()) return;
        const QFont f = PixelFont(t.Font);
        const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
        // Measured against a very tall box of the plot width, which gives the wrapped text's real
        // height.
        const QRectF bound =
            QFontMetricsF(f).boundingRect(QRectF(0, 0, area.width(), 1e6), flags, t.Text);
        const QRectF box(area.left(), atTop ? area.top() : area.bottom() - bound.height(),
                         area.width(), bound.height());
        p.setFont(f);
        p.setPen(t.Color);
        p.drawText(box, flags, t.Text);
        // Two pixels of space are kept between a title and what follows it.
        if (atTop)
            area.setTop(box.bottom() + 2);
        else
            area.setBottom(box.top() - 2);
    };
    // Title goes before SubTitle so the subtitle lands under it.
    drawTitle(o.Title, true);
    drawTitle(o.SubTitle, true);
    drawTitle(o.Foot, false);

    // Legend: the points of a lone series, else one entry per series.
    if (o.LegendVisible && !FSeries.empty()) {
        std::vector<TLegendEntry> entries;
        if (FSeries.size() == 1) {
            for (const TChartPoint& pt : FSeries[0].Points)
                entries.push_back({pt.Label, pt.Color});
        } else {
            // Bars are coloured per point, so a bar series shows its first point's colour; a line
            // series shows its own colour.
            for (const TChartSeries& s : FSeries)
                entries.push_back({s.Title, s.Kind == TChartSeriesKind::Bar && !s.Points.empty()
                                                ? s.Points[0].Color
                                                : s.Color});
        }
        const QFont f = PixelFont(MakeFont("Liberation Sans", 8));
        const QFontMetricsF fm(f);
        // Swatches are 0.7 of the font height, and rows are 2 px taller than the text.
        const double sw = fm.height() * 0.7, rowH = fm.height() + 2, pad = 4;
        auto entryWidth = [&](const TLegendEntry& e) {
            return sw + 4 + fm.horizontalAdvance(e.Text) + 10;
        };
        std::vector<QPointF> at;
        QRectF box;
        // A column at the top right; the plot is narrowed to end kGap left of it.
        if (o.LegendAlign == TLegendAlign::Right) {
            double w = 0;
            for (const TLegendEntry& e : entries)
                w = std::max(w, entryWidth(e));
            box = QRectF(area.right() - w - 2 * pad, area.top(), w + 2 * pad,
                         entries.size() * rowH + 2 * pad);
            for (size_t i = 0; i < entries.size(); ++i)
                at.emplace_back(box.left() + pad, box.top() + pad + i * rowH);
            area.setRight(box.left() - kGap);
        } else {
            // Rows that fill the width, centred.
            std::vector<std::vector<size_t>> rows(1);
            std::vector<double> widths(1, 0);
            for (size_t i = 0; i < entries.size(); ++i) {
                const double w = entryWidth(entries[i]);
                // Greedy rows, where a row always takes at least one entry even if it is too wide.
                // With an area 300 wide and entries of 120 each, two fit (240 ≤ 292), and the
                // third starts a new row.
                if (!rows.back().empty() && widths.back() + w > area.width() - 2 * pad) {
                    rows.emplace_back();
                    widths.push_back(0);
                }
                rows.back().push_back(i);
                widths.back() += w;
            }
            // The box is as wide as the widest row, and each row is centred on its own.
            const double w = *std::max_element(widths.begin(), widths.end()) + 2 * pad;
            box = QRectF(area.center().x() - w / 2, area.bottom() - rows.size() * rowH - 2 * pad, w,
                         rows.size() * rowH + 2 * pad);
            at.resize(entries.size());
            for (size_t r = 0; r < rows.size(); ++r) {
                double x = area.center().x() - widths[r] / 2;
                for (size_t i : rows[r]) {
                    at[i] = QPointF(x, box.top() + pad + r * rowH);
                    x += entryWidth(entries[i]);
                }
            }
            area.setBottom(box.top() - kGap);
        }
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(box);
        p.setFont(f);
        for (size_t i = 0; i < entries.size(); ++i) {
            const QRectF swatch(at[i].x(), at[i].y() + (rowH - sw) / 2, sw, sw);
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(entries[i].Color);
            p.drawRect(swatch);
            p.setPen(Qt::black);
            p.drawText(QRectF(swatch.right() + 4, at[i].y(), 1e4, rowH), Qt::AlignVCenter,
                       entries[i].Text);
        }
    }

    const TSlotLayout lay = Slots();
    const QFont axisFont = PixelFont(MakeFont("Liberation Sans", 8));
    const QFontMetricsF afm(axisFont);

    // Room for the axis titles and labels around the plot.
    if (!o.LeftAxisTitle.isEmpty()) area.setLeft(area.left() + afm.height() + 2);
    if (!o.BottomAxisTitle.isEmpty()) area.setBottom(area.bottom() - afm.height() - 2);
    // Room for slot labels only when there are slots.
    if (o.BottomLabelsVisible && lay.Count > 0) area.setBottom(area.bottom() - afm.height() - 2);
    // Half a line at the top, so the top tick's label, centred on its line, is not clipped.
    area.setTop(area.top() + afm.height() / 2); // the top label sits on the top line

    // One tick per 1.6 lines of axis text: a 200 px plot with 13 px text allows 200 / 20.8, which
    // is 9 ticks.
    const int maxTicks = std::max(2, int(area.height() / (afm.height() * 1.6)));
    const TAxisScale scale = ValueScale(maxTicks);
    std::vector<QString> tickTexts;
    double labelWidth = 0;
    for (int i = 0; i < scale.TickCount(); ++i) {
        const double v = scale.Min + i * scale.Step;
        // Enough decimals to tell ticks apart: step 0.1 gives 1, and step 0.05 gives 2. The 1e-9
        // keeps 0.1 from asking for 2.
        const int decimals = scale.Step >= 1 ? 0 : int(std::ceil(-std::log10(scale.Step) - 1e-9));
        tickTexts.push_back(decimals == 0 ? FormatThousands(v) : QString::number(v, 'f', decimals));
        labelWidth = std::max(labelWidth, afm.horizontalAdvance(tickTexts.back()));
    }
    // The labels' widest text is measured before the plot is narrowed by it.
    if (o.LeftAxisVisible) area.setLeft(area.left() + labelWidth + 4);
    area.setRight(area.right() - 2);
    // Too small to plot: stop here, with the titles and legend already drawn.
    if (area.width() < 4 || area.height() < 4) {
        p.restore();
        return;
    }

    // The front plane carries bars and labels; the back wall sits `depth` behind it.
    const double depth =
        o.View3D ? std::min(area.width(), area.height()) * o.Depth3DPercent / 100.0 : 0;
    const QRectF front = area.adjusted(0, depth, -depth, 0);
    const QRectF back = front.translated(depth, -depth);
    // Min maps to the front's bottom and Max to its top. Max > Min always holds, since
    // ComputeAxisScale never returns an empty range.
    auto yOf = [&](double v) {
        return front.bottom() - (v - scale.Min) / (scale.Max - scale.Min) * front.height();
    };

    const QPen wallPen(QColor(0x80, 0x80, 0x80), 1);
    p.setPen(wallPen);
    p.setBrush(o.BackWall);
    p.drawRect(back);
    if (depth > 0) {
        // The left side wall and the floor, slightly darker than the back wall, drawn only in 3D.
        p.setBrush(o.BackWall.darker(108));
        p.drawPolygon(
            QPolygonF({front.topLeft(), back.topLeft(), back.bottomLeft(), front.bottomLeft()}));
        p.drawPolygon(QPolygonF(
            {front.bottomLeft(), back.bottomLeft(), back.bottomRight(), front.bottomRight()}));
    }
    if (o.LeftAxisGrid) {
        p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1, Qt::DotLine));
        for (int i = 0; i < scale.TickCount(); ++i) {
            const double y = yOf(scale.Min + i * scale.Step);
            // Grid lines run on the back wall; in 3D a diagonal joins each one to the front's left
            // edge.
            p.drawLine(QPointF(back.left(), y - depth), QPointF(back.right(), y - depth));
            if (depth > 0) p.drawLine(QPointF(front.left(), y), QPointF(back.left(), y - depth));
        }
    }
    if (o.LeftAxisVisible) {
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(front.topLeft(), front.bottomLeft());
        p.setFont(axisFont);
        for (int i = 0; i < scale.TickCount(); ++i) {
            const double y = yOf(scale.Min + i * scale.Step);
            p.drawLine(QPointF(front.left() - 3, y), QPointF(front.left(), y));
            p.drawText(QRectF(front.left() - 4 - labelWidth, y - afm.height() / 2, labelWidth,
                              afm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, tickTexts[size_t(i)]);
        }
    }
    if (!o.LeftAxisTitle.isEmpty()) {
        p.save();
        p.setFont(axisFont);
        p.setPen(Qt::black);
        // Rotated a quarter turn, so the title reads upward along the left margin kept for it.
        p.translate(rect.left() + kGap, front.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-front.height() / 2, 0, front.height(), afm.height()), Qt::AlignCenter,
                   o.LeftAxisTitle);
        p.restore();
    }

    // Without slots, only the frame and axis are drawn.
    if (lay.Count == 0) {
        p.restore();
        return;
    }
    const double slotW = front.width() / lay.Count;
    const double barW = slotW * kBarWidthPercent / 100;

    // Notes of the slots without values, under the series.
    for (int i = 0; i < lay.Count && i < int(o.SlotNotes.size()); ++i) {
        const QString& note = o.SlotNotes[size_t(i)];
        if (note.isEmpty()) continue;
        // A hatched band of 80% of the slot, with the note written upright along it.
        const QRectF band(front.left() + i * slotW + slotW * 0.1, front.top(), slotW * 0.8,
                          front.height());
        p.setPen(Qt::NoPen);
        p.setBrush(QBrush(QColor(0xC8, 0xC8, 0xC8), Qt::BDiagPattern));
        p.drawRect(band);
        p.save();
        p.setFont(axisFont);
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.translate(band.center());
        p.rotate(-90);
        p.drawText(QRectF(-band.height() / 2, -band.width() / 2, band.height(), band.width()),
                   Qt::AlignCenter, note);
        p.restore();
    }

    struct TMark {
        QPointF Anchor; // bottom centre of the mark
        QString Text;
    };
    std::vector<TMark> marks;

    // The face lies on the front plane. In 3D, the darker right side and the lighter top are drawn
    // before the face, reaching back 0.8 of the depth.
    auto drawBar = [&](double x, double w, double v0, double v1, const QColor& c) {
        const double yTop = yOf(std::max(v0, v1)), yBottom = yOf(std::min(v0, v1));
        const QRectF face(x, yTop, w, yBottom - yTop);
        p.setPen(QPen(Qt::black, 1));
        if (depth > 0) {
            const double d = depth * 0.8; // bars stand slightly in front of the back wall
            p.setBrush(c.darker(135));
            p.drawPolygon(QPolygonF({face.topRight(), face.topRight() + QPointF(d, -d),
                                     face.bottomRight() + QPointF(d, -d), face.bottomRight()}));
            p.setBrush(c.lighter(120));
            p.drawPolygon(QPolygonF({face.topLeft(), face.topLeft() + QPointF(d, -d),
                                     face.topRight() + QPointF(d, -d), face.topRight()}));
        }
        p.setBrush(c);
        p.drawRect(face);
    };

    for (size_t si = 0; si < FSeries.size(); ++si) {
        const TChartSeries& s = FSeries[si];
        const bool marksOn = o.MarksVisible && s.MarksVisible;
        if (s.Kind == TChartSeriesKind::Bar) {
            double pos = 0, neg = 0;
            for (size_t k = 0; k < s.Points.size(); ++k) {
                const TChartPoint& pt = s.Points[k];
                if (!std::isfinite(pt.Value)) continue;
                double x, w, v0;
                // Each point stacks on the running total of its own sign: values 3, −2 and 5 give
                // bars 0..3, 0..−2 and 3..8.
                if (lay.SeriesSlot[si] >= 0) {
                    x = front.left() + lay.SeriesSlot[si] * slotW + (slotW - barW) / 2;
                    w = barW;
                    double& base = pt.Value >= 0 ? pos : neg;
                    v0 = base;
                    base += pt.Value;
                } else {
                    // Side-by-side bars split the bar width: two bar series with barW 70 get 35 px
                    // each, and the second starts 35 px further right.
                    w = barW / lay.SideCount;
                    x = front.left() + k * slotW + (slotW - barW) / 2 + lay.SideIndex[si] * w;
                    v0 = 0;
                }
                const double v1 = v0 + pt.Value;
                drawBar(x, w, v0, v1, pt.Color);
                if (hits)
                    hits->push_back({{int(si), int(k)},
                                     QRectF(QPointF(x, yOf(std::max(v0, v1))),
                                            QPointF(x + w, yOf(std::min(v0, v1)))),
                                     false});
                if (marksOn) {
                    // The edge is the bar's top in both cases (v1 for a positive value, v0 for a
                    // negative one), and the mark overlaps it as kMarkDistance sets.
                    const double yEdge = yOf(pt.Value >= 0 ? v1 : v0);
                    marks.push_back(
                        {QPointF(x + w / 2, yEdge - kMarkDistance), MarkText(s, int(k))});
                }
            }
        } else {
            // A point without a value ends a piece of the line: a gap is never
            // bridged as though the values in between were known.
            std::vector<QPolygonF> pieces(1);
            std::vector<std::vector<bool>> broken(1);
            std::vector<std::pair<QPointF, QColor>> dots;
            for (size_t k = 0; k < s.Points.size(); ++k) {
                if (!std::isfinite(s.Points[k].Value)) {
                    // A gap starts a new piece only if the current one has points, so runs of gaps
                    // leave no empty pieces; broken grows alongside pieces.
                    if (!pieces.back().isEmpty()) pieces.emplace_back(), broken.emplace_back();
                    continue;
                }
                const QPointF at(front.left() + (k + 0.5) * slotW, yOf(s.Points[k].Value));
                pieces.back() << at;
                broken.back().push_back(s.Points[k].Broken);
                // A point's own valid colour overrides the series colour for its dot.
                dots.emplace_back(at, s.Points[k].Color.isValid() ? s.Points[k].Color : s.Color);
                if (hits) hits->push_back({{int(si), int(k)}, QRectF(at, QSizeF(0, 0)), true});
                if (marksOn) marks.push_back({at - QPointF(0, 4), MarkText(s, int(k))});
            }
            const QPen whole(s.Color, 2, s.LineStyle);
            // Segments touching a Broken point are drawn dashed, or dotted when the series line is
            // already not solid.
            const QPen cut(s.Color, 2, s.LineStyle == Qt::SolidLine ? Qt::DashLine : Qt::DotLine);
            p.setBrush(Qt::NoBrush);
            for (size_t i = 0; i < pieces.size(); ++i) {
                // A piece with no Broken point is drawn in one stroke.
                if (std::none_of(broken[i].begin(), broken[i].end(), [](bool b) { return b; })) {
                    p.setPen(whole);
                    p.drawPolyline(pieces[i]);
                    continue;
                }
                for (int k = 1; k < pieces[i].size(); ++k) {
                    // A segment is cut when either of its ends is Broken.
                    p.setPen(broken[i][size_t(k - 1)] || broken[i][size_t(k)] ? cut : whole);
                    p.drawLine(pieces[i][k - 1], pieces[i][k]);
                }
            }
            p.setPen(QPen(Qt::black, 1));
            for (const auto& [at, color] : dots) {
                p.setBrush(color);
                p.drawEllipse(at, 3, 3);
            }
        }
    }

    if (o.BottomLabelsVisible) {
        p.setFont(axisFont);
        p.setPen(Qt::black);
        double lastRight = -1e9;
        for (int i = 0; i < lay.Count; ++i) {
            const QString& t = lay.Labels[size_t(i)];
            const double w = afm.horizontalAdvance(t);
            const double cx = front.left() + (i + 0.5) * slotW;
            // Labels that would come within 4 px of the last drawn label are skipped, so crowded
            // labels thin out; the first label is always drawn.
            if (t.isEmpty() || cx - w / 2 < lastRight + 4) continue; // never overlap
            p.drawText(QRectF(cx - w / 2, front.bottom() + 2, w, afm.height()), Qt::AlignCenter, t);
            lastRight = cx + w / 2;
        }
    }
    if (!o.BottomAxisTitle.isEmpty()) {
        p.setFont(axisFont);
        p.setPen(Qt::black);
        // The bottom axis title sits under the slot labels when they are shown.
        p.drawText(QRectF(front.left(),
                          area.bottom() + (o.BottomLabelsVisible ? afm.height() + 2 : 0),
                          front.width(), afm.height() + 2),
                   Qt::AlignCenter, o.BottomAxisTitle);
    }

    // Marks last, over every bar.
    const QFont mf = PixelFont(o.MarksFont);
    const QFontMetricsF mfm(mf);
    p.setFont(mf);
    // Each box is centred on its anchor with its bottom at it, and has a 1 px black shadow.
    for (const TMark& m : marks) {
        if (m.Text.isEmpty()) continue;
        const double w = mfm.horizontalAdvance(m.Text) + 4, h = mfm.height() + 2;
        const QRectF box(m.Anchor.x() - w / 2, m.Anchor.y() - h, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRect(box.translated(1, 1)); // shadow
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(0xFF, 0xFF, 0xE1));
        p.drawRect(box);
        p.drawText(box, Qt::AlignCenter, m.Text);
    }
    p.restore();
}
