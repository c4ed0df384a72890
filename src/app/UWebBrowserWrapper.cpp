#include "UWebBrowserWrapper.h"

#include "UDecBrowser.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

TWebBrowserWrapper::TWebBrowserWrapper(TDecBrowser& browser) : FBrowser(browser) {
    FHooks.Showing = [this] { return FBrowser.isVisible(); };
    FHooks.Complete = [this] { return FBrowser.DocumentComplete(); };
    FHooks.Pump = [] { QCoreApplication::processEvents(); };
    // A wait keeps the window alive: it runs events and ends early when the
    // document finishes, instead of sleeping the whole second.
    FHooks.Wait = [this](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        QObject::connect(&FBrowser, &QWebEngineView::loadFinished, &loop, &QEventLoop::quit);
        loop.exec();
    };
}

void TWebBrowserWrapper::NavigateToResource(const QString& module,
                                            const resproto::TResId& resourceName,
                                            const resproto::TResId& resourceType) {
    NavigateToURL(resproto::ResourceAddress(module, resourceType, resourceName));
}

void TWebBrowserWrapper::NavigateToURL(const QString& address) {
    FBrowser.NavigateTo(address);
    decnav::WaitForDocument(FHooks, address);
}
