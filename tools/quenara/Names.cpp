/*
 * Builds invented place names from fixed word lists, and draws every choice from the caller's
 * TRandom, so the same seed gives the same names. OneName picks one of eight name shapes with a
 * single uniform draw. MunicipalityNames places the fixed capital first, then repeats OneName,
 * rejecting names that are too long or whose CollationKey is already taken. SeatName derives a
 * town name from a municipality name, and CollationKey serves as both the sort key and the
 * uniqueness key.
 */
#include "Names.h"

#include <algorithm>
#include <set>

namespace {

const char* const kMale[] = {
    "Miguel",   "Andrés",   "Bartolomé", "Isidro",   "Felipe",  "Juan",      "Pedro",   "Martín",
    "Nicolás",  "Mateo",    "Gabriel",   "Jerónimo", "Agustín", "Sebastián", "Lorenzo", "Pablo",
    "Simón",    "Antonio",  "Marcos",    "Bernabé",  "Rafael",  "Cristóbal", "Diego",   "Luis",
    "Baltasar", "Gregorio", "Ildefonso", "Melchor",  "Esteban", "Matías"};
const char* const kFemale[] = {"Lucía",  "Catalina", "Rosa",  "Clara",  "Inés",    "Ana",
                               "Teresa", "María",    "Marta", "Isabel", "Cecilia", "Bárbara",
                               "Mónica", "Águeda",   "Elena", "Eulalia"};
const char* const kPlaces[] = {
    "del Monte",    "de las Flores",  "del Río",        "de la Sierra",  "de los Llanos",
    "de la Peña",   "del Valle",      "de las Lomas",   "del Encino",    "de los Pinos",
    "de la Cañada", "del Mezquital",  "de las Piedras", "de la Laguna",  "de los Sauces",
    "del Cerro",    "de las Minas",   "del Llano",      "de la Presa",   "del Rosario",
    "de los Arcos", "de la Barranca", "del Carrizal",   "de los Nogales"};
const char* const kOnsets[] = {"Tla", "Xo",  "Te",  "Chi", "Ma", "Ne", "Ya",  "Co",  "Za",
                               "Hue", "Ix",  "Ca",  "Ta",  "Pa", "Mi", "Ato", "Cua", "To",
                               "Ame", "Ocu", "Tza", "Yo",  "Xi", "Ju", "Te"};
const char* const kMiddles[] = {"pa", "co",  "ma", "xa",  "te", "la", "ni", "hua", "ca",
                                "po", "tzi", "yo", "qui", "me", "no", "ri", "cu",  "lo"};
const char* const kEnds[] = {"pan",   "co",   "tlán",  "tepec", "titlán", "huacan", "can",
                             "yucan", "pa",   "lco",   "mulco", "zingo",  "ltepec", "cingo",
                             "tla",   "chán", "nango", "lpan",  "maya",   "tongo"};
const char* const kNouns[] = {"Los Olivos", "El Salitre", "La Soledad", "Las Cuevas",
                              "El Oro",     "Las Norias", "El Tule",    "La Esperanza",
                              "Los Reyes",  "La Paz",     "El Sabino",  "Las Palmas",
                              "El Potrero", "Los Álamos", "La Estancia"};

// The index comes from rng.Int(N), which yields 0 to N-1 because Uniform stays below 1, so every
// entry of any fixed array can be drawn.
template <size_t N>
const char* Pick(TRandom& rng, const char* const (&list)[N]) {
    return list[rng.Int(static_cast<int>(N))];
}

// An onset, then a middle syllable in 60% of calls, then an ending; for example "Tla" + "co" +
// "pan" gives "Tlacopan".
std::string NativeWord(TRandom& rng) {
    std::string w = Pick(rng, kOnsets);
    if (rng.Chance(0.6)) w += Pick(rng, kMiddles);
    w += Pick(rng, kEnds);
    return w;
}

std::string Saint(TRandom& rng) {
    return rng.Chance(0.7) ? std::string("San ") + Pick(rng, kMale)
                           : std::string("Santa ") + Pick(rng, kFemale);
}

// The thresholds are cumulative, giving the shapes shares of 30, 18, 16, 10, 6, 6, 8 and 6
// percent. For example, a draw of 0.50 is past 0.48 and under 0.64, so it gives a saint followed
// by a place phrase.
std::string OneName(TRandom& rng) {
    const double r = rng.Uniform();
    if (r < 0.30) return NativeWord(rng);
    if (r < 0.48) return Saint(rng) + " " + NativeWord(rng);
    if (r < 0.64) return Saint(rng) + " " + Pick(rng, kPlaces);
    if (r < 0.74) return std::string("Villa ") + Pick(rng, kPlaces);
    if (r < 0.80) return std::string("Real ") + Pick(rng, kPlaces);
    if (r < 0.86) return std::string("Mineral ") + Pick(rng, kPlaces);
    if (r < 0.94) return Pick(rng, kNouns);
    return NativeWord(rng) + " " + Pick(rng, kPlaces);
}

} // namespace

// The loop ends only once count distinct names exist, so count must not exceed the number of
// distinct keys the lists can form. A count of 1 or less returns just the capital.
std::vector<std::string> MunicipalityNames(TRandom& rng, int count) {
    std::vector<std::string> names{"Quenara"};
    std::set<std::string> seen{CollationKey("Quenara")};
    while (static_cast<int>(names.size()) < count) {
        std::string name = OneName(rng);
        // Uniqueness is judged by collation key, so names that differ only in accents or case
        // count as the same name. The 40 limit is on std::string size, which counts bytes.
        if (name.size() > 40 || !seen.insert(CollationKey(name)).second) continue;
        names.push_back(name);
    }
    return names;
}

// Only single-word municipalities can get a saint prefix, in 35% of calls; for example "Xopan" may
// become "San Pedro Xopan".
std::string SeatName(TRandom& rng, const std::string& municipality) {
    if (municipality == "Quenara") return "Quenara de los Altos";
    // Native names often head a town named after a saint as well.
    if (municipality.find(' ') == std::string::npos && rng.Chance(0.35))
        return Saint(rng) + " " + municipality;
    return municipality;
}

// Walks the name position by position and tries each accented spelling in kFold at the current
// position. A match writes its base letter and skips the whole spelling; otherwise the single byte
// is lowercased. So "Ángel" and "angel" give the same key.
std::string CollationKey(const std::string& name) {
    static const std::pair<const char*, char> kFold[] = {
        {"á", 'a'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'}, {"ü", 'u'}, {"ñ", 'n'},
        {"Á", 'a'}, {"É", 'e'}, {"Í", 'i'}, {"Ó", 'o'}, {"Ú", 'u'}, {"Ñ", 'n'}};
    std::string key;
    for (size_t i = 0; i < name.size();) {
        bool folded = false;
        for (const auto& [from, to] : kFold) {
            const size_t len = std::char_traits<char>::length(from);
            if (name.compare(i, len, from) == 0) {
                // ñ sorts after n in Spanish
                key += to;
                // The extra '~' sorts after every ASCII letter, so "año" becomes "an~o" and sorts
                // after "anzuelo".
                if (to == 'n' && (std::string(from) == "ñ" || std::string(from) == "Ñ")) key += '~';
                i += len;
                folded = true;
                break;
            }
        }
        if (!folded) {
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
            ++i;
        }
    }
    return key;
}

// Greedy: each step takes the largest digit value that still fits, so 14 gives X then IV, "XIV".
// Zero or a negative number gives an empty string.
std::string Roman(int n) {
    static const std::pair<int, const char*> kDigits[] = {
        {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"}};
    std::string out;
    for (const auto& [value, text] : kDigits)
        while (n >= value) {
            out += text;
            n -= value;
        }
    return out;
}
