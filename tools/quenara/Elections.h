// The elections of the sample state, 1977 to 2012, and their invented results:
// the catalogue rows, which parties ran, and one results table per election.
#pragma once

#include "Geography.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

enum class TDepth { Municipio, Seccion, Casilla };
// How a results file is stored: most as protected containers, a few as plain
// datapackets so that every loading path is used.
enum class TStorage { Container, XmlCodePage, XmlUtf8, Binary };

struct TContender {
    std::string Field;
    double Strength; // share logit in the state as a whole
    double Urban;    // how much more it wins in towns (negative: in the countryside)
};

struct TElectionDef {
    int Key = 0;
    int Anio = 0;
    std::string Tipo;
    int Precedencia = 0;
    std::string Grupo, NombreTabla, IndexFields, Descripcion, Comentarios, Plano, Orden;
    TDepth Depth = TDepth::Casilla;
    TStorage Storage = TStorage::Container;
    std::string Plan; // district plan of its kind and year
    bool Padron = false;
    std::vector<TContender> Contenders; // parties, coalitions, common candidacies, in list order
    bool Federal() const { return !Tipo.empty() && Tipo[0] == 'F'; }
    bool Extraordinary() const { return Tipo.size() > 1 && Tipo[1] != 'O'; }
};

std::vector<TElectionDef> Catalogue();

constexpr int64_t kNull = std::numeric_limits<int64_t>::min();

struct TResultsTable {
    std::vector<std::string> Fields; // keys, Instalada, rolls, vote fields, NoReg, Nulos
    int KeyCount = 0;
    std::vector<std::vector<int64_t>> Rows; // kNull where the value is empty
};

// The share of today's electors on the roll in a year.
double ElectorsFactor(int year);

TResultsTable GenerateResults(const TElectionDef& election, const TQuenaraGeo& geo);
