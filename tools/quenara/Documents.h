// The program's documents: the home page, the state's laws on elections and
// the lists of those elected, HTML in UTF-8, with the pictures they show.
// The lists are read back from the results files just written, through the
// results server, so that they agree with what the program shows.
#pragma once

#include "Geography.h"

#include <string>

// Writes OUT/HTM/<name> and OUT/IMG/<name>.PNG. dataDir holds config.xml,
// db/ and resources/columnas.xml.
void WriteDocuments(const TQuenaraGeo& geo, const std::string& dataDir, const std::string& out);
