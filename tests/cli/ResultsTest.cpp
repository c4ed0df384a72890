/*
 * Runs the results command on a small test results file and column list, and on the sample state's
 * 1999 governor file, and compares what it prints. Each run goes through RunTool, which gives back
 * the exit status, standard output and error output. The JSON and text forms are checked at a
 * chosen level, where 0 is the state and 4 the station. The plan option sums sections into another
 * district plan and writes its method to the error stream. Every bad call is matched to its exit
 * status and message.
 */
#include "CliTestSupport.h"
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Small fixtures shipped with the tests, used whether or not the sample state is present.
const std::string kResults = VELAMAR_TEST_DATA "/resultados_prueba.xml";
const std::string kColumns = VELAMAR_TEST_DATA "/columnas_prueba.xml";

// The whole output is compared, so any change in key order or spacing fails. Centro's coalition
// sum is 240 + 15 + 7 = 262, which beats PRI's 250. Norte's is 30 + 4 + 1 = 35, which loses to
// PRI's 60.
TEST(ResultsCommand, JsonOfADistrictLevel) {
    const TRun r = RunTool({"results", kResults, kColumns, "--level", "1", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "{\"level\": 1, \"columns\": [\"ListaNominal\", \"PAN\", \"PRI\", \"NA\", \"CC_PAN_NA\", "
        "\"NoReg\", "
        "\"Nulos\", \"VotTot\", \"SUMA_CC_PAN_NA\"], \"groups\": ["
        "{\"keys\": [\"Centro\"], \"values\": {\"ListaNominal\": 1250, \"PAN\": 240, \"PRI\": 250, "
        "\"NA\": 15, "
        "\"CC_PAN_NA\": 7, \"NoReg\": 1, \"Nulos\": 9, \"VotTot\": 522, \"SUMA_CC_PAN_NA\": 262}, "
        "\"winner\": \"SUMA_CC_PAN_NA\"}, "
        "{\"keys\": [\"Norte\"], \"values\": {\"ListaNominal\": 600, \"PAN\": 30, \"PRI\": 60, "
        "\"NA\": 4, "
        "\"CC_PAN_NA\": 1, \"NoReg\": 0, \"Nulos\": 1, \"VotTot\": 96, \"SUMA_CC_PAN_NA\": 35}, "
        "\"winner\": \"PRI\"}]}\n");
}

TEST(ResultsCommand, TextOfStationsAndState) {
    const TRun stations = RunTool({"results", kResults, kColumns, "--level", "4"});
    EXPECT_EQ(stations.status, 0) << stations.err;
    // The first line names the level and counts its groups.
    EXPECT_EQ(stations.out.substr(0, stations.out.find('\n')), "level 4 (Casilla), 5 groups");
    // A station that was not installed: no values, no winner; a special station by its text.
    EXPECT_NE(stations.out.find(
                  "Norte / 3 / 201 / Básica: ListaNominal=400 PAN=- PRI=- NA=- CC_PAN_NA=- NoReg=- "
                  "Nulos=- VotTot=- SUMA_CC_PAN_NA=- winner=-\n"),
              std::string::npos)
        << stations.out;
    EXPECT_NE(stations.out.find("Norte / 3 / 202 / Especial 1: "), std::string::npos);

    // Options may come before the files. With no level given, the state level 0 is shown.
    const TRun state = RunTool({"results", "--json", kResults, kColumns});
    EXPECT_EQ(state.status, 0);
    EXPECT_NE(state.out.find("\"level\": 0"), std::string::npos);
    // The state sums the districts: 1250 + 600 = 1850 and 240 + 30 = 270. PRI's 310 beats the
    // coalition's 262 + 35 = 297, hence the winner below.
    EXPECT_NE(state.out.find(
                  "{\"keys\": [], \"values\": {\"ListaNominal\": 1850, \"PAN\": 270, \"PRI\": 310"),
              std::string::npos)
        << state.out;
    EXPECT_NE(state.out.find("\"winner\": \"PRI\"}]}"), std::string::npos);
}

// A results file of the sample summed into another plan: its 24 districts,
// the state's totals unchanged, the method on the error stream.
TEST(ResultsCommand, PlanSumsTheFileIntoAnotherPlansDistricts) {
    const std::filesystem::path data = VELAMAR_DATA_DIR;
    if (!std::filesystem::exists(data / "config.xml")) NO_SAMPLE_DATA();
    const std::string file = (data / "db" / "GOB1999.cds").string();
    const std::string columns = (data / "resources" / "columnas.xml").string();
    // The 1999 file is summed into the 24 districts of plan LOC2001.
    const TRun districts = RunTool({"results", file, columns, "--level", "1", "--plan", "LOC2001"});
    ASSERT_EQ(districts.status, 0) << districts.err;
    EXPECT_EQ(districts.out.substr(0, districts.out.find('\n')), "level 1 (Distrital), 24 groups");
    // The method goes to the error stream only, so standard output matches a run without a plan.
    EXPECT_EQ(districts.err, "Calculado por secciones con los distritos del plano LOC2001\n");
    const TRun own = RunTool({"results", file, columns});
    const TRun summed = RunTool({"results", file, columns, "--plan", "LOC2001"});
    // At level 0, summing into another plan must leave every state total as the file's own.
    EXPECT_EQ(summed.out, own.out);
    const TRun unknown = RunTool({"results", file, columns, "--plan", "LOC1900"});
    EXPECT_NE(unknown.err.find("No se conoce el plano distrital \"LOC1900\""), std::string::npos)
        << unknown.err;
}

TEST(ResultsCommand, UsageAndBadFiles) {
    struct Case {
        TArgs args;
        int status;
        const char* err;
    };
    const TTempFolder folder;
    // A column list cut off inside its field list, so it cannot be read.
    const std::string damaged = folder.File("columnas.xml");
    std::ofstream(damaged)
        << "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    const Case cases[] = {
        {{"results"}, 2, "usage: velamar-data results FILE COLUMNS"},
        {{"results", kResults}, 2, "usage:"},
        {{"results", kResults, kColumns, "--level"}, 2, "--level takes"},
        {{"results", kResults, kColumns, "--level", "x"}, 2, "--level takes"},
        {{"results", kResults, kColumns, "--level", "5"}, 2, "level 5 out of range (0 to 4)"},
        {{"results", kResults, kColumns, "--bogus"}, 2, "unknown option '--bogus'"},
        {{"results", "/nonexistent.xml", kColumns}, 1, "velamar-data results: Cannot open file"},
        {{"results", kResults, damaged}, 1, "velamar-data results: "},
        {{"results", kColumns, kResults}, 1, "Column list: field 'Nombre' missing"},
    };
    for (const Case& c : cases) {
        const TRun r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        // Only part of each message is checked, so the full text may carry more detail.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

} // namespace
