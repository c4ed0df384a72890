// The chart: marks text, value-axis scaling, pictures compared with their
// controls, and finding the point under the mouse.
#include "presentation/BarChart.h"
#include "GoldenImage.h"
#include "PageLayoutTestSupport.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <map>

namespace {

TEST(ChartMarks, VotesTextAndItsThreshold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double Votes;
        const char* Text;
    } cases[] = {
        {0, ""},
        {0.5, ""},
        {-12, ""},
        {nan, ""},
        {0.51, "PAQ (1 votos)  "},
        {999.4, "PAQ (999 votos)  "},
        {1000, "PAQ (1,000 votos)  "},
        {1234567.5, "PAQ (1,234,568 votos)  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VotesMarkText(QStringLiteral("PAQ"), c.Votes), QString::fromUtf8(c.Text))
            << c.Votes;
    // The sign stays ahead of the grouped digits, so -1234 becomes "-1,234".
    EXPECT_EQ(FormatThousands(-1234), QStringLiteral("-1,234"));
}

// MarkText falls back to the point's label while OnGetMarkText is unset. Once the handler is set,
// its result replaces the label; it receives the series, the point index and the label.
TEST(ChartMarks, HandlerGetsSeriesPointAndLabel) {
    TChart chart;
    TChartSeries s;
    s.Points = {{QStringLiteral("A"), 3, Qt::red}, {QStringLiteral("B"), 4, Qt::blue}};
    // The reference returned by AddSeries is the series handed to the handler, so with two points
    // and index 1 the handler yields "2/1/B".
    const TChartSeries& added = chart.AddSeries(s);
    EXPECT_EQ(chart.MarkText(added, 1), QStringLiteral("B")); // no handler: the label
    chart.OnGetMarkText = [](const TChartSeries& series, int k, const QString& label) {
        return QStringLiteral("%1/%2/%3").arg(series.Points.size()).arg(k).arg(label);
    };
    EXPECT_EQ(chart.MarkText(added, 1), QStringLiteral("2/1/B"));
}

// Each case gives the data range, the tick limit and the smallest step, with the exact scale
// expected. For example, 0..1234567 with at most 10 ticks expects 0..1400000 in steps of 200000,
// which is seven intervals.
TEST(ChartAxis, ScalesAreRoundAndHoldTheData) {
    const struct {
        double Lo, Hi;
        int MaxTicks;
        double MinStep;
        double Min, Max, Step;
    } cases[] = {
        {0, 0, 10, 0, 0, 1, 0.2},                // no data: still an axis
        {0, 1234567, 10, 0, 0, 1400000, 200000}, // votes
        {0, 100, 10, 5, 0, 100, 25},             // the increment is a floor, in its multiples
        {0, 12, 20, 5, 0, 15, 5},                // never below the increment
        {-30, 70, 6, 0, -50, 100, 50},           // rounding outwards may need a wider step
        {5, 9, 6, 0, 0, 10, 2},                  // zero stays on the axis
        {0, std::nan(""), 10, 0, 0, 1, 0.2},     // a missing value is no value
    };
    for (const auto& c : cases) {
        const TAxisScale s = ComputeAxisScale(c.Lo, c.Hi, c.MaxTicks, c.MinStep);
        EXPECT_DOUBLE_EQ(s.Min, c.Min) << c.Lo << ".." << c.Hi;
        EXPECT_DOUBLE_EQ(s.Max, c.Max) << c.Lo << ".." << c.Hi;
        EXPECT_DOUBLE_EQ(s.Step, c.Step) << c.Lo << ".." << c.Hi;
        // Whatever step is chosen, the tick count of the result must stay within the requested
        // maximum.
        EXPECT_LE(s.TickCount(), c.MaxTicks);
    }
}

// The series left with its default SelfStacked sums to 600 + 500 = 1100, and the other one peaks
// at 900. The expected maximum of 1200 therefore holds the stacked sum rather than the largest
// single value.
TEST(ChartAxis, StackedSeriesScaleOnTheirSums) {
    TChart chart;
    TChartSeries stacked;
    stacked.Points = {{"A", 600, Qt::red}, {"B", 500, Qt::blue}};
    chart.AddSeries(stacked);
    TChartSeries single;
    // With SelfStacked off, this series' points count one by one, so 900 and 300 are not added.
    single.SelfStacked = false;
    single.Points = {{"C", 900, Qt::green}, {"D", 300, Qt::green}};
    chart.AddSeries(single);
    EXPECT_DOUBLE_EQ(chart.ValueScale(10).Max, 1200);
}

// Votes of an invented governor election: one party per series, and a coalition
// whose members stack in one bar (the last member has too few votes for a mark).
void FillElection(TChart& chart) {
    // Each party becomes a series of one point, labelled with its own title and drawn in the
    // party's colour.
    auto party = [](const char* name, double votes, QRgb rgb) {
        TChartSeries s;
        s.Title = QString::fromLatin1(name);
        s.Points = {{s.Title, votes, QColor(rgb)}};
        return s;
    };
    chart.AddSeries(party("PAQ", 412305, 0x1F4E9A));
    TChartSeries coalition;
    coalition.Title = QStringLiteral("PRQ-PVQ");
    // The third member's 0.4 votes lies under the 0.5 threshold of VotesMarkText, so it gets no
    // mark text.
    coalition.Points = {{"PRQ", 389120, QColor(0xC8102E)},
                        {"PVQ", 45210, QColor(0x3AA935)},
                        {"PNQ", 0.4, QColor(0x7A3E9D)}};
    chart.AddSeries(coalition);
    chart.AddSeries(party("MQ", 150432, 0xF28C00));
    chart.AddSeries(party("PTQ", 12004, 0xE8C900));
    // Options returns a reference, so these settings change this chart itself.
    TChartOptions& o = chart.Options();
    o.Title.Text = QStringLiteral("Quenara, resultados de Elección de Gobernador, 2011");
    o.SubTitle.Text = QStringLiteral("Quenara");
    o.Foot.Text = QStringLiteral("Cómputo final de la elección");
    o.BottomLabelsVisible = false;
    // The text is built from the point's own label and value rather than the label passed in, so
    // each coalition member's mark names its party and votes.
    chart.OnGetMarkText = [](const TChartSeries& s, int k, const QString&) {
        return VotesMarkText(s.Points[size_t(k)].Label, s.Points[size_t(k)].Value);
    };
}

// Each case starts from a fresh chart filled with the same election. It changes only what its
// setter touches, then compares the 640 by 400 picture with the control of the same name.
TEST(ChartPictures, MatchTheirControls) {
    TestApp();
    const QSize size(640, 400);
    const struct {
        const char* Name;
        std::function<void(TChartOptions&)> Set;
    } cases[] = {
        {"chart_stacked_2d", [](TChartOptions& o) { o.View3D = false; }},
        {"chart_3d", [](TChartOptions&) {}},
        {"chart_legend_bottom", [](TChartOptions& o) { o.LegendVisible = true; }},
        {"chart_bare",
         [](TChartOptions& o) {
             // The bare case drops 3D, marks, grid and left axis, and shows bottom labels and a
             // legend at the right.
             o.View3D = false;
             o.MarksVisible = false;
             o.LeftAxisGrid = false;
             o.LeftAxisVisible = false;
             o.BottomLabelsVisible = true;
             o.LegendVisible = true;
             o.LegendAlign = TLegendAlign::Right;
         }},
    };
    for (const auto& c : cases) {
        TChart chart;
        FillElection(chart);
        c.Set(chart.Options());
        EXPECT_TRUE(MatchesGolden(chart.ToImage(size), QString::fromLatin1(c.Name)));
    }
}

// Two line series over four years are built with values scaled by 1000 and marks hidden. The chart
// adds axis titles and a legend and is compared at 480 by 320.
TEST(ChartPictures, LinesByYear) {
    TestApp();
    TChart chart;
    for (auto [name, rgb, values] :
         {std::tuple{"PAQ", 0x1F4E9A, std::vector<double>{120, 180, 260, 240}},
          std::tuple{"PRQ", 0xC8102E, std::vector<double>{410, 380, 300, 350}}}) {
        TChartSeries s;
        s.Title = QString::fromLatin1(name);
        s.Kind = TChartSeriesKind::Line;
        s.Color = QColor(rgb);
        s.MarksVisible = false;
        // Labels are taken from this array by index, so each values vector may hold at most four
        // entries.
        const char* years[] = {"1999", "2005", "2011", "2017"};
        for (size_t i = 0; i < values.size(); ++i)
            s.Points.push_back({QString::fromLatin1(years[i]), values[i] * 1000, QColor(rgb)});
        chart.AddSeries(s);
    }
    chart.Options().View3D = false;
    chart.Options().LegendVisible = true;
    chart.Options().BottomAxisTitle = QStringLiteral("Año");
    chart.Options().LeftAxisTitle = QStringLiteral("Votos");
    EXPECT_TRUE(MatchesGolden(chart.ToImage(QSize(480, 320)), QStringLiteral("chart_lines")));
}

// The widget paints exactly what the export writes.
TEST(ChartPictures, WidgetShowsTheExportedPicture) {
    TestApp();
    TBarChart widget;
    FillElection(widget.Chart());
    widget.resize(500, 300);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Both pictures are converted to ARGB32 so that equality compares pixel values, not image
    // formats.
    const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage exported = widget.ToImage(QSize(500, 300)).convertToFormat(QImage::Format_ARGB32);
    // The size is asserted first, so a size mismatch stops the test before the pixel comparison.
    ASSERT_EQ(shown.size(), exported.size());
    EXPECT_EQ(shown, exported);
}

// Tiny or empty charts draw without failing.
TEST(ChartPictures, DegenerateSizesAndData) {
    TestApp();
    TChart chart;
    // A chart with no series must still produce a non-null picture.
    EXPECT_FALSE(chart.ToImage(QSize(200, 100)).isNull());
    FillElection(chart);
    chart.Options().LegendVisible = true;
    // Even at 1 by 1 pixels, the picture must come back at exactly the requested size.
    for (QSize s : {QSize(1, 1), QSize(30, 20), QSize(200, 40)})
        EXPECT_EQ(chart.ToImage(s).size(), s);
}

// Scanning a chart with the hit test finds each point with a value where it
// is drawn (the middle of where it is found has the point's colour) and
// nothing else: not the gap of a line, not the margins.
TEST(ChartHitTest, FindsEachDrawnPointWhereItIsDrawn) {
    TestApp();
    const QColor blue(0x1F4E9A), red(0xC8102E), green(0x3AA935);
    // Series built here are unstacked, and their values index the four year labels, so each takes
    // at most four values.
    auto series = [](const char* title, TChartSeriesKind kind, QColor color,
                     std::vector<double> values) {
        TChartSeries s;
        s.Title = QString::fromLatin1(title);
        s.Kind = kind;
        s.Color = color;
        s.SelfStacked = false;
        const char* years[] = {"1999", "2005", "2011", "2017"};
        for (size_t i = 0; i < values.size(); ++i)
            s.Points.push_back({QString::fromLatin1(years[i]), values[i], color});
        return s;
    };
    // A NaN value is a gap: no scanned position may report its point.
    const double gap = std::nan("");
    TChart lines, bars, stacked;
    lines.AddSeries(series("PAQ", TChartSeriesKind::Line, blue, {10, gap, 12, 11}));
    lines.AddSeries(series("PRQ", TChartSeriesKind::Line, red, {60, 55, 40, 62}));
    lines.Options().View3D = false;
    lines.Options().LegendVisible = true;
    bars.AddSeries(series("PAQ", TChartSeriesKind::Bar, blue, {30, 45, 20}));
    bars.AddSeries(series("PRQ", TChartSeriesKind::Bar, red, {50, gap, 35}));
    // The coalition switches SelfStacked back on so its two points share one bar. Its second point
    // is green so that the colour check can tell the two members apart.
    TChartSeries coalition = series("PRQ-PVQ", TChartSeriesKind::Bar, red, {40, 30});
    coalition.SelfStacked = true;
    coalition.Points[1].Color = green;
    stacked.AddSeries(coalition);
    TChartSeries party = series("MQ", TChartSeriesKind::Bar, blue, {50});
    party.SelfStacked = true;
    stacked.AddSeries(party); // in a slot of its own beside the coalition's
    const QSize size(300, 190);
    // The hit test receives the same rectangle the picture fills, so scan positions are picture
    // pixels.
    const QRectF rect(QPointF(0, 0), QSizeF(size));
    for (const auto& [name, chart] :
         {std::pair{"lines", &lines}, std::pair{"bars", &bars}, std::pair{"stacked", &stacked}}) {
        const QImage picture = chart->ToImage(size);
        // Finds are keyed by series and point index, so every scanned pixel that hit a point is
        // gathered under that point.
        std::map<std::pair<int, int>, std::vector<QPointF>> found;
        // Every 4 pixels: within the reach of every vertex, and the middle of
        // a vertex's finds within its dot.
        for (int y = 0; y < size.height(); y += 4)
            for (int x = 0; x < size.width(); x += 4) {
                const TChartHit hit = chart->HitTest(rect, QPointF(x, y));
                if (hit.Found()) found[{hit.Series, hit.Point}].push_back(QPointF(x, y));
            }
        // This counts the points with finite values. Each of them must be found, and the final
        // size check then rules out any other key.
        size_t expected = 0;
        for (size_t si = 0; si < chart->Series().size(); ++si) {
            const TChartSeries& s = chart->Series()[si];
            for (size_t k = 0; k < s.Points.size(); ++k) {
                const auto at = found.find({int(si), int(k)});
                // A point with a non-finite value must have no finds at all.
                if (!std::isfinite(s.Points[k].Value)) {
                    EXPECT_EQ(at, found.end()) << name << " gap " << si << "," << k;
                    continue;
                }
                ++expected;
                ASSERT_NE(at, found.end()) << name << " " << si << "," << k;
                // The average of a point's find positions should fall inside its drawn mark. The
                // pixel there is compared with the point's colour.
                QPointF middle;
                for (const QPointF& p : at->second)
                    middle += p;
                middle /= double(at->second.size());
                const QColor drawn = picture.pixelColor(middle.toPoint());
                const QColor want = s.Points[k].Color;
                // The summed per-channel difference may reach 24. For example, a pixel off by 8 in
                // each of the three channels still passes.
                EXPECT_LE(std::abs(drawn.red() - want.red()) +
                              std::abs(drawn.green() - want.green()) +
                              std::abs(drawn.blue() - want.blue()),
                          24)
                    << name << " " << si << "," << k << " at " << middle.x() << "," << middle.y();
            }
        }
        // Because every finite point was found, equal counts mean no gap and no stray key was
        // found.
        EXPECT_EQ(found.size(), expected) << name;
        // Position (2,2) lies in the corner margin, where no point may be hit.
        EXPECT_FALSE(chart->HitTest(rect, QPointF(2, 2)).Found()) << name;
    }
}

TEST(ChartHitTest, HintTextNamesSeriesLabelAndValueUnlessTheHandlerSaysOtherwise) {
    TChart chart;
    FillElection(chart);
    TChartSeries line;
    line.Title = QStringLiteral("PAQ");
    line.Kind = TChartSeriesKind::Line;
    line.Points = {{"2005", 34.567, Qt::blue}};
    chart.AddSeries(line);
    EXPECT_EQ(chart.HintText({0, 0}), QStringLiteral("PAQ: 412,305"));
    EXPECT_EQ(chart.HintText({1, 1}), QStringLiteral("PRQ-PVQ PVQ: 45,210"));
    EXPECT_EQ(chart.HintText({4, 0}), QStringLiteral("PAQ 2005: 34.57"));
    EXPECT_EQ(chart.HintText({}), QString());
    EXPECT_EQ(chart.HintText({1, 3}), QString());
    // Once OnGetHintText is set, its result replaces the default text. It receives the series, the
    // series index and the point index.
    chart.OnGetHintText = [](const TChartSeries& s, int series, int k) {
        return QStringLiteral("%1/%2/%3").arg(s.Title).arg(series).arg(k);
    };
    EXPECT_EQ(chart.HintText({1, 2}), QStringLiteral("PRQ-PVQ/1/2"));
}

} // namespace
