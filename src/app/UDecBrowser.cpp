#include "UDecBrowser.h"

#include "ResSchemeHandler.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <algorithm>

// The page routes every navigation through its browser's check.
class TDecPage : public QWebEnginePage {
public:
    TDecPage(QWebEngineProfile* profile, TDecBrowser* browser)
        : QWebEnginePage(profile, browser), FBrowser(browser) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return FBrowser->AcceptNavigation(url, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    TDecBrowser* FBrowser;
};

TDecBrowser::TDecBrowser(QWidget* parent)
    : QWebEngineView(parent), FPage(new TDecPage(DocumentProfile(), this)),
      FModule(resproto::ModuleSegment(QCoreApplication::applicationFilePath())) {
    QWebEngineSettings* s = FPage->settings();
    // The engine's defaults let local pages read files and remote addresses
    // and let scripts open windows; documents need none of that.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    setPage(FPage);
    connect(FPage, &QWebEnginePage::loadStarted, this, [this] { FComplete = false; });
    connect(FPage, &QWebEnginePage::loadFinished, this, [this] { FComplete = true; });
    // Documents are navigated without history, within a page as well as
    // between pages: there is nothing to go back to.
    connect(FPage, &QWebEnginePage::loadFinished, this, [this] { FPage->history()->clear(); });
    connect(FPage, &QWebEnginePage::urlChanged, this, [this] { FPage->history()->clear(); });
}

void TDecBrowser::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A document is read, never navigated, saved or shown as source from
    // here: only the entries that copy or select stay.
    static const QWebEnginePage::WebAction kept[] = {QWebEnginePage::Copy,
                                                     QWebEnginePage::SelectAll,
                                                     QWebEnginePage::Unselect,
                                                     QWebEnginePage::CopyLinkToClipboard,
                                                     QWebEnginePage::CopyImageToClipboard,
                                                     QWebEnginePage::CopyImageUrlToClipboard,
                                                     QWebEnginePage::CopyMediaUrlToClipboard};
    bool any = false, separated = true;
    for (QAction* a : menu->actions()) {
        const bool keep = std::any_of(std::begin(kept), std::end(kept),
                                      [&](auto w) { return a == FPage->action(w); });
        // One separator between kept groups, none at the ends.
        if (a->isSeparator() ? separated : !keep)
            menu->removeAction(a);
        else
            separated = a->isSeparator();
        any = any || keep;
    }
    const QList<QAction*> left = menu->actions();
    if (!left.isEmpty() && left.back()->isSeparator()) menu->removeAction(left.back());
    if (!any) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

bool TDecBrowser::AcceptNavigation(const QUrl& url, bool isMainFrame) {
    const QString address = url.toString(QUrl::FullyEncoded);
    // A cancelled or refused navigation leaves the current document, complete.
    if (FHandler.BeforeNavigate2(address)) {
        FComplete = true;
        return false;
    }
    const bool written = FWritingHtml && url.scheme() == u"data";
    if (written) FWritingHtml = false;
    if (!written && !decnav::IsAllowedAddress(url, FModule)) {
        ++FRefused;
        FComplete = true;
        return false;
    }
    // Scripts run only in the program's own documents.
    if (isMainFrame)
        FPage->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled,
                                        written || url.scheme() == resproto::kScheme);
    return true;
}

void TDecBrowser::NavigateTo(const QString& address) {
    FComplete = false;
    FPage->load(resproto::EngineUrl(address));
}

void TDecBrowser::CargarNuevoDocumento() {
    NavigateTo(QStringLiteral("about:blank"));
}

void TDecBrowser::EscribirHtml(const QString& html) {
    // Relative references of the text resolve among the program's documents.
    QUrl base = FPage->url();
    if (base.scheme() != resproto::kScheme)
        base = resproto::EngineUrl(resproto::ResourceAddress(
            QCoreApplication::applicationFilePath(), QStringLiteral("HTM"), QStringLiteral("_")));
    FWritingHtml = true;
    FComplete = false;
    FPage->setHtml(html, base);
}
