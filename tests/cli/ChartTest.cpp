// velamar-data chart, beside the table command: both need the widget
// application object.
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "datamodule/VelaDataModule.h"

#include <QImage>

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Every case points at a data folder that does not exist, so the usage status and message must
// come from the argument checks alone; the message is matched as a substring of what went to the
// error stream.
TEST(ChartCommand, UsageErrors) {
    const struct {
        TArgs args;
        const char* message;
    } cases[] = {
        {{"chart", "/nowhere", "3"}, "usage"},
        {{"chart", "/nowhere", "3", "o.png", "--level", "Municipal"}, "needs --key"},
        {{"chart", "/nowhere", "3", "o.png", "--key", "4"}, "--key needs --level"},
        {{"chart", "/nowhere", "3", "o.png", "--level", "Casilla", "--key", "4"}, "--level takes"},
    };
    for (const auto& c : cases) {
        const TRun r = RunTool(c.args);
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(ChartCommand, DrawsTheStateAndAMunicipality) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    // Stays -1 when no index row is the 2011 governor election, which the assertion below stops
    // on; the block limits the data module's life to this search.
    int key = -1;
    {
        TVelaDataMod dm(data.string(), (data / "resources").string());
        for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
            if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == "2011")
                key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    }
    ASSERT_GE(key, 0);
    const TTempFolder folder;
    const fs::path& dir = folder.Path();
    // The upper-case extension must still give a PNG, which the load below reads with the format
    // named outright.
    const TRun state = RunTool({"chart", data.string(), std::to_string(key),
                                (dir / "state.PNG").string(), "--width", "800", "--height", "500"});
    ASSERT_EQ(state.status, kExitOk) << state.err;
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString((dir / "state.PNG").string()), "PNG"));
    EXPECT_EQ(png.size(), QSize(800, 500));

    const TRun mun =
        RunTool({"chart", data.string(), std::to_string(key), (dir / "mun.bmp").string(), "--level",
                 "municipal", "--key", "1", "--3d"});
    ASSERT_EQ(mun.status, kExitOk) << mun.err;
    QImage bmp;
    ASSERT_TRUE(bmp.load(QString::fromStdString((dir / "mun.bmp").string()), "BMP"));
    // With no --width or --height the test expects a 1024 by 640 image, and --3d leaves that size
    // unchanged.
    EXPECT_EQ(bmp.size(), QSize(1024, 640));

    const TRun none =
        RunTool({"chart", data.string(), std::to_string(key), (dir / "none.png").string(),
                 "--level", "Municipal", "--key", "99999"});
    // A municipal key with no element must fail with a message naming the level and the key, and
    // leave no output file behind.
    EXPECT_NE(none.status, kExitOk);
    EXPECT_NE(none.err.find("No Municipal element with key 99999"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(dir / "none.png"));
}

} // namespace
