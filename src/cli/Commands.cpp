#include "cli/Commands.h"
#include "app/DataFolder.h"

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>

namespace {

struct TCommand {
    std::function<int(const TArgs&, std::ostream&, std::ostream&)> run;
    const char* usage;
};

const std::map<std::string, TCommand>& Commands() {
    static const std::map<std::string, TCommand> commands = {
        {"info", {CmdInfo, "info [--json] FILE     what a file is and whether it reads back cleanly"}},
        {"convert", {CmdConvert, "convert IN OUT [--format N] [--description TEXT]\n"
                                 "                        rewrites a dataset file; OUT's extension chooses\n"
                                 "                        (.xls workbook, .csv, .xml plain datapacket, else a\n"
                                 "                        protected container, format 5 by default)"}},
        {"catalogue", {CmdCatalogue, "catalogue [DIR] [--json]\n"
                                     "                        the elections catalogue in year order"}},
        {"export", {CmdExport, "export [DIR] KEY OUT     an election's whole results table (.xml/.xls or .csv)"}},
        {"results", {CmdResults, "results FILE COLUMNS [--level N] [--json]\n"
                                 "                         values and winner of every group of a level"}},
        {"import-shp", {CmdImportShp, "import-shp FILE.shp OUT [--compress] [--legend NAME] [--zone N]\n"
                                      "                        builds a shape layer file from a shapefile pair\n"
                                      "                        (FILE.shp and FILE.dbf); --compress packs each shape"}},
#ifdef VELAMAR_WITH_RENDER
        {"render", {CmdRender, "render [DIR] LAYER OUT.png [--width W] [--height H] [--labels]\n"
                               "                        draws a built-in layer (ESTADO, DISTRITO, MUNICIPIO,\n"
                               "                        SECCION, CABECERA_MUNICIPAL) or a layer file, fitted\n"
                               "                        into the picture, in its own colours"}},
#endif
    };
    return commands;
}

void Usage(std::ostream& err) {
    err << "usage: velamar-data COMMAND [ARGS]\n\ncommands:\n";
    for (const auto& [name, command] : Commands()) err << "  " << command.usage << "\n";
    err << "\nDIR is the data folder (config.xml, db/, resources/). By default it is the\n"
           "folder velamar-data lives in when config.xml is there, else the installed\n"
           "data folder, ../../share/velamar from there (/usr/share/velamar when\n"
           "installed from the package).\n"
           "\nexit status:\n"
           "  0  done\n"
           "  1  a file is damaged or unreadable\n"
           "  2  a usage error\n";
}

} // namespace

std::string ToolDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : DataFolder(exe.parent_path().string());
}

int RunVelamarData(const TArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        Usage(args.empty() ? err : out);
        return args.empty() ? kExitUsage : kExitOk;
    }
    const auto it = Commands().find(args[0]);
    if (it == Commands().end()) {
        err << "velamar-data: unknown command '" << args[0] << "'\n";
        Usage(err);
        return kExitUsage;
    }
    return it->second.run(TArgs(args.begin() + 1, args.end()), out, err);
}
