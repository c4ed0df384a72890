/*
 * Dispatches velamar-data: finds a command by its first argument in a fixed table, parses the
 * remaining arguments into a TCommandLine, and runs the command inside RunCommand, which turns
 * whatever it throws into an exit status. The same table builds the --help text from each
 * command's synopsis and help. ToolDir and AddedElectionsFolderOf locate the executable through
 * the /proc/self/exe link to resolve the default data folder and the folder where added elections
 * go.
 */
#include "cli/Commands.h"
#include "datamodule/DataFolder.h"
#include "datamodule/UserData.h"

#include "storage/Exception.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

namespace {

// In the order --help lists them.
const TCommand* const kCommands[] = {
    &kInfoCommand,           &kConvertCommand, &kCatalogueCommand, &kExportCommand,
    &kResultsCommand,        &kHistoryCommand, &kImportShpCommand, &kAddElectionCommand,
    &kRemoveElectionCommand,
#ifdef VELAMAR_WITH_RENDER
    &kRenderCommand,
#endif
#ifdef VELAMAR_WITH_PRESENTATION
    &kTableCommand,          &kChartCommand,   &kMapCommand,       &kAtlasCommand,
#endif
};

// A linear search where the first name that matches wins; null when no command has that name.
const TCommand* FindCommand(const std::string& name) {
    for (const TCommand* c : kCommands)
        if (c->spec.name == name) return c;
    return nullptr;
}

void Usage(std::ostream& err) {
    err << "usage: velamar-data COMMAND [ARGS]\n\ncommands:\n";
    for (const TCommand* c : kCommands) {
        err << "  " << c->spec.name << " " << c->spec.synopsis << "\n      ";
        // Each newline in the help text is followed by six spaces, so continuation lines line up
        // under the first line's indent.
        for (const char* p = c->help; *p; ++p)
            err << *p << (*p == '\n' ? "      " : "");
        err << "\n";
    }
    err << "\nDIR is the data folder (config.xml, db/, resources/). By default it is the\n"
           "folder velamar-data lives in when config.xml is there, else the installed\n"
           "data folder, ../../share/velamar from there (/usr/share/velamar when\n"
           "installed from the package).\n"
           "\nexit status:\n"
           "  0  done\n"
           "  1  a file is damaged or unreadable\n"
           "  2  a usage error\n"
           "  3  an internal error of the tool\n";
}

} // namespace

std::string ToolDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current folder "." is the default; otherwise DataFolder
    // decides from the executable's own folder.
    return ec ? std::string(".") : DataFolder(exe.parent_path().string());
}

std::string AddedElectionsFolderOf(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // dir counts as installed only when the link was read and both folders resolve to the same
    // canonical path.
    const bool installed =
        !ec && fs::weakly_canonical(InstalledDataFolder(exe.parent_path().string()), ec) ==
                   fs::weakly_canonical(dir, ec);
    // Added elections stay in dir only when it is not the installed folder and IsPortableCopy
    // accepts it; every other case goes to the user's data folder.
    return !installed && IsPortableCopy(dir, dir) ? dir : UserDataFolder();
}

std::vector<std::string> AddedFoldersOf(const std::string& dir) {
    const std::string folder = AddedElectionsFolderOf(dir);
    // The strings are compared exactly; when dir is its own added-elections folder the list is
    // empty, because its catalogue already holds them.
    return folder == dir ? std::vector<std::string>{} : std::vector<std::string>{folder};
}

void WarnLines(const std::string& command, const std::string& text, std::ostream& err) {
    // Splits on '\n' with one prefixed line per piece; a trailing newline adds no empty line, and
    // empty text writes nothing. For example, "a\n" writes only "a".
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        err << "velamar-data " << command << ": " << text.substr(at, end - at) << "\n";
        at = end + 1;
    }
}

int RunCommand(const std::string& name, const std::function<int()>& body, std::ostream& err) {
    const std::string prefix = "velamar-data " + name + ": ";
    try {
        return body();
    } catch (const EUsage& e) {
        err << e.what() << "\n";
        return kExitUsage;
    } catch (const Exception& e) {
        err << prefix << e.what() << "\n";
        return kExitDamaged;
    } catch (const std::exception& e) {
        err << prefix << "internal error: " << e.what() << "\n";
        return kExitInternal;
    } catch (...) {
        err << prefix << "internal error: an unknown failure\n";
        return kExitInternal;
    }
}

int RunVelamarData(const TArgs& args, std::ostream& out, std::ostream& err) {
    // With no arguments the usage text goes to err with status 2; with --help or -h it goes to out
    // with status 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        Usage(args.empty() ? err : out);
        return args.empty() ? kExitUsage : kExitOk;
    }
    const TCommand* command = FindCommand(args[0]);
    if (!command) {
        err << "velamar-data: unknown command '" << args[0] << "'\n";
        Usage(err);
        return kExitUsage;
    }
    return RunCommand(
        command->spec.name,
        [&] {
            // The command line is parsed inside the body so that parse errors reach RunCommand as
            // EUsage and exit with status 2; it holds a reference to command->spec, which belongs
            // to a static command object.
            const TCommandLine line(command->spec, TArgs(args.begin() + 1, args.end()));
            return command->run(line, out, err);
        },
        err);
}
