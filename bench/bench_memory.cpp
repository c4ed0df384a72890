// Memory held steady: every election of the sample catalogue is opened in
// the main window as the program opens it (table walked to its end, map
// coloured), then its page closed, twenty rounds over. The first round fills
// the data module's caches, which live as long as the program; every later
// round must end within 10 % of the resident memory after the first. Prints
// the figure per round and its ratio to the first (the baseline run in the
// same process). Freed memory is handed back to the system before each
// reading, so that what stays is what is held.
// Options: --rounds N (20), VELAMAR_DATA_DIR (the build's bin folder).
#include "app/InfoTableForm.h"
#include "app/SideBar.h"
#include "app/VelaMain.h"
#include "app/VelaMapaHost.h"
#include "datamodule/VelaDataModule.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double ResidentMiB() {
    ::malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 20;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(2, std::atoi(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* env = std::getenv("VELAMAR_DATA_DIR");
    const std::string dir = env ? env : VELAMAR_BIN_DIR;
    TVelaDataMod dm(dir, dir + "/resources");

    TMainFormSetup setup;
    setup.Results.Create = [&dm](QWidget* page) {
        return new TInfoTableForm(dm, page, VelaMapaFrameFactory());
    };
    setup.Results.InitializeMe = [](QWidget* form, const std::string& table,
                                    const std::string& fields, int key, const QString& caption) {
        static_cast<TInfoTableForm*>(form)->InitializeMe(table, fields, key, caption);
    };
    setup.Documents.Create = [](QWidget* page) { return new QWidget(page); };
    setup.ShowError = [](QWidget*, const QString& message) {
        std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
    };
    TVelamarMainForm main(dm, setup);
    main.resize(1280, 800);
    main.show();
    Settle();

    std::vector<TSideButton*> elections;
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof(); dm.cdsTablesIndex.Next()) {
        auto* b = new TSideButton(&main);
        b->hide();
        b->Tag = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
        elections.push_back(b);
    }

    std::printf("memory: %zu elections opened and closed per round, %d rounds\n", elections.size(),
                rounds);
    std::printf("%6s %12s %10s %10s\n", "round", "resident MiB", "ratio", "seconds");
    double first = 0, worst = 0;
    for (int round = 1; round <= rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (TSideButton* b : elections) {
            main.CreateElecWindow(b);
            TTabSheet* page = qobject_cast<TTabSheet*>(main.sPageCtlContainer->currentWidget());
            auto* form = page ? qobject_cast<TInfoTableForm*>(page->ResultsForm.data()) : nullptr;
            if (!form || main.GetLinkedMenuItem(page) != b) {
                std::fprintf(stderr, "memory: election %d did not open\n", b->Tag);
                return 1;
            }
            while (form->WalkRunning())
                QCoreApplication::processEvents();
            Settle();
            // Closed as the user closes it, on the mark of its tab.
            QTabBar* bar = main.sPageCtlContainer->Bar();
            const QRect tab = bar->tabRect(bar->currentIndex());
            main.ResultsFormatMouseDown(QPoint(tab.x() + 10, tab.bottom() - 9));
            Settle();
        }
        const double rss = ResidentMiB();
        if (round == 1) first = rss;
        worst = std::max(worst, rss / first);
        std::printf("%6d %12.1f %10.3f %10.1f\n", round, rss, rss / first,
                    clock.elapsed() / 1000.0);
        std::fflush(stdout);
    }
    std::printf("ratio rounds 2-%d / round 1 = %.3f at most (limit 1.10): %s\n", rounds, worst,
                worst <= 1.10 ? "steady" : "GROWING");
    return 0;
}
