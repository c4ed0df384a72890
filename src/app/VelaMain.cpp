#include "app/VelaMain.h"

#include <QLabel>

TVelamarMainForm::TVelamarMainForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("KORVA"));
    setObjectName(QStringLiteral("VelamarMainForm"));
    auto* placeholder = new QLabel(this);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setText(QStringLiteral("KORVA"));
    setCentralWidget(placeholder);
    resize(1024, 720);
}
