// Serves the `res` scheme to the web engine from the program's compiled-in
// resources, and the locked-down profile every document browser uses: only
// this program's res resources load; no other scheme, host or file.
#pragma once

#include "ResProtocol.h"

#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

// Declares the res scheme to the web engine. Must run before the
// QApplication is created: the program's main calls it first thing.
void RegisterResScheme();

class TResSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit TResSchemeHandler(QObject* parent = nullptr);
    // A missing or foreign resource fails the request, which shows the
    // engine's own error page; nothing is raised.
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    // How many requests reached the handler (for tests of the lock-down).
    int RequestCount() const { return FRequests; }

private:
    resproto::TResourceIndex FIndex;
    QString FModule;
    int FRequests = 0;
};

// Blocks every sub-request (script, style sheet, picture, frame, fetch) that
// is not for this program's res resources; inline pictures pass.
class TResOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit TResOnlyInterceptor(QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    int BlockedCount() const { return FBlocked; }

private:
    QString FModule;
    int FBlocked = 0;
};

// The one profile of the document browsers: off the record (no disk cache,
// no cookies), with the res handler and the interceptor installed. Created on
// first use and owned by the application object.
QWebEngineProfile* DocumentProfile();
TResSchemeHandler* DocumentSchemeHandler();
TResOnlyInterceptor* DocumentInterceptor();
