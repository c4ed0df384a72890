#include "cli/WindowCommands.h"

#include "datamodule/VelaProduct.h"
#include "storage/Exception.h"

#include <QGuiApplication>

#include <cstdlib>
#include <ostream>

const char* const kWindowTitleMask = "Quenara, resultados de &elecc; de &tipo;, &anio;";

bool EnsureGuiApplication(const std::string& command, std::ostream& err) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    if (QCoreApplication::instance()) {
        err << "velamar-data " << command
            << ": another kind of application object is already running\n";
        return false;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "velamar-data";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives until the tool ends
    // Printouts and workbooks are headed by the program's title.
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(kProductAcronym));
    return true;
}

TOption RangeOption(const std::string& name, int64_t lo, int64_t hi) {
    return {name, okNumber, lo, hi,
            name + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi)};
}

TOpenElection::TOpenElection(const std::string& dir, const std::string& keyText, int k)
    : dm(dir, dir + "/resources"), key(k) {
    if (!dm.LocateTableIndexRecord(key)) throw Exception("No election with key " + keyText);
    dm.SetActiveResultsKey(key);
    server.SetColumnasList(&dm.colListGlobalDefs);
    server.SetSourceDataSet(dm.GetClientDataSet(dm.GetNombreTabla(key)));
    server.Open();
    server.SetResultadosGroup(dm.GetGrupo(key));
}
