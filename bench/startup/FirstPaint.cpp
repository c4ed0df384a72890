// Loaded into a Qt program by the start-up benchmark (QT_QPA_GENERIC_PLUGINS
// names it), so that the program and its minimal counterpart are timed by the
// same rule without either knowing: it writes one line to the descriptor
// VELAMAR_FIRSTPAINT_FD,
//   painted <CLOCK_MONOTONIC nanoseconds> <checksum of what was shown>
// - "velamarfirstpaint": when a top-level window first paints; the checksum
//   takes the window's size, every pixel's alpha and the colour of the opaque
//   ones (how translucent edges are premultiplied is no difference in what is
//   shown);
// - "velamardocpaint": when the first web view's document has loaded and the
//   page has produced a frame since (two animation frames after the load);
//   the checksum takes the document's text and how many of its pictures
//   were decoded.
#include <QApplication>
#include <QGenericPlugin>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#ifdef VELAMAR_FIRSTPAINT_DOCUMENT
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#endif

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class TSum {
public:
    void Add(uint64_t v) {
        FState ^= v + 0x9E3779B97F4A7C15ull + (FState << 6) + (FState >> 2);
        FState *= 0xBF58476D1CE4E5B9ull;
    }
    uint64_t Value() const { return FState; }

private:
    uint64_t FState = 0x243F6A8885A308D3ull;
};

void Report(int64_t when, uint64_t sum) {
    const char* fd = std::getenv("VELAMAR_FIRSTPAINT_FD");
    char line[80];
    const int n =
        std::snprintf(line, sizeof line, "painted %" PRId64 " %016" PRIx64 "\n", when, sum);
    if (fd && n > 0) (void)!write(std::atoi(fd), line, static_cast<size_t>(n));
}

#ifndef VELAMAR_FIRSTPAINT_DOCUMENT

uint64_t PictureSum(const QImage& shown) {
    const QImage image = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    TSum sum;
    sum.Add(static_cast<uint64_t>(image.width()));
    sum.Add(static_cast<uint64_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            sum.Add(qAlpha(line[x]) == 255 ? line[x] : static_cast<QRgb>(qAlpha(line[x])));
    }
    return sum.Value();
}

class TWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (FDone || e->type() != QEvent::Paint || !o->isWidgetType()) return false;
        QWidget* window = static_cast<QWidget*>(o)->window();
        if (!window->isVisible()) return false;
        FDone = true;
        const int64_t when = Now(); // as its first paint starts
        QTimer::singleShot(0, this, [when, w = QPointer<QWidget>(window)] {
            if (w) Report(when, PictureSum(w->grab().toImage()));
        });
        return false;
    }

private:
    bool FDone = false;
};

#else

// Runs in the page's own isolated world, so that the document's scripts
// neither see it nor change what it reads.
const char* const kAfterFrames = "requestAnimationFrame(() => requestAnimationFrame(() => {"
                                 " document.title = 'velamar-painted'; }));";
const char* const kShown = "document.body.innerText + '|' + Array.from(document.images)"
                           ".filter(i => i.complete && i.naturalWidth > 0).length";

class TWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (FView || e->type() != QEvent::Show) return false;
        auto* view = qobject_cast<QWebEngineView*>(o);
        if (!view) return false;
        FView = view;
        connect(view, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (!ok || FLoaded || !FView) return;
            FLoaded = true;
            QWebEnginePage* page = FView->page();
            connect(page, &QWebEnginePage::titleChanged, this, [this, page](const QString& t) {
                if (t != QStringLiteral("velamar-painted") || FDone) return;
                FDone = true;
                const int64_t when = Now();
                page->runJavaScript(QString::fromLatin1(kShown), QWebEngineScript::ApplicationWorld,
                                    [when](const QVariant& shown) {
                                        TSum sum;
                                        for (const char c : shown.toString().toUtf8())
                                            sum.Add(static_cast<uint8_t>(c));
                                        Report(when, sum.Value());
                                    });
            });
            page->runJavaScript(QString::fromLatin1(kAfterFrames),
                                QWebEngineScript::ApplicationWorld);
        });
        return false;
    }

private:
    QPointer<QWebEngineView> FView;
    bool FLoaded = false, FDone = false;
};

#endif

} // namespace

class TFirstPaintPlugin : public QGenericPlugin {
    Q_OBJECT
#ifdef VELAMAR_FIRSTPAINT_DOCUMENT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "docpaint.json")
#else
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "firstpaint.json")
#endif
public:
    // The watcher belongs to the application, which outlives every window.
    QObject* create(const QString&, const QString&) override {
        auto* watcher = new TWatcher(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
        return watcher;
    }
};

#include "FirstPaint.moc"
