// What the document browser decides before a navigation, and how it waits for
// a document, kept apart from the web engine so that both test without one:
// the parameters of an address, links that run actions, the lock-down of the
// address space, and the bounded wait with its clock and loader injected.
#pragma once

#include <QActionGroup>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace decnav {

// The link and address templates of actions; "%S" is filled in order.
inline const QString kEnlaceAccion = QStringLiteral("<a href=\"http://%S\">%S</a>");
inline const QString kDireccionAccion = QStringLiteral("http://%S/");

// Fills every "%S" of the format with the next text (texts are not rescanned).
QString FormatS(const QString& format, const QStringList& texts);

// The lines of the query of an address (split at "&"), and the address cut
// before its first "?". No "?" gives no lines and the whole address.
QStringList SplitParametros(const QString& address, QString* cutAddress = nullptr);

// Only the program's own res resources load; "about:blank" clears the view.
// Everything else (other schemes, other modules, hosts) is refused.
bool IsAllowedAddress(const QUrl& url, const QString& ownModuleSegment);

// The browser's own handling of a navigation, before the engine loads:
// parameters, action links, then the user's handler.
class TNavigationHandler {
public:
    using TBeforeNavigate = std::function<void(const QString& url, bool& cancel)>;

    // The actions links can trigger; not owned, forgotten when destroyed.
    QActionGroup* Acciones() const { return FAcciones; }
    void SetAcciones(QActionGroup* acciones) { FAcciones = acciones; }
    QStringList Enlaces() const;
    const QStringList& Parametros() const { return FParametros; }
    TBeforeNavigate OnBeforeNavigate2;

    // Runs before every navigation; answers whether to cancel it. An address
    // that names an action runs the action and is cancelled.
    bool BeforeNavigate2(const QString& url);

    static QString EnlacePorAccion(const QAction& action, const QString& linkText);
    static QString EnlacePorAccion(const QAction& action, const QString& format,
                                   const QString& linkText);

private:
    QPointer<QActionGroup> FAcciones;
    QStringList FParametros;
};

// The hooks of the wait for a document: is the browser on screen, is its
// document complete, let pending events run, wait so many milliseconds.
struct TWaitHooks {
    std::function<bool()> Showing;
    std::function<bool()> Complete;
    std::function<void()> Pump;
    std::function<void(int ms)> Wait;
};
constexpr int kWaitCount = 10;
constexpr int kWaitMs = 1000;
// At most ten waits of one second while the browser shows an incomplete
// document; throws "Timed out loading " + address when the tenth ends with
// the document still incomplete. A hidden browser does not wait.
void WaitForDocument(const TWaitHooks& hooks, const QString& address);

} // namespace decnav
