// The hourglass while a long operation runs, restored in every case; nothing
// happens without a GUI application (the command-line tool, tests).
#pragma once

#include <QCursor>
#include <QGuiApplication>

class TWaitCursor {
public:
    TWaitCursor() : FShown(qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (FShown) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~TWaitCursor() {
        if (FShown) QGuiApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool FShown;
};
