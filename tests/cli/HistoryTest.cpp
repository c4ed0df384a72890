// velamar-data history: its usage, its JSON against velamar-data results of
// each election, and its chart. With the other drawing commands: --png makes
// QtGui's application object.
#include "CliTestSupport.h"
#include "TestSupport.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kData = VELAMAR_DATA_DIR;

// A text that is not a JSON object gives an empty QJsonObject, so later lookups yield undefined
// values and fail their comparisons instead of crashing.
QJsonObject ParseObject(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Each case must end with the usage status and name its problem in stderr. The folder "/nowhere"
// does not exist, so these errors are reported without any data being read.
TEST(HistoryCommand, UsageErrors) {
    const struct {
        TArgs args;
        const char* message;
    } cases[] = {
        {{"history", "/nowhere"}, "--level is required"},
        {{"history", "/nowhere", "--level", "casilla", "--key", "1"}, "--level takes"},
        {{"history", "/nowhere", "--level", "municipal"}, "needs --key"},
        {{"history", "/nowhere", "--level", "estatal", "--key", "3"}, "no --key"},
        {{"history", "/nowhere", "--level", "estatal", "--kind", "LOX"}, "--kind takes"},
        {{"history", "/nowhere", "--level", "municipal", "--key", "1", "--plan", "LOC1980"},
         "districts only"},
        {{"history", "a", "b", "--level", "estatal"}, "usage"},
    };
    for (const auto& c : cases) {
        const TRun r = RunTool(c.args);
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Each governor election's values at municipality 1 are those of the results
// table: the sum of the municipality's groups (one per district it lies in).
TEST(HistoryCommand, JsonAgreesWithTheResultsOfEachElection) {
    if (!fs::exists(kData / "config.xml")) NO_SAMPLE_DATA();
    const TRun h = RunTool({"history", kData.string(), "--level", "municipal", "--key", "1",
                            "--kind", "LOG", "--json"});
    ASSERT_EQ(h.status, kExitOk) << h.err;
    const QJsonObject history = ParseObject(h.out);
    EXPECT_EQ(history["kind"].toString(), QStringLiteral("LOG"));
    const QJsonArray elections = history["elections"].toArray();
    // The sample data holds six elections of kind LOG.
    ASSERT_EQ(elections.size(), 6);
    int previousYear = 0;
    for (const QJsonValue& item : elections) {
        const QJsonObject e = item.toObject();
        SCOPED_TRACE(e["description"].toString().toStdString());
        // Elections must come in strictly increasing year order.
        EXPECT_GT(e["year"].toInt(), previousYear);
        previousYear = e["year"].toInt();
        ASSERT_EQ(e["status"].toString(), QStringLiteral("present"));

        // Distrito;Municipio... in every sample file: level 2 is the municipality.
        const TRun r =
            RunTool({"results", (kData / "db" / e["file"].toString().toStdString()).string(),
                     (kData / "resources" / "columnas.xml").string(), "--level", "2", "--json"});
        ASSERT_EQ(r.status, kExitOk) << r.err;
        QJsonObject sums;
        QString winner;
        int groups = 0;
        for (const QJsonValue& g : ParseObject(r.out)["groups"].toArray()) {
            // Keeps the groups whose second key is the election's name for the municipality. A
            // municipality split among districts has one group per district, and their values are
            // summed.
            if (g["keys"].toArray()[1].toString() != e["name"].toString()) continue;
            ++groups;
            winner = g["winner"].toString();
            const QJsonObject values = g["values"].toObject();
            for (auto it = values.begin(); it != values.end(); ++it)
                if (!it->isNull()) sums[it.key()] = sums[it.key()].toDouble() + it->toDouble();
        }
        ASSERT_GE(groups, 1);

        const QJsonObject votes = e["votes"].toObject(), shares = e["shares"].toObject();
        ASSERT_FALSE(votes.isEmpty());
        for (auto it = votes.begin(); it != votes.end(); ++it) {
            // Votes must match exactly. Shares are compared with EXPECT_DOUBLE_EQ because they
            // come from a division.
            EXPECT_EQ(it->toDouble(), sums[it.key()].toDouble()) << it.key().toStdString();
            EXPECT_DOUBLE_EQ(shares[it.key()].toDouble(),
                             it->toDouble() / sums["VotTot"].toDouble());
        }
        EXPECT_EQ(e["total"].toDouble(), sums["VotTot"].toDouble());
        EXPECT_EQ(e["roll"].toDouble(), sums["ListaNominal"].toDouble());
        EXPECT_DOUBLE_EQ(e["turnout"].toDouble(),
                         sums["VotTot"].toDouble() / sums["ListaNominal"].toDouble());
        // With several groups, no single group's winner stands for the summed result, so the
        // winner is checked only when there is one group.
        if (groups == 1) {
            EXPECT_EQ(e["winner"].toString(), winner);
        }
    }
    EXPECT_TRUE(history["damaged"].toArray().isEmpty());
}

// The text names candidacies as the results table heads them; field names
// stay the JSON's keys.
TEST(HistoryCommand, TextNamesCandidaciesAsTheTableHeadsThem) {
    if (!fs::exists(kData / "config.xml")) NO_SAMPLE_DATA();
    const TRun text = RunTool({"history", kData.string(), "--level", "estatal", "--kind", "LOG"});
    ASSERT_EQ(text.status, kExitOk) << text.err;
    const size_t at = text.out.find("2011 Gobernador");
    ASSERT_NE(at, std::string::npos) << text.out;
    // Takes the text up to the next newline, or to the end if there is none.
    const std::string line = text.out.substr(at, text.out.find('\n', at) - at);
    for (const char* want : {" PRD-PT-CONV=", " CC.PRI, PVEM, NA=", " winner=CC.PRI, PVEM, NA"})
        EXPECT_NE(line.find(want), std::string::npos) << want << " in " << line;
    // With "_" absent, no field name can appear in the line at all.
    for (const char* field : {"C_PRD_PT_CONV", "SUMA_CC_", "_"})
        EXPECT_EQ(line.find(field), std::string::npos) << field << " in " << line;
    const TRun json =
        RunTool({"history", kData.string(), "--level", "estatal", "--kind", "LOG", "--json"});
    ASSERT_EQ(json.status, kExitOk) << json.err;
    const QJsonObject last = ParseObject(json.out)["elections"].toArray().last().toObject();
    // In JSON the shares stay keyed by field name, the one the text replaced with a heading.
    EXPECT_TRUE(last["shares"].toObject().contains(QStringLiteral("SUMA_CC_PRI_PVEM_NA")));
}

// Saturation and value are on a 0 to 255 scale. Greys, white, black and the grey hatch have
// saturation 0 and never count.
bool Colourful(QRgb p) {
    const QColor c(p);
    return c.saturation() > 60 && c.value() > 40;
}

// The chart over the years: a year without the element is a shaded gap that no
// line crosses.
TEST(HistoryCommand, PngShowsAGapThatNoLineBridges) {
    if (!fs::exists(kData / "config.xml")) NO_SAMPLE_DATA();
    // The fixed file is removed before the run, so a PNG left by an earlier run cannot pass the
    // load, and removed again at the end.
    const fs::path out = fs::temp_directory_path() / "velamar_history.png";
    fs::remove(out);
    // Councils of municipality 1: 13 elections, the extraordinary one of 1996 a gap.
    const TRun r =
        RunTool({"history", kData.string(), "--level", "municipal", "--key", "1", "--kind", "LOA",
                 "--png", out.string(), "--width", "900", "--height", "600"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_NE(r.out.find("13 elections, 900x600 pixels"), std::string::npos) << r.out;
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString(out.string()), "PNG"));
    ASSERT_EQ(png.size(), QSize(900, 600));

    // The band: the columns where the hatch shows along the plot's middle row.
    const QRgb hatch = qRgb(0xC8, 0xC8, 0xC8);
    int left = -1, right = -1;
    // Scans rows 200 to 399 until one holds the hatch colour. left and right become that row's
    // first and last hatch columns, and the outer loop then stops.
    for (int y = 200; y < 400 && left < 0; ++y)
        for (int x = 0; x < png.width(); ++x)
            if (png.pixel(x, y) == hatch) {
                if (left < 0) left = x;
                right = x;
            }
    ASSERT_GE(left, 0) << "no shaded gap";
    // Takes the middle half of the band. For example, left 400 and right 480 give mid 440, quarter
    // 20 and columns 420 to 460. A quarter above 2 keeps the band wider than a few pixels.
    const int mid = (left + right) / 2, quarter = (right - left) / 4;
    ASSERT_GT(quarter, 2);
    int coloured = 0;
    for (int y = 60; y < 500; ++y)
        for (int x = mid - quarter; x <= mid + quarter; ++x)
            coloured += Colourful(png.pixel(x, y));
    EXPECT_EQ(coloured, 0);
    // Between the two years before the gap the party lines do run.
    const int between = left - (right - left) * 11 / 8;
    int elsewhere = 0;
    for (int y = 60; y < 500; ++y)
        elsewhere += Colourful(png.pixel(between, y));
    EXPECT_GT(elsewhere, 0);
    fs::remove(out);
}

} // namespace
