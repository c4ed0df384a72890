// quenara-emblems: writes the sample state's emblem strip (one PNG).
//   quenara-emblems OUT.png
#include "Emblems.h"

#include <QGuiApplication>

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
    if (!DrawEmblemStrip(ColumnRows()).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "quenara-emblems: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
