// velamar-data atlas: the electoral atlas of one election (presentation/Atlas.h)
// as the results window's "Imprimir atlas…" writes it: a PDF with a cover,
// the contents and a page per district or municipality.
#include "presentation/Atlas.h"
#include "cli/Commands.h"
#include "cli/WindowCommands.h"
#include "storage/DataValues.h"

#include <ostream>

namespace {

// Accepts the five fixed names, or "fuerza:" or "cambio:" followed by at least one character, e.g.
// "cambio:X" but not "cambio:".
bool KnownMapType(const std::string& type) {
    for (const char* t : {"primero", "segundo", "tercero", "participacion", "margen"})
        if (type == t) return true;
    for (const char* t : {"fuerza:", "cambio:"})
        if (type.rfind(t, 0) == 0 && type.size() > std::string(t).size()) return true;
    return false;
}

// Every option is validated before the GUI application is started and the election is opened, so a
// bad option fails without loading data.
int CmdAtlas(const TCommandLine& args, std::ostream& out, std::ostream& err) {
    // pos[0] is the data folder, pos[1] the election key and pos[2] the output PDF.
    const TArgs pos = args.WithDataDir(2);
    int64_t key = 0;
    if (!dsutil::ParseInt64(pos[1], key)) args.FailUsage();
    TAtlasOptions options;
    const std::string level = args.Value("--level").value_or("distrital");
    if (level != "distrital" && level != "municipal")
        args.Fail("--level is distrital or municipal");
    options.Level = level == "distrital" ? slDistrital : slMunicipal;
    options.MapType = args.Value("--type").value_or("primero");
    if (!KnownMapType(options.MapType))
        args.Fail("--type is primero, segundo, tercero, participacion, fuerza:ACRONIMO, margen "
                  "or cambio:ACRONIMO");
    if (const auto paper = args.Value("--paper"))
        if (!AtlasPaperByName(*paper, options.Paper))
            args.Fail("--paper is A4, A3, letter or tabloid");
    options.EscalaFija = !args.Flag("--escala-propia");
    const std::string plan = args.Value("--plan").value_or("");
    // A plan is accepted only with the district level; since distrital is the default, --plan
    // alone passes.
    if (!plan.empty() && options.Level != slDistrital)
        args.Fail("--plan applies to districts only");
    // Must succeed before the atlas is built; a failure ends with the usage status.
    if (!EnsureGuiApplication("atlas", err)) return kExitUsage;

    TOpenElection election(pos[0], pos[1], static_cast<int>(key), plan);
    TAtlas atlas(election.dm, election.server, election.key, plan, options);
    atlas.Write(pos[2]);
    // Both counts are read from the atlas after writing: pages, and one element per district or
    // municipality.
    out << pos[2] << ": " << atlas.PageCount() << " pages, " << atlas.Elements().size()
        << (options.Level == slDistrital ? " districts" : " municipalities") << "\n";
    return kExitOk;
}

} // namespace

const TCommand kAtlasCommand{
    {"atlas",
     "[DIR] KEY OUT.pdf [--level distrital|municipal] [--plan PLAN] [--type primero|segundo|"
     "tercero|participacion|fuerza:ACRONIMO|margen|cambio:ACRONIMO] "
     "[--paper A4|A3|letter|tabloid] [--escala-propia]",
     {{"--level", okText},
      PlanOption(),
      {"--type", okText},
      {"--paper", okText},
      {"--escala-propia"}}},
    "an election's atlas as a vector PDF to print: a cover with the state's map and\n"
    "totals, the contents (bookmarks and links) and a page per district (default) or\n"
    "municipality with a locator, its map, results, bar chart and history. Turnout,\n"
    "margin and change use the scale shared by every election of the kind unless\n"
    "--escala-propia asks for the map's own",
    CmdAtlas};
