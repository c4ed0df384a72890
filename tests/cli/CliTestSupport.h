// Runs velamar-data in-process and keeps what it printed.
#pragma once

#include "cli/Commands.h"

#include <sstream>
#include <string>

struct TRun {
    int status;
    std::string out, err;
};

inline TRun RunTool(const TArgs& args) {
    std::ostringstream out, err;
    const int status = RunVelamarData(args, out, err);
    return {status, out.str(), err.str()};
}
