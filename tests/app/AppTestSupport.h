// What the window tests share: one application object, the sample data
// module, and a main window whose pages record their calls (the results pages
// are the real results window; the document pages are stand-ins).
#pragma once

#include "app/InfoTableForm.h"
#include "app/VelaMain.h"
#include "app/VelaMapaFrame.h"
#include "app/VelaMapaHost.h"
#include "datamodule/VelaDataModule.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

// The map keeps its palette beside the program, and every test program lives
// in the build's one folder: each test process keeps it in a file of its own,
// so that a palette one test (or the random walk) chose never colours
// another's map.
inline void KeepMapSettingsApart() {
    static QTemporaryDir folder;
    TVelaMapaFrame::SetSettingsFile(folder.filePath(QStringLiteral("doredevi.ini")));
}

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        // The offscreen platform cannot fade a window; the splash asks 85 times.
        static const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (!text.contains(QLatin1String("does not support setting window opacity")))
                    previous(type, context, text);
            });
        new QApplication(argc, argv); // lives until the process ends
        KeepMapSettingsApart();
    }
    return *qobject_cast<QApplication*>(qApp);
}

inline std::string SampleDir() {
    return VELAMAR_DATA_DIR;
}

inline std::unique_ptr<TVelaDataMod> SampleDataModule(const std::string& dir = SampleDir()) {
    return std::make_unique<TVelaDataMod>(dir, SampleDir() + "/resources");
}

// A document page that only names its document.
class TFakeDocumentForm : public QWidget {
public:
    explicit TFakeDocumentForm(QWidget* parent) : QWidget(parent), FText(new QLabel(this)) {
        (new QVBoxLayout(this))->addWidget(FText);
    }
    void LoadDocument(const QString& name) {
        FText->setText(QStringLiteral("<h2>%1</h2>").arg(name));
    }

private:
    QLabel* FText;
};

// What the stand-in pages were asked to do.
struct TPageLog {
    QStringList Documents; // resource names, in order
    QStringList Errors;    // messages shown to the user
    int ResultsCreated = 0;
};

inline TMainFormSetup RecordingSetup(TVelaDataMod& dm, TPageLog& log,
                                     const QString& settingsFile = {}) {
    TMainFormSetup setup;
    setup.Results.Create = [&dm, &log](QWidget* page) {
        ++log.ResultsCreated;
        return new TInfoTableForm(dm, page);
    };
    setup.Results.InitializeMe = [](QWidget* form, const std::string& table,
                                    const std::string& fields, int key, const QString& caption) {
        static_cast<TInfoTableForm*>(form)->InitializeMe(table, fields, key, caption);
    };
    setup.Results.SelectAsActiveResults = [](QWidget* form) {
        static_cast<TInfoTableForm*>(form)->SelectAsActiveResults();
    };
    setup.Documents.Create = [](QWidget* page) { return new TFakeDocumentForm(page); };
    setup.Documents.LoadDocument = [&log](QWidget* form, const QString& name) {
        log.Documents << name;
        static_cast<TFakeDocumentForm*>(form)->LoadDocument(name);
    };
    setup.ShowError = [&log](QWidget*, const QString& message) { log.Errors << message; };
    setup.SettingsFile = settingsFile;
    return setup;
}

// The same pages with the program's map on each results window.
inline TMainFormSetup MapSetup(TVelaDataMod& dm, TPageLog& log) {
    TMainFormSetup setup = RecordingSetup(dm, log);
    setup.Results.Create = [&dm, &log](QWidget* page) {
        ++log.ResultsCreated;
        return new TInfoTableForm(dm, page, VelaMapaFrameFactory());
    };
    return setup;
}

// The results page of the election of that description in the main window,
// its table walk finished; nullptr when there is none.
inline TInfoTableForm* OpenResults(TVelamarMainForm& main, TVelaDataMod& dm,
                                   const std::string& descripcion, int anio) {
    int key = -1;
    for (dm.cdsTablesIndex.First(); !dm.cdsTablesIndex.Eof() && key < 0; dm.cdsTablesIndex.Next())
        if (dm.GetDescripcion(-1) == descripcion && dm.GetAnioAsInt(-1) == anio)
            key = static_cast<int>(dm.cdsTablesIndex.FieldByName("Key").AsInteger());
    if (key < 0) return nullptr;
    // The caption the side menu's button gives its page.
    TTabSheet* page = main.OpenResultsPage(key, dm.GetNombreTabla(key), nullptr,
                                           QString::fromStdString(dm.GetDescripcion(key)) +
                                               QStringLiteral(", %1").arg(anio),
                                           dm.GetIndexFields(key));
    auto* form = page ? qobject_cast<TInfoTableForm*>(page->ResultsForm.data()) : nullptr;
    while (form && form->WalkRunning())
        QCoreApplication::processEvents();
    return form;
}

// A pixel of the map's image on some municipality, the municipal layer shown
// (walked along the middle row of the layer from its centre); (-1, -1): none.
inline QPoint MunicipalityPixel(TVelaMapaFrame& frame) {
    TThematicMap& map = frame.Map();
    map.SetLevelVisible(slMunicipal, true);
    const TPixelRect box = map.Shape(TThematicMap::kMunicipio)->BoundingBox();
    const int y = (box.Top + box.Bottom) / 2;
    TSourceLevel level = slUndef;
    for (int x = (box.Left + box.Right) / 2; x < box.Right; x += 5)
        if (map.HitTest(x, y, level) > 0 && level == slMunicipal) return {x, y};
    return {-1, -1};
}
