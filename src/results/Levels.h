// Shared codes of the results model: the geographic levels results are summed
// by, the key field that stands for each level in a results dataset, and the
// 16-bit polling-station key with its two text forms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum TSourceLevel : uint8_t {
    slUndef,
    slEstatal,
    slDistrital,
    slMunicipal,
    slSeccional,
    slCasilla
};

inline constexpr int SourceLevelCount = 6;

// Indexed by TSourceLevel.
inline constexpr std::array<std::string_view, SourceLevelCount> SourceLevelNames = {
    "Indefinido", "Estatal", "Distrital", "Municipal", "Seccional", "Casilla"};

// Key field of each level; empty where the level has none (undefined, the whole
// state). Dataset field names match them without regard to case.
inline constexpr std::array<std::string_view, SourceLevelCount> SourceLevelFieldNames = {
    "", "", "DISTRITO", "MUNICIPIO", "SECCION", "CVECASILLA"};

// The level named str (any case) among slEstatal ... slCasilla; slUndef otherwise.
TSourceLevel StringToLevel(std::string_view str);

// True when a dataset field name is the key field of level (any case); never for
// the levels without a key field.
bool IsSourceLevelField(TSourceLevel level, std::string_view fieldName);

// Translatable wording of the computation tables (H = 255).
extern const char* const SMesaEscrutinio;

// Display form of a polling-station key, with the special-station sub-kinds
// ("Especial RP2"). The polling-station column shows it with compact false.
std::string CveCasillaDisplayText(uint16_t cveCasilla, bool compact);

// Server form: no sub-kinds, and the compact form runs its parts together.
std::string CveCasillaAsString(uint16_t cveCasilla, bool compact);
inline std::string CveCasillaAsStringLong(uint16_t cveCasilla) {
    return CveCasillaAsString(cveCasilla, false);
}
inline std::string CveCasillaAsStringShort(uint16_t cveCasilla) {
    return CveCasillaAsString(cveCasilla, true);
}
