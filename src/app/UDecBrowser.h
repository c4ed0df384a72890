// The document browser: a web view on the locked-down document profile that
// turns links into the program's actions, keeps the parameters of the last
// navigation, and can be written HTML straight into it.
#pragma once

#include "DecNavigation.h"

#include <QWebEngineView>

class TDecPage;

class TDecBrowser : public QWebEngineView {
    Q_OBJECT
public:
    explicit TDecBrowser(QWidget* parent = nullptr);

    QActionGroup* Acciones() const { return FHandler.Acciones(); }
    void SetAcciones(QActionGroup* acciones) { FHandler.SetAcciones(acciones); }
    QStringList Enlaces() const { return FHandler.Enlaces(); }
    void SetEnlaces(const QStringList&) {} // writing has no effect
    const QStringList& Parametros() const { return FHandler.Parametros(); }
    // The user's handler, called after the browser's own handling.
    decnav::TNavigationHandler::TBeforeNavigate& OnBeforeNavigate2() {
        return FHandler.OnBeforeNavigate2;
    }

    void CargarNuevoDocumento();
    void EscribirHtml(const QString& html);
    static QString EnlacePorAccion(const QAction& action, const QString& linkText) {
        return decnav::TNavigationHandler::EnlacePorAccion(action, linkText);
    }
    static QString EnlacePorAccion(const QAction& action, const QString& format,
                                   const QString& linkText) {
        return decnav::TNavigationHandler::EnlacePorAccion(action, format, linkText);
    }

    // Starts a navigation (no history entry, no cache: the profile keeps none).
    void NavigateTo(const QString& address);
    // Whether the document of the last navigation has finished loading.
    bool DocumentComplete() const { return FComplete; }
    // Navigations refused by the lock-down (for tests and diagnostics).
    int RefusedCount() const { return FRefused; }

protected:
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType) override { return nullptr; }
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class TDecPage;
    bool AcceptNavigation(const QUrl& url, bool isMainFrame);

    decnav::TNavigationHandler FHandler;
    TDecPage* FPage;
    QString FModule;
    bool FComplete = true;
    bool FWritingHtml = false;
    int FRefused = 0;
};
