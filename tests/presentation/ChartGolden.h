// Compares a rendered picture with its control PNG under tests/data/golden with a small
// per-channel tolerance. On a mismatch the picture and a difference picture (red where
// a channel moved beyond the tolerance, the control faded elsewhere) are written to
// the working folder so a reviewer sees what moved. VELAMAR_UPDATE_GOLDEN=1 rewrites
// the controls instead: look at every rewritten picture before committing it.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline ::testing::AssertionResult MatchesGolden(const QImage& actual, const QString& name,
                                                int tolerance = 8) {
    const QString control =
        QStringLiteral(VELAMAR_TEST_DATA "/golden/") + name + QStringLiteral(".png");
    const char* update = std::getenv("VELAMAR_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0) {
        QDir().mkpath(QStringLiteral(VELAMAR_TEST_DATA "/golden"));
        if (!actual.save(control, "PNG"))
            return ::testing::AssertionFailure() << "cannot write " << control.toStdString();
        return ::testing::AssertionSuccess();
    }
    const QImage expected = QImage(control).convertToFormat(QImage::Format_ARGB32);
    if (expected.isNull())
        return ::testing::AssertionFailure() << "no control picture " << control.toStdString()
                                             << " (run with VELAMAR_UPDATE_GOLDEN=1 to write it)";
    const QImage got = actual.convertToFormat(QImage::Format_ARGB32);
    const QString actualPath = QDir::current().filePath(name + QStringLiteral(".actual.png"));
    if (got.size() != expected.size()) {
        got.save(actualPath, "PNG");
        return ::testing::AssertionFailure()
               << name.toStdString() << ": size " << got.width() << "x" << got.height()
               << ", control " << expected.width() << "x" << expected.height();
    }
    QImage diff(got.size(), QImage::Format_ARGB32);
    long bad = 0;
    int worst = 0;
    for (int y = 0; y < got.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        QRgb* d = reinterpret_cast<QRgb*>(diff.scanLine(y));
        for (int x = 0; x < got.width(); ++x) {
            const int delta = std::max(
                {std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                 std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            worst = std::max(worst, delta);
            if (delta > tolerance) {
                ++bad;
                d[x] = qRgb(255, 0, 0);
            } else {
                const int g = 192 + qGray(e[x]) / 4;
                d[x] = qRgb(g, g, g);
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    got.save(actualPath, "PNG");
    const QString diffPath = QDir::current().filePath(name + QStringLiteral(".diff.png"));
    diff.save(diffPath, "PNG");
    return ::testing::AssertionFailure()
           << name.toStdString() << ": " << bad << " pixels differ by more than " << tolerance
           << " (worst " << worst << "); see " << diffPath.toStdString() << " and "
           << actualPath.toStdString();
}
