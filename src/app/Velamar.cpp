// Program entry: the splash fades in, the data module opens the catalogue
// (without it nothing can be shown), then the main window comes up under the
// splash, which closes on its own.
#include "app/InfoTableForm.h"
#include "app/QtTranslations.h"
#include "app/ResSchemeHandler.h"
#include "app/SplashForm.h"
#include "app/VelaApplication.h"
#include "app/VelaDocument.h"
#include "app/VelaMain.h"
#include "app/VelaMapaHost.h"
#include "app/VelaPalette.h"
#include "app/VelaSettings.h"
#include "datamodule/DataFolder.h"
#include "datamodule/UserData.h"
#include "datamodule/VelaDataModule.h"
#include "datamodule/VelaProduct.h"
#include "render/LayerImage.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace {

// Resources compiled into the program.
std::optional<std::string> BuiltInResource(const std::string& name) {
    QFile file(QStringLiteral(":/builtin/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The windows that live on the main window's pages.
TMainFormSetup PageSeams(TVelaDataMod& dataModule) {
    TMainFormSetup setup;
    setup.Results.Create = [&dataModule](QWidget* page) {
        return new TInfoTableForm(dataModule, page, VelaMapaFrameFactory());
    };
    setup.Results.InitializeMe = [](QWidget* form, const std::string& table,
                                    const std::string& indexFields, int key,
                                    const QString& caption) {
        static_cast<TInfoTableForm*>(form)->InitializeMe(table, indexFields, key, caption);
    };
    setup.Results.SelectAsActiveResults = [](QWidget* form) {
        static_cast<TInfoTableForm*>(form)->SelectAsActiveResults();
    };
    setup.Documents.Create = [](QWidget* page) { return new TVelaDocumentForm(page); };
    setup.Documents.LoadDocument = [](QWidget* form, const QString& name) {
        static_cast<TVelaDocumentForm*>(form)->LoadDocument(name);
    };
    setup.SettingsFile = SettingsFileFor(QCoreApplication::applicationDirPath());
    return setup;
}

} // namespace

int main(int argc, char* argv[]) {
    // The document browser's engine: its scheme and shared contexts come
    // before the application object; its sandbox refuses to run as root.
    RegisterResScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    TVelaApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProductAcronym));
    QApplication::setApplicationDisplayName(QString::fromUtf8(kProductFullTitle));
    QApplication::setApplicationVersion(QStringLiteral(VELAMAR_VERSION));
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The desktop's palette unless the user asks for high contrast.
    if (WantsHighContrast(QCoreApplication::arguments())) ApplyHighContrast();
    InstallQtTranslations(&app);
    // What the map cannot raise to a caller (paint and mouse handlers) is
    // shown as the program shows every failure; vertex warnings get an OK box.
    MapErrorHook() = [](const std::string& message) {
        QMessageBox::critical(QApplication::activeWindow(), QString::fromLatin1(kProductAcronym),
                              QString::fromStdString(message));
    };
    MapWarningHook() = [](const std::string& message) {
        QMessageBox::warning(QApplication::activeWindow(), QString::fromLatin1(kProductAcronym),
                             QString::fromStdString(message), QMessageBox::Ok);
    };

    // The splash frees itself when its timer or a key closes it; a program
    // built without its pictures starts without one.
    QPointer<TFormSplash> splash;
    TVelaApplication::Guarded([&splash] {
        splash = new TFormSplash;
        splash->Execute();
    });

    // Elections the user added: in a portable copy its own folder holds them,
    // else the user's data folder, merged into the installed catalogue.
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    const std::string dataDir = DataFolder(programDir);
    const std::string addedFolder = AddedElectionsFolder(programDir, dataDir);
    std::unique_ptr<TVelaDataMod> dataModule;
    try {
        dataModule = std::make_unique<TVelaDataMod>(dataDir, BuiltInResource,
                                                    addedFolder == dataDir
                                                        ? std::vector<std::string>{}
                                                        : std::vector<std::string>{addedFolder});
    } catch (const std::exception& e) {
        if (splash) splash->close();
        QMessageBox::critical(nullptr, QString::fromLatin1(kProductAcronym),
                              QString::fromStdString(e.what()));
        return 1;
    }
    // Without its main window the program has nothing to go on with.
    std::unique_ptr<TVelamarMainForm> mainForm;
    if (!TVelaApplication::Guarded([&] {
            TMainFormSetup setup = PageSeams(*dataModule);
            setup.AddedFolder = addedFolder;
            mainForm = std::make_unique<TVelamarMainForm>(*dataModule, std::move(setup));
            mainForm->show();
        })) {
        if (splash) splash->close();
        return 1;
    }
    if (splash) splash->raise();
    // A damaged folder of added elections was left out, and a damaged
    // settings file gave its defaults; the user learns which file, once the
    // program is running, and before the settings file is written again.
    const QString settingsDamage =
        SettingsDamage(SettingsFileFor(QCoreApplication::applicationDirPath()));
    const QString addedErrors = QString::fromStdString(dataModule->AddedFolderErrors());
    QTimer::singleShot(0, mainForm.get(), [settingsDamage, addedErrors] {
        for (const QString& message : {addedErrors, settingsDamage})
            if (!message.isEmpty()) TVelaApplication::ReportWarning(message);
    });
    return QApplication::exec();
}
