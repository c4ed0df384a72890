#include "datamodule/DataFolder.h"

#include <filesystem>

// The installed data folder relative to the installed executables; the
// packaging (packaging/Packaging.cmake) defines it from its layout. Relative, so
// that an unpacked or relocated installation finds its own data.
#ifndef VELAMAR_INSTALLED_DATA
#define VELAMAR_INSTALLED_DATA "../../share/velamar"
#endif

std::string DataFolder(const std::string& programDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path beside(programDir);
    if (fs::is_regular_file(beside / "config.xml", ec)) return programDir;
    const fs::path installed = (beside / VELAMAR_INSTALLED_DATA).lexically_normal();
    if (fs::is_regular_file(installed / "config.xml", ec)) return installed.string();
    return programDir;
}

std::string InstalledDataFolder(const std::string& programDir) {
    return (std::filesystem::path(programDir) / VELAMAR_INSTALLED_DATA).lexically_normal().string();
}
