#include "ResSchemeHandler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

void RegisterResScheme() {
    if (QWebEngineUrlScheme::schemeByName(resproto::kScheme.toLatin1()).name() ==
        resproto::kScheme.toLatin1())
        return;
    QWebEngineUrlScheme scheme(resproto::kScheme.toLatin1());
    // Path syntax: the encoded program path is no host name. Not a local
    // scheme: local content may not read other local addresses (files are
    // shut out that way), and the documents must read each other. Path
    // addresses have no origin of their own, so loads among them are
    // cross-origin: CORS lets them through.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {
QString OwnModule() {
    return resproto::ModuleSegment(QCoreApplication::applicationFilePath());
}
} // namespace

TResSchemeHandler::TResSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), FModule(OwnModule()) {}

void TResSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    ++FRequests;
    const std::optional<resproto::TResRequest> r = resproto::ParseEngineUrl(job->requestUrl());
    if (!r || r->Module != FModule) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    const QString path = FIndex.Find(r->Type, r->Name);
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // The engine reads the reply after this returns; the buffer dies with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    buffer->open(QIODevice::ReadOnly);
    job->reply(resproto::MimeTypeOf(r->Type, r->Name), buffer);
}

TResOnlyInterceptor::TResOnlyInterceptor(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), FModule(OwnModule()) {}

void TResOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    // Inline pictures pass; a main-frame data address is the browser's own
    // written HTML, which its navigation check has already let through.
    if (url.scheme() == u"data" &&
        (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage ||
         info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame))
        return;
    const std::optional<resproto::TResRequest> r = resproto::ParseEngineUrl(url);
    if (r && r->Module == FModule) return;
    if (url.scheme() == u"about" && url.path() == u"blank") return;
    ++FBlocked;
    info.block(true);
}

namespace {

struct TProfileParts {
    QPointer<QWebEngineProfile> Profile;
    QPointer<TResSchemeHandler> Handler;
    QPointer<TResOnlyInterceptor> Interceptor;
};

TProfileParts& Parts() {
    static TProfileParts parts;
    if (!parts.Profile) {
        parts.Profile = new QWebEngineProfile(QCoreApplication::instance()); // off the record
        parts.Profile->setHttpCacheType(QWebEngineProfile::NoCache);
        parts.Profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        parts.Profile->setSpellCheckEnabled(false);
        parts.Handler = new TResSchemeHandler(parts.Profile);
        parts.Interceptor = new TResOnlyInterceptor(parts.Profile);
        parts.Profile->installUrlSchemeHandler(resproto::kScheme.toLatin1(), parts.Handler);
        parts.Profile->setUrlRequestInterceptor(parts.Interceptor);
    }
    return parts;
}

} // namespace

QWebEngineProfile* DocumentProfile() {
    return Parts().Profile;
}
TResSchemeHandler* DocumentSchemeHandler() {
    return Parts().Handler;
}
TResOnlyInterceptor* DocumentInterceptor() {
    return Parts().Interceptor;
}
