// The results window as the program makes it, with its map frame: the map
// tab draws, a district picked on the map is the table's focused row, a row
// located from the table is highlighted on the map, the panel's chart and
// history go to the chart tab, the top panel shows all of itself in a window
// of common size; and a file whose candidacy lacks members says so.
#include "AppTestSupport.h"

#include "../presentation/PageLayoutTestSupport.h"
#include "TestSupport.h"
#include "app/InfoTableForm.h"
#include "app/VelaHistoryPanel.h"
#include "app/VelaMapaFrame.h"
#include "app/VelaMapaHost.h"
#include "presentation/BarChart.h"
#include "presentation/HistoryChart.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/VelaPrintPrev.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

int Gobernador2011(TVelaDataMod& dm) {
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == "Gobernador" && dm.GetAnio(-1) == "2011")
            return static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    return -1;
}

// Share of the picture's pixels that are not white.
double Inked(const QImage& image) {
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    qint64 inked = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            inked += (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return img.isNull() ? 0 : double(inked) / (double(img.width() / 2) * (img.height() / 2));
}

std::unique_ptr<TInfoTableForm> OpenWindow(TVelaDataMod& dm, int key) {
    auto form = std::make_unique<TInfoTableForm>(dm, nullptr, VelaMapaFrameFactory());
    form->resize(1200, 760);
    form->InitializeMe(dm.GetNombreTabla(key), dm.GetIndexFields(key), key,
                       QString::fromStdString(dm.GetDescripcion(key) + ", " + dm.GetAnio(key)));
    form->show(); // FormShow
    QCoreApplication::processEvents();
    return form;
}

class ResultsMapTab : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
        dm = SampleDataModule();
        key = Gobernador2011(*dm);
        ASSERT_GE(key, 0);
        form = OpenWindow(*dm, key);
        frame = qobject_cast<TVelaMapaFrame*>(form->Mapa() ? form->Mapa()->Widget() : nullptr);
        ASSERT_NE(frame, nullptr);
    }
    TResultadosNode* Current() {
        return form->Ui().ResDataTree->Model().NodeOf(form->Ui().ResDataTree->currentIndex());
    }

    std::unique_ptr<TVelaDataMod> dm;
    int key = -1;
    std::unique_ptr<TInfoTableForm> form;
    TVelaMapaFrame* frame = nullptr;
};

} // namespace

TEST_F(ResultsMapTab, TheMapTabDrawsAndItsToolBarSitsInTheTopPanel) {
    EXPECT_TRUE(form->Ui().sPgCtlResultados->isTabVisible(1));
    EXPECT_EQ(form->Ui().stbCartografia, frame->CartografiaToolBar());
    EXPECT_EQ(form->Ui().stbCartografia->parentWidget(), form->Ui().sPanel1);
    EXPECT_FALSE(form->Ui().stbCartografia->isVisibleTo(form.get()));
    form->SetResultTabIndex(tbCartografia);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->Ui().stbCartografia->isVisibleTo(form.get()));
    EXPECT_TRUE(form->Ui().actFiltrar->isEnabled());
    const QImage picture = form->Mapa()->MapPicture();
    EXPECT_GE(picture.width(), 600);
    EXPECT_GT(Inked(picture), 0.2) << "the districts are coloured";
    EXPECT_EQ(frame->Map().MapType(), miLugar); // the dataset was set: first places
    form->Ui().actParticipacion->trigger();
    EXPECT_EQ(frame->Map().MapType(), miParticipacion);
    form->Ui().actSegundoLugar->trigger();
    EXPECT_EQ(frame->Map().MapPlace(), 2);

    // Printed under one header line, "program - window".
    std::vector<TRecording> pages;
    form->Dialogs().OnPreparePreview = [&](TPrintPreviewForm& preview) {
        preview.OnShowModal = [&](TPrintPreviewForm& p) {
            p.FormShow();
            for (int i = 0; i < p.pagPreview->PageCount(); ++i)
                pages.push_back(RecordPage(p.pagPreview->Layout(), i));
            return 0;
        };
    };
    form->Ui().actPrint->trigger();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].Images.size(), 1u);
    // The map is drawn again for the page at print resolution, not the
    // screen's picture stretched: at least twice the screen's pixels, in its
    // proportions, within four times.
    const QSize printed = pages[0].ImageSizes[0];
    const double ratio = double(printed.width()) / picture.width();
    EXPECT_GE(ratio, 2.0);
    EXPECT_LE(ratio, 4.0);
    EXPECT_NEAR(printed.height(), ratio * picture.height(), ratio + 1);
    EXPECT_NEAR(form->Mapa()->PrintPicture(QSize(1, 1)).width(), picture.width() / 4.0, 1)
        << "a quarter at the least";
    QStringList texts;
    for (const auto& t : pages[0].Texts)
        texts << t.Text.trimmed();
    EXPECT_TRUE(texts.contains(QStringLiteral("KORVA - Gobernador, 2011")))
        << texts.join(u'|').toStdString();
}

TEST_F(ResultsMapTab, MapAndTableFindEachOthersElements) {
    // Ctrl-click on a district while filtering: the table shows its row.
    form->SetResultTabIndex(tbCartografia);
    form->Ui().actFiltrar->trigger();
    ASSERT_TRUE(form->Ui().actFiltrar->isChecked());
    EXPECT_FALSE(form->WalkRunning());
    TThematicMap& map = frame->Map();
    const TPixelRect box = map.Shape(TThematicMap::kDistrito)->BoundingBox();
    const int y = (box.Top + box.Bottom) / 2;
    TSourceLevel level = slUndef;
    int hit = -1, x = box.Left;
    for (; x < box.Right && hit <= 0; x += 5)
        hit = map.HitTest(x, y, level);
    ASSERT_GT(hit, 0);
    ASSERT_EQ(level, slDistrital);
    TResultadosNode* linked = map.LinkedNode(slDistrital, hit);
    ASSERT_NE(linked, nullptr);
    frame->MapClick(x - 5, y, Qt::ControlModifier);
    EXPECT_EQ(form->ResultTabIndex(), tbNumerico);
    EXPECT_EQ(Current(), linked);
    EXPECT_EQ(form->Ui().ResDataTree->GetNodeSourceLevel(linked), slDistrital);
    EXPECT_TRUE(form->Ui().actMostrarMapa->isEnabled());

    // "Ampliar gráfica" of the panel: the district on the chart tab.
    frame->ChartButton()->click();
    EXPECT_EQ(form->ResultTabIndex(), tbGrafico);
    const QString subtitle = form->Ui().chartHistoric->Chart().Options().SubTitle.Text;
    EXPECT_EQ(subtitle.trimmed(), form->Ui().ResDataTree->Model().LevelText(linked).trimmed());
    EXPECT_FALSE(form->Ui().chartHistoric->Chart().Series().empty());

    // "Localizar" on a municipality row: the map tab comes up with it highlighted.
    form->SetResultTabIndex(tbNumerico);
    form->Ui().ResDataTree->LoadAllChildren(linked);
    ASSERT_GT(linked->Count(), 0);
    TResultadosNode* mun = &linked->Child(0);
    form->Ui().ResDataTree->setCurrentIndex(form->Ui().ResDataTree->Model().IndexOf(mun));
    ASSERT_TRUE(form->Ui().actMostrarMapa->isEnabled());
    form->Ui().actMostrarMapa->trigger();
    EXPECT_EQ(form->ResultTabIndex(), tbCartografia);
    form->Ui().ResDataTree->JumpToSourceRecord(mun);
    EXPECT_EQ(map.HighMun(), form->ResServerRef().FieldBySourceLevel(slMunicipal)->AsInteger());
    EXPECT_EQ(map.MapLevel(), slMunicipal);
}

// "Localizar" from the table of a window whose map tab was never laid out,
// or was laid out at another size: the tab comes up zoomed on the element,
// not on the whole state.
TEST_F(ResultsMapTab, LocalizarSurvivesTheMapTabsFirstLayoutAndAResize) {
    TResultadosNode* state = form->Ui().ResDataTree->StateRootNode();
    ASSERT_NE(state, nullptr);
    form->Ui().ResDataTree->LoadAllChildren(state);
    const auto district = [&](int number) -> TResultadosNode* {
        for (int i = 0; i < state->Count(); ++i) {
            form->Ui().ResDataTree->JumpToSourceRecord(&state->Child(i));
            if (form->ResServerRef().FieldBySourceLevel(slDistrital)->AsInteger() == number)
                return &state->Child(i);
        }
        return nullptr;
    };
    TThematicMap& map = frame->Map();
    for (const auto& [number, size] : {std::pair{12, QSize()}, std::pair{3, QSize(1500, 950)}}) {
        SCOPED_TRACE(number);
        form->SetResultTabIndex(tbNumerico);
        if (size.isValid()) form->resize(size);
        QCoreApplication::processEvents();
        TResultadosNode* node = district(number);
        ASSERT_NE(node, nullptr);
        form->Ui().ResDataTree->setCurrentIndex(form->Ui().ResDataTree->Model().IndexOf(node));
        form->Ui().actMostrarMapa->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(form->ResultTabIndex(), tbCartografia);
        EXPECT_EQ(map.MapLevel(), slDistrital);
        EXPECT_EQ(map.HighDto(), number);
        // The district fills the picture's width or height.
        TCDSESRIShape& dto = *map.Shape(TThematicMap::kDistrito);
        TShapeBoundingBox box{};
        for (dto.First(); !dto.Eof(); dto.Next())
            if (dto.FieldByName("DISTRITO").AsInteger() == number) box = dto.RecordViewport();
        const TShapeBoundingBox vp = dto.Viewport().AsBoundingBox();
        const double w = (box.FBoundXmax - box.FBoundXmin) / (vp.FBoundXmax - vp.FBoundXmin),
                     h = (box.FBoundYmax - box.FBoundYmin) / (vp.FBoundYmax - vp.FBoundYmin);
        EXPECT_GT(std::max(w, h), 0.9) << w << " x " << h << " of the view";
    }
}

// Opened on the table, the window offers the map tab but makes its layers
// only when the tab comes up or something needs them: locating a row,
// filtering.
TEST_F(ResultsMapTab, TheLayersWaitForTheMapTabOrForWhatNeedsThem) {
    EXPECT_TRUE(form->Ui().sPgCtlResultados->isTabVisible(1));
    EXPECT_TRUE(form->Mapa()->HasLayers());
    EXPECT_FALSE(frame->Map().HasLevel(slDistrital));
    TResultadosNode* root = form->Ui().ResDataTree->StateRootNode();
    ASSERT_GT(root->Count(), 0);
    form->Ui().ResDataTree->setCurrentIndex(
        form->Ui().ResDataTree->Model().IndexOf(&root->Child(0)));
    ASSERT_TRUE(form->Ui().actMostrarMapa->isEnabled());
    form->Ui().actMostrarMapa->trigger();
    EXPECT_EQ(form->ResultTabIndex(), tbCartografia);
    EXPECT_TRUE(frame->Map().HasLevel(slDistrital));
    EXPECT_EQ(frame->Map().MapType(), miLugar);

    auto other = OpenWindow(*dm, key);
    auto* otherFrame = qobject_cast<TVelaMapaFrame*>(other->Mapa()->Widget());
    ASSERT_NE(otherFrame, nullptr);
    EXPECT_FALSE(otherFrame->Map().HasLevel(slDistrital));
    other->Ui().actFiltrar->trigger();
    EXPECT_EQ(other->ResultTabIndex(), tbNumerico);
    EXPECT_TRUE(otherFrame->Map().HasLevel(slDistrital));
}

TEST_F(ResultsMapTab, HistoriaOfThePanelChartsTheClickedMunicipalityOverItsElections) {
    form->SetResultTabIndex(tbCartografia);
    frame->LayerButton(slMunicipal)->click();
    TThematicMap& map = frame->Map();
    ASSERT_TRUE(map.LevelVisible(slMunicipal));
    const QPoint at = MunicipalityPixel(*frame);
    ASSERT_GE(at.x(), 0);
    frame->MapClick(at.x(), at.y(), Qt::NoModifier);
    ASSERT_TRUE(frame->InfoPanel()->isVisibleTo(frame));
    ASSERT_EQ(map.InfoLevel(), slMunicipal);
    const int municipality = map.InfoKey();

    frame->HistoryButton()->click();
    EXPECT_EQ(form->ResultTabIndex(), tbGrafico);
    const THistory& h = form->ElementHistory();
    EXPECT_EQ(h.Request.Level, slMunicipal);
    EXPECT_EQ(h.Request.ElementKey, municipality);
    EXPECT_EQ(h.Request.Kind, teGobernador); // the open election's
    ASSERT_EQ(h.Elections.size(), 6u);
    EXPECT_EQ(h.Elections.back().Status, hsPresente);
    // The chart and the panel's title name the same municipality.
    const QString name = QString::fromStdString(h.Elections.back().Nombre);
    EXPECT_TRUE(frame->InfoTitle()->text().contains(name)) << name.toStdString();
    EXPECT_TRUE(form->Ui().chartHistoric->Chart().Options().Title.Text.startsWith(name));
    EXPECT_TRUE(form->Ui().FHistoryPanel->isVisibleTo(form.get()));
    EXPECT_EQ(form->Ui().FHistoryPanel->tblAnios->rowCount(), 6);
}

// A window as wide as a common screen: each tab's tool bars show every action
// of theirs (none is put away behind an overflow button), the search field
// keeps its place and the title reads whole, the longest of the catalogue too.
TEST(ResultsTopPanel, EverythingShowsInAWindow1280PixelsWide) {
    TestApplication();
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
    auto dm = SampleDataModule();
    TPageLog log;
    TVelamarMainForm main(*dm, MapSetup(*dm, log));
    main.resize(1280, 800);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TInfoTableForm* form = OpenResults(main, *dm, "Gobernador", 2011);
    ASSERT_NE(form, nullptr);

    const auto whole = [](const QLabel& label) {
        const QRect room = label.contentsRect();
        const QRect text = label.fontMetrics().boundingRect(
            QRect(0, 0, room.width(), 100000), Qt::TextWordWrap | int(label.alignment()),
            label.text());
        return text.width() <= room.width() && text.height() <= room.height();
    };
    QString longest;
    for (dm->cdsTablesIndex.First(); !dm->cdsTablesIndex.Eof(); dm->cdsTablesIndex.Next()) {
        const QString t = QString::fromStdString(dm->GetHeader(-1, SResultsWindowMask));
        if (t.size() > longest.size()) longest = t;
    }
    const QString own = form->Ui().sLblFXTitulo->text();
    for (const QString& title : {own, longest}) {
        form->Ui().sLblFXTitulo->setText(title);
        for (const TTabType tab : {tbNumerico, tbCartografia, tbGrafico}) {
            form->SetResultTabIndex(tab);
            // The margin map shows the bounds button too: the map's widest bar.
            if (tab == tbCartografia) form->Ui().actMargen->trigger();
            QTest::qWait(20);
            const std::string at = title.toStdString() + ", tab " + std::to_string(tab);
            EXPECT_TRUE(whole(*form->Ui().sLblFXTitulo)) << at;
            EXPECT_TRUE(form->Ui().edtBuscar->isVisible()) << at;
            int bars = 0;
            for (QToolBar* bar : form->Ui().sPanel1->findChildren<QToolBar*>()) {
                if (!bar->isVisible()) continue;
                ++bars;
                const auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
                EXPECT_TRUE(!more || !more->isVisible())
                    << at << " " << bar->objectName().toStdString();
                for (QAction* a : bar->actions()) {
                    if (!a->isVisible() || a->isSeparator()) continue;
                    const QWidget* w = bar->widgetForAction(a);
                    ASSERT_NE(w, nullptr);
                    EXPECT_TRUE(w->isVisible() && bar->rect().contains(w->geometry()))
                        << at << " " << a->text().toStdString();
                }
            }
            EXPECT_EQ(bars, 2) << at; // the export bar and the tab's own
        }
    }
    EXPECT_TRUE(own.endsWith(QStringLiteral("Gobernador, 2011"))) << own.toStdString();
}

TEST(ResultsWindowWarning, ACandidacyLackingMembersIsNamedOverTheTabs) {
    TestApplication();
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) NO_SAMPLE_DATA();
    auto sample = SampleDataModule();
    const int key = Gobernador2011(*sample);
    ASSERT_GE(key, 0);
    {
        auto form = OpenWindow(*sample, key);
        EXPECT_FALSE(form->Ui().FAviso->isVisibleTo(form.get()));
    }

    // The same file without one member of a candidacy in common.
    const std::string table = sample->GetNombreTabla(key);
    TSuperClientDataSet copy;
    copy.LoadFromFile(SampleDir() + "/db/" + table);
    TOvdaResultadosServer server;
    server.SetColumnasList(&sample->colListGlobalDefs);
    server.SetSourceDataSet(&copy);
    server.Open();
    std::string field, member;
    for (int i = 0; i < server.ActiveColumnsCount() && field.empty(); ++i) {
        const auto* g = dynamic_cast<const TOvdaColumnasItemGroup*>(server.ActiveColumns(i));
        if (g && g->GroupSource() && !g->MemberItems()->empty()) {
            field = g->MemberItems()->back()->FieldName();
            member = g->MemberItems()->back()->Nombre();
        }
    }
    ASSERT_FALSE(field.empty()) << "the 2011 election has a candidacy in common";
    server.Close();
    copy.RenameField(field, "SIN_" + field);
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "db");
    fs::copy_file(fs::path(SampleDir()) / "config.xml", root / "config.xml");
    copy.SaveToFile((root / "db" / table).string());

    auto dm = SampleDataModule(root.string());
    auto form = OpenWindow(*dm, key);
    EXPECT_TRUE(form->Ui().FAviso->isVisibleTo(form.get()));
    const QString text = form->Ui().slblAviso->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("La candidatura común "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromStdString("faltan: " + member))) << text.toStdString();
    // Seen on every tab; the user may put it away.
    form->SetResultTabIndex(tbGrafico);
    EXPECT_TRUE(form->Ui().FAviso->isVisibleTo(form.get()));
    form->Ui().FAviso->findChild<QToolButton*>()->click();
    EXPECT_FALSE(form->Ui().FAviso->isVisibleTo(form.get()));
}
