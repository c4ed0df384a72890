// The history of an element across the sample state's elections: matching by
// key and district plan, gaps that are never zeros, shares that add up with
// each election's own totals, damaged files skipped, cancelling.
#include "datamodule/VelaHistory.h"
#include "TestSupport.h"
#include "results/ResultadosServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

const fs::path kData = VELAMAR_DATA_DIR;

#define NEED_SAMPLE_DATA()                                                                         \
    if (!fs::exists(kData / "config.xml")) NO_SAMPLE_DATA()

std::unique_ptr<TVelaDataMod> SampleModule(const fs::path& dir = kData) {
    return std::make_unique<TVelaDataMod>(dir.string(), (dir / "resources").string());
}

// "1993:present 1999:missing ..." over the elections of a history.
std::string Statuses(const THistory& h) {
    static const char* const words[] = {"present",    "missing", "no-level",
                                        "other-plan", "damaged", "not-calculable"};
    std::string s;
    for (const THistoryElection& e : h.Elections)
        s.append(s.empty() ? "" : " ")
            .append(std::to_string(e.Anio))
            .append(":")
            .append(words[e.Status]);
    return s;
}

TEST(History, MatchesElementsAcrossElections) {
    NEED_SAMPLE_DATA();
    auto dm = SampleModule();
    const struct {
        THistoryRequest request;
        const char* statuses;
    } cases[] = {
        // A municipality in every governor election, at municipal depth and finer.
        {{slMunicipal, 1, teGobernador, ""},
         "1981:present 1987:present 1993:present 1999:present 2005:present 2011:present"},
        // Sections exist in the results from 1991 on: earlier years lack the level.
        {{slSeccional, 1200, tePresidente, ""},
         "1982:no-level 1988:no-level 1994:present 2000:present 2006:present 2012:present"},
        // The extraordinary councils of 1996 were held in a few municipalities only.
        {{slMunicipal, 1, teAyuntamiento, ""},
         "1977:present 1980:present 1983:present 1986:present 1989:present 1992:present "
         "1995:present 1996:missing 1998:present 2001:present 2004:present 2007:present "
         "2010:present"},
        // District 5 by the latest plan: the elections of earlier plans are
        // summed into it from their sections; those with municipal results
        // only cannot be, as the district divides a municipality.
        {{slDistrital, 5, teDiputadosLocal, ""},
         "1977:not-calculable 1980:not-calculable 1983:not-calculable 1986:not-calculable "
         "1989:not-calculable 1992:present 1995:present 1998:present 2001:present 2004:present "
         "2007:present 2010:present"},
        // By the plan of 1980 to 2000, whose district 5 is whole municipalities
        // of the plan of 1977 too.
        {{slDistrital, 5, teDiputadosLocal, "LOC1980"},
         "1977:present 1980:present 1983:present 1986:present 1989:present 1992:present "
         "1995:present 1998:present 2001:present 2004:present 2007:present 2010:present"},
        {{slMunicipal, 9999, teSenadores, ""},
         "1982:missing 1988:missing 1994:missing 2000:missing 2006:missing 2012:missing"},
    };
    for (const auto& c : cases) {
        const THistory h = BuildHistory(*dm, c.request);
        EXPECT_EQ(Statuses(h), c.statuses)
            << SourceLevelNames[c.request.Level] << " " << c.request.ElementKey;
        for (const THistoryElection& e : h.Elections) {
            if (e.Status == hsPresente) {
                EXPECT_FALSE(e.Values.empty());
                EXPECT_GT(e.VotosTotales, 0);
            } else {
                // A gap carries no values at all, never zeros.
                EXPECT_TRUE(e.Values.empty());
                EXPECT_FALSE(e.Participacion.has_value());
            }
        }
    }

    // The district's name follows its plan: the same number, another district.
    const THistory byPlan = BuildHistory(*dm, {slDistrital, 5, teDiputadosLocal, "LOC1980"});
    const THistory latest = BuildHistory(*dm, {slDistrital, 5, teDiputadosLocal, ""});
    EXPECT_EQ(latest.Request.DistrictPlan, "LOC2001");
    EXPECT_EQ(byPlan.Elections[1].Nombre, dm->distritosNamesStrHoldr.at("LOC1980")[5]);
    EXPECT_EQ(latest.Elections.back().Nombre, dm->distritosNamesStrHoldr.at("LOC2001")[5]);
    // Summed years say how, and a year that cannot be summed says why.
    EXPECT_EQ(latest.Elections[0].Error.rfind("divide el municipio", 0), 0u);
    EXPECT_TRUE(latest.Elections[5].Reagregado);
    EXPECT_EQ(latest.Elections[5].Metodo,
              "Calculado por secciones con los distritos del plano LOC2001");
    EXPECT_FALSE(latest.Elections[8].Reagregado);
    EXPECT_EQ(byPlan.Elections[0].Metodo,
              "Calculado por municipios completos con los distritos del plano LOC1980");
    EXPECT_EQ(byPlan.Elections[0].Nombre, dm->distritosNamesStrHoldr.at("LOC1980")[5]);
    EXPECT_EQ(byPlan.Elections[9].Nombre, dm->distritosNamesStrHoldr.at("LOC1980")[5]);
}

// District 4 of the 2001 plan over the governor elections: 1993 and 1999
// (old sections, the plan of 1980) summed from their sections, estimates
// where the re-sectioning split a section across its line; 1981 and 1987
// (municipal results) only where a district is whole municipalities.
TEST(History, ReachesBackAcrossDistrictPlans) {
    NEED_SAMPLE_DATA();
    auto dm = SampleModule();
    const THistory four = BuildHistory(*dm, {slDistrital, 4, teGobernador, "LOC2001"});
    EXPECT_EQ(Statuses(four), "1981:not-calculable 1987:not-calculable 1993:present 1999:present "
                              "2005:present 2011:present");
    EXPECT_EQ(four.Elections[0].Error, "divide el municipio Quenara");
    for (size_t i : {2u, 3u}) {
        EXPECT_TRUE(four.Elections[i].Reagregado);
        EXPECT_TRUE(four.Elections[i].Estimado);
        EXPECT_EQ(four.Elections[i].Nombre, dm->distritosNamesStrHoldr.at("LOC2001")[4]);
    }
    EXPECT_FALSE(four.Elections[4].Reagregado);
    const THistory one = BuildHistory(*dm, {slDistrital, 1, teGobernador, "LOC2001"});
    EXPECT_EQ(Statuses(one), "1981:present 1987:present 1993:present 1999:present 2005:present "
                             "2011:present");
    EXPECT_EQ(one.Elections[0].Metodo,
              "Calculado por municipios completos con los distritos del plano LOC2001");
    EXPECT_FALSE(one.Elections[0].Estimado);
}

// Every value comes from the election's own sums: the state's total is the
// server's VotTot at level 0, the votes of the contenders and of the other
// columns add up to it, and the turnout is the table's.
TEST(History, SharesAddUpWithTheElectionsTotals) {
    NEED_SAMPLE_DATA();
    auto dm = SampleModule();
    int checked = 0, overlapping = 0;
    for (TTipoEleccion kind : {teAyuntamiento, teDiputadosLocal, teGobernador, teDiputadosFederal,
                               tePresidente, teSenadores}) {
        for (const THistoryRequest& r :
             {THistoryRequest{slEstatal, 0, kind, ""}, THistoryRequest{slMunicipal, 7, kind, ""},
              THistoryRequest{slSeccional, 640, kind, ""}}) {
            for (const THistoryElection& e : BuildHistory(*dm, r).Elections) {
                if (e.Status != hsPresente) continue;
                double votes = 0, shares = 0;
                for (const THistoryValue& v : e.Values) {
                    votes += v.Votes;
                    shares += v.Share;
                }
                if (!e.SharedMembers.empty()) {
                    // A party in two candidacies counts in both, as in the table.
                    EXPECT_GT(votes, e.VotosTotales) << e.Descripcion;
                    ++overlapping;
                    continue;
                }
                EXPECT_EQ(votes, e.VotosTotales) << e.Descripcion << " " << r.ElementKey;
                EXPECT_NEAR(shares, 1.0, 1e-9) << e.Descripcion;
                ++checked;
                if (r.Level != slEstatal) continue;
                TOvdaResultadosServer server;
                server.SetColumnasList(&dm->colListGlobalDefs);
                server.SetSourceDataSet(dm->GetClientDataSet(e.NombreTabla));
                server.Open();
                server.First();
                EXPECT_EQ(e.VotosTotales, server.GroupAggregateValue("VotTot", 0));
                double turnout = e.VotosTotales;
                dm->TurnoutRelativeValue(server, 0, turnout);
                ASSERT_TRUE(e.Participacion.has_value());
                EXPECT_DOUBLE_EQ(*e.Participacion, turnout);
                const THistoryValue* w = e.Winner();
                ASSERT_NE(w, nullptr);
                EXPECT_EQ(w->FieldName, server.GetColumnaGanadora(0)->FieldName());
            }
        }
    }
    EXPECT_GT(checked, 100);
    // The sample's councils of 2010 put one party in two common candidacies.
    EXPECT_GT(overlapping, 0);
}

TEST(History, DamagedFileIsListedAndSkipped) {
    NEED_SAMPLE_DATA();
    const fs::path dir = fs::temp_directory_path() / "velamar_history_damaged";
    fs::remove_all(dir);
    fs::create_directories(dir / "db");
    fs::copy_file(kData / "config.xml", dir / "config.xml");
    fs::copy(kData / "resources", dir / "resources", fs::copy_options::recursive);
    for (const auto& f : fs::directory_iterator(kData / "db"))
        if (f.path().filename().string().rfind("GOB", 0) == 0)
            fs::copy_file(f.path(), dir / "db" / f.path().filename());
    // Cut the 1993 file in half: its checksum and length no longer hold.
    const fs::path victim = dir / "db" / "GOB1993.cds";
    const auto size = fs::file_size(victim);
    fs::resize_file(victim, size / 2);

    auto dm = SampleModule(dir);
    const THistory h = BuildHistory(*dm, {slMunicipal, 1, teGobernador, ""});
    EXPECT_EQ(Statuses(h),
              "1981:present 1987:present 1993:damaged 1999:present 2005:present 2011:present");
    EXPECT_FALSE(h.Elections[2].Error.empty());
    ASSERT_EQ(h.Damaged().size(), 1u);
    EXPECT_EQ(h.Damaged()[0], "GOB1993.cds: " + h.Elections[2].Error);
    // The cache kept nothing for it; the others loaded once each.
    EXPECT_EQ(dm->Datasets().Count(), 5);
    fs::remove_all(dir);
}

TEST(History, ProgressReportsAndCancels) {
    NEED_SAMPLE_DATA();
    auto dm = SampleModule();
    // The catalogue row a window reads with key -1 stays where it was.
    ASSERT_TRUE(dm->LocateTableIndexRecord(20));
    std::vector<std::pair<int, int>> calls;
    const THistory all = BuildHistory(*dm, {slEstatal, 0, teGobernador, ""},
                                      [&](int done, int total, const std::string&) {
                                          calls.emplace_back(done, total);
                                          return true;
                                      });
    EXPECT_FALSE(all.Cancelled);
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls.front(), std::make_pair(0, 6));
    EXPECT_EQ(calls.back(), std::make_pair(6, 6));
    EXPECT_EQ(dm->cdsTablesIndex.FieldByName("Key").AsInteger(), 20);

    const THistory part = BuildHistory(*dm, {slEstatal, 0, teGobernador, ""},
                                       [](int done, int, const std::string&) { return done < 2; });
    EXPECT_TRUE(part.Cancelled);
    EXPECT_EQ(part.Elections.size(), 2u);
}

TEST(History, KindCodes) {
    for (const char* code : {"LOG", "LOD", "LOA", "FOP", "FOS", "FOD"})
        EXPECT_EQ(KindCode(KindFromCode(code)), code);
    EXPECT_EQ(KindFromCode("log"), teGobernador);
    EXPECT_EQ(KindFromCode("LEA"), teIndefinido);
    // Councils follow the local districts of their year.
    EXPECT_EQ(DistrictPlanOf(teAyuntamiento, 1998), "LOC1980");
    EXPECT_EQ(DistrictPlanOf(teSenadores, 2000), "FED1997");
}

} // namespace
