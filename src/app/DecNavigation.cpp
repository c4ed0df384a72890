#include "DecNavigation.h"

#include "ResProtocol.h"
#include "storage/Exception.h"

#include <QAction>
#include <QActionGroup>

namespace decnav {

QString FormatS(const QString& format, const QStringList& texts) {
    QString out;
    qsizetype next = 0, from = 0;
    for (;;) {
        const qsizetype at = format.indexOf(QStringLiteral("%S"), from);
        if (at < 0 || next >= texts.size()) break;
        out += format.mid(from, at - from) + texts[next++];
        from = at + 2;
    }
    return out + format.mid(from);
}

QStringList SplitParametros(const QString& address, QString* cutAddress) {
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    if (cutAddress) *cutAddress = q < 0 ? address : address.left(q);
    if (q < 0) return {};
    return address.mid(q + 1).split(QLatin1Char('&'));
}

bool IsAllowedAddress(const QUrl& url, const QString& ownModuleSegment) {
    if (url.scheme() == u"about") return url.path() == u"blank";
    const std::optional<resproto::TResRequest> r = resproto::ParseEngineUrl(url);
    // An empty module segment admits no engine address at all, even one whose Module is also
    // empty.
    return r && !ownModuleSegment.isEmpty() && r->Module == ownModuleSegment;
}

QStringList TNavigationHandler::Enlaces() const {
    QStringList links;
    if (!FAcciones) return links;
    for (const QAction* a : FAcciones->actions())
        links << EnlacePorAccion(*a, a->objectName());
    return links;
}

QString TNavigationHandler::EnlacePorAccion(const QAction& action, const QString& linkText) {
    return FormatS(kEnlaceAccion, {action.objectName(), linkText});
}

QString TNavigationHandler::EnlacePorAccion(const QAction& action, const QString& format,
                                            const QString& linkText) {
    return FormatS(format, {EnlacePorAccion(action, linkText)});
}

bool TNavigationHandler::BeforeNavigate2(const QString& url) {
    bool cancel = false;
    QString cut;
    // The parameters are kept even when the navigation is cancelled, so a triggered action can
    // read them through Parametros.
    FParametros = SplitParametros(url, &cut);
    if (FAcciones) {
        // An action may close the window that holds this browser: walk a copy
        // and stop if the list goes away.
        const QList<QAction*> actions = FAcciones->actions();
        for (QAction* a : actions) {
            if (!FAcciones) break;
            if (FormatS(kDireccionAccion, {a->objectName()}).compare(cut, Qt::CaseInsensitive) != 0)
                continue;
            cancel = true;
            a->trigger();
        }
    }
    // The user's handler sees the cancel that was already decided and may change it.
    if (OnBeforeNavigate2) OnBeforeNavigate2(url, cancel);
    return cancel;
}

void WaitForDocument(const TWaitHooks& hooks, const QString& address) {
    int waits = 0;
    while (waits < kWaitCount && hooks.Showing() && !hooks.Complete()) {
        hooks.Pump();
        hooks.Wait(kWaitMs);
        ++waits;
    }
    // The timeout counts only after all ten waits ran. A browser that hides partway ends the loop
    // early and raises nothing, even if its document is incomplete.
    if (waits == kWaitCount && !hooks.Complete())
        throw Exception("Timed out loading " + address.toStdString());
}

} // namespace decnav
