// Writes the geography as shapefiles (shapelib), the form in which the layer
// import of the system reads shapes.
#pragma once

#include "Geography.h"

#include <string>

// Windows-1252 bytes of UTF-8 text (the dBASE tables' code page).
std::string ToWindows1252(const std::string& utf8);

// Writes estado, distritos, municipios, secciones and cabeceras (.shp/.shx/.dbf)
// into dir.
void WriteShapefiles(const TQuenaraGeo& geo, const std::string& dir);
// Only the sections, with their districts in the named plan.
void WriteSectionsShapefile(const TQuenaraGeo& geo, const std::string& dir,
                            const std::string& planName);
