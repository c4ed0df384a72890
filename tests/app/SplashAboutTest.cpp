/*
 * Tests the splash window's fade-in steps, its premultiplying table and image conversion, its
 * showing and closing by key or by timer, and the about box's size, texts and closing.
 */
#include "AppTestSupport.h"
#include "app/SplashForm.h"
#include "app/VelaAbout.h"
#include "datamodule/VelaProduct.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(Splash, FadeRunsEightysFiveStepsEndingExactlyAt255) {
    const std::vector<int> steps = SplashFadeSteps();
    ASSERT_EQ(steps.size(), 85u);
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 6),
              (std::vector<int>{8, 16, 24, 32, 39, 46}));
    EXPECT_EQ(steps[83], 254);
    EXPECT_EQ(steps[84], 255);
    int previous = 0;
    for (const int alpha : steps) {
        // Each step adds (255 - previous) / 32 + 1 in integer division: from 0 that is 7 + 1 = 8,
        // from 32 it is 6 + 1 = 39, and from 254 it is 0 + 1 = 255, so steps shrink but never fall
        // below 1.
        EXPECT_EQ(alpha, previous + (255 - previous) / 32 + 1);
        EXPECT_LE(alpha, 255);
        previous = alpha;
    }
}

TEST(Splash, PremultiplyingThroughTheTable) {
    const auto& table = PremultiplyTable();
    for (const auto& [i, j] :
         {std::pair{0, 0}, {255, 255}, {200, 128}, {1, 254}, {77, 255}, {255, 3}})
        EXPECT_EQ(table[static_cast<size_t>(i * 256 + j)], i * j / 255) << i << "×" << j;
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 100, 50, 0));
    image.setPixel(1, 0, qRgba(200, 100, 50, 255));
    image.setPixel(2, 0, qRgba(200, 100, 50, 128));
    image.setPixel(3, 0, qRgba(255, 255, 255, 1));
    const QImage out = PremultiplyImage(image);
    EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    const auto* px = reinterpret_cast<const QRgb*>(out.constScanLine(0));
    EXPECT_EQ(px[0], qRgba(0, 0, 0, 0));        // transparent becomes black
    EXPECT_EQ(px[1], qRgba(200, 100, 50, 255)); // opaque keeps its colour
    EXPECT_EQ(px[2], qRgba(100, 50, 25, 128));  // 200 × 128 div 255 = 100
    // 255 × 1 / 255 = 1 for each colour of the nearly clear white.
    EXPECT_EQ(px[3], qRgba(1, 1, 1, 1));
}

TEST(Splash, ThePictureFadesInThenATimerOrAKeyClosesIt) {
    TestApplication();
    const QImage picture(QStringLiteral(":/pictures/SPLASH"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(506, 204));
    EXPECT_TRUE(picture.hasAlphaChannel());
    // Real transparency: the corners are clear, the middle is not.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(505, 203)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(100, 100)), 255);
    EXPECT_GT(qAlpha(picture.pixel(300, 100)), 0);

    // QPointer turns null once the object is deleted, which shows that the splash deletes itself
    // when a key closes it.
    QPointer<TFormSplash> splash = new TFormSplash;
    EXPECT_EQ(splash->windowTitle(), QStringLiteral("Splash!"));
    ASSERT_TRUE(splash->Execute());
    EXPECT_EQ(splash->size(), QSize(506, 204));
    EXPECT_DOUBLE_EQ(splash->windowOpacity(), 1.0);
    EXPECT_TRUE(splash->TimerSplash.isActive());
    EXPECT_EQ(splash->TimerSplash.interval(), 2000);
    QTest::keyClick(splash.data(), Qt::Key_Space);
    // The deletion is posted, so the pending DeferredDelete events are sent before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());

    QPointer<TFormSplash> timed = new TFormSplash;
    ASSERT_TRUE(timed->Execute());
    // The 2000 ms timer closes this one, and QTRY polls for up to 4000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(timed.isNull(), 4000);

    QPointer<TFormSplash> missing = new TFormSplash;
    EXPECT_FALSE(missing->Execute(QStringLiteral(":/pictures/none")));
}

TEST(About, BoxShowsTheNamesAndTheVersion) {
    TestApplication();
    EXPECT_EQ(VersionLabelText(1, 1, 15, 147), QStringLiteral(" Ver 1.1.15 build 147"));
    TAboutBox box;
    EXPECT_EQ(box.size(), QSize(550, 104));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Acerca de..."));
    EXPECT_EQ(box.sLblFXVersion->text(), QStringLiteral(" Ver 1.1.15 build 147"));
    QStringList texts;
    for (const QLabel* label : box.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("KORVA")));
    EXPECT_TRUE(texts.contains(QString::fromUtf8(kProductFullTitle)));
    EXPECT_EQ(box.btnCerrar->text(), QStringLiteral("Cerrar"));
    // The single shot fires once exec's event loop runs, clicking Cerrar from inside it so that
    // exec returns instead of waiting.
    QTimer::singleShot(0, box.btnCerrar,
                       [&box] { QTest::mouseClick(box.btnCerrar, Qt::LeftButton); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

} // namespace
