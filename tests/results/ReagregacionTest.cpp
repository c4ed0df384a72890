#include "results/Reagregacion.h"
#include "TestSupport.h"
#include "results/ColumnasFile.h"
#include "results/ResultadosServer.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using O = std::optional<int>;

// Target plan B and the election's own plan A over today's sections:
//   10 (municipality 1): merged in 2001 from old 10 (300 electors) and old 90 (200)
//   20, 21 (municipality 1): split in 2001 from old 20, 600 and 400 electors;
//      plan B puts them in districts 1 and 2, plan A both in 1
//   30 (municipality 2): unchanged, district 2 of B
//   40 (municipality 2): in plan A only
TPlanosSeccionales Planos() {
    TPlanosSeccionales p;
    for (auto [s, m, d] :
         std::vector<std::tuple<int, int, int>>{{10, 1, 1}, {20, 1, 1}, {21, 1, 2}, {30, 2, 2}})
        p.AddSeccion("B", s, m, d);
    for (auto [s, m] :
         std::vector<std::pair<int, int>>{{10, 1}, {20, 1}, {21, 1}, {30, 2}, {40, 2}})
        p.AddSeccion("A", s, m, 1);
    p.AddParte(2001, 10, 10, 300);
    p.AddParte(2001, 90, 10, 200);
    p.AddParte(2001, 20, 20, 600);
    p.AddParte(2001, 20, 21, 400);
    return p;
}

void MakeResults(TClientDataSet& ds, const std::vector<std::string>& fields,
                 const std::vector<std::vector<O>>& rows) {
    for (const std::string& f : fields)
        ds.AddFieldDef(f, f == "Instalada" ? TFieldType::ftSmallint : TFieldType::ftInteger);
    ds.CreateDataSet();
    for (const auto& r : rows) {
        ds.Append();
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i]) ds.Fields(static_cast<int>(i)).SetAsInteger(*r[i]);
        ds.Post();
    }
}

// Sums of the outcome's rows at one key field (empty: the state), as "PAN/PRI".
std::string SumAt(TClientDataSet& ds, const std::string& keyField, int key) {
    O pan, pri;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        if (!keyField.empty() && ds.FieldByName(keyField).AsInteger() != key) continue;
        for (auto [field, sum] : {std::pair{"PAN", &pan}, std::pair{"PRI", &pri}})
            if (!ds.FieldByName(field).IsNull())
                *sum = sum->value_or(0) + static_cast<int>(ds.FieldByName(field).AsInteger());
    }
    const auto text = [](O v) { return v ? std::to_string(*v) : std::string("-"); };
    return text(pan) + "/" + text(pri);
}

// The governor election of 1999 under plan A, with the old sections; PRI left
// one polling station empty.
const std::vector<std::string> kFields = {"Distrito",  "Municipio", "Seccion", "CveCasilla",
                                          "Instalada", "PAN",       "PRI"};
const std::vector<std::vector<O>> kRows1999 = {{1, 1, 10, 0, 1, 100, 50}, {1, 1, 90, 0, 1, 20, 30},
                                               {1, 1, 20, 0, 1, 60, 41},  {1, 1, 20, 1, 1, 41, {}},
                                               {1, 2, 30, 0, 1, 7, 9},    {1, 2, 40, 0, 1, 5, 5}};

TEST(Reagregacion, LineageCasesWithHandWorkedFigures) {
    const TPlanosSeccionales planos = Planos();
    TClientDataSet source;
    MakeResults(source, kFields, kRows1999);
    // Later results already carry the new sections: section 21 is its own.
    TClientDataSet later;
    MakeResults(later, kFields, {{1, 1, 21, 0, 1, 8, 3}, {1, 1, 20, 0, 1, 4, 4}});
    // A number that a damaged file gives two municipalities names two sections.
    TClientDataSet twice;
    MakeResults(twice, kFields,
                {{1, 2, 40, 0, 1, 5, 1}, {1, 5, 40, 0, 1, 3, 1}, {1, 2, 40, 1, 1, 1, 1}});

    struct TCase {
        const char* what;
        TClientDataSet* source;
        int anio;
        const char* plan;
        TSourceLevel level;
        int key;
        const char* sums; // PAN/PRI
        bool estimated;
    };
    const TCase cases[] = {
        // A merge sums exactly: old 10 and old 90 are today's 10.
        {"merge", &source, 1999, "B", slSeccional, 10, "120/80", false},
        {"retired number is gone", &source, 1999, "B", slSeccional, 90, "-/-", false},
        // A split allocates by electors, 60 % and 40 %: PAN 101 -> 60.6 and
        // 40.4, so 61 and 40; PRI 41 -> 24.6 and 16.4, so 25 and 16.
        {"split, first part", &source, 1999, "B", slSeccional, 20, "61/25", true},
        {"split, new part", &source, 1999, "B", slSeccional, 21, "40/16", true},
        // The split crosses plan B's line: both districts are estimates.
        {"district with a split part", &source, 1999, "B", slDistrital, 1, "181/105", true},
        {"other district of the split", &source, 1999, "B", slDistrital, 2, "47/25", true},
        {"municipality holding both parts", &source, 1999, "B", slMunicipal, 1, "221/121", false},
        // Section 40 lies in no district of plan B: it is summed under 0.
        {"section in no plan", &source, 1999, "B", slDistrital, 0, "5/5", false},
        {"state total kept", &source, 1999, "B", slEstatal, 0, "233/135", false},
        // Under plan A the split stays inside district 1: an exact total.
        {"own plan, split inside", &source, 1999, "A", slDistrital, 1, "233/135", false},
        {"own plan, the part still estimated", &source, 1999, "A", slSeccional, 21, "40/16", true},
        // A new section reported by a later election needs no lineage.
        {"new section, later election", &later, 2004, "B", slSeccional, 21, "8/3", false},
        {"later election, same number", &later, 2004, "B", slDistrital, 1, "4/4", false},
        {"one number, first municipality", &twice, 2004, "B", slMunicipal, 2, "6/2", false},
        {"one number, second municipality", &twice, 2004, "B", slMunicipal, 5, "3/1", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TReagregacionParams params;
        params.Plano = c.plan;
        params.PlanoPropio = "A";
        params.Anio = c.anio;
        const TReagregado r = Reagregar(*c.source, planos, params);
        const char* field = c.level == slDistrital   ? "Distrito"
                            : c.level == slMunicipal ? "Municipio"
                            : c.level == slSeccional ? "Seccion"
                                                     : "";
        EXPECT_EQ(SumAt(*r.Datos, field, c.key), c.sums);
        EXPECT_EQ(r.Estimado(c.level, c.key), c.estimated);
        EXPECT_EQ(r.Metodo,
                  std::string("Calculado por secciones con los distritos del plano ") + c.plan);
    }

    TReagregacionParams params{"B", "A", 1999, {}};
    const TReagregado r = Reagregar(source, planos, params);
    EXPECT_EQ(r.Avisos, std::vector<std::string>{"La sección 40 no tiene distrito en el plano B"});
    EXPECT_EQ(r.Nota(), "Calculado por secciones con los distritos del plano B. Estimado: "
                        "secciones divididas, repartidas por sus electores");
    // Polling stations are summed away; installed stations are counted.
    EXPECT_EQ(r.Datos->FindField("CveCasilla"), nullptr);
    ASSERT_TRUE(r.Datos->Locate("Seccion", TValue(10)));
    EXPECT_EQ(r.Datos->FieldByName("Instalada").AsInteger(), 2);
    EXPECT_EQ(ErrorOf([&] {
                  Reagregar(source, planos, {"C", "A", 1999, {}});
              }),
              "No se conoce el plano distrital \"C\"");
    EXPECT_EQ(ErrorOf([] { TPlanosSeccionales().AddSeccion("B", -2, 1, 1); }),
              "Sección -2 fuera de rango");
}

// Municipal results only: a district of whole municipalities gets their sum;
// one that cuts a municipality is not calculable, and says which.
TEST(Reagregacion, WholeMunicipalitiesOrNoCalculable) {
    TPlanosSeccionales planos;
    // Plan B: municipality 1 is cut between districts 1 and 2; 2 lies in
    // district 2, 3 in district 3, and 4 in district 3 too.
    for (auto [s, m, d] : std::vector<std::tuple<int, int, int>>{
             {10, 1, 1}, {11, 1, 2}, {30, 2, 2}, {50, 3, 3}, {60, 4, 3}})
        planos.AddSeccion("B", s, m, d);
    TClientDataSet source; // 1985, under plan A: municipality 1 in two pieces
    MakeResults(source, {"Distrito", "Municipio", "PAN", "PRI"},
                {{1, 1, 10, 20}, {2, 1, 5, 5}, {2, 2, 7, 1}, {2, 3, 4, 4}, {1, 4, 1, {}}});
    TReagregacionParams params{"B", "A", 1985, [](int m) { return "Mun" + std::to_string(m); }};
    const TReagregado r = Reagregar(source, planos, params);
    EXPECT_EQ(r.Metodo, "Calculado por municipios completos con los distritos del plano B");
    EXPECT_EQ(r.NoCalculables, (std::map<int, std::string>{{1, "divide el municipio Mun1"},
                                                           {2, "divide el municipio Mun1"}}));
    EXPECT_EQ(SumAt(*r.Datos, "Distrito", 3), "5/4");
    // The cut districts' municipalities (2 is whole, but its district is cut)
    // stand apart, so that the state keeps its total.
    EXPECT_EQ(SumAt(*r.Datos, "Distrito", 0), "22/26");
    EXPECT_EQ(SumAt(*r.Datos, "Distrito", 2), "-/-");
    EXPECT_EQ(SumAt(*r.Datos, "", 0), "27/30");
    // Under its own plan the rows stand as they are.
    params.Plano = params.PlanoPropio = "B";
    const TReagregado own = Reagregar(source, planos, params);
    EXPECT_TRUE(own.NoCalculables.empty());
    EXPECT_EQ(SumAt(*own.Datos, "Distrito", 1), "11/20");
}

// The outcome opens in a results server as an election does.
TEST(Reagregacion, OpensInAResultsServer) {
    TClientDataSet source;
    MakeResults(source, kFields, kRows1999);
    TReagregado r = Reagregar(source, Planos(), {"B", "A", 1999, {}});
    TOvdaColumnasList list;
    LoadColumnasListFromFile(list, VELAMAR_TEST_DATA "/columnas_prueba.xml");
    list.CreateCandComSumItems();
    TOvdaResultadosServer server;
    server.SetColumnasList(&list);
    server.SetSourceDataSet(r.Datos.get());
    server.Open();
    EXPECT_EQ(server.GroupingColumnsCount(), 3);
    EXPECT_EQ(server.GetColumnAbsoluteValue(*list.GetOvdaColumnasByName("PAN"), 0), 233);
    ASSERT_TRUE(server.Locate("Distrito", TValue(2)));
    EXPECT_EQ(server.GetColumnAbsoluteValue(*list.GetOvdaColumnasByName("PRI"), slDistrital), 25);
}

} // namespace
