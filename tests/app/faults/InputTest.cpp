// A person's input while the program is busy, as it really arrives: from the
// display server, queued with the rest of the window system's input until the
// program reads it. Runs on a virtual X server (xvfb-run), where a test can
// queue such input through the server itself.
#include "../AppTestSupport.h"
#include "FaultSupport.h"

#include "app/SideBar.h"
#include "app/VelaMain.h"
#include "app/VelaMenuFrame.h"
#include "presentation/PageLayout.h"
#include "presentation/VelaPrintPrev.h"

#include <QGuiApplication>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A left click at `at` of the top-level `window`, queued by the X server for
// the program as a person's click is: through a connection of its own, so
// that the program learns of it only when it reads its input.
void QueueClickThroughTheServer(QWidget& window, QPoint at) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QPoint global = window.mapToGlobal(at);
    for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_button_press_event_t e{};
        e.response_type = type;
        e.detail = 1; // the left button
        e.time = XCB_CURRENT_TIME;
        e.root = screen->root;
        e.event = static_cast<xcb_window_t>(window.winId());
        e.child = XCB_NONE;
        e.root_x = static_cast<int16_t>(global.x());
        e.root_y = static_cast<int16_t>(global.y());
        e.event_x = static_cast<int16_t>(at.x());
        e.event_y = static_cast<int16_t>(at.y());
        e.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        e.same_screen = 1;
        // No event mask: the server hands it to the window's own client.
        xcb_send_event(connection, false, e.event, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&e));
    }
    // A round trip: the server has handed both on when it answers.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    // The program reads its connection on a thread of its own; let it.
    QThread::msleep(200);
}

// A click on the page's close mark that reaches the program while the table's
// pages are being made (found by the random walk, seed 1) waits until the
// printout is done: taken then, it destroyed the window being printed.
TEST(PersonsInput, AClickOnTheCloseMarkWaitsForThePrintout) {
    GuardedApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "runs on an X server (xvfb-run)";
    ASSERT_TRUE(fs::exists(fs::path(SampleDir()) / "config.xml")) << "no generated data";
    TBoxAnswerer answerer;
    TPageLog log;
    auto dm = SampleDataModule();
    TMainFormSetup setup = MapSetup(*dm, log);
    setup.ShowError = nullptr;
    TVelamarMainForm main(*dm, setup);
    main.resize(1100, 750);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Only a page opened from the side menu has a close mark that closes it.
    TSideButton* button = nullptr;
    for (TSideBarItem* item : main.sFrBarMainMenu->Items()) {
        auto* year = qobject_cast<TsMyTitleItem*>(item);
        if (!year || !item->Caption().endsWith(QStringLiteral("2011"))) continue;
        QTest::mouseClick(year->TitleButton(), Qt::LeftButton);
        if (auto* frame = qobject_cast<TEleccionFrame*>(year->Frame()))
            for (TSideButton* b : frame->Buttons())
                if (b->text() == QStringLiteral("Gobernador")) button = b;
    }
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    auto* page = qobject_cast<TTabSheet*>(main.sPageCtlContainer->currentWidget());
    ASSERT_TRUE(page);
    QPointer<TInfoTableForm> form = qobject_cast<TInfoTableForm*>(page->ResultsForm.data());
    ASSERT_TRUE(form);
    while (form->WalkRunning())
        QCoreApplication::processEvents();
    const int pagesBefore = main.PageCount();
    form->SetResultTabIndex(tbNumerico);
    TPageTabBar* bar = main.sPageCtlContainer->Bar();
    const QPoint at = bar->mapTo(&main, CloseSquare(bar->tabRect(bar->currentIndex())).center());
    bool previewed = false;
    int pages = 0;
    // Just before the printout is laid out, the person clicks the close mark.
    form->Dialogs().OnPreparePreview = [&](TPrintPreviewForm& preview) {
        QueueClickThroughTheServer(main, at);
        preview.OnShowModal = [&](TPrintPreviewForm& p) {
            previewed = true;
            p.FormShow(); // lays the pages out, the window repainting meanwhile
            EXPECT_TRUE(form && form->isVisible()) << "the page closed under its printout";
            pages = p.pagPreview->PageCount();
            return 0;
        };
    };
    QTest::mouseClick(form->Ui().btnPrint, Qt::LeftButton);
    EXPECT_TRUE(previewed);
    EXPECT_GT(pages, 0);
    EXPECT_TRUE(answerer.Texts.isEmpty()) << answerer.Texts.join(u'|').toStdString();
    // Once the printout is done the click is taken: the page closes.
    for (int i = 0; i < 200 && main.PageCount() == pagesBefore; ++i)
        QTest::qWait(10);
    EXPECT_EQ(main.PageCount(), pagesBefore - 1);
    EXPECT_FALSE(form);
}

} // namespace
