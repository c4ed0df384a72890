// The preview control: zoom rules, mouse zoom, keyboard and wheel paging, painting, and
// following a document written through its layout.
#include "presentation/Pages.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Creates one QApplication for all tests on the first call and never deletes it. argc and argv are
// static because QApplication keeps referring to them for its whole life.
QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "pages_preview_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Each test gets a fresh 400 by 300 TPages. Changes records every zoom signal with its status, and
// PageEvents records the page shown when each page-change signal arrives. Both lambdas use Pages
// as their context, so they disconnect when it is destroyed.
class PagesPreview : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        Pages = std::make_unique<TPages>();
        Pages->resize(400, 300);
        QObject::connect(Pages.get(), &TPages::OnZoomChanged, Pages.get(),
                         [this](int zoom, TZoomStatus status) {
                             Changes.push_back({zoom, status});
                         });
        QObject::connect(Pages.get(), &TPages::OnPreviewPageChanged, Pages.get(),
                         [this] { PageEvents.push_back(Pages->Page()); });
    }

    // NewPage is called only between pages, so EndDoc finds no trailing empty page to drop and
    // count pages remain.
    void BuildPages(int count) {
        Pages->BeginDoc();
        for (int i = 0; i < count; ++i) {
            Pages->DrawText(QStringLiteral("Página %1").arg(i + 1));
            if (i + 1 < count) Pages->NewPage();
        }
        Pages->EndDoc();
    }

    void Show() {
        Pages->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Pages.get()));
    }

    // Returns the first TPagesSurface child of the control, whose size and pixels the tests check.
    TPagesSurface* Surface() const { return Pages->findChild<TPagesSurface*>(); }

    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(Pages.get(), Qt::Key(key), mods);
    }

    std::unique_ptr<TPages> Pages;
    std::vector<std::pair<int, TZoomStatus>> Changes;
    std::vector<int> PageEvents;
};

TEST_F(PagesPreview, ZoomRequestsOutsideTheRulesAreIgnored) {
    Show();
    // Each of these values breaks the zoom rules. It leaves zoom at 100 percent with status
    // zsPercent and sends no signal, whereas a valid new value sends one signal and repeating it
    // sends none.
    for (int z : {5, 250, 0, -3, 9, 201}) {
        Pages->SetZoom(z);
        EXPECT_EQ(Pages->Zoom(), 100) << z;
        EXPECT_EQ(Pages->ZoomStatus(), zsPercent) << z;
    }
    EXPECT_TRUE(Changes.empty());
    Pages->SetZoom(150);
    EXPECT_EQ(Pages->Zoom(), 150);
    ASSERT_EQ(Changes.size(), 1u);
    EXPECT_EQ(Changes[0], std::make_pair(150, zsPercent));
    Pages->SetZoom(150); // unchanged: no event
    EXPECT_EQ(Changes.size(), 1u);
    // The surface is the page at that zoom plus a 10-pixel border.
    const QPoint phys = Pages->PhysicalSizePx();
    // The surface is the page scaled to the screen plus 10 px on each side.
    EXPECT_EQ(Surface()->width(), Pages->PrinterPxToScreenPxX(phys.x()) + 20);
    EXPECT_EQ(Surface()->height(), Pages->PrinterPxToScreenPxY(phys.y()) + 20);
}

TEST_F(PagesPreview, FitAndWidthFollowTheClientArea) {
    Show();
    const QPoint phys = Pages->PhysicalSizePx();
    const QPoint res = Pages->PrinterPxPerInch();
    // Fit (-2) takes the smaller of the width and height zooms, each (client - 20) * printer ppi *
    // 100 / page px / screen ppi truncated, and never goes below 10. Width (-1) uses the width
    // alone. For example, a 380 px viewport and a 794 px page at 96 ppi on a 96 ppi screen give
    // 360 * 9600 / 794 / 96 = 45.3, so 45.
    auto zoomFor = [&](int client, int px, int r, int ppi) {
        return int((client - 20) * double(r) * 100.0 / px / ppi);
    };
    Pages->SetZoom(-2);
    EXPECT_EQ(Pages->ZoomStatus(), zsFit);
    const QSize vp = Pages->viewport()->size();
    const int zx = zoomFor(vp.width(), phys.x(), res.x(), Pages->ScreenPxPerInchX());
    const int zy = zoomFor(vp.height(), phys.y(), res.y(), Pages->ScreenPxPerInchY());
    EXPECT_EQ(Pages->Zoom(), std::max(std::min(zx, zy), 10));
    // Fit never goes below 10 %, whatever the size.
    Pages->resize(40, 40);
    // processEvents lets the resize reach the control, which refits and signals (10, zsFit).
    QApplication::processEvents();
    EXPECT_EQ(Pages->Zoom(), 10);
    EXPECT_EQ(Changes.back(), std::make_pair(10, zsFit));
    // Width follows resizes too.
    Pages->resize(600, 300);
    Pages->SetZoom(-1);
    QApplication::processEvents();
    EXPECT_EQ(Pages->ZoomStatus(), zsWidth);
    EXPECT_EQ(Pages->Zoom(),
              zoomFor(Pages->viewport()->width(), phys.x(), res.x(), Pages->ScreenPxPerInchX()));
}

TEST_F(PagesPreview, MouseZoomStepsAndRepeatsWhileHeld) {
    BuildPages(1);
    Show();
    struct Case {
        int Start;
        Qt::MouseButton Button;
        int Expected;
    };
    // A left click zooms in and a right click zooms out. The table pins the results: 100 goes to
    // 110 or 90, 15 up goes to 20, 25 and 35 down go to 20, 20 goes no lower and 200 no higher.
    const Case cases[] = {{100, Qt::LeftButton, 110}, {100, Qt::RightButton, 90},
                          {15, Qt::LeftButton, 20},   {25, Qt::RightButton, 20},
                          {35, Qt::RightButton, 20},  {20, Qt::RightButton, 20},
                          {200, Qt::LeftButton, 200}};
    for (const Case& c : cases) {
        Pages->SetZoom(c.Start);
        QTest::mousePress(Surface(), c.Button, Qt::NoModifier, QPoint(30, 30));
        QTest::mouseRelease(Surface(), c.Button, Qt::NoModifier, QPoint(30, 30));
        EXPECT_EQ(Pages->Zoom(), c.Expected) << c.Start;
    }
    // While a receiver is connected to the mouse-down signal, it takes the click instead.
    std::vector<std::pair<Qt::MouseButton, QPoint>> clicks;
    // While this receiver is connected, OnMouseDown gets the button and the surface position
    // instead of a zoom step. Disconnecting restores zooming.
    const QMetaObject::Connection taker = QObject::connect(
        Pages.get(), &TPages::OnMouseDown, Pages.get(), [&](Qt::MouseButton button, QPoint pos) {
            clicks.push_back({button, pos});
        });
    Pages->SetZoom(100);
    QTest::mouseClick(Surface(), Qt::RightButton, Qt::NoModifier, QPoint(30, 31));
    EXPECT_EQ(clicks,
              (std::vector<std::pair<Qt::MouseButton, QPoint>>{{Qt::RightButton, {30, 31}}}));
    EXPECT_EQ(Pages->Zoom(), 100);
    QObject::disconnect(taker);
    // Held down, the step repeats on the timer until the button comes up.
    Pages->SetZoom(100);
    QTest::mousePress(Surface(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    QTest::qWait(450);
    QTest::mouseRelease(Surface(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    const int held = Pages->Zoom();
    // Holding for 450 ms must have added at least two steps, 110 and then 120. The 300 ms wait
    // after release checks that the repeat stopped.
    EXPECT_GE(held, 120);
    QTest::qWait(300);
    EXPECT_EQ(Pages->Zoom(), held);
}

// Zooming at the surface's bottom-right corner takes 150 to 160 and scrolls both bars to their
// ends, which is as close as they can get to keeping that corner under the pointer.
TEST_F(PagesPreview, MouseZoomKeepsThePointUnderThePointerInView) {
    BuildPages(1);
    Show();
    Pages->SetZoom(150);
    // Zoom in beyond the bottom-right corner of the page: clamped, the view goes to the end.
    const QPoint corner(Surface()->width() - 2, Surface()->height() - 2);
    QTest::mousePress(Surface(), Qt::LeftButton, Qt::NoModifier, corner);
    QTest::mouseRelease(Surface(), Qt::LeftButton, Qt::NoModifier, corner);
    EXPECT_EQ(Pages->Zoom(), 160);
    EXPECT_EQ(Pages->verticalScrollBar()->value(), Pages->verticalScrollBar()->maximum());
    EXPECT_EQ(Pages->horizontalScrollBar()->value(), Pages->horizontalScrollBar()->maximum());
}

TEST_F(PagesPreview, PageNavigationAndEvents) {
    BuildPages(3);
    // EndDoc reports page 1 once. The repeated SetPage(3) sends nothing, and between them 99 and
    // -4 send exactly one more event and leave page 1 shown.
    EXPECT_EQ(PageEvents, std::vector<int>{1}); // the end of the document reports page 1
    Pages->SetPage(3);
    Pages->SetPage(3);
    Pages->SetPage(99);
    Pages->SetPage(-4);
    EXPECT_EQ(Pages->Page(), 1);
    EXPECT_EQ(PageEvents, (std::vector<int>{1, 3, 1}));
}

// Writing through Layout() drives the control. BeginDoc in landscape refits the Fit zoom and
// resizes the surface to the turned sheet. OnNewPage counts the dropped third page too, and Clear
// leaves no pages and page 0.
TEST_F(PagesPreview, FollowsADocumentWrittenThroughItsLayout) {
    // A printout fills the layout alone; the control must still show its pages and sheet.
    Show();
    Pages->SetZoom(-2);
    const int portraitFit = Pages->Zoom();
    std::vector<int> newPages;
    QObject::connect(Pages.get(), &TPages::OnNewPage, Pages.get(),
                     [&](int n) { newPages.push_back(n); });
    TPageLayout& layout = Pages->Layout();
    layout.SetOrientation(QPageLayout::Landscape);
    layout.BeginDoc();
    EXPECT_NE(Pages->Zoom(), portraitFit); // fitted anew to the turned sheet
    EXPECT_EQ(Changes.back(), std::make_pair(Pages->Zoom(), zsFit));
    const QPoint phys = layout.PhysicalSizePx();
    EXPECT_EQ(Surface()->width(), Pages->PrinterPxToScreenPxX(phys.x()) + 20);
    layout.DrawText(QStringLiteral("uno"));
    layout.NewPage();
    layout.DrawText(QStringLiteral("dos"));
    layout.NewPage(); // left empty: dropped at the end, the preview back on page 1
    layout.EndDoc();
    EXPECT_EQ(newPages, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Pages->PageCount(), 2);
    EXPECT_EQ(PageEvents, std::vector<int>{1});
    EXPECT_EQ(Pages->Page(), 1);
    Pages->SetPage(2);
    EXPECT_EQ(Pages->Page(), 2);
    layout.Clear();
    EXPECT_EQ(Pages->Page(), 0);
    EXPECT_EQ(Pages->PageCount(), 0);
}

// Down scrolls within a page, and PageDown past the bottom shows the next page at its top. Up at
// the top shows the previous page at its bottom. Ctrl with PageDown or PageUp jumps to the last or
// first page, at its top.
TEST_F(PagesPreview, KeyboardAndWheelPaging) {
    BuildPages(3);
    Show();
    Pages->SetZoom(100);
    QScrollBar* vb = Pages->verticalScrollBar();
    ASSERT_GT(vb->maximum(), 0);
    Key(Qt::Key_Down);
    EXPECT_GT(vb->value(), 0);
    EXPECT_EQ(Pages->Page(), 1);
    // Page Down to the bottom, then once more: the next page, at its top.
    for (int i = 0; i < 50 && vb->value() < vb->maximum(); ++i)
        Key(Qt::Key_PageDown);
    // The capped loop has reached the bottom, so this press goes past it.
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Pages->Page(), 2);
    EXPECT_EQ(vb->value(), 0);
    // Up at the top: the previous page, at its bottom.
    Key(Qt::Key_Up);
    EXPECT_EQ(Pages->Page(), 1);
    EXPECT_EQ(vb->value(), vb->maximum());
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(Pages->Page(), 3);
    Key(Qt::Key_Down);
    const int scrolled = vb->value();
    Key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(Pages->Page(), 1);
    EXPECT_EQ(vb->value(), 0);
    EXPECT_GT(scrolled, 0);
    // The wheel towards the user acts as Down.
    vb->setValue(vb->maximum());
    // A vertical angle delta of -120, one notch, is the wheel turned towards the user. Sent to the
    // viewport at the bottom of page 1, it moves to page 2 at its top.
    QWheelEvent wheel(QPointF(50, 50), Pages->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Pages->viewport(), &wheel);
    EXPECT_EQ(Pages->Page(), 2);
    EXPECT_EQ(vb->value(), 0);
}

// At zoom 50 the page is white on the window colour, with a gray shadow along its right and bottom
// edges inside the 10 px border. The pixel 9 px in from the surface edge is shadow, while the one
// 5 px in is background.
TEST_F(PagesPreview, PaintsThePageOnWhiteWithItsShadow) {
    Pages->BeginDoc();
    QFont big(QStringLiteral("Liberation Sans"));
    big.setPointSize(60);
    big.setBold(true);
    Pages->SetFont(big);
    Pages->DrawText(QStringLiteral("MMMM"));
    Pages->EndDoc();
    Show();
    Pages->SetZoom(50);
    const QImage img = Surface()->grab().toImage();
    const QColor back = Pages->palette().color(QPalette::Window);
    EXPECT_EQ(img.pixelColor(2, 2), back);
    EXPECT_EQ(img.pixelColor(img.width() - 9, img.height() / 2), QColor(Qt::gray)); // shadow
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() - 9), QColor(Qt::gray));
    EXPECT_EQ(img.pixelColor(img.width() - 5, img.height() / 2), back);
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() - 30), QColor(Qt::white));
    // Somewhere near the top-left of the page the big text shows dark.
    int dark = 0;
    // Lightness under 80 counts as dark. More than 100 such pixels near the page's top-left show
    // that the 60-point text was painted.
    for (int y = 10; y < 80; ++y)
        for (int x = 10; x < img.width() / 2; ++x)
            dark += img.pixelColor(x, y).lightness() < 80;
    EXPECT_GT(dark, 100);
}

} // namespace
