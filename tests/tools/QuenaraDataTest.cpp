/*
 * Checks the data the build generates. Every table named in config.xml must load, with a unique
 * pair of year and precedence, key columns within their ranges, and no row whose votes exceed its
 * roll. A second test generates two years' elections twice under a fixed clock and requires
 * identical files.
 */
#include "Elections.h"
#include "Geography.h"
#include "Output.h"
#include "TestSupport.h"
#include "storage/SuperClientDataSet.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;

namespace {

// The data folder the build generated beside the programs (absent in the
// sanitizer build, which skips generating it).
const fs::path kDataDir = VELAMAR_DATA_DIR;

} // namespace

TEST(QuenaraData, EveryCatalogueRowLoadsWithKeysThatExistAndVotesWithinTheRoll) {
    // Without the generated folder, the test stops through NO_SAMPLE_DATA.
    if (!fs::exists(kDataDir / "config.xml")) NO_SAMPLE_DATA();
    TSuperClientDataSet catalogue;
    catalogue.LoadFromFile((kDataDir / "config.xml").string());
    ASSERT_GE(catalogue.RecordCount(), 50);
    std::set<std::pair<int64_t, int64_t>> yearAndPrecedence;
    std::set<std::string> kinds;
    for (catalogue.First(); !catalogue.Eof(); catalogue.Next()) {
        const std::string file = catalogue.FieldByName("NombreTabla").AsString();
        SCOPED_TRACE(file);
        // insert sets .second to false for a pair already present, so two catalogue rows sharing
        // year and precedence fail here.
        EXPECT_TRUE(yearAndPrecedence
                        .insert({catalogue.FieldByName("Anio").AsInteger(),
                                 catalogue.FieldByName("Precedencia").AsInteger()})
                        .second);
        kinds.insert(catalogue.FieldByName("Tipo").AsString());
        TSuperClientDataSet results;
        ASSERT_NO_THROW(results.LoadFromFile((kDataDir / "db" / file).string()));
        const std::string indexFields = catalogue.FieldByName("IndexFields").AsString();
        // The table's IndexFields tell which key columns it has, so only those are range-checked.
        const bool stations = indexFields.find("CveCasilla") != std::string::npos;
        const bool sections = indexFields.find("Seccion") != std::string::npos;
        TField& roll = results.FieldByName("ListaNominal");
        std::vector<TField*> votes;
        // Every column outside the listed keys, roll and Padron counts as a vote column and is
        // added into the row's sum.
        for (int i = 0; i < results.FieldCount(); ++i) {
            const std::string n = results.Fields(i).FieldName();
            if (n != "Distrito" && n != "Municipio" && n != "Seccion" && n != "CveCasilla" &&
                n != "Instalada" && n != "ListaNominal" && n != "Padron")
                votes.push_back(&results.Fields(i));
        }
        int over = 0, badKeys = 0;
        for (results.First(); !results.Eof(); results.Next()) {
            int64_t sum = 0;
            for (TField* v : votes)
                sum += v->AsInteger();
            // A bool adds as 0 or 1, so each row over its roll counts once.
            over += sum > roll.AsInteger();
            const int64_t d = results.FieldByName("Distrito").AsInteger(),
                          m = results.FieldByName("Municipio").AsInteger();
            badKeys += d < 1 || d > 24 || m < 1 || m > 113;
            if (sections) {
                const int64_t s = results.FieldByName("Seccion").AsInteger();
                badKeys += s < 1 || s > 3000;
            }
            if (stations) {
                const int64_t k = results.FieldByName("CveCasilla").AsInteger();
                // CveCasilla splits into a high byte h and a low byte n. For example, 0x015F (h 1,
                // n 95) passes, while 0x0160 (h 1, n 96) is counted as bad. With h 255, only n up
                // to 7 passes.
                const int64_t h = k >> 8, n = k & 0xFF;
                badKeys += k < 0 || k > 0xFFFF || (h == 1 && n >= 96) || (h == 255 && n > 7);
            }
        }
        EXPECT_EQ(over, 0) << "rows with more votes than electors";
        EXPECT_EQ(badKeys, 0);
    }
    EXPECT_TRUE(kinds.count("LEA")) << "an extraordinary election";
    for (const char* k : {"LOA", "LOD", "LOG", "FOD", "FOP", "FOS"})
        EXPECT_TRUE(kinds.count(k)) << k;
}

TEST(QuenaraData, ResultsFilesAreReproducible) {
    const TQuenaraGeo geo = BuildGeography(TGeoOptions{});
    const std::vector<TElectionDef> elections = Catalogue();
    const TTempFolder folder;
    const fs::path& dir = folder.Path();
    // The fixed clock gives both writes the same reading, so any byte difference comes from the
    // generated results. The hook is cleared after the loop.
    ClockHook() = [] { return 41275.5; };
    for (const TElectionDef& e : elections) {
        if (e.Anio != 2011 && e.Anio != 1985) continue;
        const std::string a = (dir / ("a_" + e.NombreTabla)).string(),
                          b = (dir / ("b_" + e.NombreTabla)).string();
        // The same election and geography go through GenerateResults twice, so generation must
        // give the same results for the same inputs.
        WriteResultsFile(e, GenerateResults(e, geo), a);
        WriteResultsFile(e, GenerateResults(e, geo), b);
        TMemoryStream x, y;
        x.LoadFromFile(a);
        y.LoadFromFile(b);
        EXPECT_EQ(x.Bytes(), y.Bytes()) << e.NombreTabla;
        // The size floor stops two equal but empty or truncated files from passing.
        EXPECT_GT(x.Size(), 1000);
    }
    ClockHook() = nullptr;
}
