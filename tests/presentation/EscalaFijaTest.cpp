// "Escala fija": the bounds rounded out to whole steps, and the margin and
// turnout maps of two governor elections drawn on one scale that holds both,
// where their own (relative) scales differ, with the legend saying so.
#include "presentation/EscalaFija.h"
#include "PageLayoutTestSupport.h"
#include "TestSupport.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/ThematicMap.h"
#include "results/ResultadosServer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(EscalaFija, BoundsAreRoundedOutToFivePoints) {
    struct Case {
        TMapInfoType type;
        double lo, hi;
        int elections;
        double wantLo, wantHi;
    };
    const Case cases[] = {
        {miParticipacion, 0.432, 0.781, 3, 0.40, 0.80},
        {miParticipacion, 0.40, 0.80, 3, 0.40, 0.80}, // already on a step
        {miParticipacion, 0.5, 0.5, 1, 0.50, 0.55},   // one value still gives a scale
        {miParticipacion, 0.97, 1.0, 1, 0.95, 1.0},   // never past 100 %
        {miMargen, 0.01, 0.337, 2, 0.0, 0.35},        // a margin starts at zero
        {miMargen, 0.0, 0.0, 2, 0.0, 0.05},           // ties only
        {miCambio, -0.12, 0.07, 2, -0.15, 0.15},      // symmetric about zero
        {miCambio, 0.0, 0.0, 0, -0.25, 0.25},         // nothing read: the absolute scale
        {miParticipacion, 0.0, 0.0, 0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        const TEscalaFijaBounds b = RoundEscalaFija(c.type, c.lo, c.hi, c.elections);
        EXPECT_NEAR(b.Lo, c.wantLo, 1e-9) << int(c.type) << " " << c.lo << ".." << c.hi;
        EXPECT_NEAR(b.Hi, c.wantHi, 1e-9) << int(c.type) << " " << c.lo << ".." << c.hi;
    }
}

// One election's map of the municipalities, drawn once at a small size.
struct TElectionMap {
    TOvdaResultadosServer server;
    TLayerImage image;
    std::unique_ptr<TThematicMap> map;
    TElectionMap(TVelaDataMod& dm, int key) {
        server.SetColumnasList(&dm.colListGlobalDefs);
        server.SetSourceDataSet(dm.GetClientDataSet(dm.GetNombreTabla(key)));
        server.Open();
        server.SetResultadosGroup(dm.GetGrupo(key));
        image.SetImageSize(QSize(300, 200));
        map = std::make_unique<TThematicMap>(dm, server, image, nullptr);
        map->SetupMapLayers(key, nullptr, "Quenara, &elecc; &anio;");
        map->SetInitialLayerState();
        map->SetLevelVisible(slMunicipal, true);
        map->SetLevelVisible(slDistrital, false);
        map->FitAll();
    }
    std::pair<double, double> Bounds() {
        image.Snapshot();
        return {map->LowerBound(), map->UpperBound()};
    }
};

TEST(EscalaFija, TwoElectionsOfAKindShareOneScale) {
    if (!fs::exists(fs::path(VELAMAR_DATA_DIR) / "config.xml")) NO_SAMPLE_DATA();
    TestApp();
    TVelaDataMod dm(VELAMAR_DATA_DIR, std::string(VELAMAR_DATA_DIR) + "/resources");
    int key = -1;
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == "2011")
            key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    const int previous = dm.PreviousElectionKey(key);
    ASSERT_GT(previous, 0);
    TElectionMap now(dm, key), before(dm, previous);
    for (auto [set, name] : {std::pair{&TThematicMap::SetMargenMap, "margen"},
                             std::pair{&TThematicMap::SetParticipacionMap, "participacion"}}) {
        SCOPED_TRACE(name);
        for (TElectionMap* m : {&now, &before}) {
            (m->map.get()->*set)();
            m->map->SetEscalaFija(false);
            m->map->SetRelativeBounds(true);
        }
        const auto ownNow = now.Bounds(), ownBefore = before.Bounds();
        EXPECT_NE(ownNow, ownBefore) << "each election's own scale";
        for (TElectionMap* m : {&now, &before})
            m->map->SetEscalaFija(true);
        const auto fixedNow = now.Bounds(), fixedBefore = before.Bounds();
        EXPECT_EQ(fixedNow, fixedBefore);
        // The fixed scale holds every value of both elections.
        for (const auto& own : {ownNow, ownBefore}) {
            EXPECT_LE(fixedNow.first, own.first + 1e-9);
            EXPECT_GE(fixedNow.second, own.second - 1e-9);
        }
        EXPECT_NE(now.map->Legend()->Subtitle().find(", escala fija (Gobernador)"),
                  std::string::npos)
            << now.map->Legend()->Subtitle();
    }
    // The place map has no scale: the option leaves it and its legend alone.
    now.map->SetPlaceMap(1);
    EXPECT_FALSE(now.map->UsesEscalaFija());
    EXPECT_EQ(now.map->Legend()->Subtitle(), "Primer lugar");
}

} // namespace
