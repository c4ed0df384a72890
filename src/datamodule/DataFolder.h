// Where the program and velamar-data find their data (config.xml, db/,
// resources/): beside the executable, as in a build tree or a copied folder,
// else in the installed data folder, which sits at a fixed place relative to
// the installed executables. Qt-free: velamar-data uses it too.
#pragma once

#include <string>

// The data folder for an executable living in programDir: programDir itself
// when it holds config.xml, else the installed data folder when that holds
// it, else programDir (so the missing catalogue is reported where it was
// looked for first).
std::string DataFolder(const std::string& programDir);

// The installed data folder as seen from an executable in programDir,
// whether or not it exists.
std::string InstalledDataFolder(const std::string& programDir);
