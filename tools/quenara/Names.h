// Invented Spanish place names for the sample state.
#pragma once

#include "Random.h"

#include <string>
#include <vector>

// count distinct municipality names; the first one is the capital, "Quenara".
std::vector<std::string> MunicipalityNames(TRandom& rng, int count);
// The town that heads a municipality of that name.
std::string SeatName(TRandom& rng, const std::string& municipality);
// A key that sorts names as a Spanish reader expects (accents and case aside).
std::string CollationKey(const std::string& name);
// Roman numeral of 1..39.
std::string Roman(int n);
