// Where elections the user adds are kept. An installed program's folders are
// never written: its added elections live in the user's data folder (the XDG
// data home), which the data module merges into the catalogue at start. A
// portable copy (its program folder holds config.xml and may be written)
// keeps them in its own folder, so that it stays one folder to carry.
#pragma once

#include <string>

class TOvdaColumnasList;

// $XDG_DATA_HOME/velamar, else $HOME/.local/share/velamar.
std::string UserDataFolder();

// Whether dataDir is a portable copy for a program living in programDir: the
// program's own folder, holding config.xml, writable.
bool IsPortableCopy(const std::string& programDir, const std::string& dataDir);

// The folder added elections go to: dataDir itself for a portable copy, else
// the user's data folder.
std::string AddedElectionsFolder(const std::string& programDir, const std::string& dataDir);

// Keys of added elections start here, apart from those a catalogue ships
// with, so that a portable copy tells the two apart.
inline constexpr int kFirstAddedKey = 1001;

// Descriptors the user added (the columnas.xml of a folder of added
// elections) join list where it lacks their names; no file adds nothing. A
// damaged file raises an error that names it.
void MergeAddedColumns(TOvdaColumnasList& list, const std::string& fileName);
