// The sample state's elections summed into district plans: into its own plan
// every election with section results gives its own district totals, at every
// field; into any plan the state keeps its totals; the re-sectioning of 2001
// reaches the later plan's districts as estimates.
#include "TestSupport.h"
#include "datamodule/VelaPlanos.h"
#include "results/ResultadosServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

const fs::path kData = VELAMAR_DATA_DIR;

#define NEED_SAMPLE_DATA()                                                                         \
    if (!fs::exists(kData / "config.xml")) NO_SAMPLE_DATA()

// Every active column's value at every group of a level, by the group's key.
using TFigures = std::map<int64_t, std::vector<double>>;

TFigures FiguresAt(TOvdaResultadosServer& server, int level) {
    TFigures out;
    TField* key = level > 0 ? &server.GetGroupingField(level - 1) : nullptr;
    for (server.First(); !server.Eof(); server.Next()) {
        const int64_t k = key ? key->AsInteger() : 0;
        if (out.count(k)) continue;
        std::vector<double>& values = out[k];
        for (int i = 0; i < server.ActiveColumnsCount(); ++i) {
            const TOvdaColumnasItem* c = server.ActiveColumns(i);
            if (!c->EsAgregado()) values.push_back(server.GetColumnAbsoluteValue(*c, level));
        }
        if (!key) break;
    }
    return out;
}

// Figures compare with empty values equal to each other.
std::string Differences(const TFigures& a, const TFigures& b) {
    if (a.size() != b.size())
        return std::to_string(a.size()) + " groups against " + std::to_string(b.size());
    for (const auto& [k, values] : a) {
        const auto& other = b.at(k);
        for (size_t i = 0; i < values.size(); ++i)
            if (!(values[i] == other[i] || (std::isnan(values[i]) && std::isnan(other[i]))))
                return "group " + std::to_string(k) + " column " + std::to_string(i) + ": " +
                       std::to_string(values[i]) + " against " + std::to_string(other[i]);
    }
    return "";
}

TEST(ReagregacionSample, OwnPlanGivesOwnDistrictTotalsAndEveryPlanKeepsTheState) {
    NEED_SAMPLE_DATA();
    TVelaDataMod dm(kData.string(), (kData / "resources").string());
    ASSERT_TRUE(dm.PlanosSeccionales());
    int checked = 0, intoOthers = 0;
    for (TTipoEleccion kind : {teAyuntamiento, teDiputadosLocal, teDiputadosFederal, tePresidente,
                               teSenadores, teGobernador})
        for (const TCatalogueEntry& e : dm.ElectionsOfKind(kind)) {
            TOvdaResultadosServer own;
            own.SetColumnasList(&dm.colListGlobalDefs);
            own.SetSourceDataSet(dm.GetClientDataSet(e.NombreTabla));
            own.Open();
            if (own.SourceLevelToInteger(slSeccional) < 0) continue;
            SCOPED_TRACE(e.NombreTabla);
            const TFigures state = FiguresAt(own, 0);
            for (const std::string& plan : PlanosDeEleccion(dm, e.Key)) {
                SCOPED_TRACE(plan);
                const auto r = AbrirReagregado(dm, e.Key, plan);
                EXPECT_EQ(Differences(FiguresAt(r->Server, 0), state), "");
                EXPECT_TRUE(r->Reagregado.Avisos.empty());
                EXPECT_FALSE(r->Reagregado.Estimado(slEstatal, 0));
                if (plan != dm.DistrictPlan(e.Key)) {
                    ++intoOthers;
                    continue;
                }
                EXPECT_EQ(Differences(FiguresAt(r->Server, 1), FiguresAt(own, 1)), "");
                EXPECT_TRUE(r->Reagregado.DistritosEstimados.empty());
                ++checked;
            }
        }
    // Every election since 1991 has section results.
    EXPECT_EQ(checked, 35);
    EXPECT_GT(intoOthers, 35);
}

// The governor election of 1999 (old sections, the plan of 1980) in the
// districts of the plan of 2001: the split sections that the new lines cut
// make estimates, district 4 among them.
TEST(ReagregacionSample, ResectioningReachesTheLaterPlanAsEstimates) {
    NEED_SAMPLE_DATA();
    TVelaDataMod dm(kData.string(), (kData / "resources").string());
    int key = 0;
    for (const TCatalogueEntry& e : dm.ElectionsOfKind(teGobernador))
        if (e.Anio == 1999) key = e.Key;
    ASSERT_NE(key, 0);
    EXPECT_EQ(PlanosDeEleccion(dm, key),
              (std::vector<std::string>{"LOC1980", "LOC1977", "LOC2001"}));
    const auto r = AbrirReagregado(dm, key, "LOC2001");
    EXPECT_EQ(r->Reagregado.Metodo, "Calculado por secciones con los distritos del plano LOC2001");
    EXPECT_TRUE(r->Reagregado.Estimado(slDistrital, 4));
    EXPECT_GE(r->Reagregado.DistritosEstimados.size(), 2u);
    // 24 splits into two parts each.
    EXPECT_EQ(r->Reagregado.SeccionesEstimadas.size(), 48u);
    EXPECT_EQ(r->Server.GroupingColumnsCount(), 3);
    // The later results carry the new sections: nothing to estimate.
    for (const TCatalogueEntry& e : dm.ElectionsOfKind(teGobernador))
        if (e.Anio == 2005) {
            EXPECT_FALSE(ReagregarEleccion(dm, e.Key, "LOC1980").HayEstimados());
        }
}

} // namespace
