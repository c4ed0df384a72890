// The invented geography of Quenara: outline with a lake, sections, the
// municipalities they form, district plans, municipal seats, and the density
// of electors that drives everything else. Deterministic for a seed.
#pragma once

#include "Geos.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct TSectionGeo {
    int Number = 0;    // 1..N across the state
    int Municipio = 0; // municipality code
    TGeom Shape;
    TPt Center;                  // the seed point, inside the section
    double Electors = 0;         // electors on the roll at the last election
    std::vector<int> Neighbours; // indexes of adjacent sections
};

struct TMunicipioGeo {
    int Code = 0;
    std::string Name;
    std::string SeatName;
    TGeom Shape;
    TPt Seat;
    bool Capital = false;
    double Electors = 0;
};

// A districting: the district of every section (by index), districts 1..Count.
struct TPlan {
    std::string Name; // LOC1977, LOC1980, LOC2001, FED1979, FED1997, FED2005
    int Count = 0;
    bool Roman = false;
    std::vector<int> SectionDistrict;
    std::vector<int> HeadMunicipio; // per district (index 0 unused): code of its head town
    std::vector<TGeom> Shapes;      // only for LOC2001, index 0 unused
    std::string DistrictName(int d, const std::vector<TMunicipioGeo>& municipios) const;
};

struct TQuenaraGeo {
    TGeom Outline; // the state, lake excluded
    std::vector<TSectionGeo> Sections;
    std::vector<TMunicipioGeo> Municipios; // index = code - 1
    std::vector<TPlan> Plans;
    const TPlan& Plan(const std::string& name) const;
    int CapitalCode() const;
    // Electors per km² at a point (before scaling to the roll).
    double Density(TPt p) const;
    struct TTown {
        TPt At;
        double Peak, Radius;
    };
    std::vector<TTown> Towns;
    std::shared_ptr<const struct TDensityField> Rural; // the countryside's smooth variation
    // The sections' one change before 2001 (Resectioning.h); none in the national mode.
    std::shared_ptr<const struct TResectioning> Resectioning;
};

struct TGeoOptions {
    uint64_t Seed = 20120701;
    int Sections = 2700;
    int Municipios = 113;
    double Electors = 2750000;
    // The national mode: one plan of this many federal districts (FED2005),
    // balanced only as far as growing them gives, for scale.
    int NationalDistricts = 0;
};

TQuenaraGeo BuildGeography(const TGeoOptions& options);
