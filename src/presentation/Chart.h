// Charts of votes: series of bars (stacked within a series, one colour per point) or
// lines, with marks, titles, legend, a left axis and an optional 3D view. TChart holds
// the data and draws into any QPainter (screen, QImage export, printed pages), with no
// widget; TBarChart (BarChart.h) is the widget that shows one.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

struct TChartPoint {
    QString Label;
    double Value = 0; // NaN draws nothing
    QColor Color;
    // Lines: the segments to and from this point are drawn broken (a value
    // of another kind than its neighbours', such as a calculated one).
    bool Broken = false;
};

enum class TChartSeriesKind {
    Bar, // one slot per point, or all points stacked in one slot (SelfStacked)
    Line // one vertex per point, in the slot of the point's index; a point
         // without a value breaks the line
};

struct TChartSeries {
    QString Title;
    TChartSeriesKind Kind = TChartSeriesKind::Bar;
    // Bars: all points of the series make one stacked bar in a slot of its own.
    bool SelfStacked = true;
    // Lines, and the series' legend swatch when it has no points.
    QColor Color = Qt::black;
    bool MarksVisible = true;
    std::vector<TChartPoint> Points;
    Qt::PenStyle LineStyle = Qt::SolidLine; // lines
};

enum class TLegendAlign { Bottom, Right };

struct TChartTitle {
    QString Text;
    QFont Font;
    QColor Color = Qt::black;
};

// Everything about a chart but its data. Font sizes are points at 96 pixels per
// inch, so a picture of the same size comes out the same on every device.
struct TChartOptions {
    TChartOptions();

    TChartTitle Title, SubTitle, Foot;
    bool LegendVisible = false;
    TLegendAlign LegendAlign = TLegendAlign::Bottom;
    bool View3D = true;
    int Depth3DPercent = 10; // of the plot's smaller side
    QColor Background{0xDD, 0xDD, 0xDD};
    QColor BackWall = Qt::white;
    bool LeftAxisVisible = true;
    bool LeftAxisGrid = true;
    double LeftAxisIncrement = 0; // smallest step between labels; 0 = automatic
    QString LeftAxisTitle;
    bool BottomLabelsVisible = true;
    QString BottomAxisTitle;
    bool MarksVisible = true;
    QFont MarksFont;
    // Per slot: a text written up a shaded band over the slot, saying why the
    // series have no value there (a year that lacks the element); "" for none.
    std::vector<QString> SlotNotes;
};

// Steps of the value axis: Min, Min + Step ... Max.
struct TAxisScale {
    double Min = 0;
    double Max = 1;
    double Step = 1;
    int TickCount() const;
};

// A scale over [lo, hi] whose step is 1, 2 or 5 times a power of ten, not below
// `minStep`, with at most `maxTicks` labels; zero is always inside.
TAxisScale ComputeAxisScale(double lo, double hi, int maxTicks, double minStep = 0);

// "%s (%.0n votos)  ": the label and the rounded votes with thousands separators;
// empty when the value is 0.5 votes or fewer (or no value at all).
QString VotesMarkText(const QString& label, double votes);
// An integer count with "," between thousands, as the marks show it.
QString FormatThousands(double value);

// A point of a series found under a position of the chart.
struct TChartHit {
    int Series = -1;
    int Point = -1;
    bool Found() const { return Series >= 0; }
};

class TChart {
public:
    // Text of the mark of point `index` of `series`; `defaultText` is the point's label.
    using TMarkTextEvent =
        std::function<QString(const TChartSeries& series, int index, const QString& defaultText)>;
    // Text of the tool tip of point `index` of series number `seriesIndex`.
    using THintTextEvent =
        std::function<QString(const TChartSeries& series, int seriesIndex, int index)>;

    TChartOptions& Options() { return FOptions; }
    const TChartOptions& Options() const { return FOptions; }

    const std::vector<TChartSeries>& Series() const { return FSeries; }
    TChartSeries& AddSeries(TChartSeries series);
    void ClearSeries() { FSeries.clear(); }

    TMarkTextEvent OnGetMarkText;
    THintTextEvent OnGetHintText;

    // The whole chart inside `rect`, in the painter's coordinates.
    void Draw(QPainter& painter, const QRectF& rect) const;
    // The point drawn under `pos` when the chart fills `rect`: the line vertex
    // nearest to it within a few pixels, else the bar whose face holds it;
    // nothing elsewhere (a point without a value is never found).
    TChartHit HitTest(const QRectF& rect, const QPointF& pos) const;
    // The tool tip of a point: the handler's text, else the series' title, the
    // point's label and its value.
    QString HintText(const TChartHit& hit) const;
    // The chart in words, for those who cannot see it: its titles and every
    // point's tool tip, in the order drawn.
    QString TextAlternative() const;
    // A picture of the chart for export and printing.
    QImage ToImage(QSize size) const;

    // The mark of a point as drawn: the handler's text, or the point's label.
    QString MarkText(const TChartSeries& series, int index) const;
    // Scale of the value axis for the current data: stacked sums and single values.
    TAxisScale ValueScale(int maxTicks = 10) const;

private:
    struct TSlotLayout;
    TSlotLayout Slots() const;
    // Where a point was drawn: a bar's face, or a line's vertex (Area's top left).
    struct THitArea {
        TChartHit Hit;
        QRectF Area;
        bool Vertex = false;
    };
    void Paint(QPainter& painter, const QRectF& rect, std::vector<THitArea>* hits) const;

    TChartOptions FOptions;
    std::vector<TChartSeries> FSeries;
};
