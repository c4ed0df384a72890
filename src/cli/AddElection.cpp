// velamar-data add-election and remove-election: an election from the
// results people have (CSV, dBASE or workbook) joins the archive, checked
// against the state's geography, written all at once; an added one leaves it.
// A portable copy (a data folder that may be written, not the installed one)
// takes added elections into itself, an installation into the user's data
// folder.
#include "cli/Commands.h"
#include "datamodule/AgregarEleccion.h"
#include "datamodule/VelaDataModule.h"
#include "storage/DataValues.h"

#ifdef VELAMAR_WITH_PRESENTATION
#include "cli/WindowCommands.h"
#include "render/PartyEmblem.h"
#endif

#include <ostream>

namespace {

// Gathers the election from the options and has TAgregarEleccion check it against the archive. It
// writes only when every check passes and --dry-run is absent. It returns the damaged status when
// problems are found, the usage status when the GUI cannot start, and ok otherwise.
int CmdAddElection(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    // pos[0] is the data folder and pos[1] the results file.
    const TArgs pos = args.WithDataDir(1);
    TEleccionNueva e;
    e.Resultados = pos[1];
    // The three values dereferenced below are checked here first.
    for (const char* required : {"--tipo", "--year", "--descripcion"})
        if (!args.Value(required)) args.Fail(std::string("missing ") + required);
    e.Tipo = *args.Value("--tipo");
    // The option table of kAddElectionCommand declares 1900 to 2999 for --year; 0 is only the
    // fallback.
    e.Anio = static_cast<int>(args.Number("--year", 0));
    e.Descripcion = *args.Value("--descripcion");
    e.Plano = args.Value("--plan").value_or("");
    e.Extraordinaria = args.Flag("--extraordinaria");
    e.Partidos = args.Value("--parties").value_or("");
    e.Comentarios = args.Value("--comentarios").value_or("");
    e.Orden = args.Value("--orden").value_or("");
    // An empty code means the word names no election kind; the message joins the accepted words
    // with commas.
    if (TipoDeEleccion(e.Tipo, e.Extraordinaria).empty()) {
        std::string kinds;
        for (const std::string& w : PalabrasDeTipo())
            kinds += (kinds.empty() ? "" : ", ") + w;
        args.Fail("--tipo is one of " + kinds + ", or a code such as LOD");
    }

    const std::string folder = AddedElectionsFolderOf(pos[0]);
    // Elections already added are loaded too, so the check sees them.
    TVelaDataMod dm(pos[0], pos[0] + "/resources", AddedFoldersOf(pos[0]));
    TAgregarEleccion check(dm, e);
    // Format and row count are printed whenever the file was recognised, even if the checks then
    // fail.
    if (!check.Formato().empty())
        out << pos[1] << ": " << check.Formato() << ", " << check.Filas() << " filas\n";
    // The report goes to out and the problem count to err, with singular or plural wording;
    // nothing is written.
    if (!check.Correcta()) {
        out << check.Informe();
        err << "velamar-data add-election: " << check.ProblemCount()
            << (check.ProblemCount() == 1 ? " problema" : " problemas")
            << "; no se escribió nada\n";
        return kExitDamaged;
    }
    // A clean dry run stops here, before the emblem setup and the write.
    if (args.Flag("--dry-run")) {
        out << "sin problemas; --dry-run: no se escribió nada\n";
        return kExitOk;
    }
#ifdef VELAMAR_WITH_PRESENTATION
    // New parties' emblems are drawn with text, which needs QtGui's fonts.
    if (!check.PartidosNuevos().empty() && !EnsureGuiApplication("add-election", err))
        return kExitUsage;
    // Hands the drawing routine to the writer for the new parties' emblems.
    check.DibujarEmblema = PartyEmblemPng;
#else
    if (!check.PartidosNuevos().empty())
        err << "velamar-data add-election: built without the drawing library, the new parties "
               "get no emblem\n";
#endif
    // Writes into folder and returns the new election's key, which is reported with its table
    // name.
    const int key = check.Escribir(folder);
    out << "elección " << key << " agregada en " << folder << " (db/" << check.NombreTabla()
        << ")\n";
    return kExitOk;
}

// KEY must parse as an integer, else usage fails; only the added-elections folder of the data
// folder is handed to QuitarEleccion.
int CmdRemoveElection(const TCommandLine& args, std::ostream& out, std::ostream&) {
    const TArgs pos = args.WithDataDir(1);
    int64_t key = 0;
    if (!dsutil::ParseInt64(pos[1], key)) args.FailUsage();
    const std::string folder = AddedElectionsFolderOf(pos[0]);
    QuitarEleccion(folder, static_cast<int>(key));
    out << "elección " << key << " quitada de " << folder << "\n";
    return kExitOk;
}

} // namespace

// Flags listed without a kind take no value; --year carries its range and the message shown when
// it is broken.
const TCommand kAddElectionCommand{
    {"add-election",
     "[DIR] RESULTS --tipo TIPO --year YEAR --descripcion TEXT [--plan PLAN] [--extraordinaria]\n"
     "      [--parties PARTIES.csv] [--comentarios TEXT] [--orden FIELDS] [--dry-run]",
     {{"--tipo", okText},
      {"--year", okNumber, 1900, 2999, "the year is a number from 1900 to 2999"},
      {"--descripcion", okText},
      {"--plan", okText},
      {"--extraordinaria"},
      {"--parties", okText},
      {"--comentarios", okText},
      {"--orden", okText},
      {"--dry-run"}}},
    "adds an election from its results (CSV, dBASE or workbook; keys Distrito,\n"
    "Municipio, Seccion, CveCasilla) after checking every row; new parties come\n"
    "from PARTIES.csv (acronym, name, #RRGGBB); --orden leads the table with those\n"
    "fields (else the three with most votes). Written into DIR when it is a\n"
    "portable copy, else into the user's data folder; status 1 lists the problems",
    CmdAddElection};

// No options: only the data folder and the key.
const TCommand kRemoveElectionCommand{{"remove-election", "[DIR] KEY", {}},
                                      "removes an election that add-election added",
                                      CmdRemoveElection};
