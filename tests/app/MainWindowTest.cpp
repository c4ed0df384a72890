#include "app/VelaMain.h"

#include <QApplication>
#include <gtest/gtest.h>

TEST(MainWindow, OpensTitledAndClosesCleanly) {
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto* form = new TVelamarMainForm;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("KORVA"));
    EXPECT_TRUE(form->isVisible());
    QObject::connect(form, &QObject::destroyed, &app, &QApplication::quit);
    QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
    EXPECT_EQ(QApplication::exec(), 0);
}
