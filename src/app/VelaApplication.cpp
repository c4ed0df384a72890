/*
 * Keeps the process-wide failure state in two globals: a count of failures and a flag for a box
 * being up. notify and Guarded both catch any exception, turn the one being handled into text with
 * CurrentFailure and pass it to ReportFailure. Report writes the stderr line first and then, at
 * most one at a time, a modal message box.
 */
#include "app/VelaApplication.h"

#include "datamodule/VelaProduct.h"

#include <QMessageBox>
#include <QPointer>

#include <cstdio>
#include <exception>

namespace {

int gFailures = 0;
bool gShowing = false; // a box is up

// What is being caught, as the user reads it.
QString CurrentFailure() {
    // Rethrowing the exception being handled only works inside a catch handler, so this must be
    // called from one, as notify and Guarded both do.
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Not one of ours nor the library's: still no reason to end the program.
        return QStringLiteral("Error interno sin descripción");
    }
}

void Report(QMessageBox::Icon icon, const QString& text, const QString& detail,
            const QString& boxName) {
    const QString line = detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
    // Written and flushed before any box, so the line is there even when no box can be shown.
    std::fprintf(stderr, "%s: %s\n", kProductAcronym, line.toUtf8().constData());
    std::fflush(stderr);
    // No box while another is up, nor without a widget application, which leaves stderr alone.
    if (gShowing || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    gShowing = true;
    // The QPointer turns null if the box is destroyed while exec runs, so the delete that follows
    // does nothing then.
    QPointer<QMessageBox> box = new QMessageBox(icon, QString::fromLatin1(kProductAcronym), text,
                                                QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName(boxName);
    box->setInformativeText(detail);
    box->exec();
    delete box; // a window that closed under it took it already
    gShowing = false;
}

} // namespace

TVelaApplication::TVelaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVelaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportFailure(CurrentFailure());
        // The event counts as not handled and the loop goes on.
        return false;
    }
}

bool TVelaApplication::Guarded(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        ReportFailure(CurrentFailure());
        return false;
    }
}

void TVelaApplication::ReportFailure(const QString& detail) {
    ++gFailures;
    Report(QMessageBox::Critical, QString::fromUtf8(kFailureText), detail,
           QStringLiteral("FailureBox"));
}

void TVelaApplication::ReportWarning(const QString& text) {
    Report(QMessageBox::Warning, text, QString(), QStringLiteral("WarningBox"));
}

int TVelaApplication::FailureCount() {
    return gFailures;
}
