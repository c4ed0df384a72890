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
    // Reads in binary so the bytes come back unchanged. A file that cannot be opened gives an
    // empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Resumes one character past each match, so overlapping matches count. For example, "aa" is
    // found 3 times in "aaaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// Every argument error is reported before the data folder is read. Only the last case, with valid
// arguments, reaches the missing config.xml and fails as damaged data.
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
        // The last argument tells which case failed.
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
    // One run writes the workbook, the PDF and the picture together.
    const TRun r = RunTool({"table", data.string(), std::to_string(key), "--expand", "2", "--xml",
                            (dir / "t.xml").string(), "--pdf", (dir / "t.pdf").string(), "--png",
                            (dir / "t.png").string(), "--width", "1000", "--height", "500"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // The root open and its 24 districts open: 1 + 24 + their municipalities.
    const std::string x = Slurp(dir / "t.xml");
    // Exactly two cells use the title style.
    EXPECT_EQ(Count(x, "ss:StyleID=\"sTitle\""), 2);
    EXPECT_NE(x.find(">Quenara, resultados de"), std::string::npos);
    EXPECT_NE(x.find("<Cell ss:StyleID=\"sSubtit\""), std::string::npos);
    // Takes away the four rows that are not data, leaving rows that must exceed the root, its 24
    // districts and at least one municipality per district.
    const int dataRows = Count(x, "<Row>") - 4;
    EXPECT_GT(dataRows, 1 + 24 + 24);
    // The row count the tool prints must equal the rows found in the workbook.
    EXPECT_NE(r.out.find(std::to_string(dataRows) + " rows"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(dir / "t.pdf").substr(0, 5), "%PDF-");
    const QImage png(QString::fromStdString((dir / "t.png").string()));
    EXPECT_EQ(png.size(), QSize(1000, 500));
}

// The governor election of 1999 (plan of 1980, 18 districts) in the 24
// districts of the plan of 2001: the workbook names them, marks the
// estimated ones and says how they were summed; a plan of the other kind is
// refused.
TEST(TableCommand, PlanSumsTheElectionIntoAnotherPlansDistricts) {
    const fs::path data = VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    int key = -1;
    {
        TVelaDataMod dm(data.string(), (data / "resources").string());
        // If more than one 1999 governor entry exists, the last one listed wins.
        for (const TCatalogueEntry& e : dm.ElectionsOfKind(teGobernador))
            if (e.Anio == 1999) key = e.Key;
    }
    ASSERT_GE(key, 0);
    const TTempFolder folder;
    const std::string xml = folder.File("t.xml");
    const TRun r = RunTool({"table", data.string(), std::to_string(key), "--expand", "1", "--plan",
                            "LOC2001", "--xml", xml});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string method = "Calculado por secciones con los distritos del plano LOC2001";
    EXPECT_NE(r.out.find(method), std::string::npos) << r.out;
    const std::string x = Slurp(xml);
    EXPECT_NE(x.find(method), std::string::npos);
    EXPECT_NE(x.find("Distrito 24. Payozingo de los Pinos"), std::string::npos);
    // District 4 is built from split sections, so it is marked as estimated.
    EXPECT_NE(x.find("Distrito 4. Quenara de los Altos (estimado)"), std::string::npos);
    // Down to the sections, the split ones are marked too.
    const TRun deep = RunTool({"table", data.string(), std::to_string(key), "--expand", "3",
                               "--plan", "LOC2001", "--xml", xml});
    ASSERT_EQ(deep.status, kExitOk) << deep.err;
    const std::string sections = Slurp(xml);
    // Expanding to sections adds the marks of the split sections themselves, so there are more
    // marks than at district level.
    EXPECT_GT(Count(sections, " (estimado)</Data>"), Count(x, " (estimado)</Data>"));
    // The picture says it under the table: ink in its last lines, which the
    // short table of the own plan leaves white.
    const auto lastLinesInk = [&](const char* plan) {
        const std::string png = folder.File(std::string(plan) + ".png");
        TArgs args{"table", data.string(), std::to_string(key), "--png", png, "--height", "700"};
        // An empty plan name adds no option.
        if (*plan) args.insert(args.end(), {"--plan", plan});
        const TRun run = RunTool(args);
        EXPECT_EQ(run.status, kExitOk) << run.err;
        const QImage image(QString::fromStdString(png));
        int ink = 0;
        for (int y = image.height() - 16; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 96;
        return ink;
    };
    // The method note printed under the table shows as ink.
    EXPECT_GT(lastLinesInk("LOC2001"), 50);
    EXPECT_EQ(lastLinesInk(""), 0);
    const TRun other =
        RunTool({"table", data.string(), std::to_string(key), "--plan", "FED2005", "--xml", xml});
    EXPECT_EQ(other.status, kExitDamaged);
    EXPECT_NE(other.err.find("No district plan FED2005 for this election (plans: LOC1980, "
                             "LOC1977, LOC2001)"),
              std::string::npos)
        << other.err;
}

} // namespace
