// The column descriptors of the sample state: what every field of a results
// file means, with headings, colours and emblems. Plain data; the generator
// writes it for the program to load.
#pragma once

#include <string>
#include <vector>

struct TColumnRow {
    std::string Nombre;
    std::string FieldName;
    int Tipo; // ordinal of the descriptor kind
    int Opciones;
    std::string Acronimo;
    std::string Encabezado;
    std::string PctEncabezado;
    int Color; // 0x00BBGGRR
    int ImageIndex;
    int TreeOpts;
    std::string Grouping;
    std::string Miembros;
    std::vector<std::string> LookupList;
};

// Kinds and options by ordinal, as stored.
enum { kIndefinido, kLlave, kPadron, kPartido, kNumerico, kSumatoria, kLogico, kCandidaturaComun };
enum { kOpAgrupar = 1, kOpCasilla = 2, kOpDenomParticip = 4, kOpDontGraph = 8 };

// The 75 descriptors in list order. Lookup lists of Distrito and Municipio are
// left empty here; the generator fills them from the geography.
std::vector<TColumnRow> ColumnRows();
