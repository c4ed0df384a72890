// The stored form of a column list: one datapacket row per descriptor in list
// order (Nombre, FieldName, Tipo, Opciones, Acronimo, Encabezado, PctEncabezado,
// Color, ImageIndex, Width, TreeOpts, Grouping, Miembros, LookupList). Sum
// groups are never stored; CreateCandComSumItems makes them after loading.
#pragma once

#include "results/OvdaColumnas.h"
#include "storage/Exception.h"

#include <string>

class TClientDataSet;

// Replaces the list's descriptors with the rows of ds (opened if closed).
// A missing field or a value out of range raises EColumnasFileError naming it.
void LoadColumnasList(TOvdaColumnasList& list, TClientDataSet& ds);
void LoadColumnasListFromFile(TOvdaColumnasList& list, const std::string& fileName);

// Makes ds a dataset of the stored form holding the list's ordinary descriptors.
void SaveColumnasList(const TOvdaColumnasList& list, TClientDataSet& ds);
// Writes the stored form as a UTF-8 XML datapacket.
void SaveColumnasListToFile(const TOvdaColumnasList& list, const std::string& fileName);

class EColumnasFileError : public Exception {
    using Exception::Exception;
};
