// Pictures of the windows for people to look at (the README's screenshot
// among them): run with VELAMAR_SHOTS_DIR set, under a real X server
// (xvfb-run) so the splash is seen on a screen; skipped otherwise.
#include "AppTestSupport.h"
#include "app/SideBar.h"
#include "app/SplashForm.h"
#include "app/VelaAbout.h"
#include "app/VelaMenuFrame.h"

#include <QDir>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(Screenshots, MainWindowSplashAndAboutBox) {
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
    form.sFrBarMainMenu->SetAnimation(false);
    TSideBarItem* year = nullptr;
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
    EXPECT_TRUE(form.grab().save(dir.filePath("main-window.png")));

    TAboutBox about(&form);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(about.grab().save(dir.filePath("about-box.png")));
    about.close();

    auto* splash = new TFormSplash;
    ASSERT_TRUE(splash->Execute());
    QTest::qWait(200);
    EXPECT_TRUE(splash->grab().save(dir.filePath("splash-window.png")));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        dir.filePath("screen-with-splash.png")));
    splash->close();
}

} // namespace
