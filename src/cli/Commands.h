// The commands of velamar-data. Each takes its arguments (without the command
// name), writes to out/err and answers the exit status: 0 done, 1 the file is
// damaged or unreadable, 2 a usage error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

using TArgs = std::vector<std::string>;

int RunVelamarData(const TArgs& args, std::ostream& out, std::ostream& err);

int CmdInfo(const TArgs& args, std::ostream& out, std::ostream& err);
int CmdConvert(const TArgs& args, std::ostream& out, std::ostream& err);
int CmdCatalogue(const TArgs& args, std::ostream& out, std::ostream& err);
int CmdExport(const TArgs& args, std::ostream& out, std::ostream& err);
int CmdResults(const TArgs& args, std::ostream& out, std::ostream& err);
int CmdImportShp(const TArgs& args, std::ostream& out, std::ostream& err);
#ifdef VELAMAR_WITH_RENDER
int CmdRender(const TArgs& args, std::ostream& out, std::ostream& err);
#endif

// The default data folder: the tool's own folder, else the installed data
// folder (app/DataFolder.h).
std::string ToolDir();

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitDamaged = 1;
constexpr int kExitUsage = 2;
