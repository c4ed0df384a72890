// Pictures of the windows for people to look at (the README's screenshot
// among them), written to the folder VELAMAR_SHOTS_DIR names. Not a test:
// scripts/screenshots.sh runs it under a real X server (xvfb-run), so that
// the splash is seen on a screen. It drives the windows as the window tests
// do, with their helpers.
#include "AppTestSupport.h"
#include "app/QtTranslations.h"
#include "app/SideBar.h"
#include "app/SplashForm.h"
#include "app/VelaAbout.h"
#include "app/VelaHistoryPanel.h"
#include "app/VelaMapaFrame.h"
#include "app/VelaMapaHost.h"
#include "app/VelaMenuFrame.h"
#include "app/VelaPalette.h"
#include "app/VelaPlanoDistrital.h"
#include "presentation/BarChart.h"
#include "presentation/ResultadosVirtualTree.h"
#include "presentation/VelaPrintPrev.h"

#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Saves the main window with a 2012 side bar item opened, then the about box, then the splash both
// as its own window and as the whole screen around it.
TEST(Screenshots, MainWindowSplashAndAboutBox) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    // Without the folder there is nowhere to write, so this test fails here, whereas FirstUse and
    // AccessibleVariant skip instead.
    ASSERT_FALSE(out.isEmpty()) << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    // Fusion is Qt's platform-independent style, so the pictures do not depend on the desktop's
    // own style.
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(out));
    // mkpath creates the folder and any missing parents, and succeeds if the folder already
    // exists.
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    TPageLog log;
    TVelamarMainForm form(*dm, RecordingSetup(*dm, log));
    form.resize(1100, 720);
    form.move(0, 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // With animation off, the clicked item is grabbed in its final state.
    form.sFrBarMainMenu->SetAnimation(false);
    TSideBarItem* year = nullptr;
    // If several captions end in 2012, the loop keeps the last one.
    for (TSideBarItem* item : form.sFrBarMainMenu->Items())
        if (item->Caption().endsWith(QStringLiteral("2012"))) year = item;
    // The frame of the opened item must be a TEleccionFrame for its buttons to be reached.
    ASSERT_NE(year, nullptr);
    QTest::mouseClick(year->TitleButton(), Qt::LeftButton);
    QTest::qWait(100);
    form.sFrBarMainMenu->ensureWidgetVisible(year->Frame());
    auto* frame = qobject_cast<TEleccionFrame*>(year->Frame());
    ASSERT_NE(frame, nullptr);
    // The last button is clicked before the first, so the first button's click is the later of the
    // two.
    QTest::mouseClick(frame->Buttons().back(), Qt::LeftButton);
    QTest::mouseClick(frame->Buttons().front(), Qt::LeftButton);
    QTest::qWait(200);
    // grab() renders the widget itself, so other windows on the screen do not cover it in the
    // picture.
    EXPECT_TRUE(form.grab().save(dir.filePath("main-window.png")));

    TAboutBox about(&form);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(about.grab().save(dir.filePath("about-box.png")));
    about.close();

    auto* splash = new TFormSplash;
    // The splash must report success from Execute before it is grabbed.
    ASSERT_TRUE(splash->Execute());
    QTest::qWait(200);
    EXPECT_TRUE(splash->grab().save(dir.filePath("splash-window.png")));
    // Screen 0's whole window is grabbed, so the picture shows the splash where it sits on the
    // desktop.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        dir.filePath("screen-with-splash.png")));
    splash->close();
}

// The results window of the 2011 governor election inside the main window,
// on each of its tabs, and the print preview of each tab.
TEST(Screenshots, ResultsWindowTabsAndPreviews) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    ASSERT_FALSE(out.isEmpty()) << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    TPageLog log;
    TVelamarMainForm main(*dm, MapSetup(*dm, log));
    main.resize(1280, 800);
    main.move(0, 0);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Opens the 2011 governor results inside the main window; a null result stops the test.
    TInfoTableForm* form = OpenResults(main, *dm, "Gobernador", 2011);
    ASSERT_NE(form, nullptr);
    // Captured by reference and set just before each print, so each preview is saved under the
    // name of the tab it came from.
    QString previewName;
    // The hook replaces the preview's modal run: it shows, grabs and closes the preview itself and
    // returns 0, so the print action returns without waiting for a user.
    form->Dialogs().OnPreparePreview = [&](TPrintPreviewForm& preview) {
        preview.OnShowModal = [&](TPrintPreviewForm& p) {
            p.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&p));
            QTest::qWait(200);
            EXPECT_TRUE(p.grab().save(dir.filePath(previewName + QStringLiteral(".png"))));
            // Large enough to read the page.
            p.resize(1000, 900);
            // The window is enlarged and the zoom set before the second grab, which is saved with
            // the -large suffix.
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
        QTest::qWait(300);
        EXPECT_TRUE(main.grab().save(dir.filePath(QStringLiteral("results-%1.png").arg(t.name))));
        if (t.tab == tbCartografia) {
            // What printing and export take of the map.
            EXPECT_TRUE(form->Mapa()->MapPicture().save(dir.filePath("map-picture.png")));
            // The margin and change maps (the change of the first tab's party).
            auto* frame = qobject_cast<TVelaMapaFrame*>(form->Mapa()->Widget());
            ASSERT_NE(frame, nullptr);
            // Each map type tag is paired with the name used in its file.
            for (const auto& [tag, name] : {std::pair{5, "margen"}, std::pair{6, "cambio"}}) {
                form->Mapa()->SetMapTypeByTag(tag);
                QTest::qWait(300);
                // The panel of the element in the middle of the map.
                const QSize size = frame->ImageControl().size();
                // A click at the middle of the image control opens the panel of whatever element
                // lies there.
                frame->MapClick(size.width() / 2, size.height() / 2, Qt::NoModifier);
                QTest::qWait(100);
                EXPECT_TRUE(
                    main.grab().save(dir.filePath(QStringLiteral("results-map-%1.png").arg(name))));
            }
            // Tag 0 and the hidden panel return the map to its plain state before the print and
            // the later tabs.
            form->Mapa()->SetMapTypeByTag(0);
            frame->InfoPanel()->hide();
        }
        // The name is set before the print action fires, because the hook reads it only when the
        // preview shows.
        previewName = QStringLiteral("preview-%1").arg(t.name);
        form->Ui().actPrint->trigger();
    }

    // A municipality's panel on the map, then its history from the panel's button.
    form->SetResultTabIndex(tbCartografia);
    auto* frame = qobject_cast<TVelaMapaFrame*>(form->Mapa()->Widget());
    ASSERT_NE(frame, nullptr);
    // MunicipalityPixel returns a negative x when it finds no pixel, so the assert stops the test
    // before a click at a bad point.
    frame->LayerButton(slMunicipal)->click();
    const QPoint at = MunicipalityPixel(*frame);
    ASSERT_GE(at.x(), 0);
    frame->MapClick(at.x(), at.y(), Qt::NoModifier);
    QTest::qWait(200);
    EXPECT_TRUE(main.grab().save(dir.filePath("results-map-municipality.png")));
    // The history button is clicked after the click at the municipality, so the history belongs to
    // that element.
    frame->HistoryButton()->click();
    QTest::qWait(300);
    EXPECT_TRUE(main.grab().save(dir.filePath("history-from-map.png")));
}

// The capital zoomed in by the wheel, its sections coloured by first place
// and numbered; then its information panel.
TEST(Screenshots, CapitalSectionsZoomedByWheel) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    ASSERT_FALSE(out.isEmpty()) << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    // This test writes into the folder without creating it first.
    const QDir dir(QString::fromLocal8Bit(out));
    auto dm = SampleDataModule();
    TPageLog log;
    TVelamarMainForm main(*dm, MapSetup(*dm, log));
    main.resize(1280, 800);
    main.move(0, 0);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TInfoTableForm* form = OpenResults(main, *dm, "Gobernador", 2011);
    ASSERT_NE(form, nullptr);
    form->SetResultTabIndex(tbCartografia);
    QTest::qWait(300);
    auto* frame = qobject_cast<TVelaMapaFrame*>(form->Mapa()->Widget());
    ASSERT_NE(frame, nullptr);
    // Clicks the section, municipal and district layer buttons, in that order, before the picture.
    frame->LayerButton(slSeccional)->click();
    frame->LayerButton(slMunicipal)->click();
    frame->LayerButton(slDistrital)->click();
    QTest::qWait(200);
    EXPECT_TRUE(main.grab().save(dir.filePath("results-map-sections.png")));
    // The capital: where the smallest sections are.
    TThematicMap& map = frame->Map();
    TCDSESRIShape& secs = *map.Shape(TThematicMap::kSeccion);
    // Starts above any real area, so the first record always becomes the first candidate.
    double smallest = 1e300;
    TShapePoint capital{};
    for (secs.First(); !secs.Eof(); secs.Next()) {
        const TShapeBoundingBox b = secs.RecordViewport();
        // The bounding box area stands for size. For example, a box 0.01 by 0.02 gives 0.0002, and
        // a smaller value replaces the candidate.
        const double size = (b.FBoundXmax - b.FBoundXmin) * (b.FBoundYmax - b.FBoundYmin);
        if (size < smallest) {
            smallest = size;
            // The centre of the smallest box becomes the point the wheel zooms at.
            capital = {(b.FBoundXmin + b.FBoundXmax) / 2, (b.FBoundYmin + b.FBoundYmax) / 2};
        }
    }
    QWidget& image = frame->ImageControl();
    // Seven wheel notches, sent one at a time. The view box and scale are read again before each
    // notch because every zoom changes them.
    for (int notch = 0; notch < 7; ++notch) {
        const TShapeBoundingBox v = map.ViewBox();
        // Map coordinates become pixels measured from the view's left edge and its top edge, since
        // pixels grow downward. For example, a point 2 units right of FBoundXmin at scale 50 lands
        // at x 100.
        const QPointF at((capital.Fx - v.FBoundXmin) * map.MapScale(),
                         (v.FBoundYmax - capital.Fy) * map.MapScale());
        // An angle delta of (0, 120) is one forward notch of a standard wheel in Qt's units of
        // eighths of a degree.
        QWheelEvent wheel(at, image.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&image, &wheel);
        QTest::qWait(50);
    }
    QTest::qWait(200);
    EXPECT_TRUE(main.grab().save(dir.filePath("results-map-capital-sections.png")));
    // Clicks the middle of the zoomed map to open that element's panel.
    frame->MapClick(image.width() / 2, image.height() / 2, Qt::NoModifier);
    QTest::qWait(200);
    EXPECT_TRUE(main.grab().save(dir.filePath("results-map-section-panel.png")));
}

// The history of a municipality over the governor elections, then over the
// councils (a year with a gap), with the table of years beside the chart.
TEST(Screenshots, ResultsWindowHistoryOfAMunicipality) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    ASSERT_FALSE(out.isEmpty()) << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    int key = -1;
    // The loop condition stops at the first table of the 2011 governor election, so later matches
    // never replace the key.
    for (dm->cdsTablesIndex.First(); !dm->cdsTablesIndex.Eof() && key < 0;
         dm->cdsTablesIndex.Next())
        if (dm->GetDescripcion(-1) == "Gobernador" && dm->GetAnio(-1) == "2011")
            key = static_cast<int>(dm->cdsTablesIndex.FieldByName("Key").AsInteger());
    ASSERT_GE(key, 0);
    TInfoTableForm form(*dm);
    form.InitializeMe(dm->GetNombreTabla(key), {}, key, QStringLiteral("Gobernador, 2011"));
    form.resize(1280, 720);
    form.move(0, 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Shows the history as a chart by moving to the graphic tab after loading it.
    ASSERT_TRUE(form.ShowElementHistory({slMunicipal, 1, teGobernador, ""}));
    form.SetResultTabIndex(tbGrafico);
    QTest::qWait(300);
    EXPECT_TRUE(form.grab().save(dir.filePath("history-municipality.png")));

    // The mouse resting on the 2011 point of the winner: its tool tip. A grid
    // of 8 pixels comes within the hit test's reach of every vertex.
    TBarChart& chart = *form.Ui().chartHistoric;
    const THistoryValue* winner = form.ElementHistory().Elections.back().Winner();
    ASSERT_NE(winner, nullptr);
    QPoint at(-1, -1);
    // Scans columns from the right edge leftward and rows from the top down, in 8-pixel steps, and
    // stops at the first hit. For example, a chart 600 wide is tried at x 599, 591, 583 and so on.
    for (int x = chart.width() - 1; x >= 0 && at.x() < 0; x -= 8)
        for (int y = 0; y < chart.height() && at.x() < 0; y += 8) {
            const TChartHit hit = chart.Chart().HitTest(QRectF(chart.rect()), QPointF(x, y));
            // A hit counts only at point index 5 of the series whose title equals the winner's
            // acronym.
            if (hit.Found() && hit.Point == 5 &&
                chart.Chart().Series()[size_t(hit.Series)].Title.toStdString() == winner->Acronimo)
                at = QPoint(x, y);
        }
    ASSERT_GE(at.x(), 0);
    QTest::mouseMove(&chart, at);
    // The tool tip is asked for with a help event sent straight to the chart at the found point,
    // in addition to moving the mouse there.
    QHelpEvent hover(QEvent::ToolTip, at, chart.mapToGlobal(at));
    QCoreApplication::sendEvent(&chart, &hover);
    QTest::qWait(400);
    // A tool tip is its own top-level window, so the whole screen is grabbed rather than the form.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        dir.filePath("history-municipality-hover.png")));
    // Hiding the tip keeps it out of the councils picture that follows.
    QToolTip::hideText();
    // The panel is switched to councils before the council history is loaded.
    form.Ui().FHistoryPanel->SetKind(teAyuntamiento);
    ASSERT_TRUE(form.ShowElementHistory({slMunicipal, 1, teAyuntamiento, ""}));
    QTest::qWait(300);
    EXPECT_TRUE(form.grab().save(dir.filePath("history-municipality-councils.png")));
}

// The search field with its suggestions open, then the element chosen.
TEST(Screenshots, ResultsWindowSearch) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    ASSERT_FALSE(out.isEmpty()) << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    TPageLog log;
    TVelamarMainForm main(*dm, MapSetup(*dm, log));
    main.resize(1280, 800);
    main.move(0, 0);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TInfoTableForm* form = OpenResults(main, *dm, "Gobernador", 2011);
    ASSERT_NE(form, nullptr);
    // The main window is activated so the focus set next and the keys that follow reach it.
    main.activateWindow();
    QTest::qWait(200);
    form->Ui().ResDataTree->setFocus();
    // Ctrl+F on the tree is expected to move the focus to the search field.
    QTest::keyClick(form->Ui().ResDataTree, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(form->Ui().edtBuscar->hasFocus()) << "Ctrl+F";
    QTest::keyClicks(form->Ui().edtBuscar, QStringLiteral("tlan"));
    QTest::qWait(300);
    // The suggestion list opens in its own popup window, so the screen is grabbed.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        dir.filePath("search-suggestions.png")));
    // The same text must yield suggestions, or the chosen index below would have nothing to pick.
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

// What a new user meets first: the 2011 governor page's caption, "Localizar"
// on district 12 from a fresh window, the municipal map with its seats, and a
// file dialog in Spanish.
TEST(Screenshots, FirstUse) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    // Without the folder this test is skipped rather than failed.
    if (out.isEmpty()) GTEST_SKIP() << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    QObject translations;
    // Qt's own translations are installed so that standard dialogs, such as the file dialog below,
    // show Spanish text.
    InstallQtTranslations(&translations);
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    TPageLog log;
    TVelamarMainForm main(*dm, MapSetup(*dm, log));
    main.resize(1280, 800);
    main.move(0, 0);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TInfoTableForm* form = OpenResults(main, *dm, "Gobernador", 2011);
    ASSERT_NE(form, nullptr);
    QTest::qWait(200);
    EXPECT_TRUE(main.grab().save(dir.filePath("first-use-caption.png")));

    TResultadosNode* state = form->Ui().ResDataTree->StateRootNode();
    form->Ui().ResDataTree->LoadAllChildren(state);
    // Jumps to each child of the state node in turn. The loop does not stop at a match, so if
    // several children are in district 12, the last one stays current.
    for (int i = 0; i < state->Count(); ++i) {
        form->Ui().ResDataTree->JumpToSourceRecord(&state->Child(i));
        if (form->ResServerRef().FieldBySourceLevel(slDistrital)->AsInteger() == 12)
            form->Ui().ResDataTree->setCurrentIndex(
                form->Ui().ResDataTree->Model().IndexOf(&state->Child(i)));
    }
    // Runs the action with the current row from the loop above.
    form->Ui().actMostrarMapa->trigger();
    QTest::qWait(300);
    EXPECT_TRUE(main.grab().save(dir.filePath("first-use-localizar-12.png")));

    auto* frame = qobject_cast<TVelaMapaFrame*>(form->Mapa()->Widget());
    ASSERT_NE(frame, nullptr);
    // Zooms out twice, then clicks the municipal and district layer buttons before the picture.
    frame->ZoomOutAction()->trigger();
    frame->ZoomOutAction()->trigger();
    frame->LayerButton(slMunicipal)->click();
    frame->LayerButton(slDistrital)->click();
    QTest::qWait(300);
    EXPECT_TRUE(main.grab().save(dir.filePath("first-use-municipal-seats.png")));

    QFileDialog dialog(&main, QStringLiteral("Guardar como"));
    // Qt's own dialog is used instead of the platform one, so the installed translations apply and
    // grab() can render it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(200);
    EXPECT_TRUE(dialog.grab().save(dir.filePath("first-use-file-dialog.png")));
    dialog.close();
}

} // namespace

// The governor election of 1999 in the districts of the plan of 2001 ("Plano
// distrital"): table, map, and the history of district 4 filled from sections.
TEST(Screenshots, ResultsWindowInAnotherDistrictPlan) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    ASSERT_FALSE(out.isEmpty()) << "VELAMAR_SHOTS_DIR not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    auto dm = SampleDataModule();
    int key = -1;
    // If several governor elections fall in 1999, the last one listed supplies the key.
    for (const TCatalogueEntry& e : dm->ElectionsOfKind(teGobernador))
        if (e.Anio == 1999) key = e.Key;
    ASSERT_GE(key, 0);
    TInfoTableForm form(*dm, nullptr, VelaMapaFrameFactory());
    form.InitializeMe(dm->GetNombreTabla(key), {}, key, QStringLiteral("Gobernador, 1999"));
    form.resize(1280, 760);
    form.move(0, 0);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Selects the plan before either the table or the map is grabbed.
    form.Ui().PlanoDistrital->Select(QStringLiteral("LOC2001"));
    QTest::qWait(300);
    EXPECT_TRUE(form.grab().save(dir.filePath("plan-table.png")));
    form.SetResultTabIndex(tbCartografia);
    // The map gets a longer wait than the other tabs before its grab.
    QTest::qWait(500);
    EXPECT_TRUE(form.grab().save(dir.filePath("plan-map.png")));
    // The history of district 4 is asked for within the LOC2001 plan.
    ASSERT_TRUE(form.ShowElementHistory({slDistrital, 4, teGobernador, "LOC2001"}));
    form.SetResultTabIndex(tbGrafico);
    QTest::qWait(300);
    EXPECT_TRUE(form.grab().save(dir.filePath("plan-history.png")));
}

// The main window, the results window on each tab and the about box as users
// with other needs see them: VELAMAR_SHOTS_VARIANT "escala2" (run with
// QT_SCALE_FACTOR=2), "letra-grande" (the font half as large again) or
// "alto-contraste" (the high-contrast palette). Pictures "<variant>-*.png".
TEST(Screenshots, AccessibleVariant) {
    const QByteArray out = qgetenv("VELAMAR_SHOTS_DIR");
    const QString variant = QString::fromLocal8Bit(qgetenv("VELAMAR_SHOTS_VARIANT"));
    // Skips unless both the folder and the variant are set. Escala2 needs no branch here, since
    // QT_SCALE_FACTOR acts through the environment.
    if (out.isEmpty() || variant.isEmpty()) GTEST_SKIP() << "VELAMAR_SHOTS_VARIANT not set";
    TestApplication();
    QApplication::setStyle(QStringLiteral("Fusion"));
    if (variant == QStringLiteral("letra-grande")) {
        QFont f = QApplication::font();
        // Half as large again: for example, a 10-point application font becomes 15 points.
        f.setPointSizeF(f.pointSizeF() * 1.5);
        QApplication::setFont(f);
    } else if (variant == QStringLiteral("alto-contraste")) {
        ApplyHighContrast();
    }
    const QDir dir(QString::fromLocal8Bit(out));
    QDir().mkpath(dir.path());
    // Builds file names such as escala2-about-box.png from the variant and the picture's name.
    auto name = [&](const char* what) {
        return dir.filePath(variant + u'-' + QString::fromLatin1(what) + QStringLiteral(".png"));
    };
    auto dm = SampleDataModule();
    TPageLog log;
    TVelamarMainForm main(*dm, MapSetup(*dm, log));
    main.resize(1280, 800);
    main.move(0, 0);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.sFrBarMainMenu->SetAnimation(false);
    // Opens every item whose caption ends in 2012, and the Legislación item.
    for (TSideBarItem* item : main.sFrBarMainMenu->Items())
        if (item->Caption().endsWith(QStringLiteral("2012")) ||
            item->Caption() == QStringLiteral("Legislación"))
            QTest::mouseClick(item->TitleButton(), Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_TRUE(main.grab().save(name("main-window")));
    TInfoTableForm* form = OpenResults(main, *dm, "Gobernador", 2011);
    ASSERT_NE(form, nullptr);
    const struct {
        TTabType tab;
        const char* name;
    } tabs[] = {{tbNumerico, "results-table"},
                {tbCartografia, "results-map"},
                {tbGrafico, "results-chart"}};
    for (const auto& t : tabs) {
        form->SetResultTabIndex(t.tab);
        QTest::qWait(300);
        // Only the map tab gets a click at its middle, which opens that element's panel before the
        // grab.
        if (t.tab == tbCartografia) {
            // With the information panel of the element in the middle.
            auto* frame = qobject_cast<TVelaMapaFrame*>(form->Mapa()->Widget());
            ASSERT_NE(frame, nullptr);
            const QSize size = frame->ImageControl().size();
            frame->MapClick(size.width() / 2, size.height() / 2, Qt::NoModifier);
            QTest::qWait(100);
        }
        EXPECT_TRUE(main.grab().save(name(t.name)));
    }
    // Returns to the table tab and switches it to bar mode for one more picture.
    form->SetResultTabIndex(tbNumerico);
    form->Ui().actBarMode->trigger();
    QTest::qWait(200);
    EXPECT_TRUE(main.grab().save(name("results-table-bars")));
    TAboutBox about(&main);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(about.grab().save(name("about-box")));
    about.close();
}
