// The application's idle queue: handlers that get turns while the event loop
// has nothing else to do. The newest handler has the turn; removing it gives
// the turn back to the one installed before it, and removing an older one
// (two windows whose walks end out of order) leaves the newer one running.
#pragma once

#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class TIdleQueue {
public:
    // One turn; done tells that the handler's work is through (it removes
    // itself then).
    using THandler = std::function<void(bool& done)>;

    // The program's one queue; its pump lives with the application object.
    static TIdleQueue& Instance();

    // Makes owner's handler the newest (an owner already queued keeps one
    // handler, the new one).
    void Install(const void* owner, THandler handler);
    void Remove(const void* owner);
    bool Installed(const void* owner) const;
    bool Empty() const { return FEntries.empty(); }

    // One turn of the newest handler, as the event loop gives it; its done
    // (true with no handler). A handler whose turn raises is dropped, since
    // it would fail again on every turn; the exception goes on to the caller,
    // from the event loop to the application's guard, and the other handlers
    // keep their turns.
    bool Turn();

private:
    struct TEntry {
        const void* Owner;
        THandler Handler;
    };
    std::vector<TEntry> FEntries;
    QPointer<QTimer> FPump;
    QTimer& Pump();
};
