#include "app/IdleQueue.h"

#include "storage/ScopeGuard.h"

#include <QCoreApplication>

#include <algorithm>

TIdleQueue& TIdleQueue::Instance() {
    static TIdleQueue queue;
    return queue;
}

QTimer& TIdleQueue::Pump() {
    if (!FPump) {
        // A zero timer: a turn each time the loop has handled what was waiting.
        FPump = new QTimer(QCoreApplication::instance());
        FPump->setInterval(0);
        QObject::connect(FPump, &QTimer::timeout, FPump, [this] { Turn(); });
    }
    return *FPump;
}

void TIdleQueue::Install(const void* owner, THandler handler) {
    Remove(owner);
    FEntries.push_back({owner, std::move(handler)});
    Pump().start();
}

void TIdleQueue::Remove(const void* owner) {
    std::erase_if(FEntries, [owner](const TEntry& e) { return e.Owner == owner; });
    if (FEntries.empty() && FPump) FPump->stop();
}

bool TIdleQueue::Installed(const void* owner) const {
    return std::any_of(FEntries.begin(), FEntries.end(),
                       [owner](const TEntry& e) { return e.Owner == owner; });
}

bool TIdleQueue::Turn() {
    if (FEntries.empty()) return true;
    // A copy: the handler may remove itself while it runs.
    const TEntry e = FEntries.back();
    const auto drop = ScopeFail([this, &e] { Remove(e.Owner); });
    bool done = true;
    if (e.Handler) e.Handler(done);
    return done;
}
