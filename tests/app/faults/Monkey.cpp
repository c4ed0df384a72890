// A seeded random walk through the program's windows: clicks on visible,
// enabled widgets, keys (Ctrl+F, Escape, Return, arrows, Tab, text), tab
// switches, wheel turns and drags, elections and documents opened and closed,
// exports and printing with file names valid and not. The program must
// survive it: no crash, no sanitizer report, and no message box but those
// that a bad file name explains. On a failure the seed and the last actions
// are printed, to replay the walk: monkey SEED COUNT.
// The document pages are the program's own web viewer on its documents when
// the build compiled them in; a build without them (the sanitizer build) walks
// over stand-in pages that only name their document.
#include "../AppTestSupport.h"
#include "FaultSupport.h"
#include "TestSupport.h"

#include "app/SideBar.h"
#include "presentation/Atlas.h"
#include "presentation/VelaPrintPrev.h"

#if VELAMAR_MONKEY_DOCUMENTS
#include "app/ResSchemeHandler.h"
#include "app/UDecBrowser.h"
#include "app/VelaDocument.h"
#endif

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;

namespace {

// The last actions, kept in fixed storage so that a signal handler may print them.
constexpr int kKept = 50;
std::array<std::array<char, 160>, kKept> gRing{};
long gDone = 0;
unsigned gSeed = 0;

void Remember(const char* format, const std::string& what) {
    auto& slot = gRing[size_t(gDone % kKept)];
    std::snprintf(slot.data(), slot.size(), format, what.c_str());
}

void WriteRaw(const char* text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void PrintReplay() {
    char head[128];
    std::snprintf(head, sizeof head, "\nmonkey: seed %u, failed at action %ld; the last ones:\n",
                  gSeed, gDone);
    WriteRaw(head);
    const long first = gDone > kKept ? gDone - kKept + 1 : 1;
    for (long i = first; i <= gDone; ++i) {
        char line[200];
        std::snprintf(line, sizeof line, "  %6ld %s\n", i, gRing[size_t(i % kKept)].data());
        WriteRaw(line);
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, "replay: monkey %u %ld\n", gSeed, gDone);
    WriteRaw(tail);
}

void OnFatalSignal(int sig) {
    PrintReplay();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string Describe(const QWidget* w) {
    std::string out = w->metaObject()->className();
    if (!w->objectName().isEmpty()) out += "#" + w->objectName().toStdString();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        if (!b->text().isEmpty()) out += " \"" + b->text().trimmed().toStdString() + "\"";
    return out;
}

// What became of the document pages the walk opened.
struct TDocumentCounts {
    int Opened = 0;
    int Loaded = 0; // the viewer's loads that ended well
    int Failed = 0; // and that did not
};

#if VELAMAR_MONKEY_DOCUMENTS
constexpr bool kWebViewer = true;

// The web engine's scheme comes before the application object, as in the
// program; its sandbox refuses to run as root, and there is no GPU here.
void PrepareWebEngine() {
    RegisterResScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage");
}

// The document pages are the program's own.
void UseWebViewer(TMainFormSetup& setup, TDocumentCounts& counts) {
    setup.Documents.Create = [&counts](QWidget* page) {
        auto* form = new TVelaDocumentForm(page);
        QObject::connect(form->dbrowDocumento, &QWebEngineView::loadFinished, form,
                         [&counts](bool ok) { ++(ok ? counts.Loaded : counts.Failed); });
        return form;
    };
    setup.Documents.LoadDocument = [&counts](QWidget* form, const QString& name) {
        ++counts.Opened;
        static_cast<TVelaDocumentForm*>(form)->LoadDocument(name);
    };
}
#else
constexpr bool kWebViewer = false;
void PrepareWebEngine() {}
void UseWebViewer(TMainFormSetup&, TDocumentCounts&) {}
#endif

class TMonkey : public QObject {
public:
    TMonkey(unsigned seed, long count) : FRandom(seed), FCount(count) {
        fs::create_directories(FFolder.Path() / "ok");
        // The walk's palette choices go to a settings file of its own, not to
        // the one beside the program that other tests read.
        TVelaMapaFrame::SetSettingsFile(QString::fromStdString(FFolder.File("doredevi.ini")));
        dm = SampleDataModule();
        TMainFormSetup setup = MapSetup(*dm, FLog);
        setup.ShowError = nullptr; // the program's own boxes, answered by the answerer
        const auto create = setup.Results.Create;
        setup.Results.Create = [this, create](QWidget* page) {
            auto* form = static_cast<TInfoTableForm*>(create(page));
            PrepareDialogs(*form);
            return form;
        };
        UseWebViewer(setup, FDocumentLoads);
        main = std::make_unique<TVelamarMainForm>(*dm, setup);
        main->resize(1280, 800);
        main->show();
        for (dm->cdsTablesIndex.First(); !dm->cdsTablesIndex.Eof(); dm->cdsTablesIndex.Next()) {
            auto* b = new TSideButton(main.get());
            b->hide();
            b->Tag = static_cast<int>(dm->cdsTablesIndex.FieldByName("Key").AsInteger());
            b->setText(QString::fromStdString(dm->GetDescripcion(-1)));
            FElections.push_back(b);
        }
        for (int i = 0; i < 9; ++i) {
            auto* b = new TSideButton(main.get());
            b->hide();
            b->Tag = i;
            FDocuments.push_back(b);
        }
        // A start with several elections and a document open.
        for (int i = 0; i < 3; ++i)
            OpenElection();
        OpenDocument();
    }

    void Start() {
        FClock.start();
        QTimer::singleShot(0, this, [this] { Step(); });
    }

    bool Failed() const { return FFailed; }
    double Seconds() const { return FClock.elapsed() / 1000.0; }
    const TBoxAnswerer& Boxes() const { return FAnswerer; }
    const TDocumentCounts& Documents() const { return FDocumentLoads; }

private:
    std::mt19937 FRandom;
    long FCount;
    TTempFolder FFolder;
    TPageLog FLog;
    std::unique_ptr<TVelaDataMod> dm;
    std::unique_ptr<TVelamarMainForm> main;
    std::vector<TSideButton*> FElections, FDocuments;
    TBoxAnswerer FAnswerer;
    QElapsedTimer FClock;
    bool FFailed = false;
    int FModalSteps = 0;
    std::vector<QWidget*> FActing; // where the actions under way act, outermost first
    int FLastBoxes = 0;
    TDocumentCounts FDocumentLoads;

    int Pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

    // File names as a person gives them: good ones, a folder that is not
    // there, one nobody may write, a cancelled dialog.
    QString AskName(const QString& suffix) {
        const std::string s = suffix.toStdString();
        switch (Pick(5)) {
        case 0:
            return QString::fromStdString(FFolder.File("no-existe/salida." + s));
        case 1:
            return ::geteuid() == 0 ? QStringLiteral("/sys/salida.") + suffix
                                    : QStringLiteral("/salida.") + suffix;
        case 2:
            return {};
        default:
            return QString::fromStdString(
                FFolder.File("ok/salida" + std::to_string(Pick(3)) + "." + s));
        }
    }

    void PrepareDialogs(TInfoTableForm& form) {
        form.Dialogs().OnAskSaveFileName = [this](const QString& suffix, const QString&) {
            static const char* const kinds[] = {"xml", "csv", "png", "jpg", "bmp", ""};
            const QString s = Pick(3) == 0 ? QString::fromLatin1(kinds[Pick(6)]) : suffix;
            return AskName(s.isEmpty() ? QStringLiteral("sin") : s);
        };
        // An atlas now and then, never handed to a viewer.
        form.Dialogs().OnAskAtlasOptions = [this](TAtlasOptions&) { return Pick(8) == 0; };
        form.Dialogs().OnOpenDocument = [](const QString&) {};
        form.Dialogs().OnPreparePreview = [this](TPrintPreviewForm& preview) {
            preview.OnAskPdfFileName = [this] { return AskName(QStringLiteral("pdf")); };
            preview.OnPageSetupDialog = [this](QPrinter&) { return Pick(2) == 0; };
            preview.OnPrintDialog = [](QPrinter&) { return false; };
        };
    }

    void OpenElection() {
        TSideButton* b = FElections[size_t(Pick(int(FElections.size())))];
        Remember("open election %s", b->text().toStdString());
        main->CreateElecWindow(b);
    }
    void OpenDocument() {
        TSideButton* b = FDocuments[size_t(Pick(int(FDocuments.size())))];
        Remember("open document %s", std::to_string(b->Tag));
        const int opened = FDocumentLoads.Opened;
        const int ended = FDocumentLoads.Loaded + FDocumentLoads.Failed;
        main->xpbDocumentosItems0Click(b);
        if (FDocumentLoads.Opened == opened) return;
        // A person waits for the page to appear before acting on it.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (FDocumentLoads.Loaded + FDocumentLoads.Failed > ended) loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    void CloseCurrentPage() {
        QTabBar* bar = main->sPageCtlContainer->Bar();
        const int i = bar->currentIndex();
        if (i < 0) return;
        const QRect tab = bar->tabRect(i);
        Remember("close page %s", bar->tabText(i).toStdString());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(tab.x() + 10, tab.bottom() - 9));
    }

    // Where a person could act now: the modal dialog, the open menu, else
    // the main window.
    QWidget* Root() {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        return main.get();
    }

    std::vector<QWidget*> Targets(QWidget* root) {
        std::vector<QWidget*> out;
        if (root->isVisible() && root->isEnabled()) out.push_back(root);
        for (QWidget* w : root->findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled() && w->width() > 0 && w->height() > 0 &&
                w->window() == root)
                out.push_back(w);
        return out;
    }

    QPoint Somewhere(const QWidget* w) { return QPoint(Pick(w->width()), Pick(w->height())); }

    void Step() {
        if (gDone >= FCount) {
            Finish();
            return;
        }
        // Inside the program's own event processing (a layout that lets the
        // window repaint, a page loading) a person's input waits, as it does
        // on a desktop; only a dialog or menu opened since takes it.
        QWidget* root = Root();
        const bool waiting = std::find(FActing.begin(), FActing.end(), root) != FActing.end();
        // The next step first: this one may open a dialog whose own loop runs it.
        QTimer::singleShot(waiting ? 10 : 0, this, [this] { Step(); });
        CheckBoxes();
        if (FFailed || waiting) return;
        FActing.push_back(root);
        ++gDone;
        if (gDone % 1000 == 0) {
            std::printf("monkey: %ld actions, %.1f s\n", gDone, Seconds());
            std::fflush(stdout);
        }
        Act(root);
        FActing.pop_back();
    }

    void Act(QWidget* root) {
        const bool modal = root != main.get();
        FModalSteps = modal ? FModalSteps + 1 : 0;
        if (modal && FModalSteps > 25) {
            // Long enough in one dialog or menu: a person would leave it.
            Remember("Escape on %s", Describe(root));
            QTest::keyClick(root, Qt::Key_Escape);
            return;
        }
        const int pages = main->PageCount();
        const int roll = Pick(100);
        if (!modal && roll < 3) return OpenElection();
        if (!modal && roll < 4) return OpenDocument();
        if (!modal && (roll < 7 || pages > 6)) return CloseCurrentPage();
        if (roll < 15) return PressKey(root);
        if (roll < 22) return SwitchTab(root);
        if (roll < 27) return WheelOrDrag(root);
        if (!modal && roll < 31) return ExportOrPrint();
        if (!modal && roll < 32) {
            const QSize size(640 + Pick(800), 480 + Pick(500));
            Remember("resize %s",
                     std::to_string(size.width()) + "x" + std::to_string(size.height()));
            main->resize(size);
            return;
        }
        Click(root);
    }

    void Click(QWidget* root) {
        const std::vector<QWidget*> targets = Targets(root);
        if (targets.empty()) return;
        QWidget* w = targets[size_t(Pick(int(targets.size())))];
        const QPoint at = Somewhere(w);
        const bool twice = Pick(8) == 0;
        Remember(twice ? "double-click %s" : "click %s",
                 Describe(w) + " at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
        if (twice)
            QTest::mouseDClick(w, Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(w, Pick(10) == 0 ? Qt::RightButton : Qt::LeftButton, {}, at);
    }

    void PressKey(QWidget* root) {
        struct TKey {
            Qt::Key Key;
            Qt::KeyboardModifiers Mods;
            const char* Name;
        };
        static const TKey keys[] = {
            {Qt::Key_F, Qt::ControlModifier, "Ctrl+F"},
            {Qt::Key_Escape, {}, "Escape"},
            {Qt::Key_Return, {}, "Return"},
            {Qt::Key_Up, {}, "Up"},
            {Qt::Key_Down, {}, "Down"},
            {Qt::Key_Left, {}, "Left"},
            {Qt::Key_Right, {}, "Right"},
            {Qt::Key_Tab, {}, "Tab"},
            {Qt::Key_PageDown, {}, "PageDown"},
            {Qt::Key_Home, {}, "Home"},
            {Qt::Key_Space, {}, "Space"},
            {Qt::Key_Plus, {}, "+"},
        };
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != root) target = root;
        if (Pick(4) == 0) {
            static const char* const texts[] = {"san", "1", "12", "dis", "zz", "Á"};
            const char* text = texts[Pick(6)];
            Remember("type %s", std::string(text) + " into " + Describe(target));
            QTest::keyClicks(target, QString::fromUtf8(text));
            return;
        }
        const TKey& k = keys[Pick(int(std::size(keys)))];
        Remember("key %s", std::string(k.Name) + " on " + Describe(target));
        QTest::keyClick(target, k.Key, k.Mods);
    }

    void SwitchTab(QWidget* root) {
        std::vector<QTabBar*> bars;
        for (QTabBar* b : root->findChildren<QTabBar*>())
            if (b->isVisible() && b->isEnabled() && b->count() > 0) bars.push_back(b);
        if (bars.empty()) return Click(root);
        QTabBar* bar = bars[size_t(Pick(int(bars.size())))];
        const int i = Pick(bar->count());
        if (!bar->isTabVisible(i)) return;
        Remember("tab %s", bar->tabText(i).trimmed().toStdString());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    }

    void WheelOrDrag(QWidget* root) {
        const std::vector<QWidget*> targets = Targets(root);
        if (targets.empty()) return;
        QWidget* w = targets[size_t(Pick(int(targets.size())))];
        const QPoint at = Somewhere(w);
        if (Pick(2) == 0) {
            const int delta = Pick(2) == 0 ? 120 : -120;
            Remember("wheel %s", Describe(w) + " " + std::to_string(delta));
            QWheelEvent wheel(at, w->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton,
                              Pick(3) == 0 ? Qt::ControlModifier : Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &wheel);
            return;
        }
        const QPoint to = Somewhere(w);
        Remember("drag %s", Describe(w));
        QTest::mousePress(w, Qt::LeftButton, {}, at);
        QTest::mouseMove(w, (at + to) / 2);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    }

    void ExportOrPrint() {
        TTabSheet* page = qobject_cast<TTabSheet*>(main->sPageCtlContainer->currentWidget());
        auto* form = page ? qobject_cast<TInfoTableForm*>(page->ResultsForm.data()) : nullptr;
        if (!form) return Click(main.get());
        QToolButton* b = Pick(3) == 0 ? form->Ui().btnPrint : form->Ui().ToolButton4;
        Remember("%s", (b == form->Ui().btnPrint ? "print " : "export ") +
                           std::to_string(int(form->ResultTabIndex())));
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Boxes are expected only for the file names that cannot be written.
    void CheckBoxes() {
        for (int i = FLastBoxes; i < FAnswerer.Details.size(); ++i) {
            const QString d = FAnswerer.Details[i];
            if (d.startsWith(QLatin1String("Cannot create file")) ||
                d.startsWith(QLatin1String("Cannot write file")))
                continue;
            std::fprintf(stderr, "monkey: unexpected message: %s\n%s\n",
                         FAnswerer.Texts[i].toUtf8().constData(), d.toUtf8().constData());
            FFailed = true;
            PrintReplay();
            QCoreApplication::exit(1);
            return;
        }
        FLastBoxes = int(FAnswerer.Details.size());
    }

    void Finish() {
        // Leave every dialog and menu first, then the loop.
        if (QWidget* w = QApplication::activePopupWidget()) {
            w->close();
        } else if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            d->reject();
        } else {
            CheckBoxes();
            if (!FFailed) QCoreApplication::exit(0);
            return;
        }
        QTimer::singleShot(0, this, [this] { Finish(); });
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: monkey SEED COUNT\n");
        return 2;
    }
    gSeed = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    PrepareWebEngine();
    const long count = std::strtol(argv[2], nullptr, 10);
    if (!fs::exists(fs::path(SampleDir()) / "config.xml")) {
        std::fprintf(stderr, "monkey: no sample data in %s\n", SampleDir().c_str());
        return 2;
    }
    for (const int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, OnFatalSignal);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(PrintReplay);
#endif
    TVelaApplication& app = GuardedApplication();
    int status = 0;
    {
        TMonkey monkey(gSeed, count);
        monkey.Start();
        status = app.exec();
        const TDocumentCounts& d = monkey.Documents();
        // A document is open from the start: the viewer must have shown some.
        if (status == 0 && kWebViewer && d.Loaded == 0) {
            std::fprintf(stderr, "monkey: the document viewer loaded no document\n");
            status = 1;
        }
        const std::string documents =
            kWebViewer ? std::to_string(d.Opened) + " documents opened in the web viewer, " +
                             std::to_string(d.Loaded) + " loads finished (" +
                             std::to_string(d.Failed) + " failed)"
                       : std::string("document pages stand-ins (no documents in this build)");
        std::printf("monkey: seed %u, %ld actions in %.1f s, %lld message boxes, %s, %s\n", gSeed,
                    gDone, monkey.Seconds(), static_cast<long long>(monkey.Boxes().Texts.size()),
                    documents.c_str(), status == 0 ? "no failure" : "FAILED");
    }
    return status;
}
