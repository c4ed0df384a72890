// Writes the generated state as the program's data folder: the catalogue
// config.xml, the results files in db/, and the resource datapackets (column
// descriptors with their lookup lists, district-name sets).
#pragma once

#include "Elections.h"
#include "Geography.h"

#include <string>
#include <vector>

// The six district-name sets, each line 0 "Distrito inválido".
std::vector<std::pair<std::string, std::vector<std::string>>>
DistrictNameSets(const TQuenaraGeo& geo);

void WriteColumnsFile(const TQuenaraGeo& geo, const std::string& fileName);
void WriteDistrictNamesFile(const TQuenaraGeo& geo, const std::string& fileName);
void WriteCatalogue(const std::vector<TElectionDef>& elections, const std::string& fileName);
// One results file; answers its row count.
int WriteResultsFile(const TElectionDef& election, const TResultsTable& table,
                     const std::string& fileName);

// Everything, into dir (config.xml, db/, resources/).
void WriteDataFolder(const TQuenaraGeo& geo, const std::string& dir);
