/*
 * Drives the main window through its side bar, tab bar, configuration menu and settings file with
 * simulated clicks, and checks the pages, log entries and stored settings that result. The fixture
 * builds a sample data module and a page log; Open then constructs the form from the module and a
 * recording setup, and the tests read that setup's effects from log (documents loaded, results
 * pages created, errors). YearItem, OpenYear and ElectionButton chain together: find a year's
 * title item by caption, click it open to reach its election frame, then pick a button by text.
 * Anything the form takes at construction, such as the data module or the document loader, has to
 * be changed before the form is built.
 */
#include "AppTestSupport.h"
#include "app/SideBar.h"
#include "app/VelaDocFrames.h"
#include "app/VelaMenuFrame.h"
#include "app/VelaPictures.h"
#include "datamodule/VelaProduct.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct MainWindow : ::testing::Test {
    MainWindow() { TestApplication(); }
    // Declared before log and form, so it is destroyed after them; the form is built on *dm and
    // goes first.
    std::unique_ptr<TVelaDataMod> dm = SampleDataModule();
    TPageLog log;
    std::unique_ptr<TVelamarMainForm> form;

    // Assigning form destroys any earlier window first, so tests can reopen with another settings
    // file; an empty settings path is passed through to RecordingSetup.
    TVelamarMainForm& Open(const QString& settings = {}) {
        form = std::make_unique<TVelamarMainForm>(*dm, RecordingSetup(*dm, log, settings));
        form->show();
        return *form;
    }
    // Matches on the caption's trailing year, e.g. 1977 finds "Resultados electorales 1977", and
    // returns the first match; it returns null if no caption matches or the match is not a
    // TsMyTitleItem.
    TsMyTitleItem* YearItem(int year) {
        for (TSideBarItem* item : form->sFrBarMainMenu->Items())
            if (item->Caption().endsWith(QString::number(year)))
                return qobject_cast<TsMyTitleItem*>(item);
        return nullptr;
    }
    TEleccionFrame* OpenYear(int year) {
        TsMyTitleItem* item = YearItem(year);
        if (!item) return nullptr;
        // Clicking the title opens the item. The frame returned is null when the item's frame is
        // not a TEleccionFrame.
        QTest::mouseClick(item->TitleButton(), Qt::LeftButton);
        return qobject_cast<TEleccionFrame*>(item->Frame());
    }
    TSideButton* ElectionButton(int year, const QString& descripcion) {
        TEleccionFrame* frame = OpenYear(year);
        if (!frame) return nullptr;
        // The first button whose text equals descripcion wins.
        for (TSideButton* b : frame->Buttons())
            if (b->text() == descripcion) return b;
        return nullptr;
    }
    // A release inside the close square of the active tab.
    void ReleaseOnCloseSquare() {
        TPageTabBar* bar = form->sPageCtlContainer->Bar();
        // The centre of the active tab's close square, so the click falls inside it whatever the
        // tab's width.
        const QPoint at = CloseSquare(bar->tabRect(bar->currentIndex())).center();
        QTest::mouseClick(bar, Qt::LeftButton, {}, at);
    }
};

TEST_F(MainWindow, YearItemsInOrderAboveTheFixedItemsWithTheirImages) {
    Open();
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8(kProductFullTitle));
    const std::vector<TSideBarItem*>& items = form->sFrBarMainMenu->Items();
    // The sample catalogue: every year from its rows, in ascending order.
    std::vector<int> years;
    // The catalogue is walked in ForwardIndex order, and GetAnioAsInt(-1) is read at each row. A
    // year is pushed only when it differs from the last one pushed, so this gives distinct years
    // only if that index keeps each year's rows together.
    TSuperClientDataSet& cds = dm->cdsTablesIndex;
    cds.SetIndexName("ForwardIndex");
    for (cds.First(); !cds.Eof(); cds.Next())
        if (years.empty() || years.back() != dm->GetAnioAsInt(-1))
            years.push_back(dm->GetAnioAsInt(-1));
    // The three fixed items follow the years: participation, elected candidates and legislation.
    ASSERT_EQ(items.size(), years.size() + 3);
    for (size_t i = 0; i < years.size(); ++i) {
        auto* item = qobject_cast<TsMyTitleItem*>(items[i]);
        ASSERT_NE(item, nullptr) << i;
        EXPECT_TRUE(item->Caption().endsWith(QString::number(years[i])))
            << item->Caption().toStdString();
        // Tag holds a catalogue row key, and that row's year must match the caption.
        EXPECT_EQ(dm->GetAnioAsInt(item->Tag), years[i]); // the key of a row of its year
        EXPECT_TRUE(item->isVisible());
    }
    struct {
        int year;
        const char* caption;
        int image;
    } const cases[] = {
        {1977, "Resultados electorales 1977", 0}, // local deputies first
        {1979, "Resultados electorales 1979", 1}, // federal deputies only
        {1982, "Resultados electorales 1982", 1}, // president first
        {1996, "Resultados de la Elección Extraordinaria 1996",
         0}, // an extraordinary local election
        {2012, "Resultados electorales 2012", 1},
    };
    for (const auto& c : cases) {
        TsMyTitleItem* item = YearItem(c.year);
        ASSERT_NE(item, nullptr) << c.year;
        EXPECT_EQ(item->Caption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(item->ImageIndex(), c.image) << c.year;
    }
    const size_t n = years.size();
    EXPECT_EQ(items[n]->Caption(), QStringLiteral("Participación electoral"));
    // The participation item exists but stays hidden; only legislation's visibility is asserted
    // among the others.
    EXPECT_FALSE(items[n]->isVisible());
    EXPECT_EQ(items[n]->ImageIndex(), 2);
    EXPECT_EQ(items[n + 1]->Caption(), QStringLiteral("Candidatos electos"));
    EXPECT_EQ(items[n + 1]->ImageIndex(), 3);
    EXPECT_EQ(items[n + 2]->Caption(), QStringLiteral("Legislación"));
    EXPECT_EQ(items[n + 2]->ImageIndex(), 1);
    EXPECT_TRUE(items[n + 2]->isVisible());
    // The pictures are compiled in.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(LocFedImage(i).isNull()) << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(TipoElecImage(i).isNull()) << i;
}

TEST_F(MainWindow, AYearFrameHoldsItsElectionsInDescendingPrecedence) {
    Open();
    // Frame heights are read right after each click, with side bar animation switched off.
    form->sFrBarMainMenu->SetAnimation(false);
    struct {
        int year;
        std::vector<QString> captions; // top to bottom
        std::vector<int> images;
    } const cases[] = {
        {1977, {"Ayuntamientos", "Diputados Locales"}, {0, 1}},
        {1981, {"Gobernador"}, {4}},
        {1982, {"Diputados Federales", "Senadores", "Presidente"}, {1, 3, 2}},
        {1996, {"Ayuntamientos (extraordinaria)"}, {0}},
        {2011, {"Gobernador"}, {4}},
    };
    for (const auto& c : cases) {
        TEleccionFrame* frame = OpenYear(c.year);
        ASSERT_NE(frame, nullptr) << c.year;
        // Ten pixels plus 32 per button; for 1982, three buttons give 10 + 96 = 106.
        EXPECT_EQ(frame->height(), 10 + 32 * static_cast<int>(c.captions.size())) << c.year;
        EXPECT_FALSE(frame->ssbTest->isVisible());
        const std::vector<TSideButton*> buttons = frame->Buttons();
        ASSERT_EQ(buttons.size(), c.captions.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->text(), c.captions[i]);
            EXPECT_EQ(buttons[i]->ImageIndex, c.images[i]) << c.captions[i].toStdString();
            EXPECT_EQ(buttons[i]->height(), 32);
            // A button's Tag is the catalogue key whose description is its caption.
            EXPECT_EQ(QString::fromStdString(dm->GetDescripcion(buttons[i]->Tag)), c.captions[i]);
            EXPECT_EQ(buttons[i]->toolTip(),
                      QStringLiteral("Haga click para consultar los resultados de<br>%1 para el "
                                     "año de %2")
                          .arg(c.captions[i])
                          .arg(c.year));
        }
    }
    // One item open at a time, and frames (with their buttons) are kept.
    TsMyTitleItem* y1977 = YearItem(1977);
    // The loop opened 2011 last, so 1977 is closed now, yet its frame still exists.
    EXPECT_FALSE(y1977->IsOpen());
    EXPECT_NE(y1977->Frame(), nullptr);
    QWidget* frame1977 = y1977->Frame();
    OpenYear(1977);
    // Reopening reuses the same frame object rather than building a new one.
    EXPECT_EQ(y1977->Frame(), frame1977);
}

TEST_F(MainWindow, AnElectionButtonKeepsOnePageAndOpensANewOneAfterClosing) {
    Open();
    ASSERT_EQ(form->PageCount(), 1); // the home page
    TSideButton* diputados = ElectionButton(1977, QStringLiteral("Diputados Locales"));
    ASSERT_NE(diputados, nullptr);
    QTest::mouseClick(diputados, Qt::LeftButton);
    ASSERT_EQ(form->PageCount(), 2);
    EXPECT_EQ(form->sPageCtlContainer->currentIndex(), 1);
    EXPECT_EQ(form->sPageCtlContainer->tabText(1), QStringLiteral("Diputados Locales, 1977"));
    EXPECT_EQ(TVelamarMainForm::GetLinkedMenuItem(form->Page(1)), diputados);
    EXPECT_EQ(dm->ActiveResultsKey(), diputados->Tag);
    // A QPointer turns null when its page is deleted, which the check after the close relies on.
    QPointer<TTabSheet> first = form->Page(1);

    // A second election, then back: each page shown makes its election active.
    TSideButton* ayuntamientos = ElectionButton(1977, QStringLiteral("Ayuntamientos"));
    QTest::mouseClick(ayuntamientos, Qt::LeftButton);
    ASSERT_EQ(form->PageCount(), 3);
    EXPECT_EQ(dm->ActiveResultsKey(), ayuntamientos->Tag);
    // From the home tab, a click on diputados selects its existing page; the page count and
    // ResultsCreated stay unchanged.
    form->sPageCtlContainer->setCurrentIndex(0);
    QTest::mouseClick(diputados, Qt::LeftButton);
    EXPECT_EQ(form->PageCount(), 3);
    EXPECT_EQ(form->sPageCtlContainer->currentWidget(), first.data());
    EXPECT_EQ(dm->ActiveResultsKey(), diputados->Tag);
    EXPECT_EQ(log.ResultsCreated, 2);

    // The current page is diputados', so this closes it, leaving home and ayuntamientos.
    ReleaseOnCloseSquare();
    EXPECT_EQ(form->PageCount(), 2);
    EXPECT_TRUE(first.isNull()); // freed with its window
    EXPECT_FALSE(form->FindPageOfButton(diputados, false));
    QTest::mouseClick(diputados, Qt::LeftButton);
    EXPECT_EQ(form->PageCount(), 3);
    // Reopening after the close builds a fresh results page, so the count rises to 3.
    EXPECT_EQ(log.ResultsCreated, 3);
    EXPECT_TRUE(form->FindPageOfButton(diputados, false));
    EXPECT_TRUE(log.Errors.isEmpty()) << log.Errors.join("\n").toStdString();
}

TEST_F(MainWindow, TheCloseSquareClosesOnlyLinkedPages) {
    Open();
    ASSERT_EQ(form->PageCount(), 1);
    // The home page is "Presentación" with image 11 and has no linked button, so a release on its
    // close square leaves it open.
    EXPECT_EQ(form->Page(0)->ImageIndex, 11);
    EXPECT_EQ(form->sPageCtlContainer->tabText(0), QStringLiteral("Presentación"));
    ReleaseOnCloseSquare();
    EXPECT_EQ(form->PageCount(), 1);

    QTest::mouseClick(ElectionButton(1981, QStringLiteral("Gobernador")), Qt::LeftButton);
    ASSERT_EQ(form->PageCount(), 2);
    EXPECT_EQ(form->Page(1)->ImageIndex, 10);
    // Just outside the square, on each side, nothing closes.
    const QRect tab = form->sPageCtlContainer->Bar()->tabRect(1);
    const QRect square = CloseSquare(tab);
    // One pixel outside each edge of the square: left, above, right and below.
    for (const QPoint p :
         {square.topLeft() - QPoint(1, 0), square.topLeft() - QPoint(0, 1),
          square.bottomRight() + QPoint(1, 0), square.bottomRight() + QPoint(0, 1)}) {
        QTest::mouseClick(form->sPageCtlContainer->Bar(), Qt::LeftButton, {}, p);
        EXPECT_EQ(form->PageCount(), 2) << p.x() << "," << p.y();
        // Re-selects page 1 so every probe starts from the same active tab.
        form->sPageCtlContainer->setCurrentIndex(1);
    }
    // QRect::bottomRight() is the last pixel inside the square, so this release closes the page.
    QTest::mouseClick(form->sPageCtlContainer->Bar(), Qt::LeftButton, {}, square.bottomRight());
    EXPECT_EQ(form->PageCount(), 1);
}

TEST(CloseSquare, IsWhereTheReleaseIsTaken) {
    // 0 ≤ x − left − 5 < 16 and 0 ≤ bottom − y − 5 < 16, bottom one past the last row.
    const QRect tab(10, 2, 100, 28); // rows 2 … 29, bottom 30
    struct {
        QPoint p;
        bool in;
    } const cases[] = {{{15, 25}, true}, {{30, 25}, true}, {{31, 25}, false}, {{14, 25}, false},
                       {{15, 10}, true}, {{15, 9}, false}, {{15, 26}, false}, {{22, 18}, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(InCloseSquare(tab, c.p), c.in) << c.p.x() << "," << c.p.y();
        // CloseSquare must contain exactly the points InCloseSquare accepts.
        EXPECT_EQ(CloseSquare(tab).contains(c.p), c.in) << c.p.x() << "," << c.p.y();
    }
}

TEST_F(MainWindow, DocumentButtonsOpenTheirDocumentsOnce) {
    Open();
    // Opening the window loads only the home document.
    EXPECT_EQ(log.Documents, QStringList{QStringLiteral("HOME")});
    form->sFrBarMainMenu->SetAnimation(false);
    struct {
        TSideBarItem* item;
        QStringList resources;
        QStringList captions;
    } const cases[] = {
        {form->CandidatosItem,
         {"GOBERNADOR", "DIPMR2011", "DIPRP2011", "AYUNTAMIENTOS"},
         {"Gobernador 2011", "Diputados MR ganadores 2011", "Diputados RP ganadores 2011",
          "Conformación de Ayuntamientos 2011"}},
        {form->LegislacionItem,
         {"CONSTITUCION_QUEN", "CEEQUEN", "LJEPCEQ"},
         {"Constitución Política del Estado de Quenara", "Código Electoral del Estado de Quenara",
          "Ley de Justicia Electoral y de Participación Ciudadana del Estado de Quenara"}},
    };
    for (const auto& c : cases) {
        QTest::mouseClick(c.item->TitleButton(), Qt::LeftButton);
        auto* frame = qobject_cast<TDocumentButtonsFrame*>(c.item->Frame());
        ASSERT_NE(frame, nullptr);
        // Cleared per item so that only this item's loads are compared.
        log.Documents.clear();
        const int before = form->PageCount();
        for (TSideButton* b : frame->Buttons())
            QTest::mouseClick(b, Qt::LeftButton);
        // A second click on each button loads nothing more and adds no page, since each document
        // is already open.
        for (TSideButton* b : frame->Buttons())
            QTest::mouseClick(b, Qt::LeftButton); // already open
        EXPECT_EQ(log.Documents, c.resources);
        // Pages are appended in button order after those already open, which the tab texts below
        // check by position.
        ASSERT_EQ(form->PageCount(), before + c.resources.size());
        for (int i = 0; i < c.captions.size(); ++i)
            EXPECT_EQ(form->sPageCtlContainer->tabText(before + i), c.captions[i]);
    }
    // Nothing opens the entries no button points to.
    QString resource, caption;
    // Entries 0 and 8 exist but belong to no button, so they never appear in log.Documents; index
    // 9 is out of range and yields false.
    ASSERT_TRUE(DocumentEntry(0, resource, caption));
    EXPECT_EQ(resource, QStringLiteral("CONSTITUCION_MEX"));
    ASSERT_TRUE(DocumentEntry(8, resource, caption));
    EXPECT_EQ(resource, QStringLiteral("GLOSARIO"));
    EXPECT_FALSE(DocumentEntry(9, resource, caption));
    EXPECT_TRUE(log.Errors.isEmpty());
}

TEST_F(MainWindow, TheConfigurationMenu) {
    Open();
    const QList<QAction*> actions = form->pmConfig->actions();
    const QStringList captions = {"&Mostrar ubicación emergente",
                                  "A&nimar menu lateral",
                                  "A&gregar elección…",
                                  "",
                                  "&Acerca de...",
                                  "Ajustar a 800 x 600",
                                  "Ajustar a 1024 x 768",
                                  "Ajustar a 1280 x 800"};
    // Eight actions, with the separator at index 3.
    ASSERT_EQ(actions.size(), captions.size());
    for (int i = 0; i < captions.size(); ++i)
        EXPECT_EQ(actions[i]->text(), captions[i]);
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_FALSE(form->mniAgregarEleccion->isVisible()); // no folder to add to
    EXPECT_FALSE(form->Mostrarubicacin1->isVisible());
    EXPECT_FALSE(form->Mostrarubicacin1->isEnabled());
    // Location display reports true even though its action is hidden and disabled.
    EXPECT_TRUE(form->MuestraUbicacion());
    for (QAction* size :
         {form->mniAjustar800x600, form->mniAjustar1024x768, form->mniAjustar1280x800})
        EXPECT_FALSE(size->isVisible());
    EXPECT_EQ(form->sPageCtlContainer->cornerWidget(Qt::TopRightCorner), form->btnConfig);
    // Each trigger toggles the side bar's animation.
    form->Animarmenulateral1->trigger();
    EXPECT_FALSE(form->sFrBarMainMenu->Animation());
    form->Animarmenulateral1->trigger();
    EXPECT_TRUE(form->sFrBarMainMenu->Animation());
    // The size actions are hidden, yet triggering one still resizes the window.
    form->mniAjustar800x600->trigger();
    EXPECT_EQ(form->size(), QSize(800, 600));
}

TEST_F(MainWindow, SettingsAreRestoredAndKept) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("doredevi.ini");
    for (const auto& [stored, restored] :
         {std::pair{3, 200}, std::pair{4, 200}, std::pair{260, 260}}) {
        TMainFormSettings s;
        s.HasPlacement = true;
        s.NormalGeometry = QRect(40, 30, 900, 650);
        s.SideBarWidth = stored;
        s.SideBarAnimation = false;
        ASSERT_TRUE(WriteMainFormSettings(ini, s));
        Open(ini);
        EXPECT_EQ(form->SideBarWidth(), restored) << stored;
        EXPECT_EQ(form->size(), QSize(900, 650));
        EXPECT_FALSE(form->Animarmenulateral1->isChecked());
        EXPECT_FALSE(form->sFrBarMainMenu->Animation());
        // Animation, stored off, is switched on before the window closes; the file read back must
        // then show it on.
        form->Animarmenulateral1->trigger();
        form.reset(); // the window keeps its settings as it goes
        const TMainFormSettings back = ReadMainFormSettings(ini);
        // The corrected width is what gets written, so a stored 3 comes back as 200.
        EXPECT_EQ(back.SideBarWidth, restored);
        EXPECT_TRUE(back.SideBarAnimation);
        EXPECT_EQ(back.NormalGeometry.size(), QSize(900, 650));
    }
}

// Without a stored placement the window takes the screen, and keeps that
// state when it goes.
TEST_F(MainWindow, AFirstStartIsMaximised) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("doredevi.ini");
    Open(ini);
    EXPECT_TRUE(form->isMaximized());
    const QSize room = form->screen()->availableGeometry().size();
    // expandedTo leaves room unchanged only if the normal geometry fits the available screen in
    // both width and height.
    EXPECT_TRUE(room.expandedTo(form->normalGeometry().size()) == room);
    form.reset();
    EXPECT_TRUE(ReadMainFormSettings(ini).Maximized);
}

TEST_F(MainWindow, AResultsFileThatCannotBeLoadedGivesAMessageAndNoPage) {
    // A program folder whose results file of 1980's councils is cut short,
    // and a button whose election is gone from the catalogue.
    QTemporaryDir dir;
    // The program folder gets the sample config.xml and only the first half of the 1980 councils
    // results file.
    const fs::path program = dir.path().toStdString();
    fs::create_directories(program / "db");
    fs::copy_file(fs::path(SampleDir()) / "config.xml", program / "config.xml");
    {
        QFile good(QString::fromStdString(SampleDir() + "/db/AYU1980.xml"));
        ASSERT_TRUE(good.open(QIODevice::ReadOnly));
        const QByteArray bytes = good.readAll();
        QFile damaged(QString::fromStdString((program / "db" / "AYU1980.xml").string()));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes.left(bytes.size() / 2));
    }
    // The module is replaced before Open, so the form is built on the damaged folder.
    dm = SampleDataModule(program.string());
    Open();
    TSideButton* button = ElectionButton(1980, QStringLiteral("Ayuntamientos"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // The failed load opens no page, and the home tab stays current.
    EXPECT_EQ(form->PageCount(), 1);
    EXPECT_EQ(form->sPageCtlContainer->currentIndex(), 0);
    ASSERT_EQ(log.Errors.size(), 1);
    EXPECT_TRUE(log.Errors[0].startsWith("AYU1980.xml: Invalid XML datapacket"))
        << log.Errors[0].toStdString();
    EXPECT_FALSE(form->FindPageOfButton(button, false));
    // Once more: the same message, still no page.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(form->PageCount(), 1);
    // Each click retries the load and logs the error again.
    EXPECT_EQ(log.Errors.size(), 2);

    // The button now points to a key taken to be absent from the catalogue.
    button->Tag = 9999;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(form->PageCount(), 1);
    EXPECT_EQ(log.Errors.size(), 2);
    // ResultsCreated counts both failed loads, while the unknown key adds neither a result nor an
    // error.
    EXPECT_EQ(log.ResultsCreated, 2);
}

TEST_F(MainWindow, AFailingDocumentLeavesNoPage) {
    // The setup is built here rather than through Open so that its document loader can be replaced
    // before the form exists.
    TMainFormSetup setup = RecordingSetup(*dm, log);
    setup.Documents.LoadDocument = [](QWidget*, const QString& name) {
        throw Exception("Timed out loading res://" + name.toStdString());
    };
    form = std::make_unique<TVelamarMainForm>(*dm, setup);
    form->show();
    // The home document's load throws, so the window starts with no pages and logs the exception's
    // text.
    EXPECT_EQ(form->PageCount(), 0);
    EXPECT_EQ(log.Errors, QStringList{QStringLiteral("Timed out loading res://HOME")});
}

} // namespace
