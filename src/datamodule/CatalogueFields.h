// The fields of the elections catalogue (config.xml), one row per election.
// Adding an election and the sample-state generator both make catalogues; the
// generator does not link the data module, so the fields live in this header,
// which needs nothing but the storage library.
#pragma once

#include "storage/DataSet.h"

struct TCatalogueField {
    const char* Name;
    TFieldType Type;
    int Size; // characters of a string field, else 0
};

inline constexpr TCatalogueField kCatalogueFields[] = {
    {"Key", TFieldType::ftInteger, 0},         {"Anio", TFieldType::ftInteger, 0},
    {"Tipo", TFieldType::ftString, 8},         {"Precedencia", TFieldType::ftSmallint, 0},
    {"Grupo", TFieldType::ftString, 2},        {"NombreTabla", TFieldType::ftString, 32},
    {"IndexFields", TFieldType::ftString, 40}, {"Descripcion", TFieldType::ftString, 40},
    {"Comentarios", TFieldType::ftMemo, 0},    {"Plano", TFieldType::ftString, 10},
    {"Orden", TFieldType::ftString, 60},
};

// Makes ds an empty catalogue with those fields.
inline void CreateCatalogueDataSet(TClientDataSet& ds) {
    for (const TCatalogueField& f : kCatalogueFields)
        ds.AddFieldDef(f.Name, f.Type, f.Size);
    ds.CreateDataSet();
}
