// The map tab over the sample state's 2011 governor election, offscreen.
#include "app/VelaMapa.h"
#include "AppTestSupport.h"
#include "presentation/BarChart.h"
#include "results/ResultadosServer.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kGobernador2011 = 52;

class VelaMapaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }
    void SetUp() override {
        TestApplication();
        dm = SampleDataModule();
        ASSERT_TRUE(dm->LocateTableIndexRecord(kGobernador2011));
        dm->SetActiveResultsKey(kGobernador2011);
        server.SetColumnasList(&dm->colListGlobalDefs);
        server.SetSourceDataSet(dm->GetClientDataSet(dm->GetNombreTabla(kGobernador2011)));
        server.Open();
        server.SetResultadosGroup(dm->GetGrupo(kGobernador2011));
        tree.SetResultadosDataSource(&server);
        tree.SetActive(true);
        tree.SetFieldOrder(dm->GetOrden(kGobernador2011));
        frame = std::make_unique<TVelaMapaFrame>(*dm, server, tree);
        frame->resize(800, 654);
        frame->SetupMapLayers(kGobernador2011);
        frame->ActPrimerLugar();
        frame->MapPicture();
    }
    // A node of the level below parent (children loaded).
    TResultadosNode* ChildOf(TResultadosNode* parent, int i = 0) {
        tree.LoadAllChildren(parent);
        return parent && parent->Count() > i ? &parent->Child(i) : nullptr;
    }
    // The paint info the layer's handler gives record recNo.
    TPaintInfoRecord PaintInfo(TCDSESRIShape& layer, int recNo) {
        layer.SetRecNo(recNo);
        TPaintInfoRecord info = layer.NewPaintInfo(layer.Viewport().AsBoundingBox(), layer.Scale());
        layer.OnGetPaintInfo(layer, info, layer.GetShapeData(recNo));
        return info;
    }
    int RecordOfKey(TCDSESRIShape& layer, const char* field, int64_t key) {
        for (layer.First(); !layer.Eof(); layer.Next())
            if (layer.FieldByName(field).AsInteger() == key) return layer.RecNo();
        return -1;
    }

    std::unique_ptr<TVelaDataMod> dm;
    TOvdaResultadosServer server;
    TOvdaResultadosVirtualDrawTree tree;
    std::unique_ptr<TVelaMapaFrame> frame;
};

TEST_F(VelaMapaTest, DistrictsStartOnAndOneLayerAlwaysStaysOn) {
    TThematicMap& map = frame->Map();
    EXPECT_TRUE(map.LevelVisible(slDistrital));
    EXPECT_FALSE(map.LevelVisible(slMunicipal));
    frame->LayerButton(slDistrital)->click(); // the only layer on: stays on
    EXPECT_TRUE(map.LevelVisible(slDistrital));
    frame->LayerButton(slMunicipal)->click();
    frame->LayerButton(slDistrital)->click();
    EXPECT_FALSE(map.LevelVisible(slDistrital));
    EXPECT_TRUE(map.LevelVisible(slMunicipal));
}

TEST_F(VelaMapaTest, WithBothLayersOnlyMunicipalitiesAreFilled) {
    TThematicMap& map = frame->Map();
    map.SetLevelVisible(slMunicipal, true);
    map.UpdateAlphaValues();
    EXPECT_EQ(map.AlphaValue(slDistrital), 0);
    EXPECT_EQ(map.AlphaValue(slMunicipal), 254);
    TCDSESRIShape& dto = *map.Shape(TThematicMap::kDistrito);
    TCDSESRIShape& mun = *map.Shape(TThematicMap::kMunicipio);
    const TPaintInfoRecord d = PaintInfo(dto, 1), m = PaintInfo(mun, 1);
    EXPECT_EQ(d.FillColor >> 24, 0u);
    EXPECT_EQ(m.FillColor >> 24, 254u);
    EXPECT_EQ(d.Thickness, 3); // state level: 2 x 1 + 1 above 2 x 1 - 1
    EXPECT_EQ(m.Thickness, 1);
    EXPECT_LT(mun.LayerIndex(), dto.LayerIndex());
}

TEST_F(VelaMapaTest, TurnoutOfNinetyPercentIsRedAndThirdPlaceMayBeMissing) {
    TThematicMap& map = frame->Map();
    frame->SetMapTypeByTag(4);
    TCDSESRIShape& dto = *map.Shape(TThematicMap::kDistrito);
    map.SetLevelVisible(slMunicipal, true); // district fills transparent
    map.UpdateAlphaValues();
    for (int r = 1; r <= dto.RecordCount(); ++r) {
        const TPaintInfoRecord info = PaintInfo(dto, r);
        auto* d = static_cast<TShapeInfoRecord*>(dto.GetShapeData(r));
        if (d->FSrcRecNo <= 0) continue;
        server.SetRecNo(d->FSrcRecNo);
        const double v =
            server.GetColumnRelativeValue(*server.ColumnByName("VotosTotales"), slDistrital);
        if (std::isnan(v))
            EXPECT_EQ(info.FillColor, 0xFF000000u);
        else if (v >= 0.9)
            EXPECT_EQ(info.FillColor, 0xFFFF0000u);
        else
            EXPECT_EQ(info.FillColor >> 24, 0u); // opacity 0 at step 1
    }
    // Third place: a shape with fewer than three parties is faint black.
    frame->SetMapTypeByTag(2);
    TCDSESRIShape& mun = *map.Shape(TThematicMap::kMunicipio);
    for (int r = 1; r <= mun.RecordCount(); ++r) {
        const TPaintInfoRecord info = PaintInfo(mun, r);
        auto* d = static_cast<TShapeInfoRecord*>(mun.GetShapeData(r));
        if (d->FSrcRecNo > 0 && !d->FLugares[2]) {
            EXPECT_EQ(info.FillColor, 0x20000000u);
        }
    }
}

TEST_F(VelaMapaTest, RelativeBoundsSpanTheShapesValues) {
    TThematicMap& map = frame->Map();
    frame->SetMapTypeByTag(4);
    frame->BoundsButton()->click();
    EXPECT_EQ(frame->BoundsButton()->text(), QString::fromUtf8("Mín - Máx"));
    map.CalcRelativeBounds(slDistrital);
    EXPECT_GT(map.LowerBound(), 0.3);
    EXPECT_LT(map.UpperBound(), 0.9);
    EXPECT_LT(map.LowerBound(), map.UpperBound());
    frame->BoundsButton()->click();
    EXPECT_EQ(frame->BoundsButton()->text(), QStringLiteral("0% - 100%"));
    EXPECT_EQ(map.LowerBound(), 0);
    EXPECT_EQ(map.UpperBound(), 1.0);
}

TEST_F(VelaMapaTest, EncajarAfterLocalizarZoomsOutThenClearsTheHighlight) {
    TThematicMap& map = frame->Map();
    TResultadosNode* dto = ChildOf(tree.StateRootNode());
    ASSERT_NE(dto, nullptr);
    const double whole = map.MapScale();
    ASSERT_TRUE(frame->Localizar(dto));
    EXPECT_EQ(map.MapLevel(), slDistrital);
    EXPECT_NE(map.HighDto(), 0);
    EXPECT_GT(map.MapScale(), whole);
    frame->ZoomOutAction()->trigger();
    EXPECT_EQ(map.MapLevel(), slEstatal);
    EXPECT_NE(map.HighDto(), 0);
    EXPECT_TRUE(frame->ZoomOutAction()->isEnabled());
    frame->ZoomOutAction()->trigger();
    EXPECT_EQ(map.HighDto(), 0);
    EXPECT_FALSE(frame->ZoomOutAction()->isEnabled());
}

TEST_F(VelaMapaTest, LocalizarOnASectionShowsItsMunicipality) {
    TThematicMap& map = frame->Map();
    TResultadosNode* sec = ChildOf(ChildOf(ChildOf(tree.StateRootNode())));
    ASSERT_NE(sec, nullptr);
    ASSERT_EQ(tree.GetNodeSourceLevel(sec), slSeccional);
    ASSERT_TRUE(frame->Localizar(sec));
    EXPECT_TRUE(map.LevelVisible(slMunicipal));
    EXPECT_NE(map.HighSec(), 0);
    EXPECT_EQ(map.HighMun(), 0);
    EXPECT_EQ(map.HighDto(), 0);
}

TEST_F(VelaMapaTest, FilteringHidesUncheckedAndKeepsMixedRows) {
    TThematicMap& map = frame->Map();
    map.SetLevelVisible(slMunicipal, true);
    frame->SetFiltering(true);
    TResultadosNode* dtoNode = ChildOf(tree.StateRootNode());
    TResultadosNode* munNode = ChildOf(dtoNode);
    ASSERT_NE(munNode, nullptr);
    ASSERT_GT(dtoNode->Count(), 1);
    tree.Model().SetCheckState(munNode, Qt::Unchecked);
    EXPECT_EQ(dtoNode->CheckState(), Qt::PartiallyChecked);
    TCDSESRIShape& mun = *map.Shape(TThematicMap::kMunicipio);
    TCDSESRIShape& dto = *map.Shape(TThematicMap::kDistrito);
    tree.JumpToSourceRecord(munNode);
    const int munRec =
        RecordOfKey(mun, "MUNICIPIO", server.FieldBySourceLevel(slMunicipal)->AsInteger());
    const int dtoRec =
        RecordOfKey(dto, "DISTRITO", server.FieldBySourceLevel(slDistrital)->AsInteger());
    ASSERT_GT(munRec, 0);
    EXPECT_FALSE(PaintInfo(mun, munRec).IsVisible);
    EXPECT_TRUE(PaintInfo(dto, dtoRec).IsVisible);
    frame->SetFiltering(false);
    EXPECT_TRUE(PaintInfo(mun, munRec).IsVisible);
}

TEST_F(VelaMapaTest, ClickOpensThePanelWithTheShapesPlaces) {
    TThematicMap& map = frame->Map();
    TCDSESRIShape& dto = *map.Shape(TThematicMap::kDistrito);
    const TPixelRect box = dto.BoundingBox();
    // Walk the middle row until a district is hit.
    int x = box.Left;
    TSourceLevel level = slUndef;
    for (; x < box.Right; x += 5)
        if (map.HitTest(x, (box.Top + box.Bottom) / 2, level) > 0) break;
    frame->MapClick(x, (box.Top + box.Bottom) / 2, Qt::ControlModifier);
    ASSERT_TRUE(frame->InfoPanel()->isVisibleTo(frame.get()));
    EXPECT_TRUE(
        frame->InfoText()->text().startsWith(QString::fromUtf8("Participación Electoral : ")));
    EXPECT_FALSE(frame->InfoChart()->Chart().Series().empty());
    EXPECT_EQ(map.InfoLevel(), slDistrital);
    TSourceLevel shown = slUndef;
    int key = 0;
    frame->OnShowHistory = [&](TSourceLevel l, int k) { shown = l, key = k; };
    frame->InfoPanel()->findChild<QPushButton*>()->click();
    EXPECT_EQ(shown, slDistrital);
    EXPECT_EQ(key, map.InfoKey());
}

TEST_F(VelaMapaTest, AMunicipalitySplitAmongDistrictsCountsItsWholeTotal) {
    TThematicMap& map = frame->Map();
    TCDSESRIShape& mun = *map.Shape(TThematicMap::kMunicipio);
    for (int r = 1; r <= mun.RecordCount(); ++r) {
        mun.SetRecNo(r);
        auto* d = static_cast<TShapeInfoRecord*>(mun.GetShapeData(r));
        map.LocateSourceRow(*d, slMunicipal,
                            static_cast<int>(mun.FieldByName("MUNICIPIO").AsInteger()));
        if (!d->FPartes) continue;
        const TShapeInfo info = map.ShapeInfo(slMunicipal);
        ASSERT_FALSE(info.Bars.empty());
        double sum = 0;
        for (int row : *d->FPartes) {
            server.SetRecNo(row);
            sum += server.GetColumnAbsoluteValue(*d->FLugares[0], slMunicipal);
        }
        EXPECT_EQ(info.Bars[0].Value, sum);
        server.SetRecNo(d->FPartes->front());
        EXPECT_LT(server.GetColumnAbsoluteValue(*d->FLugares[0], slMunicipal), sum);
        EXPECT_NE(info.Text.find("distritos"), std::string::npos);
        return;
    }
    GTEST_SKIP() << "no split municipality in the sample";
}

} // namespace
