/*
 * Turns level names and key field names into level codes, and renders a 16-bit polling-station key
 * as text. The key splits into a high byte H, which selects the kind of station, and a low byte N,
 * which gives its number. The display form and the server form go through the same cases. They
 * differ only for special stations (H = 1) and for H = 255.
 */
#include "results/Levels.h"

namespace {

// Case folding covers ASCII letters only, so accented bytes such as those of "Básica" must match
// exactly.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Kind words, long and compact. Entries 4 and 5 (RP, MR) serve the display form only.
constexpr std::array<std::string_view, 6> KindLong = {
    "Básica", "Contígua ", "Especial ", "Extraordinaria ", "Especial RP", "Especial MR"};
constexpr std::array<std::string_view, 6> KindCompact = {"B", "C", "S", "X", "SRP", "SMR"};

constexpr std::string_view Indefinida = "Indefinida";

// entry indexes both tables, so callers pass 0 to 5 only.
std::string Word(bool compact, int entry) {
    return std::string(compact ? KindCompact[entry] : KindLong[entry]);
}

} // namespace

const char* const SMesaEscrutinio = "Mesa de escrutinio y cómputo";

TSourceLevel StringToLevel(std::string_view str) {
    for (int level = slEstatal; level <= slCasilla; ++level)
        if (SameText(str, SourceLevelNames[level])) return static_cast<TSourceLevel>(level);
    return slUndef;
}

bool IsSourceLevelField(TSourceLevel level, std::string_view fieldName) {
    if (level >= SourceLevelCount || SourceLevelFieldNames[level].empty()) return false;
    return SameText(fieldName, SourceLevelFieldNames[level]);
}

// Worked keys: 0x0003 gives "Contígua 3". 0x0128 (H 1, N 40) gives "Especial RP9", since 3 + 40/32
// = 4 and 40 % 32 + 1 = 9. 0x0302 gives "Extraordinaria 2 - Contígua 2".
std::string CveCasillaDisplayText(uint16_t cveCasilla, bool compact) {
    const int h = cveCasilla >> 8;
    const int n = cveCasilla & 0xFF;
    if (h == 0) return n == 0 ? Word(compact, 0) : Word(compact, 1) + std::to_string(n);
    if (h == 1) {
        if (n < 32) return Word(compact, 2) + std::to_string(n + 1);
        // Sub-kinds 1 (RP) and 2 (MR) only; the key layout defines none above them.
        if (n < 96) return Word(compact, 3 + n / 32) + std::to_string(n % 32 + 1);
        return std::string(Indefinida);
    }
    if (h == 255) {
        if (n <= 7) return std::string(SMesaEscrutinio) + " " + std::to_string(n + 1);
        return std::string(Indefinida);
    }
    std::string text = Word(compact, 3) + std::to_string(h - 1);
    if (n > 0) text += " - " + Word(compact, 1) + std::to_string(n);
    return text;
}

// Every H = 1 key reads "Especial " followed by N+1, and H = 255 always gives Indefinida. 0x0302
// gives "X2C2" when compact and "Extraordinaria 2 - Contígua 2" otherwise.
std::string CveCasillaAsString(uint16_t cveCasilla, bool compact) {
    const int h = cveCasilla >> 8;
    const int n = cveCasilla & 0xFF;
    if (h == 0) return n == 0 ? Word(compact, 0) : Word(compact, 1) + std::to_string(n);
    if (h == 1) return Word(compact, 2) + std::to_string(n + 1);
    if (h == 255) return std::string(Indefinida);
    std::string text = Word(compact, 3) + std::to_string(h - 1);
    if (n > 0) text += (compact ? "" : " - ") + Word(compact, 1) + std::to_string(n);
    return text;
}
