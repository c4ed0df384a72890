// "Escala fija": one scale for every election of a kind. The turnout, margin
// and change maps normally stretch their colours over fixed absolute bounds
// (0..100 %, 0..50 points, ±25 points) or over the elements of the election
// shown; with a fixed scale they take the bounds of the values of every
// election of the same kind at the level drawn, rounded out to whole steps of
// five points, so that the same colour means the same value on the maps of
// two elections (the pages of two atlases compare).
#pragma once

#include "render/LegendLayer.h"
#include "results/Levels.h"

#include <string>
#include <vector>

class TVelaDataMod;

struct TEscalaFijaBounds {
    double Lo = 0, Hi = 1;
    int Elections = 0; // elections that gave a value; 0: the bounds are the absolute ones
};

// Rounds [lo, hi] out to the type's scale: turnout to steps of 5 % inside
// 0..1, margin from 0 up to a step of 5 points, change symmetric about 0.
TEscalaFijaBounds RoundEscalaFija(TMapInfoType type, double lo, double hi, int elections);

// The bounds of type's values over every election of key's kind at level
// (district, municipal or section); change: the share of the party with
// that acronym against the same party in the previous election of the
// kind, districts only between elections of one district plan. Elections
// whose file cannot be read are left out.
TEscalaFijaBounds EscalaFijaBounds(TVelaDataMod& dm, int key, TMapInfoType type, TSourceLevel level,
                                   const std::string& acronym);
