/*
 * Gives the picture-drawing commands a QtGui application that needs no screen, the shared option
 * builders, and an election opened as the results window opens it. The data module locates the
 * key, and the server reads either the election's table or its re-summed dataset before it is
 * opened and given the election's group.
 */
#include "cli/WindowCommands.h"

#include "cli/Commands.h"
#include "datamodule/VelaPlanos.h"
#include "datamodule/VelaProduct.h"
#include "storage/Exception.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <ostream>

const char* const kWindowTitleMask = "Quenara, resultados de &elecc; de &tipo;, &anio;";

bool EnsureGuiApplication(const std::string& command, std::ostream& err) {
    // An existing QGuiApplication is reused, while any other application object means QtGui cannot
    // be created in this process.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    if (QCoreApplication::instance()) {
        err << "velamar-data " << command
            << ": another kind of application object is already running\n";
        return false;
    }
    // The prior check and the overwrite flag of 0 both leave a platform chosen by the environment
    // as it is.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // These are static because Qt requires argc and argv to stay valid for the application's whole
    // lifetime.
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

TOption PlanOption() {
    return {"--plan", okText};
}

TOpenElection::TOpenElection(const std::string& dir, const std::string& keyText, int k,
                             const std::string& plan)
    : dm(dir, dir + "/resources", AddedFoldersOf(dir)), key(k) {
    if (!dm.LocateTableIndexRecord(key)) throw Exception("No election with key " + keyText);
    dm.SetActiveResultsKey(key);
    server.SetColumnasList(&dm.colListGlobalDefs);
    // Summing happens only for a plan other than the election's own; a plan the election does not
    // have is refused, with the known plans (or "none") listed.
    if (!plan.empty() && plan != dm.DistrictPlan(key)) {
        const std::vector<std::string> plans = PlanosDeEleccion(dm, key);
        if (std::find(plans.begin(), plans.end(), plan) == plans.end()) {
            std::string known;
            for (const std::string& p : plans)
                known += (known.empty() ? "" : ", ") + p;
            throw Exception("No district plan " + plan +
                            " for this election (plans: " + (known.empty() ? "none" : known) + ")");
        }
        reagregado = ReagregarEleccion(dm, key, plan);
        UsarNombresDePlano(dm, reagregado);
        dm.SetLayerPlan(key, CapasDePlano(plan), reagregado.Nota());
        server.SetSourceDataSet(reagregado.Datos.get());
    } else {
        server.SetSourceDataSet(dm.GetClientDataSet(dm.GetNombreTabla(key)));
    }
    server.Open();
    server.SetResultadosGroup(dm.GetGrupo(key));
}
