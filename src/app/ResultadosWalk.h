// The background walk that builds the results table node by node in idle
// time, from the state row down in pre-order, so that a window opens at once
// and the event loop gets its turn well within 50 ms. A window on its way to
// the screen paints its first screen of rows before the walk takes turns.
#pragma once

#include <QElapsedTimer>
#include <QObject>

class TOvdaResultadosVirtualDrawTree;
struct TResultadosNode;

class TResultadosWalk : public QObject {
    Q_OBJECT
public:
    // The tree outlives the walk.
    explicit TResultadosWalk(TOvdaResultadosVirtualDrawTree& tree);
    ~TResultadosWalk() override;

    // From the state row down; a walk under way starts over.
    void Start();
    // Ends the walk where it is; the idle turn goes back to the handler before it.
    void Stop();
    bool Running() const { return FRunning; }

    // The idle handler: one slice of the walk; done once it is through.
    void ApplicationEventsIdle(bool& done);

signals:
    // The walk went through to its end (not when stopped).
    void Finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TOvdaResultadosVirtualDrawTree& FTree;
    TResultadosNode* FIdleNode = nullptr; // the next node to build
    bool FRunning = false;
    bool FTablePainted = false;
    QElapsedTimer FClock;
};
