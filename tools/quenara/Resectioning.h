// The sample state's one re-sectioning: before the local elections of 2001 a
// few dozen sections were split or merged. Results of earlier elections carry
// the old sections; the lineage (old section -> new sections, with the
// electors of each part) lets them be summed into the later plans' districts.
#pragma once

#include "Geography.h"

#include <cstdint>
#include <string>
#include <vector>

struct TResectioning {
    int Anio = 0; // first election year with the new sections; 0: no event
    // An old section that became several (geography indexes, the first keeps
    // its number; the others are new sections).
    struct TSplit {
        std::vector<size_t> Parts;
    };
    // An old section (a number no later section carries) merged into another.
    struct TMerge {
        size_t Into = 0;  // geography index of the section it joined
        int Retired = 0;  // its old number
        double Share = 0; // its part of the merged section's electors
    };
    std::vector<TSplit> Splits;
    std::vector<TMerge> Merges;
};

// Deterministic for a geography: splits of neighbouring sections of one
// municipality that lay in one district of every plan drawn before the event
// (some crossing the later plans' lines), and merges.
TResectioning BuildResectioning(const TQuenaraGeo& geo);

// A section as an election of that year reports it.
struct TSectionAsOf {
    size_t Index = 0; // geography index whose district and municipality it has
    int Number = 0;
    TPt Center;
    double Electors = 0;
};
std::vector<TSectionAsOf> SectionsAsOf(const TQuenaraGeo& geo, int year);

// The lineage: one row per part of an old section that changed.
struct TLineageRow {
    int Anio = 0, Anterior = 0, Nueva = 0;
    int64_t Electores = 0;
};
std::vector<TLineageRow> LineageRows(const TQuenaraGeo& geo);

// The two resources of the event and the plans: planos.xml (the district and
// municipality of every section in every plan) and linaje.xml.
void WritePlanMapsFile(const TQuenaraGeo& geo, const std::string& fileName);
void WriteLineageFile(const TQuenaraGeo& geo, const std::string& fileName);
