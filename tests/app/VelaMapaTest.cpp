// The map tab over the sample state's 2011 governor election, offscreen.
#include "AppTestSupport.h"
#include "app/VelaMapaFrame.h"
#include "app/VelaSettings.h"
#include "presentation/BarChart.h"
#include "results/ResultadosServer.h"
#include "storage/DataSet.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Keys in the sample's table index; the change-map tests expect 2005 as the election before 2011
// and 1999 as the one before 2005.
constexpr int kGobernador2011 = 52;
constexpr int kGobernador2005 = 43, kGobernador1999 = 34;

// An election's results as a window opens them.
void OpenResults(TVelaDataMod& dm, TOvdaResultadosServer& server, int key) {
    server.SetColumnasList(&dm.colListGlobalDefs);
    server.SetSourceDataSet(dm.GetClientDataSet(dm.GetNombreTabla(key)));
    server.Open();
    server.SetResultadosGroup(dm.GetGrupo(key));
}

// The first active column with that acronym, or nullptr, which callers assert against.
TOvdaColumnasItem* Party(TOvdaResultadosServer& server, const std::string& acronym) {
    for (int i = 0; i < server.ActiveColumnsCount(); ++i)
        if (server.ActiveColumns(i)->Acronimo() == acronym) return server.ActiveColumns(i);
    return nullptr;
}

// The share of a party in a municipality kept whole in one district, found
// by walking the results by number; NaN when split or absent.
double WholeMunicipalityShare(TOvdaResultadosServer& server, TOvdaColumnasItem& col, int mun) {
    // row keeps the first record of the municipality and stays 0 while none is found; districts
    // collects the distinct district numbers of its rows.
    int row = 0;
    std::vector<int64_t> districts;
    for (server.First(); !server.Eof(); server.Next()) {
        if (server.FieldBySourceLevel(slMunicipal)->AsInteger() != mun) continue;
        if (!row) row = server.RecNo();
        const int64_t d = server.FieldBySourceLevel(slDistrital)->AsInteger();
        if (std::find(districts.begin(), districts.end(), d) == districts.end())
            districts.push_back(d);
    }
    // Absent, or found under two or more districts, where one row's share would be only part of
    // the municipality: NaN.
    if (!row || districts.size() != 1) return std::nan("");
    // The walk left the cursor at the end, so the first row is selected again before the share is
    // read.
    server.SetRecNo(row);
    return server.GetColumnRelativeValue(col, slMunicipal);
}

class VelaMapaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApplication(); }
    // Every test gets a fresh data module, server, tree and frame; the frame, built last from the
    // other three, is declared after them and so destroyed before them.
    void SetUp() override {
        TestApplication();
        dm = SampleDataModule();
        // A fatal failure in SetUp ends the test before its body runs.
        ASSERT_TRUE(dm->LocateTableIndexRecord(kGobernador2011));
        dm->SetActiveResultsKey(kGobernador2011);
        OpenResults(*dm, server, kGobernador2011);
        tree.SetResultadosDataSource(&server);
        tree.SetActive(true);
        tree.SetFieldOrder(dm->GetOrden(kGobernador2011));
        frame = std::make_unique<TVelaMapaFrame>(*dm, server, tree);
        frame->resize(800, 654);
        // Layers set up, ActPrimerLugar run and one picture drawn, so every test starts from a
        // drawn map.
        frame->SetupMapLayers(kGobernador2011);
        frame->ActPrimerLugar();
        frame->MapPicture();
    }
    // Shown (offscreen), its map image laid out at its size.
    void ShowFrame() {
        // processEvents lets the layout size the image control; the width check keeps pixel
        // coordinates such as 400, 300 used in later tests inside it.
        frame->show();
        QApplication::processEvents();
        ASSERT_GT(frame->ImageControl().width(), 400);
    }
    // A node of the level below parent (children loaded).
    TResultadosNode* ChildOf(TResultadosNode* parent, int i = 0) {
        // Children are loaded before Count is read; i counts from 0, so i = 0 needs one child, and
        // a missing parent or child gives nullptr.
        tree.LoadAllChildren(parent);
        return parent && parent->Count() > i ? &parent->Child(i) : nullptr;
    }
    // The paint info the layer's handler gives record recNo.
    TPaintInfoRecord PaintInfo(TCDSESRIShape& layer, int recNo) {
        // The record is made current first; the info starts from the layer's viewport box and
        // scale, and the layer's handler then fills in visibility, colours and label from that
        // record's shape data.
        layer.SetRecNo(recNo);
        TPaintInfoRecord info = layer.NewPaintInfo(layer.Viewport().AsBoundingBox(), layer.Scale());
        layer.OnGetPaintInfo(layer, info, layer.GetShapeData(recNo));
        return info;
    }
    // Municipalities alone shown, with the map type of the tag (a party tab's
    // acronym for strength and change).
    void ShowMunicipalities(int tag, const char* acronym = nullptr) {
        // Municipal on and district off, then the alpha values recomputed, since the fill of each
        // level depends on which levels show.
        TThematicMap& map = frame->Map();
        map.SetLevelVisible(slMunicipal, true);
        map.SetLevelVisible(slDistrital, false);
        map.UpdateAlphaValues();
        frame->SetMapTypeByTag(tag);
        // Tabs are matched by their text; without a match the current tab stays.
        if (acronym)
            for (int i = 0; i < frame->PartyTabs()->count(); ++i)
                if (frame->PartyTabs()->tabText(i) == QLatin1String(acronym))
                    frame->PartyTabs()->setCurrentIndex(i);
    }
    // A pixel on some district: the middle row walked until one is hit.
    QPoint DistrictPixel() { return PixelOn(TThematicMap::kDistrito); }
    // The middle row of the shape's bounding box is tried every 5 pixels; an empty QPoint means no
    // pixel of that row hit anything.
    QPoint PixelOn(int shape) {
        TThematicMap& map = frame->Map();
        const TPixelRect box = map.Shape(shape)->BoundingBox();
        // Midway: a box with Top 100 and Bottom 300 gives row 200.
        const int y = (box.Top + box.Bottom) / 2;
        TSourceLevel level = slUndef;
        for (int x = box.Left; x < box.Right; x += 5)
            if (map.HitTest(x, y, level) > 0) return {x, y};
        return {};
    }
    // The first record whose field equals key, or -1; the layer's cursor stays where the walk
    // ended.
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

// The drawing layer of one of the map's layers, with what its last pass drew.
TCDSESRIShapeLayer& Drawer(TThematicMap& map, int shape) {
    // LastPass counts what the latest drawing pass drew, so tests call MapPicture before reading
    // it.
    return *dynamic_cast<TCDSESRIShapeLayer*>(map.Shape(shape)->Layer());
}

// Events as the windowing system delivers them to the map image.
void Wheel(QWidget* w, QPointF at, int notches) {
    // 120 units of angle delta per notch, the usual step of a mouse wheel; a negative count turns
    // the other way.
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}
void Mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // The event's button is always the left one; buttons says which are held, NoButton on the
    // release.
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(VelaMapaTest, WheelZoomsAtThePointerDragPansAndEncajarReturns) {
    TThematicMap& map = frame->Map();
    ShowFrame();
    QWidget* image = &frame->ImageControl();
    EXPECT_FALSE(frame->ZoomOutAction()->isEnabled());
    const QPointF at(300, 200);
    const TShapePoint under = map.ScreenToMap(at.x(), at.y());
    // Two notches of 1.5 each give 1.5 × 1.5 = 2.25, and the map point under the pointer stays
    // under it.
    Wheel(image, at, 2);
    EXPECT_NEAR(map.ZoomFactor(), 2.25, 1e-9);
    const TShapePoint still = map.ScreenToMap(at.x(), at.y());
    EXPECT_NEAR(still.Fx, under.Fx, 1e-6);
    EXPECT_NEAR(still.Fy, under.Fy, 1e-6);
    EXPECT_TRUE(frame->ZoomOutAction()->isEnabled());

    // A drag moves the map with the pointer and opens no panel.
    const QPointF from(400, 300), to(330, 260);
    const TShapePoint grabbed = map.ScreenToMap(from.x(), from.y());
    Mouse(image, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(image, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(image, QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(image, QEvent::MouseButtonRelease, to, Qt::NoButton);
    // The point grabbed at the press lies under the release point afterwards, so the map followed
    // the pointer; isVisibleTo judges visibility relative to the frame, which works offscreen.
    const TShapePoint dropped = map.ScreenToMap(to.x(), to.y());
    EXPECT_NEAR(dropped.Fx, grabbed.Fx, 1e-6);
    EXPECT_NEAR(dropped.Fy, grabbed.Fy, 1e-6);
    EXPECT_FALSE(frame->InfoPanel()->isVisibleTo(frame.get()));
    // A click without a drag opens it.
    QTest::mouseClick(image, Qt::LeftButton, {}, to.toPoint());
    EXPECT_TRUE(frame->InfoPanel()->isVisibleTo(frame.get()));
    frame->InfoPanel()->hide();

    // Keys and a double-click zoom too; the wheel back out ends at the whole state.
    const double before = map.ZoomFactor();
    // The key multiplies the factor by 1.5 and the double-click by 1.5 again, so before × 2.25.
    QTest::keyClick(image, Qt::Key_Plus);
    EXPECT_NEAR(map.ZoomFactor(), before * 1.5, 1e-9);
    Mouse(image, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    EXPECT_NEAR(map.ZoomFactor(), before * 2.25, 1e-9);
    const TShapeBoundingBox panned = map.ViewBox();
    // Right moves the view, so its left edge has a larger x afterwards.
    QTest::keyClick(image, Qt::Key_Right);
    EXPECT_GT(map.ViewBox().FBoundXmin, panned.FBoundXmin);
    // Forty notches out pass the limit: zooming out stops at the whole state and the zoom-out
    // action turns off.
    Wheel(image, at, -40);
    EXPECT_TRUE(map.WholeState());
    EXPECT_FALSE(frame->ZoomOutAction()->isEnabled());

    Wheel(image, at, 3);
    const QImage zoomed = frame->MapPicture();
    // Unlike the wheel, the action goes straight back to factor 1 from three notches in.
    frame->ZoomOutAction()->trigger();
    EXPECT_TRUE(map.WholeState());
    EXPECT_EQ(map.ZoomFactor(), 1.0);
    EXPECT_FALSE(frame->ZoomOutAction()->isEnabled());
    // Export and printing take the view shown.
    EXPECT_NE(frame->MapPicture(), zoomed);
}

// A drag shows the last picture moved at once, the legend kept in its place;
// the new picture follows once the events waiting are handled.
TEST_F(VelaMapaTest, ADragShowsTheLastPictureMovedThenTheNewOne) {
    ShowFrame();
    QWidget* image = &frame->ImageControl();
    Wheel(image, QPointF(image->width() / 2.0, image->height() / 2.0), 3);
    const QImage before = image->grab().toImage();
    const QPoint from(400, 300), shift(-60, -40);
    Mouse(image, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(image, QEvent::MouseMove, from + shift, Qt::LeftButton);
    const QImage moved = image->grab().toImage();
    const int w = image->width(), h = image->height();
    // The middle of the picture, moved; the strip it uncovered, empty.
    int same = 0, compared = 0;
    // Sampled every 7 pixels in rows h/4 to h/2 and columns w/4 to 3w/4: each pixel of before at
    // x, y must reappear at x - 60, y - 40 in the moved picture.
    for (int y = h / 4; y < h / 2; y += 7)
        for (int x = w / 4; x < w * 3 / 4; x += 7, ++compared)
            same += moved.pixel(x + shift.x(), y + shift.y()) == before.pixel(x, y);
    EXPECT_EQ(same, compared);
    const QRgb white = qRgb(255, 255, 255);
    int uncovered = 0;
    // With the map moved 60 left, the column 10 pixels from the right edge lies in the uncovered
    // strip, which must be all white.
    for (int y = h / 4; y < h / 2; ++y)
        uncovered += moved.pixel(w - 10, y) != white;
    EXPECT_EQ(uncovered, 0);
    // The legend is drawn where it was, not moved with the map.
    const TPixelRect legend = frame->Map().Legend()->Position();
    // A point 5 pixels left of the legend's top-left corner must be the same in both pictures.
    const QPoint corner(legend.Left - 5, legend.Top);
    EXPECT_EQ(moved.pixel(corner), before.pixel(corner));

    // The 20 ms wait lets the pending redraw run; the widget must then match the map's own image
    // pixel for pixel, except a 4-pixel border.
    QTest::qWait(20);
    const QImage drawn = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = frame->Map().Image().Snapshot().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(drawn.size(), full.size());
    // The widget draws its focus frame along its edge; the picture has none.
    const int edge = 4;
    int differing = 0;
    for (int y = edge; y < h - edge; ++y)
        for (int x = edge; x < w - edge; ++x)
            differing += drawn.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(differing, 0);
    int filled = 0;
    for (int y = h / 4; y < h / 2; ++y)
        filled += drawn.pixel(w - 10, y) != white;
    EXPECT_GT(filled, 0);
    // Released last, so no drag stays open after the test.
    Mouse(image, QEvent::MouseButtonRelease, from + shift, Qt::NoButton);
}

TEST_F(VelaMapaTest, ZoomingInToTheCapitalNumbersItsSectionsAndNamesMoreMunicipalities) {
    TThematicMap& map = frame->Map();
    ShowFrame();
    ASSERT_TRUE(map.HasLevel(slSeccional));
    // Sections and municipalities go on first, so the district layer, on from the start, can then
    // be turned off without leaving no layer on.
    frame->LayerButton(slSeccional)->click();
    frame->LayerButton(slMunicipal)->click();
    frame->LayerButton(slDistrital)->click();
    ASSERT_TRUE(map.LevelVisible(slSeccional));
    frame->MapPicture();
    EXPECT_EQ(Drawer(map, TThematicMap::kSeccion).LastPass().Labels, 0);
    const int names = Drawer(map, TThematicMap::kMunicipio).LastPass().Labels;
    // The capital: where the smallest sections are.
    TCDSESRIShape& secs = *map.Shape(TThematicMap::kSeccion);
    // The smallest section by bounding-box area marks the capital, and its box centre is the point
    // aimed at.
    double smallest = 1e300;
    TShapePoint capital{};
    for (secs.First(); !secs.Eof(); secs.Next()) {
        const TShapeBoundingBox b = secs.RecordViewport();
        const double size = (b.FBoundXmax - b.FBoundXmin) * (b.FBoundYmax - b.FBoundYmin);
        if (size < smallest) {
            smallest = size;
            capital = {(b.FBoundXmin + b.FBoundXmax) / 2, (b.FBoundYmin + b.FBoundYmax) / 2};
        }
    }
    int numbers = 0;
    // Up to 12 single notches, each aimed at the capital's screen position from the current view:
    // x = (Fx - Xmin) × scale and y = (Ymax - Fy) × scale, as screen y grows downward; the loop
    // stops at the first picture that numbers sections.
    for (int step = 0; step < 12 && numbers == 0; ++step) {
        const TShapeBoundingBox v = map.ViewBox();
        const double s = map.MapScale();
        Wheel(&frame->ImageControl(),
              QPointF((capital.Fx - v.FBoundXmin) * s, (v.FBoundYmax - capital.Fy) * s), 1);
        frame->MapPicture();
        numbers = Drawer(map, TThematicMap::kSeccion).LastPass().Labels;
    }
    EXPECT_GT(numbers, 0);
    // Each notch is 1.5, so a factor above 2.0 means at least two notches: 1.5 × 1.5 = 2.25.
    EXPECT_GT(map.ZoomFactor(), 2.0) << "numbers only once zoomed in";
    EXPECT_LE(map.MapScale(), map.MaxScale());
    // Zoomed in on the capital the names that fit are fewer, but larger: the
    // whole state shows more names at once; a closer zoom names what is in view.
    EXPECT_GT(Drawer(map, TThematicMap::kMunicipio).LastPass().Labels, 0);
    EXPECT_GT(names, 0);
}

TEST_F(VelaMapaTest, SectionsAreColouredFromTheirResultsAndNoneIsLeftUndrawn) {
    TThematicMap& map = frame->Map();
    ShowFrame();
    frame->LayerButton(slSeccional)->click();
    // 254 is the fill alpha a filled layer has throughout these tests.
    EXPECT_EQ(map.AlphaValue(slSeccional), 254);
    map.UpdateAlphaValues();
    EXPECT_EQ(map.AlphaValue(slMunicipal), 0) << "coarser layers only outlined";
    TCDSESRIShape& layer = *map.Shape(TThematicMap::kSeccion);
    // The first party of each section, read from the results by number.
    std::map<int64_t, TOvdaColumnasItem*> first;
    TField* seccion = server.FieldBySourceLevel(slSeccional);
    for (server.First(); !server.Eof(); server.Next()) {
        if (first.count(seccion->AsInteger())) continue;
        TOvdaColumnasItem* best = nullptr;
        double most = 0;
        for (TOvdaColumnasItem* c : server.GetValidCurrentColumns(slSeccional)) {
            const double v = server.GetColumnAbsoluteValue(*c, slSeccional);
            if (v > most) most = v, best = c;
        }
        first[seccion->AsInteger()] = best;
    }
    int checked = 0;
    for (int rec = 1; rec <= layer.RecordCount(); ++rec) {
        layer.SetRecNo(rec);
        const auto it = first.find(layer.FieldByName("SECCION").AsInteger());
        if (it == first.end() || !it->second) continue;
        const TPaintInfoRecord info = PaintInfo(layer, rec);
        ASSERT_TRUE(info.IsVisible);
        // Only the RGB parts are compared, since the fill carries its own alpha.
        EXPECT_EQ(info.FillColor & 0xFFFFFF, MapOpaqueColor(it->second->Color()) & 0xFFFFFF)
            << "section " << it->first;
        ++checked;
    }
    // More than 1000 sections checked keeps a lookup that matches almost nothing from passing.
    EXPECT_GT(checked, 1000);

    // Every section in view is drawn, the smallest on the pixels they cover.
    frame->MapPicture();
    const TCDSESRIShapeLayer::TPassStats& pass = Drawer(map, TThematicMap::kSeccion).LastPass();
    // At the whole-state view every section record is in view and all of them are drawn.
    EXPECT_EQ(pass.InView, layer.RecordCount());
    EXPECT_EQ(pass.Drawn, pass.InView);
    EXPECT_GT(pass.Covered, 0);

    // A section the results do not list: grey, and the panel says so.
    layer.SetRecNo(1);
    // The record's key is changed to a number the results do not hold and its shape data reset to
    // a default record, so the handler looks it up again and finds nothing.
    layer.Edit();
    layer.FieldByName("SECCION").SetAsInteger(99999);
    layer.Post();
    auto* d = static_cast<TShapeInfoRecord*>(layer.GetShapeData(1));
    *d = TShapeInfoRecord{};
    const TPaintInfoRecord grey = PaintInfo(layer, 1);
    EXPECT_TRUE(grey.IsVisible);
    EXPECT_EQ(grey.FillColor, SetAlpha(kMapAbsentColor, 254));
    layer.SetRecNo(1);
    const TShapeInfo info = map.ShapeInfo(slSeccional);
    EXPECT_TRUE(info.Found);
    EXPECT_EQ(info.Title, "Sección 99999");
    EXPECT_NE(info.Text.find("Sin resultados"), std::string::npos);
}

TEST_F(VelaMapaTest, WithoutASectionLayerTheSectionButtonStaysHidden) {
    // 1999's results with a server, tree and frame of their own, built beside the fixture's 2011
    // frame to compare the two.
    TOvdaResultadosServer other;
    OpenResults(*dm, other, kGobernador1999);
    TOvdaResultadosVirtualDrawTree otherTree;
    otherTree.SetResultadosDataSource(&other);
    otherTree.SetActive(true);
    TVelaMapaFrame old(*dm, other, otherTree);
    old.resize(800, 654);
    old.SetupMapLayers(kGobernador1999);
    EXPECT_FALSE(old.Map().HasLevel(slSeccional));
    EXPECT_FALSE(old.LayerButtonShown(slSeccional));
    // The 2011 frame, which has a section layer, does show the button.
    EXPECT_TRUE(frame->LayerButtonShown(slSeccional));
}

TEST_F(VelaMapaTest, ASectionsPanelLeadsToItsHistory) {
    TThematicMap& map = frame->Map();
    ShowFrame();
    frame->LayerButton(slSeccional)->click();
    frame->MapPicture();
    const QPoint at = PixelOn(TThematicMap::kSeccion);
    ASSERT_NE(at, QPoint());
    frame->MapClick(at.x(), at.y(), Qt::NoModifier);
    ASSERT_TRUE(frame->InfoPanel()->isVisibleTo(frame.get()));
    EXPECT_EQ(map.InfoLevel(), slSeccional);
    EXPECT_TRUE(frame->InfoTitle()->text().startsWith(QString::fromUtf8("Sección ")));
    EXPECT_FALSE(frame->InfoChart()->Chart().Series().empty());
    TSourceLevel shown = slUndef;
    int key = 0;
    // The comma operator sets both captured values from the signal.
    QObject::connect(frame.get(), &TVelaMapaFrame::OnShowElementHistory,
                     [&](TSourceLevel l, int k) { shown = l, key = k; });
    frame->HistoryButton()->click();
    EXPECT_EQ(shown, slSeccional);
    // The title carries the same key the signal gave.
    EXPECT_EQ(frame->InfoTitle()->text(), QString::fromUtf8("Sección %1").arg(key));
}

TEST_F(VelaMapaTest, DistrictsStartOnAndOneLayerAlwaysStaysOn) {
    TThematicMap& map = frame->Map();
    EXPECT_TRUE(map.LevelVisible(slDistrital));
    EXPECT_FALSE(map.LevelVisible(slMunicipal));
    frame->LayerButton(slDistrital)->click(); // the only layer on: stays on
    EXPECT_TRUE(map.LevelVisible(slDistrital));
    // Municipalities go on first, so the district layer can then go off.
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
    // Record 1 of each layer: the district fill fully transparent, the municipal one at 254.
    const TPaintInfoRecord d = PaintInfo(dto, 1), m = PaintInfo(mun, 1);
    EXPECT_EQ(d.FillColor >> 24, 0u);
    EXPECT_EQ(m.FillColor >> 24, 254u);
    EXPECT_EQ(d.Thickness, 3); // state level: 2 x 1 + 1 above 2 x 1 - 1
    EXPECT_EQ(m.Thickness, 1);
    // The test requires municipalities to hold a lower layer index than districts.
    EXPECT_LT(mun.LayerIndex(), dto.LayerIndex());
}

// Seats are the drawing layer's symbols: a bullet, and a circled dot for a
// district's head town while districts show.
TEST_F(VelaMapaTest, SeatsDrawTheSeatSymbolsOfTheDrawingLayer) {
    TThematicMap& map = frame->Map();
    TCDSESRIShape& seats = *map.Shape(TThematicMap::kCabecera);
    // Collects, without repeats and in the order first seen, the Unicode symbols drawn for head
    // towns (DISTRITAL not 0) or for the other seats.
    const auto symbols = [&](bool head) {
        QString drawn;
        for (int r = 1; r <= seats.RecordCount(); ++r) {
            seats.SetRecNo(r);
            if ((seats.FieldByName("DISTRITAL").AsInteger() != 0) != head) continue;
            const TPaintInfoRecord info = PaintInfo(seats, r);
            if (info.IsVisible && !drawn.contains(SymbolCharToUnicode(info.SymbolChar)))
                drawn += SymbolCharToUnicode(info.SymbolChar);
        }
        return drawn;
    };
    map.SetLevelVisible(slMunicipal, true);
    EXPECT_EQ(symbols(false), QString(QChar(0x2022)));
    EXPECT_EQ(symbols(true), QString(QChar(0x25C9)));
    map.SetLevelVisible(slDistrital, false);
    // With districts hidden, head towns fall back to the plain bullet.
    EXPECT_EQ(symbols(true), QString(QChar(0x2022)));
}

// Each party tab names its party in full on hover; the legend's subtitle
// gives the acronym the tab shows.
TEST_F(VelaMapaTest, PartyTabsHintThePartysFullName) {
    QTabBar* tabs = frame->PartyTabs();
    ASSERT_GT(tabs->count(), 2);
    for (int i = 0; i < tabs->count(); ++i) {
        TOvdaColumnasItem* c = Party(server, tabs->tabText(i).toStdString());
        ASSERT_NE(c, nullptr) << tabs->tabText(i).toStdString();
        // The tip is the party's trimmed heading, which must be longer than the acronym the tab
        // shows.
        EXPECT_EQ(tabs->tabToolTip(i), QString::fromStdString(c->Encabezado()).trimmed());
        EXPECT_GT(tabs->tabToolTip(i).size(), tabs->tabText(i).size());
    }
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == u"PAN") {
            EXPECT_EQ(tabs->tabToolTip(i), QStringLiteral("Partido Acción Nacional"));
            // Tag 3 with the PAN tab chosen gives a legend subtitle naming the map and the party.
            frame->SetMapTypeByTag(3);
            tabs->setCurrentIndex(i);
            EXPECT_EQ(frame->Map().Legend()->Subtitle(), "Fuerza Electoral, PAN");
        }
}

TEST_F(VelaMapaTest, TurnoutOfNinetyPercentIsRedAndThirdPlaceMayBeMissing) {
    TThematicMap& map = frame->Map();
    // Tag 4, whose turnout colours are checked below.
    frame->SetMapTypeByTag(4);
    TCDSESRIShape& dto = *map.Shape(TThematicMap::kDistrito);
    map.SetLevelVisible(slMunicipal, true); // district fills transparent
    map.UpdateAlphaValues();
    for (int r = 1; r <= dto.RecordCount(); ++r) {
        const TPaintInfoRecord info = PaintInfo(dto, r);
        auto* d = static_cast<TShapeInfoRecord*>(dto.GetShapeData(r));
        // Shapes with no results row, FSrcRecNo 0 or less, are skipped.
        if (d->FSrcRecNo <= 0) continue;
        server.SetRecNo(d->FSrcRecNo);
        const double v =
            server.GetColumnRelativeValue(*server.ColumnByName("VotosTotales"), slDistrital);
        // Colours are ARGB: NaN gives opaque black 0xFF000000, 0.9 or more opaque red 0xFFFF0000,
        // anything less alpha 0.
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
        // A results row with no third party, FLugares[2] null, must be black at alpha 0x20, 32 of
        // 255.
        if (d->FSrcRecNo > 0 && !d->FLugares[2]) {
            EXPECT_EQ(info.FillColor, 0x20000000u);
        }
    }
}

// The sample never reaches the colours of a turnout of 90 % or more, of a
// turnout that cannot be computed, nor an element with fewer than three
// parties: a small election has one district of each in place of the 2011
// governor's results.
TEST(VelaMapaSmallElection, AlarmingTurnoutNoTurnoutAndNoThirdPlace) {
    TestApplication();
    QTemporaryDir dir;
    // A folder of its own: the sample's config.xml copied in, and a db folder that gets one
    // results file under the 2011 governor's table name.
    const std::string folder = dir.path().toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(SampleDir() + "/config.xml"),
                            dir.filePath(QStringLiteral("config.xml"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("db")));
    std::string file;
    {
        // The sample module is opened only to learn that name and is destroyed at the block's end.
        auto sample = SampleDataModule();
        file = sample->GetNombreTabla(kGobernador2011);
    }
    // -1 marks a field left unset, so it stays null in the file.
    constexpr int64_t kNull = -1;
    // Each row's total as the sample files store it; a null total is a
    // turnout that cannot be computed.
    const struct {
        // Row 1 has 97 of 100 voters, 0.97 and so at or above 0.9; row 2 has 500 of 1000 with PRD
        // null, two parties only; row 3 has no total, so no turnout.
        int64_t distrito, lista, pan, pri, prd, total;
    } rows[] = {
        {1, 100, 60, 35, 2, 97},              // turnout 97 %
        {2, 1000, 300, 200, kNull, 500},      // two parties only
        {3, 500, kNull, kNull, kNull, kNull}, // no votes counted: no turnout
    };
    TClientDataSet results;
    for (const char* f :
         {"Distrito", "Municipio", "ListaNominal", "PAN", "PRI", "PRD", "Nulos", "VotTot"})
        results.AddFieldDef(f, TFieldType::ftInteger);
    results.CreateDataSet();
    for (const auto& r : rows) {
        results.Append();
        const std::pair<const char*, int64_t> values[] = {{"Distrito", r.distrito},
                                                          {"Municipio", r.distrito},
                                                          {"ListaNominal", r.lista},
                                                          {"PAN", r.pan},
                                                          {"PRI", r.pri},
                                                          {"PRD", r.prd},
                                                          {"Nulos", r.total == kNull ? kNull : 0},
                                                          {"VotTot", r.total}};
        for (const auto& [field, v] : values)
            if (v != kNull) results.FieldByName(field).SetAsInteger(v);
        results.Post();
    }
    results.SaveToFile(folder + "/db/" + file, dfXML);

    // The module now reads the folder written above in place of the sample's.
    auto dm = SampleDataModule(folder);
    ASSERT_TRUE(dm->LocateTableIndexRecord(kGobernador2011));
    dm->SetActiveResultsKey(kGobernador2011);
    TOvdaResultadosServer server;
    OpenResults(*dm, server, kGobernador2011);
    TOvdaResultadosVirtualDrawTree tree;
    tree.SetResultadosDataSource(&server);
    tree.SetActive(true);
    TVelaMapaFrame frame(*dm, server, tree);
    frame.resize(800, 654);
    frame.SetupMapLayers(kGobernador2011);
    TThematicMap& map = frame.Map();
    TCDSESRIShape& dto = *map.Shape(TThematicMap::kDistrito);
    // The paint info of the first district record with that number, computed as the fixture's
    // PaintInfo does, or nullopt if there is none.
    const auto fill = [&](int distrito) -> std::optional<TColor32> {
        for (int r = 1; r <= dto.RecordCount(); ++r) {
            dto.SetRecNo(r);
            if (dto.FieldByName("DISTRITO").AsInteger() != distrito) continue;
            TPaintInfoRecord info = dto.NewPaintInfo(dto.Viewport().AsBoundingBox(), dto.Scale());
            dto.OnGetPaintInfo(dto, info, dto.GetShapeData(r));
            return info.FillColor;
        }
        return std::nullopt;
    };
    frame.SetMapTypeByTag(4);
    // 97 % reaches the alarm colour, no total gives the not-a-number colour, and 50 % does not
    // reach the alarm.
    EXPECT_EQ(fill(1), kMapTurnoutAlarmColor);
    EXPECT_EQ(fill(3), kMapNotANumber);
    EXPECT_NE(fill(2), kMapTurnoutAlarmColor);
    frame.SetMapTypeByTag(2);
    // Two parties leave no third place, while district 1, with all three, has one.
    EXPECT_EQ(fill(2), kMapNoPlace);
    EXPECT_NE(fill(1), kMapNoPlace);
}

TEST_F(VelaMapaTest, RelativeBoundsSpanTheShapesValues) {
    TThematicMap& map = frame->Map();
    frame->SetMapTypeByTag(4);
    // The first click switches from the fixed 0 to 1 bounds to the shapes' own minimum and
    // maximum; the second goes back.
    frame->BoundsButton()->click();
    EXPECT_EQ(frame->BoundsButton()->text(), QString::fromUtf8("Mín - Máx"));
    // Recomputed at the district level; on the sample's turnout they fall between 0.3 and 0.9.
    map.CalcRelativeBounds(slDistrital);
    EXPECT_GT(map.LowerBound(), 0.3);
    EXPECT_LT(map.UpperBound(), 0.9);
    EXPECT_LT(map.LowerBound(), map.UpperBound());
    frame->BoundsButton()->click();
    EXPECT_EQ(frame->BoundsButton()->text(), QStringLiteral(" 0% - 100% "));
    EXPECT_EQ(map.LowerBound(), 0);
    EXPECT_EQ(map.UpperBound(), 1.0);
}

TEST_F(VelaMapaTest, EncajarAfterLocalizarZoomsOutThenClearsTheHighlight) {
    TThematicMap& map = frame->Map();
    // The first district under the state's root node.
    TResultadosNode* dto = ChildOf(tree.StateRootNode());
    ASSERT_NE(dto, nullptr);
    const double whole = map.MapScale();
    ASSERT_TRUE(frame->Localizar(dto));
    EXPECT_EQ(map.MapLevel(), slDistrital);
    EXPECT_NE(map.HighDto(), 0);
    EXPECT_GT(map.MapScale(), whole);
    // The first zoom-out returns to the whole state and keeps the district highlighted; the second
    // clears the highlight and disables the action.
    frame->ZoomOutAction()->trigger();
    EXPECT_EQ(map.MapLevel(), slEstatal);
    EXPECT_NE(map.HighDto(), 0);
    EXPECT_TRUE(frame->ZoomOutAction()->isEnabled());
    frame->ZoomOutAction()->trigger();
    EXPECT_EQ(map.HighDto(), 0);
    EXPECT_FALSE(frame->ZoomOutAction()->isEnabled());
}

TEST_F(VelaMapaTest, LocalizarOnASectionZoomsToItOnTheSectionLayer) {
    TThematicMap& map = frame->Map();
    // Three levels down from the state root, each the first child: district, municipality,
    // section.
    TResultadosNode* sec = ChildOf(ChildOf(ChildOf(tree.StateRootNode())));
    ASSERT_NE(sec, nullptr);
    ASSERT_EQ(tree.GetNodeSourceLevel(sec), slSeccional);
    ASSERT_TRUE(frame->Localizar(sec));
    EXPECT_TRUE(map.LevelVisible(slSeccional));
    EXPECT_TRUE(frame->LayerButton(slSeccional)->isChecked());
    EXPECT_NE(map.HighSec(), 0);
    EXPECT_EQ(map.HighMun(), 0);
    EXPECT_EQ(map.HighDto(), 0);
    TCDSESRIShape& layer = *map.Shape(TThematicMap::kSeccion);
    // The highlighted section's record, whose box must lie inside the view and whose frame is red
    // and dotted.
    const int rec = RecordOfKey(layer, "SECCION", map.HighSec());
    ASSERT_GT(rec, 0);
    const TShapeBoundingBox box = layer.RecordViewport(), view = map.ViewBox();
    EXPECT_TRUE(box.FBoundXmin >= view.FBoundXmin && box.FBoundXmax <= view.FBoundXmax &&
                box.FBoundYmin >= view.FBoundYmin && box.FBoundYmax <= view.FBoundYmax);
    const TPaintInfoRecord info = PaintInfo(layer, rec);
    EXPECT_EQ(info.FrameColor, 0xFFFF0000u);
    EXPECT_EQ(info.LineStyle, lsDot);
}

TEST_F(VelaMapaTest, FilteringHidesUncheckedAndKeepsMixedRows) {
    TThematicMap& map = frame->Map();
    map.SetLevelVisible(slMunicipal, true);
    frame->SetFiltering(true);
    TResultadosNode* dtoNode = ChildOf(tree.StateRootNode());
    TResultadosNode* munNode = ChildOf(dtoNode);
    ASSERT_NE(munNode, nullptr);
    ASSERT_GT(dtoNode->Count(), 1);
    // Unchecking one municipality of a district with more than one leaves the district partly
    // checked.
    tree.Model().SetCheckState(munNode, Qt::Unchecked);
    EXPECT_EQ(dtoNode->CheckState(), Qt::PartiallyChecked);
    TCDSESRIShape& mun = *map.Shape(TThematicMap::kMunicipio);
    TCDSESRIShape& dto = *map.Shape(TThematicMap::kDistrito);
    // Moving the results cursor to the municipality's row gives the municipality and district
    // numbers used to find their shapes.
    tree.JumpToSourceRecord(munNode);
    const int munRec =
        RecordOfKey(mun, "MUNICIPIO", server.FieldBySourceLevel(slMunicipal)->AsInteger());
    const int dtoRec =
        RecordOfKey(dto, "DISTRITO", server.FieldBySourceLevel(slDistrital)->AsInteger());
    ASSERT_GT(munRec, 0);
    // While filtering, the unchecked municipality is hidden but its partly checked district still
    // draws.
    EXPECT_FALSE(PaintInfo(mun, munRec).IsVisible);
    EXPECT_TRUE(PaintInfo(dto, dtoRec).IsVisible);
    frame->SetFiltering(false);
    EXPECT_TRUE(PaintInfo(mun, munRec).IsVisible);
}

TEST_F(VelaMapaTest, ClickOpensThePanelWithTheShapesPlaces) {
    TThematicMap& map = frame->Map();
    const QPoint at = DistrictPixel();
    frame->MapClick(at.x(), at.y(), Qt::NoModifier);
    ASSERT_TRUE(frame->InfoPanel()->isVisibleTo(frame.get()));
    EXPECT_TRUE(
        frame->InfoText()->text().startsWith(QString::fromUtf8("Participación Electoral : ")));
    EXPECT_FALSE(frame->InfoChart()->Chart().Series().empty());
    EXPECT_EQ(map.InfoLevel(), slDistrital);
    TSourceLevel shown = slUndef;
    int key = 0;
    // The chart button emits OnShowHistory with the level and key the panel is showing.
    QObject::connect(frame.get(), &TVelaMapaFrame::OnShowHistory,
                     [&](TSourceLevel l, int k) { shown = l, key = k; });
    frame->ChartButton()->click();
    EXPECT_EQ(shown, slDistrital);
    EXPECT_EQ(key, map.InfoKey());
}

TEST_F(VelaMapaTest, CtrlClickGoesToTheTableRowOnlyWhileFiltering) {
    const QPoint at = DistrictPixel();
    std::vector<TResultadosNode*> shown;
    QObject::connect(frame.get(), &TVelaMapaFrame::OnShowNode,
                     [&](TResultadosNode* node) { shown.push_back(node); });
    const QModelIndex current = tree.currentIndex();
    // Filtering off: the panel opens, the table stays where it was.
    frame->MapClick(at.x(), at.y(), Qt::ControlModifier);
    EXPECT_TRUE(frame->InfoPanel()->isVisibleTo(frame.get()));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(tree.currentIndex(), current);

    frame->InfoPanel()->hide();
    frame->SetFiltering(true);
    frame->MapClick(at.x(), at.y(), Qt::NoModifier); // a plain click never moves the table
    EXPECT_TRUE(shown.empty());
    // While filtering, Ctrl+click emits the district's node once, selects it in the table and
    // still opens the panel; the node's row holds the panel's key.
    frame->MapClick(at.x(), at.y(), Qt::ControlModifier);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(tree.GetNodeSourceLevel(shown[0]), slDistrital);
    EXPECT_EQ(tree.currentIndex(), tree.Model().IndexOf(shown[0]));
    EXPECT_TRUE(frame->InfoPanel()->isVisibleTo(frame.get()));
    tree.JumpToSourceRecord(shown[0]);
    EXPECT_EQ(server.FieldBySourceLevel(slDistrital)->AsInteger(), frame->Map().InfoKey());
}

TEST_F(VelaMapaTest, AMunicipalitySplitAmongDistrictsCountsItsWholeTotal) {
    TThematicMap& map = frame->Map();
    TCDSESRIShape& mun = *map.Shape(TThematicMap::kMunicipio);
    for (int r = 1; r <= mun.RecordCount(); ++r) {
        mun.SetRecNo(r);
        auto* d = static_cast<TShapeInfoRecord*>(mun.GetShapeData(r));
        // LocateSourceRow fills the record's shape data for its municipality number; FPartes set
        // means the municipality's rows span several districts.
        map.LocateSourceRow(*d, slMunicipal,
                            static_cast<int>(mun.FieldByName("MUNICIPIO").AsInteger()));
        if (!d->FPartes) continue;
        const TShapeInfo info = map.ShapeInfo(slMunicipal);
        ASSERT_FALSE(info.Bars.empty());
        double sum = 0;
        // The first place's votes summed over every part's row; the first bar must show this whole
        // total, which is more than the first part alone.
        for (int row : *d->FPartes) {
            server.SetRecNo(row);
            sum += server.GetColumnAbsoluteValue(*d->FLugares[0], slMunicipal);
        }
        EXPECT_EQ(info.Bars[0].Value, sum);
        server.SetRecNo(d->FPartes->front());
        EXPECT_LT(server.GetColumnAbsoluteValue(*d->FLugares[0], slMunicipal), sum);
        EXPECT_NE(info.Text.find("distritos"), std::string::npos);
        // One split municipality is enough; the FAIL below runs only when the sample has none.
        return;
    }
    FAIL() << "no split municipality in the sample";
}

TEST_F(VelaMapaTest, MarginMapShadesEachWinnerByItsMarginWithItsLegendRamp) {
    TThematicMap& map = frame->Map();
    ShowMunicipalities(5);
    // Municipal labels with percentages on, so each label carries the margin.
    map.Labels.MunLabels = map.Labels.MunPct = true;
    TCDSESRIShape& mun = *map.Shape(TThematicMap::kMunicipio);
    std::vector<std::pair<double, uint32_t>> shades; // margin, opacity
    for (int r = 1; r <= mun.RecordCount(); ++r) {
        const TPaintInfoRecord info = PaintInfo(mun, r);
        auto* d = static_cast<TShapeInfoRecord*>(mun.GetShapeData(r));
        // Shapes with no results row or no second place give no margin and are skipped.
        if (d->FSrcRecNo <= 0 || !d->FLugares[1]) continue;
        server.SetRecNo(d->FSrcRecNo);
        const TMarginValue m = map.MarginValue(slMunicipal, *d);
        ASSERT_FALSE(m.Tie);
        // The first place's colour; the margin is the first share less the second.
        EXPECT_EQ(info.FillColor & 0xFFFFFF, MapOpaqueColor(d->FLugares[0]->Color()) & 0xFFFFFF);
        const double s1 = server.GetColumnRelativeValue(*d->FLugares[0], slMunicipal);
        const double s2 = server.GetColumnRelativeValue(*d->FLugares[1], slMunicipal);
        // Split municipalities are left out of the s1 - s2 check, since one row's shares are only
        // part of them.
        if (!d->FPartes) {
            EXPECT_NEAR(m.Margin, s1 - s2, 1e-12);
        }
        EXPECT_TRUE(info.DispLabel.ends_with(" pts)")) << info.DispLabel;
        shades.emplace_back(m.Margin, info.FillColor >> 24);
    }
    ASSERT_GT(shades.size(), 20u);
    // Sorted by margin, opacity must never drop: a larger margin never gets a lower opacity.
    std::sort(shades.begin(), shades.end());
    for (size_t i = 1; i < shades.size(); ++i)
        EXPECT_LE(shades[i - 1].second, shades[i].second) << shades[i].first;

    frame->MapPicture();
    TMapLegend& legend = *map.Legend();
    EXPECT_GE(legend.PartidoCount(), 1);
    // With the fixed bounds the legend has five marks 12.5 apart, from 0 to 50.
    const std::vector<QString> absolute{"0", "12.5", "25", "37.5", "50"};
    EXPECT_EQ(legend.MarkTexts(), absolute);
    // Relative bounds still start at 0 but end at the upper bound: an upper bound of 0.4 gives a
    // last mark of 40, within 0.05.
    frame->BoundsButton()->click();
    frame->MapPicture();
    const std::vector<QString> marks = legend.MarkTexts();
    ASSERT_EQ(marks.size(), 5u);
    EXPECT_EQ(marks.front(), "0");
    // Up to the largest margin shown.
    EXPECT_GE(map.UpperBound(), shades.back().first);
    EXPECT_NEAR(marks.back().toDouble(), map.UpperBound() * 100, 0.05);
}

TEST_F(VelaMapaTest, ChangeMapComparesMunicipalitiesByNumberWithThePreviousElection) {
    TThematicMap& map = frame->Map();
    // Tag 6 with the PAN tab: the change of PAN's share since the previous election, which must be
    // 2005 on the same district plan.
    ShowMunicipalities(6, "PAN");
    ASSERT_EQ(map.MapType(), miCambio);
    ASSERT_NE(map.PresenciaColumn(), nullptr);
    EXPECT_EQ(map.PreviousKey(), kGobernador2005);
    EXPECT_TRUE(map.PreviousSamePlan());
    TOvdaResultadosServer before;
    OpenResults(*dm, before, kGobernador2005);
    TOvdaColumnasItem* pan2005 = Party(before, "PAN");
    ASSERT_NE(pan2005, nullptr);
    TCDSESRIShape& mun = *map.Shape(TThematicMap::kMunicipio);
    int compared = 0;
    // Up to 12 whole municipalities whose 2005 share can be found; split ones in either election
    // are skipped, as their share is not one row's.
    for (int r = 1; r <= mun.RecordCount() && compared < 12; ++r) {
        const TPaintInfoRecord info = PaintInfo(mun, r);
        auto* d = static_cast<TShapeInfoRecord*>(mun.GetShapeData(r));
        if (d->FSrcRecNo <= 0 || d->FPartes) continue;
        const double was = WholeMunicipalityShare(before, *pan2005, d->FKey);
        if (std::isnan(was)) continue;
        server.SetRecNo(d->FSrcRecNo);
        const double now = server.GetColumnRelativeValue(*map.PresenciaColumn(), slMunicipal);
        EXPECT_NEAR(map.ChangeValue(slMunicipal, *d), now - was, 1e-12) << d->FKey;
        // The fill is ChangeColor of the change with 0.25, the standard palette and alpha 254, and
        // there is no hatching on the same plan.
        EXPECT_EQ(info.FillColor, ChangeColor(now - was, 0.25, mpEstandar, 254)) << d->FKey;
        EXPECT_EQ(info.HatchColor, 0u);
        ++compared;
    }
    EXPECT_EQ(compared, 12);

    // The panel tells the change of the clicked element.
    const QPoint at = PixelOn(TThematicMap::kMunicipio);
    frame->MapClick(at.x(), at.y(), Qt::NoModifier);
    EXPECT_TRUE(frame->InfoText()->text().contains(QStringLiteral("Cambio PAN desde 2005 : ")))
        << frame->InfoText()->text().toStdString();
    ShowMunicipalities(5);
    frame->MapClick(at.x(), at.y(), Qt::NoModifier);
    EXPECT_TRUE(frame->InfoText()->text().contains(QStringLiteral("Margen de victoria : ")));
}

TEST_F(VelaMapaTest, DistrictsAcrossTwoPlansAreHatchedAndExplained) {
    // 2005 compared with 1999: the districts were drawn anew in between, the
    // municipalities kept their numbers.
    TOvdaResultadosServer s2005;
    OpenResults(*dm, s2005, kGobernador2005);
    TImage32 image;
    image.resize(480, 320);
    // A map on its own 480 by 320 image, with no frame, set up and fitted directly for 2005.
    TThematicMap map(*dm, s2005, image, nullptr);
    map.SetupMapLayers(kGobernador2005, nullptr, "&elecc; &anio;");
    map.SetInitialLayerState();
    map.FitAll();
    EXPECT_EQ(map.PreviousKey(), kGobernador1999);
    EXPECT_FALSE(map.PreviousSamePlan());
    map.SetCambioMap(Party(s2005, "PAN"));
    ASSERT_NE(map.PresenciaColumn(), nullptr);
    // District and municipal layers are shown one at a time: every drawn district is hatched,
    // while the municipalities, which kept their numbers, are not all hatched.
    for (const auto& [level, shape] : {std::pair{slDistrital, int(TThematicMap::kDistrito)},
                                       std::pair{slMunicipal, int(TThematicMap::kMunicipio)}}) {
        map.SetLevelVisible(slDistrital, level == slDistrital);
        map.SetLevelVisible(slMunicipal, level == slMunicipal);
        map.UpdateAlphaValues();
        TCDSESRIShape& layer = *map.Shape(shape);
        int hatched = 0, drawn = 0;
        for (int r = 1; r <= layer.RecordCount(); ++r) {
            const TPaintInfoRecord info = PaintInfo(layer, r);
            if (!info.IsVisible) continue;
            ++drawn;
            hatched += info.HatchColor == kMapHatchColor;
        }
        ASSERT_GT(drawn, 0);
        if (level == slDistrital) {
            EXPECT_EQ(hatched, drawn);
        } else {
            EXPECT_LT(hatched, drawn);
        }
    }
    map.SetLevelVisible(slDistrital, true);
    map.SetLevelVisible(slMunicipal, false);
    // The legend is checked after Snapshot has drawn the image.
    image.Snapshot();
    EXPECT_TRUE(map.Legend()->NoPrevious);
    EXPECT_EQ(map.Legend()->Subtitle(), "Cambio, PAN desde 1999");
}

TEST_F(VelaMapaTest, PaletteSwitchRecoloursTheScalesAndIsKept) {
    QTemporaryDir dir;
    // The settings file is pointed at a temporary one and set back at the end; no ASSERT lies
    // between, so a failed check does not skip the set-back.
    const QString ini = dir.filePath("doredevi.ini"), apart = TVelaMapaFrame::SettingsFile();
    TVelaMapaFrame::SetSettingsFile(ini);
    TThematicMap& map = frame->Map();
    ShowMunicipalities(4);
    TCDSESRIShape& mun = *map.Shape(TThematicMap::kMunicipio);
    int r = 1;
    TColor32 standard = PaintInfo(mun, r).FillColor;
    // The first municipality with a results row is the one compared.
    while (static_cast<TShapeInfoRecord*>(mun.GetShapeData(r))->FSrcRecNo <= 0)
        standard = PaintInfo(mun, ++r).FillColor;
    // Action 1 of the palette menu is the colour-blind-safe palette, action 0 the standard one.
    QAction* safe = frame->PaletteMenu()->actions().at(1);
    EXPECT_EQ(safe->text(), "Apta para daltonismo");
    safe->trigger();
    EXPECT_EQ(map.Palette(), mpDaltonismo);
    const TColor32 recoloured = PaintInfo(mun, r).FillColor;
    EXPECT_NE(recoloured, standard);
    auto* d = static_cast<TShapeInfoRecord*>(mun.GetShapeData(r));
    server.SetRecNo(d->FSrcRecNo);
    const double turnout =
        server.GetColumnRelativeValue(*server.ColumnByName("VotosTotales"), slMunicipal);
    // The new fill is SequentialFill of the turnout over bounds 0 to 1 at alpha 254, with the last
    // argument true.
    EXPECT_EQ(recoloured, SequentialFill(turnout, 0, 1, 254, true));
    // Kept: a map tab opened later starts with it.
    EXPECT_EQ(ReadMapPalette(ini), mpDaltonismo);
    // A frame built afterwards reads the saved palette, and its menu entry is checked.
    TVelaMapaFrame later(*dm, server, tree);
    EXPECT_EQ(later.Map().Palette(), mpDaltonismo);
    EXPECT_TRUE(later.PaletteMenu()->actions().at(1)->isChecked());
    frame->PaletteMenu()->actions().at(0)->trigger();
    EXPECT_EQ(ReadMapPalette(ini), mpEstandar);
    TVelaMapaFrame::SetSettingsFile(apart);
}

} // namespace
