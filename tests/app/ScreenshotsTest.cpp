// Pictures of the windows for people to look at (the README's screenshot
// among them): run with VELAMAR_SHOTS_DIR set, under a real X server
// (xvfb-run) so the splash is seen on a screen; skipped otherwise.
#include "AppTestSupport.h"
#include "app/SideBar.h"
#include "app/SplashForm.h"
#include "app/VelaAbout.h"
#include "app/VelaHistoryPanel.h"
#include "app/VelaMapa.h"
#include "app/VelaMapaHost.h"
#include "app/VelaMenuFrame.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/VelaPrintPrev.h"

#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The results page of an election in the main window, its table walk finished.
TInfoTableForm* OpenResults(TVelamarMainForm& main, TVelaDataMod& dm, const std::string& title) {
    int key = -1;
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof() && key < 0; dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == title)
            key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    // No record matched, and each caller turns this nullptr into a failed ASSERT_NE.
    if (key < 0) return nullptr;
    TTabSheet* page = main.OpenResultsPage(key, dm.GetNombreTabla(key), nullptr,
                                           QString::fromStdString(dm.GetDescripcion(key)),
                                           dm.GetIndexFields(key));
    // qobject_cast gives nullptr for a results form of another type, as the ternary does for a
    // missing page, and the wait below then does nothing.
    auto* form = page ? qobject_cast<TInfoTableForm*>(page->ResultsForm.data()) : nullptr;
    // Events are processed until the walk reports done, so the next picture shows the finished
    // table; with no time limit, a walk that never ends holds the test here.
    while (form && form->WalkRunning())
        QCoreApplication::processEvents();
    return form;
}

TEST(Screenshots, MainWindowSplashAndAboutBox) {
    // Skipped unless the variable names an output folder; mkpath then makes it and any missing
    // parents, and does nothing if it is already there.
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    TPageLog log;
    TVelamarMainForm form(*dm, RecordingSetup(*dm, log));
    form.resize(1100, 720);
    form.move(0, 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // With the animation off a section opens at once, so the short waits below are enough before
    // the grab.
    form.sFrBarMainMenu->SetAnimation(false);
    TSideBarItem* year = nullptr;
    // The loop does not stop at a match, so the last item whose caption ends in 2012 is the one
    // used.
    for (TSideBarItem* item : form.sFrBarMainMenu->Items())
        if (item->Caption().endsWith(QStringLiteral("2012"))) year = item;
    ASSERT_NE(year, nullptr);
    QTest::mouseClick(year->TitleButton(), Qt::LeftButton);
    QTest::qWait(100);
    form.sFrBarMainMenu->ensureWidgetVisible(year->Frame());
    auto* frame = qobject_cast<TEleccionFrame*>(year->Frame());
    ASSERT_NE(frame, nullptr);
    QTest::mouseClick(frame->Buttons().back(), Qt::LeftButton);
    QTest::mouseClick(frame->Buttons().front(), Qt::LeftButton);
    QTest::qWait(200);
    // grab renders the widget into a pixmap itself, so windows over it do not matter; save returns
    // false when the file cannot be written.
    EXPECT_TRUE(form.grab().save(dir.filePath("main-window.png")));

    // Shown without exec so the test goes on; it is destroyed at the end of this scope.
    TAboutBox about(&form);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(about.grab().save(dir.filePath("about-box.png")));
    about.close();

    auto* splash = new TFormSplash;
    ASSERT_TRUE(splash->Execute());
    QTest::qWait(200);
    EXPECT_TRUE(splash->grab().save(dir.filePath("splash-window.png")));
    // grabWindow(0) takes the whole primary screen, so unlike splash->grab this picture shows the
    // splash over what lies behind it.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        dir.filePath("screen-with-splash.png")));
    splash->close();
}

// The results window of the 2011 governor election inside the main window,
// on each of its tabs, and the print preview of each tab.
TEST(Screenshots, ResultsWindowTabsAndPreviews) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    TPageLog log;
    TMainFormSetup setup = RecordingSetup(*dm, log);
    // Results pages get a TInfoTableForm with the map frame factory, so the window has a working
    // map tab; dm, declared before main, outlives the lambda's reference to it.
    setup.Results.Create = [&dm](QWidget* page) {
        return new TInfoTableForm(*dm, page, VelaMapaFrameFactory());
    };
    TVelamarMainForm main(*dm, setup);
    main.resize(1280, 800);
    main.move(0, 0);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TInfoTableForm* form = OpenResults(main, *dm, "Gobernador 2011");
    ASSERT_NE(form, nullptr);
    QString previewName;
    // Runs while the form prepares a print preview: it replaces the preview's OnShowModal so the
    // preview is shown, grabbed at its own size and at a larger one, and closed, with no modal
    // loop holding the test.
    form->OnPreparePreview = [&](TPrintPreviewForm& preview) {
        preview.OnShowModal = [&](TPrintPreviewForm& p) {
            p.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&p));
            QTest::qWait(200);
            // previewName is read by reference, so each tab's pair of pictures takes the value set
            // just before its print action, as preview-map.png and preview-map-large.png.
            EXPECT_TRUE(p.grab().save(dir.filePath(previewName + QStringLiteral(".png"))));
            // Large enough to read the page.
            p.resize(1000, 900);
            p.pagPreview->SetZoom(-2);
            QTest::qWait(200);
            EXPECT_TRUE(p.grab().save(dir.filePath(previewName + QStringLiteral("-large.png"))));
            p.close();
            return 0;
        };
    };
    const struct {
        TTabType tab;
        const char* name;
    } tabs[] = {{tbNumerico, "table"}, {tbCartografia, "map"}, {tbGrafico, "chart"}};
    for (const auto& t : tabs) {
        form->SetResultTabIndex(t.tab);
        // The wait lets the chosen tab paint before the whole main window is grabbed.
        QTest::qWait(300);
        EXPECT_TRUE(main.grab().save(dir.filePath(QStringLiteral("results-%1.png").arg(t.name))));
        if (t.tab == tbCartografia) {
            // What printing and export take of the map.
            EXPECT_TRUE(form->Mapa()->MapPicture().save(dir.filePath("map-picture.png")));
            // The margin and change maps (the change of the first tab's party).
            auto* frame = qobject_cast<TVelaMapaFrame*>(form->Mapa()->Widget());
            ASSERT_NE(frame, nullptr);
            for (const auto& [tag, name] : {std::pair{5, "margen"}, std::pair{6, "cambio"}}) {
                form->Mapa()->SetMapTypeByTag(tag);
                QTest::qWait(300);
                // The panel of the element in the middle of the map.
                const QSize size = frame->ImageControl().size();
                // MapClick takes image-control pixels, so half the size is the centre: an 800 by
                // 654 control is clicked at 400, 327.
                frame->MapClick(size.width() / 2, size.height() / 2, Qt::NoModifier);
                QTest::qWait(100);
                EXPECT_TRUE(
                    main.grab().save(dir.filePath(QStringLiteral("results-map-%1.png").arg(name))));
            }
            // Hiding the panel and going back to tag 0 before printing keeps both out of the map's
            // preview and out of the later tabs' pictures.
            frame->InfoPanel()->hide();
            form->Mapa()->SetMapTypeByTag(0);
        }
        // Set before the trigger, as the preview hooks above read it when they run.
        previewName = QStringLiteral("preview-%1").arg(t.name);
        form->actPrint->trigger();
    }
}

// The history of a municipality over the governor elections, then over the
// councils (a year with a gap), with the table of years beside the chart.
TEST(Screenshots, ResultsWindowHistoryOfAMunicipality) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    // The same index walk as OpenResults, for the key alone, since this form opens without a main
    // window.
    int key = -1;
    for (dm->cdsTablesIndex.First(); !dm->cdsTablesIndex.Eof() && key < 0;
         dm->cdsTablesIndex.Next())
        if (dm->GetDescripcion(-1) == "Gobernador 2011")
            key = static_cast<int>(dm->cdsTablesIndex.FieldByName("Key").AsInteger());
    ASSERT_GE(key, 0);
    TInfoTableForm form(*dm);
    form.InitializeMe(dm->GetNombreTabla(key), {}, key, QStringLiteral("Gobernador 2011"));
    form.resize(1280, 720);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A false result, no history for municipal element 1 over the governor elections, stops the
    // test before any picture is taken.
    ASSERT_TRUE(form.ShowElementHistory({slMunicipal, 1, teGobernador, ""}));
    form.SetResultTabIndex(tbGrafico);
    QTest::qWait(300);
    EXPECT_TRUE(form.grab().save(dir.filePath("history-municipality.png")));
    // The panel's kind is switched before the same element is asked for again over the council
    // elections.
    form.FHistoryPanel->SetKind(teAyuntamiento);
    ASSERT_TRUE(form.ShowElementHistory({slMunicipal, 1, teAyuntamiento, ""}));
    QTest::qWait(300);
    EXPECT_TRUE(form.grab().save(dir.filePath("history-municipality-councils.png")));
}

// The search field with its suggestions open, then the element chosen.
TEST(Screenshots, ResultsWindowSearch) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    TPageLog log;
    TMainFormSetup setup = RecordingSetup(*dm, log);
    setup.Results.Create = [&dm](QWidget* page) {
        return new TInfoTableForm(*dm, page, VelaMapaFrameFactory());
    };
    TVelamarMainForm main(*dm, setup);
    main.resize(1280, 800);
    main.move(0, 0);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TInfoTableForm* form = OpenResults(main, *dm, "Gobernador 2011");
    ASSERT_NE(form, nullptr);
    // Activating the window and waiting gives it the keyboard focus that the key click and the
    // focus check rely on under a real window system.
    main.activateWindow();
    QTest::qWait(200);
    form->ResDataTree->setFocus();
    QTest::keyClick(form->ResDataTree, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(form->edtBuscar->hasFocus()) << "Ctrl+F";
    QTest::keyClicks(form->edtBuscar, QStringLiteral("tlan"));
    QTest::qWait(300);
    // The screen, not the main window, is grabbed, so suggestions drawn outside the window are in
    // the picture too.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        dir.filePath("search-suggestions.png")));
    // Checked only after the picture is saved, so a failing run still leaves the picture to look
    // at.
    ASSERT_FALSE(form->SearchSuggestions(QStringLiteral("tlan")).isEmpty());
    form->GoToSuggestion(1); // a municipality: its district opens
    QTest::qWait(300);
    EXPECT_TRUE(main.grab().save(dir.filePath("search-chosen-table.png")));
    // The table as seen, as CSV, for a spreadsheet program to open.
    form->actExportExecute(dir.filePath("search-chosen-table.csv"));
    form->SetResultTabIndex(tbCartografia);
    QTest::qWait(300);
    EXPECT_TRUE(main.grab().save(dir.filePath("search-chosen-map.png")));
}

} // namespace
