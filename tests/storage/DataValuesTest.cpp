// Small numeric helpers shared by the modules.
#include "storage/DataValues.h"

#include <gtest/gtest.h>

// Each case is traced by hand. For example, 255 * 229 = 58395 and 58395 / 230 = 253.89, which
// gives 254. A zero divisor answers -1 instead of failing, and 2000000000 * 2 must not wrap before
// the division by 4.
TEST(DataValues, MulDivRoundsHalvesAwayFromZero) {
    struct TCase {
        int a, b, c, expected;
    } cases[] = {
        {255, 1, 2, 128},     // 127.5
        {-11, 3, 2, -17},     // -16.5
        {11, -3, 2, -17},     // the sign of either factor
        {-11, 60, 80, -8},    // -8.25
        {255, 229, 230, 254}, // 253.89
        {7, 0, 4, 0},
        {5, 5, 0, -1},                  // no divisor
        {2000000000, 2, 4, 1000000000}, // the product needs 64 bits
    };
    for (const TCase& c : cases)
        EXPECT_EQ(dsutil::MulDiv(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

// A lone \n or a \r\n pair ends a line. An ending placed right at the end of the text opens no
// further line, so "\n" gives one empty line and "" gives none.
TEST(DataValues, SplitLinesKeepsInnerEmptyLinesButNoneAfterTheFinalLineEnd) {
    using L = std::vector<std::string>;
    const std::pair<const char*, L> cases[] = {
        {"", L{}},
        {"a", L{"a"}},
        {"a\n", L{"a"}},
        {"a\r\nb", L{"a", "b"}},
        {"a\n\n", L{"a", ""}},
        {"\n", L{""}},
        {"a\n\nb\r\n", L{"a", "", "b"}},
    };
    // The message prints the input text, so a failing case names itself.
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(dsutil::SplitLines(text), lines) << text;
}
