/*
 * Chooses where added elections go: the data folder itself when the program runs from a writable
 * copy holding its own config.xml, else a per-user folder under XDG_DATA_HOME or ~/.local/share.
 */
#include "datamodule/UserData.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

std::string UserDataFolder() {
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/velamar";
    const char* home = std::getenv("HOME");
    // Without HOME, or with it empty, falls back to /tmp.
    return std::string(home && *home ? home : "/tmp") + "/.local/share/velamar";
}

bool IsPortableCopy(const std::string& programDir, const std::string& dataDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves symlinks and dot segments so two spellings of one folder compare equal.
    const fs::path program = fs::weakly_canonical(programDir, ec);
    const fs::path data = fs::weakly_canonical(dataDir, ec);
    // Requires write access, since added elections are then written into this folder.
    return program == data && fs::is_regular_file(data / "config.xml", ec) &&
           ::access(data.c_str(), W_OK) == 0;
}

std::string AddedElectionsFolder(const std::string& programDir, const std::string& dataDir) {
    return IsPortableCopy(programDir, dataDir) ? dataDir : UserDataFolder();
}
