/*
 * Checks the election-level helpers: turning a level name into a level, deciding whether a field
 * name is a given level's own key field, and the four text forms of a CveCasilla key. The display
 * form is the one with and without compaction, and the server form is the one in long and short
 * versions.
 */
#include "results/Levels.h"

#include <gtest/gtest.h>

// Name matching ignores case but needs the whole word, so a plural, an empty string or an unknown
// name each yield slUndef.
TEST(Levels, NamesAndKeyFields) {
    EXPECT_EQ(StringToLevel("casilla"), slCasilla);
    EXPECT_EQ(StringToLevel("ESTATAL"), slEstatal);
    EXPECT_EQ(StringToLevel("Seccional"), slSeccional);
    EXPECT_EQ(StringToLevel("Indefinido"), slUndef);
    EXPECT_EQ(StringToLevel(""), slUndef);
    EXPECT_EQ(StringToLevel("Casillas"), slUndef);

    // Field matching ignores case as well. An empty field name matches no level, slUndef included.
    EXPECT_TRUE(IsSourceLevelField(slCasilla, "CveCasilla"));
    EXPECT_TRUE(IsSourceLevelField(slDistrital, "distrito"));
    EXPECT_FALSE(IsSourceLevelField(slMunicipal, "Seccion"));
    EXPECT_FALSE(IsSourceLevelField(slEstatal, ""));
    EXPECT_FALSE(IsSourceLevelField(slUndef, ""));
}

TEST(Levels, CveCasillaTexts) {
    struct Case {
        uint16_t key;
        const char* displayLong;
        const char* displayCompact;
        const char* serverLong;
        const char* serverCompact;
    };
    // Display and server texts agree for most keys but part for some. For example, 0x0121 displays
    // as 'Especial RP2' while the server form numbers it 'Especial 34', and 0xFF00 has a display
    // text where the server form says 'Indefinida'.
    const Case cases[] = {
        {0x0000, "Básica", "B", "Básica", "B"},
        {0x0003, "Contígua 3", "C3", "Contígua 3", "C3"},
        {0x0100, "Especial 1", "S1", "Especial 1", "S1"},
        {0x0121, "Especial RP2", "SRP2", "Especial 34", "S34"},
        {0x0140, "Especial MR1", "SMR1", "Especial 65", "S65"},
        {0x0200, "Extraordinaria 1", "X1", "Extraordinaria 1", "X1"},
        {0x0302, "Extraordinaria 2 - Contígua 2", "X2 - C2", "Extraordinaria 2 - Contígua 2",
         "X2C2"},
        {0xFF00, "Mesa de escrutinio y cómputo 1", "Mesa de escrutinio y cómputo 1", "Indefinida",
         "Indefinida"},
        {0xFF08, "Indefinida", "Indefinida", "Indefinida", "Indefinida"},
        // Beyond the examples: the last special number, the highest key, and a
        // special key above the defined sub-kinds.
        {0x01FF, "Indefinida", "Indefinida", "Especial 256", "S256"},
        {0xFFFF, "Indefinida", "Indefinida", "Indefinida", "Indefinida"},
        {0x015F, "Especial MR32", "SMR32", "Especial 96", "S96"},
        {0xFE00, "Extraordinaria 253", "X253", "Extraordinaria 253", "X253"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(CveCasillaDisplayText(c.key, false), c.displayLong);
        EXPECT_EQ(CveCasillaDisplayText(c.key, true), c.displayCompact);
        EXPECT_EQ(CveCasillaAsStringLong(c.key), c.serverLong);
        EXPECT_EQ(CveCasillaAsStringShort(c.key), c.serverCompact);
        // With false, CveCasillaAsString must give exactly the long server text.
        EXPECT_EQ(CveCasillaAsString(c.key, false), c.serverLong);
    }
}
