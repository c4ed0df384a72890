// Pictures compared with control pictures kept under tests/data/golden.
// A channel may differ by `tolerance`; at most `maxDiffPixels` pixels may
// differ by more. On failure the actual picture and a difference picture
// (differing pixels red over a faded copy of the control) are written beside
// the test's build folder, and the message names them. With the environment
// variable VELAMAR_UPDATE_GOLDEN=1 the controls are rewritten instead: look at
// every rewritten picture before committing it.
#pragma once

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

struct TGoldenResult {
    bool Ok = false;
    std::string Message;
};

inline QString GoldenDir() {
    return QStringLiteral(VELAMAR_TEST_DATA "/golden");
}

inline TGoldenResult CompareWithGolden(const QImage& actualImage, const QString& name,
                                       int tolerance = 8, int maxDiffPixels = 0) {
    const QString control = GoldenDir() + "/" + name + ".png";
    const QImage actual = actualImage.convertToFormat(QImage::Format_ARGB32);
    const char* update = std::getenv("VELAMAR_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        QDir().mkpath(GoldenDir());
        if (!actual.save(control, "PNG")) return {false, "cannot write " + control.toStdString()};
        return {true, "rewrote " + control.toStdString()};
    }
    const QString outDir = QDir::currentPath() + "/golden_failures";
    auto fail = [&](const std::string& why, const QImage* diff) {
        QDir().mkpath(outDir);
        const QString actualPath = outDir + "/" + name + ".actual.png";
        actual.save(actualPath, "PNG");
        std::string msg = name.toStdString() + ": " + why + "; actual " + actualPath.toStdString();
        if (diff) {
            const QString diffPath = outDir + "/" + name + ".diff.png";
            diff->save(diffPath, "PNG");
            msg += ", difference " + diffPath.toStdString();
        }
        return TGoldenResult{false, msg};
    };
    if (!QFileInfo::exists(control))
        return fail("no control picture " + control.toStdString() +
                        " (VELAMAR_UPDATE_GOLDEN=1 writes it)",
                    nullptr);
    const QImage expected = QImage(control).convertToFormat(QImage::Format_ARGB32);
    if (expected.size() != actual.size())
        return fail("size " + std::to_string(actual.width()) + "x" +
                        std::to_string(actual.height()) + " instead of " +
                        std::to_string(expected.width()) + "x" + std::to_string(expected.height()),
                    nullptr);
    QImage diff(expected.size(), QImage::Format_ARGB32);
    int differing = 0, worst = 0;
    for (int y = 0; y < expected.height(); ++y) {
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        QRgb* d = reinterpret_cast<QRgb*>(diff.scanLine(y));
        for (int x = 0; x < expected.width(); ++x) {
            const int delta = std::max(
                {std::abs(qRed(e[x]) - qRed(a[x])), std::abs(qGreen(e[x]) - qGreen(a[x])),
                 std::abs(qBlue(e[x]) - qBlue(a[x])), std::abs(qAlpha(e[x]) - qAlpha(a[x]))});
            worst = std::max(worst, delta);
            if (delta > tolerance) {
                ++differing;
                d[x] = qRgb(255, 0, 0);
            } else {
                const int g = 255 - (255 - qGray(e[x])) / 4;
                d[x] = qRgb(g, g, g);
            }
        }
    }
    if (differing > maxDiffPixels)
        return fail(std::to_string(differing) + " pixels differ by more than " +
                        std::to_string(tolerance) + " (largest " + std::to_string(worst) + ")",
                    &diff);
    return {true, {}};
}

// CompareWithGolden as a gtest assertion: EXPECT_TRUE(MatchesGolden(picture, "name")).
inline ::testing::AssertionResult MatchesGolden(const QImage& actual, const QString& name,
                                                int tolerance = 8, int maxDiffPixels = 0) {
    const TGoldenResult r = CompareWithGolden(actual, name, tolerance, maxDiffPixels);
    if (r.Ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.Message;
}
