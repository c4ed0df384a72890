// Program entry: the data module first (without its catalogue nothing can be
// shown), then the main window.
#include "app/DataFolder.h"
#include "app/VelaDataModule.h"
#include "app/VelaMain.h"
#include "render/LayerImage.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

namespace {

// Resources compiled into the program.
std::optional<std::string> BuiltInResource(const std::string& name) {
    QFile file(QStringLiteral(":/builtin/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORVA"));
    QApplication::setApplicationVersion(QStringLiteral(VELAMAR_VERSION));
    // What the map cannot raise to a caller (paint and mouse handlers) is
    // shown as the program shows every failure; vertex warnings get an OK box.
    MapErrorHook() = [](const std::string& message) {
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("KORVA"), QString::fromStdString(message));
    };
    MapWarningHook() = [](const std::string& message) {
        QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("KORVA"), QString::fromStdString(message),
                             QMessageBox::Ok);
    };
    std::unique_ptr<TVelaDataMod> dataModule;
    try {
        dataModule = std::make_unique<TVelaDataMod>(DataFolder(QCoreApplication::applicationDirPath().toStdString()),
                                                    BuiltInResource);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("KORVA"), QString::fromStdString(e.what()));
        return 1;
    }
    TVelamarMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
