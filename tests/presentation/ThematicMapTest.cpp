// The thematic map over the sample state's 2011 governor election, drawn
// offscreen: control pictures of the three map kinds, the pixels that carry
// meaning (a winner's colour, a filtered-out municipality) and damaged layers.
#include "presentation/ThematicMap.h"
#include "GoldenImage.h"
#include "PageLayoutTestSupport.h"
#include "TestSupport.h"
#include "carto/ShapeBlob.h"
#include "carto/ShapeTransform.h"
#include "datamodule/VelaDataModule.h"
#include "presentation/ImageControl.h"
#include "presentation/ResultadosVirtualTree.h"
#include "results/ResultadosServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 480, kHeight = 320;

bool HaveSample() {
    return fs::exists(fs::path(VELAMAR_DATA_DIR) / "config.xml");
}

int GovernorKey(TVelaDataMod& dm) {
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == "2011")
            return static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    return -1;
}

// The sample resources, with some of them replaced.
TVelaDataMod::TResourceReader Resources(std::map<std::string, std::string> replaced = {}) {
    auto folder = TVelaDataMod::FolderReader(std::string(VELAMAR_DATA_DIR) + "/resources");
    return [folder, replaced](const std::string& name) -> std::optional<std::string> {
        const auto it = replaced.find(name);
        return it != replaced.end() ? std::optional<std::string>(it->second) : folder(name);
    };
}

// The governor election's map on an image of its own, municipalities shown,
// labels off; a tree for filtering.
struct TMapFixture {
    QApplication& app = TestApp(); // before the image
    std::unique_ptr<TVelaDataMod> dm;
    TOvdaResultadosServer server;
    TOvdaResultadosVirtualDrawTree tree;
    TImage32 image;
    std::unique_ptr<TThematicMap> map;

    explicit TMapFixture(const TVelaDataMod::TResourceReader& resources = Resources()) {
        dm = std::make_unique<TVelaDataMod>(VELAMAR_DATA_DIR, resources);
        const int key = GovernorKey(*dm);
        dm->LocateTableIndexRecord(key);
        dm->SetActiveResultsKey(key);
        server.SetColumnasList(&dm->colListGlobalDefs);
        server.SetSourceDataSet(dm->GetClientDataSet(dm->GetNombreTabla(key)));
        server.Open();
        server.SetResultadosGroup(dm->GetGrupo(key));
        tree.SetResultadosDataSource(&server);
        tree.SetActive(true);
        image.resize(kWidth, kHeight);
        map = std::make_unique<TThematicMap>(*dm, server, image, &tree.Model());
        map->SetupMapLayers(key, nullptr, "Quenara, &elecc; &anio;");
        map->SetInitialLayerState();
        map->SetLevelVisible(slMunicipal, true);
        map->SetLevelVisible(slDistrital, false);
        map->Labels = {false, false, false, false, false, false};
        map->FitAll();
    }
    TCDSESRIShape& Mun() { return *map->Shape(TThematicMap::kMunicipio); }
    QImage Picture() { return image.Snapshot(); }
    // The record of a municipality kept whole in one results row, and a
    // pixel well inside it near the middle of the picture (clear of the
    // legend and of the state's outline).
    std::pair<int, QPoint> WholeMunicipality() {
        TCDSESRIShape& mun = Mun();
        for (int r = 0; r < 60; r += 6)
            for (int dx = -r; dx <= r; dx += 6)
                for (int dy : {-r, r}) {
                    const QPoint p(kWidth / 2 + dx, kHeight / 2 + dy);
                    const int rec = mun.LocateByHitTest({p.x(), p.y()});
                    if (rec < 1) continue;
                    auto* d = static_cast<TShapeInfoRecord*>(mun.GetShapeData(rec));
                    if (d->FSrcRecNo <= 0 || d->FPartes) continue;
                    bool inside = true;
                    for (const auto& [ox, oy] : {std::pair{-5, 0}, {5, 0}, {0, -5}, {0, 5}})
                        inside = inside && mun.RecordHitTest({p.x() + ox, p.y() + oy});
                    if (inside) return {rec, p};
                }
        return {-1, {}};
    }
};

TEST(ThematicMap, GoldenPicturesOfTheThreeMapKinds) {
    if (!HaveSample()) NO_SAMPLE_DATA();
    TMapFixture f;
    f.server.First();
    TOvdaColumnasItem* winner = f.server.GetColumnaGanadora(slEstatal);
    ASSERT_NE(winner, nullptr);
    const struct {
        const char* name;
        std::function<void()> select;
    } kinds[] = {
        {"mapa_primer_lugar", [&] { f.map->SetPlaceMap(1); }},
        {"mapa_participacion", [&] { f.map->SetParticipacionMap(); }},
        {"mapa_fuerza", [&] { f.map->SetPresenciaMap(winner); }},
    };
    for (const auto& k : kinds) {
        k.select();
        const TGoldenResult r = CompareWithGolden(f.Picture(), k.name, 24, 60);
        EXPECT_TRUE(r.Ok) << r.Message;
    }
}

TEST(ThematicMap, MunicipalitiesTakeTheirWinnersColourUnlessFilteredOut) {
    if (!HaveSample()) NO_SAMPLE_DATA();
    TMapFixture f;
    f.map->SetPlaceMap(1);
    f.Picture(); // looks every shape's row up
    TCDSESRIShape& mun = f.Mun();
    const auto [rec, p] = f.WholeMunicipality();
    ASSERT_GT(rec, 0) << "no municipality wide enough to sample";
    mun.SetRecNo(rec);
    const int64_t key = mun.FieldByName("MUNICIPIO").AsInteger();
    ASSERT_TRUE(f.server.Locate("MUNICIPIO", TValue(key)));
    TOvdaColumnasItem* winner = f.server.GetColumnaGanadora(slMunicipal);
    ASSERT_NE(winner, nullptr);
    const QColor want = QColor::fromRgba(MapOpaqueColor(winner->Color()));
    const QColor got = f.Picture().pixelColor(p);
    EXPECT_NEAR(got.red(), want.red(), 3) << "at " << p.x() << "," << p.y();
    EXPECT_NEAR(got.green(), want.green(), 3);
    EXPECT_NEAR(got.blue(), want.blue(), 3);

    // Unchecked in the table while filtering: the background shows through.
    f.map->SetFiltering(true);
    f.tree.LoadFullTree();
    TResultadosNode* node = static_cast<TShapeInfoRecord*>(mun.GetShapeData(rec))->FNode;
    ASSERT_NE(node, nullptr);
    f.tree.Model().SetCheckState(node, Qt::Unchecked);
    EXPECT_EQ(f.Picture().pixel(p), 0xFFFFFFFFu);
    f.map->SetFiltering(false);
    EXPECT_EQ(f.Picture().pixelColor(p).rgb(), got.rgb());
}

// The municipal layer with the body of its first shape cut short.
std::string TruncatedMunicipalLayer() {
    TMemoryStream in;
    in.LoadFromFile(std::string(VELAMAR_DATA_DIR) + "/resources/municipios.lay");
    TCDSESRIShape layer;
    layer.ReadEmbeddedData(in);
    layer.First();
    std::string blob = layer.ShapeField().AsBytes();
    TReadOnlyMemoryStream head(blob.data(), static_cast<int64_t>(blob.size()));
    ReadShapeRecordHeader(head);
    blob.resize(static_cast<size_t>(head.Position()) + 6);
    layer.Edit();
    layer.ShapeField().SetAsBytes(blob);
    layer.Post();
    TMemoryStream out;
    layer.WriteEmbeddedData(out);
    return out.Bytes();
}

std::string SampleResource(const std::string& name) {
    TMemoryStream m;
    m.LoadFromFile(std::string(VELAMAR_DATA_DIR) + "/resources/" + name);
    return m.Bytes();
}

// A layer that cannot be drawn is reported once through the map's error
// hook, draws nothing more, and the rest of the map still draws.
TEST(ThematicMap, ADamagedLayerIsReportedOnceAndTheRestStillDraws) {
    if (!HaveSample()) NO_SAMPLE_DATA();
    const struct {
        const char* what;
        std::map<std::string, std::string> replaced;
        TSourceLevel broken, drawn;
        const char* message;
    } cases[] = {
        {"a shape body cut short",
         {{"municipios.lay", TruncatedMunicipalLayer()}},
         slMunicipal,
         slDistrital,
         ""},
        {"district shapes without a district key",
         {{"distritos.lay", SampleResource("municipios.lay")}},
         slDistrital,
         slMunicipal,
         "No se puede dibujar la capa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMapFixture f(Resources(c.replaced));
        f.map->SetLevelVisible(slDistrital, true);
        f.map->SetLevelVisible(slMunicipal, true);
        f.map->SetPlaceMap(1);
        std::vector<std::string> errors;
        MapErrorHook() = [&](const std::string& m) { errors.push_back(m); };
        f.image.grab();
        f.image.grab();
        const QImage second = f.image.grab().toImage();
        MapErrorHook() = nullptr;
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
        EXPECT_TRUE(f.map->LayerFailed(c.broken == slMunicipal ? TThematicMap::kMunicipio
                                                               : TThematicMap::kDistrito));
        // The other layer's outlines are there.
        int inked = 0;
        for (int y = 0; y < second.height(); ++y)
            for (int x = 200; x < second.width(); ++x)
                inked += second.pixel(x, y) != 0xFFFFFFFFu;
        EXPECT_GT(inked, 200);
        // A click falls through to a layer that still draws.
        TSourceLevel level = slUndef;
        f.map->HitTest(kWidth * 3 / 4, kHeight / 2, level);
        EXPECT_NE(level, c.broken);
    }
}

} // namespace
