/*
 * Builds a search key from UTF-8 text. Runs of spaces, tabs and line ends shrink to one space and
 * vanish at both ends, and ASCII letters become lower case. Two-byte characters led by 0xC3 are
 * looked up in kLatin1Fold and left as they are where its entry is 0, and every other byte is
 * copied unchanged.
 */
#include "storage/TextFold.h"

#include <array>

namespace {

// U+00C0 ... U+00FF folded to a lower-case ASCII letter; 0 keeps the character.
constexpr std::array<char, 64> kLatin1Fold = {
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i', // C0-CF
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   0,   // D0-DF
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i', // E0-EF
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y', // F0-FF
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string FoldSearchText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool blank = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (IsBlank(static_cast<char>(c))) {
            // A blank only sets a flag, and the space is written before the next character, only
            // after earlier output: "  Ab \t Cd " folds to "ab cd".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        if (c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (c == 0xC3 && i + 1 < s.size() &&
                   (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            // Two-byte sequence of U+00C0 ... U+00FF.
            const auto low = static_cast<unsigned char>(s[i + 1]);
            // The continuation byte's low six bits give the offset 0..63 into the table.
            const char f = kLatin1Fold[(low & 0x3F)];
            if (f) {
                out += f;
            } else {
                out += s[i];
                out += s[i + 1];
            }
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
