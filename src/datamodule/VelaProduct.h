// The product's names, in one place: the program's windows, velamar-data and
// the picture generator (into the splash) use them. Plain C strings so the
// generator needs nothing but this header.
#pragma once

inline constexpr const char* kProductAcronym = "KORVA";
inline constexpr const char* kProductFullTitle =
    "Estadística Electoral Histórica del Estado de Quenara";
inline constexpr const char* kProductCredits =
    "Datos de muestra: el estado de Quenara y sus elecciones son inventados.\n"
    "Desarrollo: equipo Velamar";
