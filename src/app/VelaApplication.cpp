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
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Not one of ours nor the library's: still no reason to end the program.
        return QStringLiteral("Error interno sin descripción");
    }
}

} // namespace

TVelaApplication::TVelaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TVelaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportFailure(CurrentFailure());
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
    std::fprintf(stderr, "%s: %s: %s\n", kProductAcronym, kFailureText,
                 detail.toUtf8().constData());
    std::fflush(stderr);
    if (gShowing || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    gShowing = true;
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Critical, QString::fromLatin1(kProductAcronym),
        QString::fromUtf8(kFailureText), QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName(QStringLiteral("FailureBox"));
    box->setInformativeText(detail);
    box->exec();
    delete box; // a window that closed under it took it already
    gShowing = false;
}

int TVelaApplication::FailureCount() {
    return gFailures;
}
