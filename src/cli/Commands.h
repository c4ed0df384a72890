// The commands of velamar-data. Each reads its parsed command line, writes to
// out/err and answers the exit status; what it throws is turned into one by
// RunCommand: 1 the file is damaged or unreadable, 2 a usage error, 3 an
// internal error.
#pragma once

#include "cli/CommandLine.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

struct TCommand {
    TCommandSpec spec;
    const char* help; // what it does, for --help; lines after the first indented
    int (*run)(const TCommandLine& args, std::ostream& out, std::ostream& err);
};

extern const TCommand kInfoCommand, kConvertCommand, kCatalogueCommand, kExportCommand,
    kResultsCommand, kImportShpCommand, kHistoryCommand, kAddElectionCommand,
    kRemoveElectionCommand;
#ifdef VELAMAR_WITH_RENDER
extern const TCommand kRenderCommand;
#endif
#ifdef VELAMAR_WITH_PRESENTATION
extern const TCommand kTableCommand, kChartCommand, kMapCommand, kAtlasCommand;
#endif

int RunVelamarData(const TArgs& args, std::ostream& out, std::ostream& err);

// Runs a command's body and gives the exit status: its own, else that of what
// it threw. Library failures (Exception) are damaged or unreadable files;
// anything else is a fault of the tool and says "internal error".
int RunCommand(const std::string& name, const std::function<int()>& body, std::ostream& err);

// The default data folder: the tool's own folder, else the installed data
// folder (datamodule/DataFolder.h).
std::string ToolDir();

// The folder elections added to data folder dir go to: dir itself when it is
// a portable copy (writable, holding config.xml, not the installed folder),
// else the user's data folder.
std::string AddedElectionsFolderOf(const std::string& dir);

// The folders whose added elections join dir's catalogue, as the program
// merges them: none for a portable copy, which holds its own.
std::vector<std::string> AddedFoldersOf(const std::string& dir);

// Each line of text on err after "velamar-data COMMAND: ", for what a command
// leaves out and goes on without.
void WarnLines(const std::string& command, const std::string& text, std::ostream& err);

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitDamaged = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInternal = 3;
