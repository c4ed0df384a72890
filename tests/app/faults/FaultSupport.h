// What the failure tests and the random walk share: the program's own
// application object (with its guard), and an answerer that records every
// message box the program shows and closes it as a person would.
#pragma once

#include "../AppTestSupport.h"
#include "app/VelaApplication.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include <cstdlib>

inline TVelaApplication& GuardedApplication() {
    static int argc = 1;
    static char name[] = "velamar";
    static char* argv[] = {name, nullptr};
    static TVelaApplication* app = [] {
        // Offscreen windows cannot be sized by hint; the platform says so at every box.
        static const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (!text.contains(QLatin1String("does not support propagateSizeHints")))
                    previous(type, context, text);
            });
        auto* made = new TVelaApplication(argc, argv); // lives until the process ends
        KeepMapSettingsApart();
        return made;
    }();
    return *app;
}

// Each box shown: its text and, under it, its informative text.
class TBoxAnswerer : public QObject {
public:
    TBoxAnswerer() { GuardedApplication().installEventFilter(this); }
    ~TBoxAnswerer() override { qApp->removeEventFilter(this); }

    QStringList Texts;
    QStringList Details;
    // Where to keep a picture of the screen with the next box on it (empty: none).
    QString ShotFile;

    void Clear() {
        Texts.clear();
        Details.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            Texts << box->text();
            Details << box->informativeText();
            // Once it runs its own loop: the default button, as Return would.
            // A picture is taken once the box is on the screen.
            QTimer::singleShot(
                ShotFile.isEmpty() ? 0 : 500, box, [this, b = QPointer<QMessageBox>(box)] {
                    if (!b) return;
                    if (!ShotFile.isEmpty()) {
                        QGuiApplication::primaryScreen()->grabWindow(0).save(ShotFile);
                        ShotFile.clear();
                    }
                    if (QAbstractButton* ok = b->defaultButton())
                        ok->click();
                    else
                        b->done(0);
                });
        }
        return false;
    }
};
