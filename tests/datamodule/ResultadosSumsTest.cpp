// Every election of the sample state opened in a results server: a checksum of
// every column's value for every group at every level, against the figures
// kept in tests/data/resultados_sumas.txt. Guards the sums through changes to
// the aggregate engine. VELAMAR_SUMS_OUT=path writes the figures found there
// (to renew the fixture, or to compare another data folder given as
// VELAMAR_SUMS_DIR, such as a national one).
#include "TestSupport.h"
#include "datamodule/VelaDataModule.h"
#include "results/ResultadosServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct THash {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h ^= static_cast<const unsigned char*>(p)[i];
            h *= 1099511628211ull;
        }
    }
    void Add(double v) {
        // Empty values hash alike; -0 and 0 are the same sum.
        if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
        if (v == 0) v = 0;
        Add(&v, sizeof v);
    }
};

// "name level groups checksum" per election and level.
std::string SumsOf(TVelaDataMod& dm, int key) {
    dm.SetActiveResultsKey(key);
    TOvdaResultadosServer server;
    server.SetColumnasList(&dm.colListGlobalDefs);
    server.SetSourceDataSet(dm.GetClientDataSet(dm.GetNombreTabla(key)));
    server.Open();
    const int levels = server.GroupingColumnsCount();
    std::vector<TField*> keys;
    for (int i = 0; i < levels; ++i)
        keys.push_back(&server.GetGroupingField(i));
    std::vector<THash> hash(static_cast<size_t>(levels) + 1);
    std::vector<int> groups(hash.size(), 0);
    std::vector<std::string> prev(keys.size());
    bool first = true;
    for (server.First(); !server.Eof(); server.Next()) {
        // The first level whose key differs from the previous row's: this row
        // opens a group there and at every finer level.
        size_t from = first ? 0 : keys.size() + 1;
        for (size_t i = 0; i < keys.size(); ++i) {
            std::string v = keys[i]->AsString();
            if (from > keys.size() && v != prev[i]) from = i + 1;
            prev[i] = std::move(v);
        }
        first = false;
        for (size_t l = from; l < hash.size(); ++l) {
            ++groups[l];
            for (int c = 0; c < server.ActiveColumnsCount(); ++c)
                hash[l].Add(
                    server.GetColumnAbsoluteValue(*server.ActiveColumns(c), static_cast<int>(l)));
        }
    }
    std::ostringstream out;
    for (size_t l = 0; l < hash.size(); ++l) {
        char line[160];
        std::snprintf(line, sizeof line, "%s %zu %d %016llx\n", dm.GetNombreTabla(key).c_str(), l,
                      groups[l], static_cast<unsigned long long>(hash[l].h));
        out << line;
    }
    return out.str();
}

std::string AllSums(const fs::path& data) {
    TVelaDataMod dm(data.string(), (data / "resources").string());
    std::vector<int> keys;
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        keys.push_back(static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger()));
    std::string all;
    for (int key : keys)
        all += SumsOf(dm, key);
    return all;
}

TEST(ResultadosSums, EveryLevelOfEveryElectionKeepsItsSums) {
    const char* dirEnv = std::getenv("VELAMAR_SUMS_DIR");
    const fs::path data = dirEnv ? dirEnv : VELAMAR_DATA_DIR;
    if (!fs::exists(data / "config.xml")) NO_SAMPLE_DATA();
    const std::string sums = AllSums(data);
    if (const char* out = std::getenv("VELAMAR_SUMS_OUT")) {
        std::ofstream(out) << sums;
        GTEST_SKIP() << "figures written to " << out;
    }
    std::ifstream in(VELAMAR_TEST_DATA "/resultados_sumas.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(sums, expected.str());
}

} // namespace
