// velamar-data table, with the other drawing commands in a program of their
// own: they make QtGui's application object.
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "datamodule/VelaDataModule.h"

#include <QImage>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

TEST(TableCommand, UsageErrors) {
    const struct {
        TArgs args;
        int status;
        const char* message;
    } cases[] = {
        {{"table", "/nowhere", "3"}, kExitUsage, "nothing to write"},
        {{"table", "/nowhere", "x", "--xml", "a"}, kExitUsage, "usage"},
        {{"table", "/nowhere", "3", "--expand", "-1", "--xml", "a"}, kExitUsage, "--expand takes"},
        {{"table", "/nowhere", "3", "--width", "10", "--png", "a"}, kExitUsage, "--width takes"},
        {{"table", "/nowhere", "3", "--frob"}, kExitUsage, "unknown option"},
        {{"table", "/nowhere", "3", "--xml", "/nowhere/x.xml"}, kExitDamaged, "config.xml"},
    };
    for (const auto& c : cases) {
        const TRun r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(TableCommand, WritesWorkbookPrintoutAndPicture) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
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
    const TRun r = RunTool({"table", data.string(), std::to_string(key), "--expand", "2", "--xml",
                            (dir / "t.xml").string(), "--pdf", (dir / "t.pdf").string(), "--png",
                            (dir / "t.png").string(), "--width", "1000", "--height", "500"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // The root open and its 24 districts open: 1 + 24 + their municipalities.
    const std::string x = Slurp(dir / "t.xml");
    EXPECT_EQ(Count(x, "ss:StyleID=\"sTitle\""), 2);
    EXPECT_NE(x.find(">Quenara, resultados de"), std::string::npos);
    EXPECT_NE(x.find("<Cell ss:StyleID=\"sSubtit\""), std::string::npos);
    const int dataRows = Count(x, "<Row>") - 4;
    EXPECT_GT(dataRows, 1 + 24 + 24);
    EXPECT_NE(r.out.find(std::to_string(dataRows) + " rows"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(dir / "t.pdf").substr(0, 5), "%PDF-");
    const QImage png(QString::fromStdString((dir / "t.png").string()));
    EXPECT_EQ(png.size(), QSize(1000, 500));
}

} // namespace
