// velamar-data atlas: the 2011 governor election's book by district read back
// with standard tools (poppler for pages, text and images, qpdf for the
// structure, the outline and the links), its figures against a results
// server of its own; the municipal book on another paper; usage errors.
#include "CliTestSupport.h"
#include "TestSupport.h"
#include "cli/WindowCommands.h"
#include "presentation/Chart.h"
#include "presentation/HistoryChart.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>

namespace {

namespace fs = std::filesystem;

int GovernorKey(const fs::path& data, const char* year = "2011") {
    TVelaDataMod dm(data.string(), (data / "resources").string());
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == year)
            return static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    return -1;
}

// What a command prints, and its exit status.
std::string Output(const std::string& command, int* status = nullptr) {
    std::string text;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return text;
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), p))
        text.append(buffer.data(), n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return text;
}

int Pages(const fs::path& pdf) {
    std::smatch m;
    const std::string info = Output("pdfinfo " + pdf.string());
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// A page's text in the order it was drawn: a results line stays one line
// whatever map labels stand beside it.
std::string PageText(const fs::path& pdf, int page) {
    const std::string p = std::to_string(page);
    return Output("pdftotext -raw -f " + p + " -l " + p + " " + pdf.string() + " -");
}

class AtlasCommand : public ::testing::Test {
protected:
    void SetUp() override {
        data = VELAMAR_DATA_DIR;
        if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
        // A folder per test: ctest runs them side by side.
        dir = fs::temp_directory_path() /
              (std::string("velamar_atlas_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    fs::path data, dir;
};

TEST_F(AtlasCommand, GovernorByDistrictReadsBackWithStandardTools) {
    const std::string key = std::to_string(GovernorKey(data));
    const fs::path pdf = dir / "atlas.pdf";
    const TRun run = RunTool({"atlas", data.string(), key, pdf.string()});
    ASSERT_EQ(run.status, kExitOk) << run.err;

    // Cover, contents, the 24 districts.
    EXPECT_EQ(Pages(pdf), 1 + 1 + 24);
    int status = -1;
    const std::string check = Output("qpdf --check " + pdf.string() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    // No picture inside: maps and charts are vectors.
    const std::string images = Output("pdfimages -list " + pdf.string());
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;

    // The outline and the links, as qpdf reads them.
    const std::string outline = Output("qpdf --json --json-key=outlines " + pdf.string());
    const std::string qdf = Output("qpdf --qdf --object-streams=disable " + pdf.string() + " -");
    size_t links = 0;
    for (size_t at = 0; (at = qdf.find("/Subtype /Link", at)) != std::string::npos; ++at)
        ++links;
    EXPECT_EQ(links, 24u);

    // Every district's figures as a server of our own reads them.
    TOpenElection election(data.string(), key, std::stoi(key));
    TOvdaResultadosServer& server = election.server;
    const std::string contents = PageText(pdf, 2);
    for (int d = 1; d <= 24; ++d) {
        SCOPED_TRACE("district " + std::to_string(d));
        ASSERT_TRUE(PositionOnElement(server, d, slDistrital));
        const std::string name = server.FieldBySourceLevel(slDistrital)->DisplayText();
        EXPECT_NE(outline.find(name), std::string::npos) << name;
        EXPECT_NE(contents.find(name), std::string::npos) << name;
        const std::string text = PageText(pdf, 2 + d);
        EXPECT_NE(text.find(name), std::string::npos);
        EXPECT_NE(text.find("Página " + std::to_string(2 + d) + " de 26"), std::string::npos);
        TOvdaColumnasItem* winner = server.GetColumnaGanadora(slDistrital);
        for (TOvdaColumnasItem* c : server.GetValidCurrentColumns(slDistrital)) {
            const std::string votes =
                FormatThousands(server.GetColumnAbsoluteValue(*c, slDistrital)).toStdString();
            // The candidacy's line: the winner's star, its name, then its votes.
            const std::regex line(
                std::string(c == winner ? "\u2605\\s*" : "") +
                std::regex_replace(c->Acronimo(), std::regex("[^A-Za-z0-9]"), ".") + "[^\\n]*\\s" +
                votes + "\\s");
            EXPECT_TRUE(std::regex_search(text, line)) << c->Acronimo() << " " << votes << "\n"
                                                       << text;
        }
        const double total = server.GroupAggregateValue("VotTot", 1);
        EXPECT_NE(text.find("Votos totales"), std::string::npos);
        EXPECT_NE(text.find(FormatThousands(total).toStdString()), std::string::npos);
        EXPECT_NE(text.find("Participación"), std::string::npos);
    }

    // Pages as pictures: every page comes out of the standard renderer.
    EXPECT_EQ(
        std::system(("pdftoppm -png -r 20 " + pdf.string() + " " + (dir / "p").string()).c_str()),
        0);
    EXPECT_TRUE(fs::exists(dir / "p-26.png"));
}

TEST_F(AtlasCommand, MunicipalitiesOnLetterPaper) {
    const fs::path pdf = dir / "mun.pdf";
    const TRun run =
        RunTool({"atlas", data.string(), std::to_string(GovernorKey(data)), pdf.string(), "--level",
                 "municipal", "--paper", "letter", "--type", "margen"});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const std::string info = Output("pdfinfo " + pdf.string());
    EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
    const int pages = Pages(pdf);
    EXPECT_GE(pages, 1 + 1 + 113);
    EXPECT_LE(pages, 1 + 3 + 113);
    // The margin map on the kind's fixed scale, which its legend names.
    EXPECT_NE(PageText(pdf, pages).find("escala fija (Gobernador)"), std::string::npos);
}

TEST_F(AtlasCommand, UsageErrorsWriteNothing) {
    const std::string key = std::to_string(GovernorKey(data));
    const std::string out = (dir / "x.pdf").string();
    for (const TArgs& extra : std::vector<TArgs>{{"--level", "seccional"},
                                                 {"--paper", "A5"},
                                                 {"--type", "cuarto"},
                                                 {"--type", "fuerza:"},
                                                 {"--level", "municipal", "--plan", "LOC2001"}}) {
        TArgs args{"atlas", data.string(), key, out};
        args.insert(args.end(), extra.begin(), extra.end());
        const TRun run = RunTool(args);
        EXPECT_EQ(run.status, kExitUsage) << extra[0] << " " << extra[1] << ": " << run.err;
    }
    const TRun party = RunTool({"atlas", data.string(), key, out, "--type", "fuerza:XYZ"});
    EXPECT_EQ(party.status, kExitDamaged) << party.err;
    EXPECT_NE(party.err.find("No party XYZ"), std::string::npos) << party.err;
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
