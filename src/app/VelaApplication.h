// The program's application object and its one failure guard: whatever an
// event handler, slot, timer or idle turn raises ends here, is shown to the
// user and written to stderr, and the program goes on with its windows.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

class TVelaApplication : public QApplication {
public:
    TVelaApplication(int& argc, char** argv);

    // Every event passes here; an exception leaving its handler is reported
    // and the event counts as not handled.
    bool notify(QObject* receiver, QEvent* event) override;

    // Runs fn under the same guard, for work outside any event (start-up);
    // false when it raised.
    static bool Guarded(const std::function<void()>& fn);
    // The message box and the stderr line of a failure. While a box is up, a
    // further failure (a paint that fails again behind it) goes to stderr only.
    static void ReportFailure(const QString& detail);
    // Something the program got past without the user's action failing (a
    // damaged file it did without): the same stderr line and a warning box
    // with text, one box at a time as with failures.
    static void ReportWarning(const QString& text);
    // Failures reported since the program started.
    static int FailureCount();
};

// The box's text; the library's message is its detail.
inline constexpr const char* kFailureText = "No se pudo completar la operación";
