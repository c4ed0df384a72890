// quenara-emblems: writes the sample state's emblem strip, and beside it the
// same strip at twice the pixels for screens scaled by two (OUT@2x.png).
//   quenara-emblems OUT.png
#include "Emblems.h"

#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenara-emblems OUT.png\n");
        return 2;
    }
    // Text needs the application's fonts; no screen is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QString twice = out;
    twice.replace(QRegularExpression(QStringLiteral("\\.png$")), QStringLiteral("@2x.png"));
    if (!DrawEmblemStrip(ColumnRows()).save(out, "PNG") ||
        !DrawEmblemStrip(ColumnRows(), 2).save(twice, "PNG")) {
        std::fprintf(stderr, "quenara-emblems: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
