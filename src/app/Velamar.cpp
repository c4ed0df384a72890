// Program entry.
#include "app/VelaMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORVA"));
    QApplication::setApplicationVersion(QStringLiteral(VELAMAR_VERSION));
    TVelamarMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
