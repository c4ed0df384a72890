#include "app/ResultadosWalk.h"

#include "app/IdleQueue.h"
#include "presentation/ResultadosVirtualTree.h"
#include "storage/ScopeGuard.h"

#include <QEvent>

TResultadosWalk::TResultadosWalk(TOvdaResultadosVirtualDrawTree& tree) : FTree(tree) {
    FTree.viewport()->installEventFilter(this);
}

TResultadosWalk::~TResultadosWalk() {
    Stop();
}

void TResultadosWalk::Start() {
    Stop();
    FIdleNode = FTree.StateRootNode();
    FTablePainted = false;
    if (!FIdleNode) return;
    FRunning = true;
    FClock.start();
    TIdleQueue::Instance().Install(this, [this](bool& done) { ApplicationEventsIdle(done); });
}

void TResultadosWalk::Stop() {
    FIdleNode = nullptr;
    if (!FRunning) return;
    FRunning = false;
    TIdleQueue::Instance().Remove(this); // the handler it replaced runs again
}

bool TResultadosWalk::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched == FTree.viewport()) FTablePainted = true;
    return QObject::eventFilter(watched, event);
}

void TResultadosWalk::ApplicationEventsIdle(bool& done) {
    // A window on its way to the screen shows its table before the walk takes
    // turns; one that cannot paint (minimised, say) waits only a moment.
    if (!FTablePainted && FTree.viewport()->isVisible() && FClock.elapsed() < 250) {
        done = false;
        return;
    }
    // A node that cannot be built ends the walk: the failure goes on to the
    // application's guard, and the rows load as they are opened.
    const auto stop = ScopeFail([this] { Stop(); });
    // Short slices: the event loop gets its turn well within 50 ms.
    QElapsedTimer slice;
    slice.start();
    do {
        if (!FIdleNode) {
            done = true;
            Stop();
            emit Finished();
            return;
        }
        done = false;
        FTree.InitDataNode(FIdleNode);
        // Pre-order: first child, else next sibling, else the nearest ancestor's next sibling.
        TResultadosNode* n = FIdleNode;
        if (n->Count() > 0) {
            FIdleNode = &n->Child(0);
            continue;
        }
        FIdleNode = nullptr;
        while (n->Parent) {
            TResultadosNode* p = n->Parent;
            if (n->Row + 1 < p->Count()) {
                FIdleNode = &p->Child(n->Row + 1);
                break;
            }
            n = p;
        }
    } while (slice.elapsed() < 8);
}
