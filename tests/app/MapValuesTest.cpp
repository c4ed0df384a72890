// The thematic map's colour arithmetic, case by case.
#include "presentation/MapValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint32_t kBlueBgr = 0x00FF0000; // descriptor colour: blue
constexpr uint32_t kBlue = 0x0000FF;

struct TScaleCase {
    double value, lo, hi;
    uint8_t alpha;
    bool truncate;
    int k;
};

TEST(MapValues, ScaleStepRoundsHalvesToEvenAndTruncatesForStrength) {
    const TScaleCase cases[] = {
        {0.0, 0, 1, 254, false, 1},    // lower bound: opacity 0
        {1.0, 0, 1, 254, false, 255},  // upper bound: opacity 254
        {0.5, 0, 1, 254, false, 128},  // 127 + 1 exactly
        {0.5, 0, 1, 3, false, 2},      // 2.5 -> 2 (half to even)
        {0.5, 0, 1, 5, false, 4},      // 3.5 -> 4 (half to even)
        {0.5, 0, 1, 3, true, 2},       // 2.5 -> 2 truncated
        {0.5, 0, 1, 5, true, 3},       // 3.5 -> 3 truncated
        {0.999, 0, 1, 254, true, 254}, // 254.746 truncated
        {0.999, 0, 1, 254, false, 255},   {0.25, 0.2, 0.3, 254, false, 128}, // relative bounds
        {0.1, 0.2, 0.3, 254, false, 1},   // below the bounds: clamped
        {0.5, 0.2, 0.3, 254, false, 255}, // above: clamped
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleStep(c.value, c.lo, c.hi, c.alpha, c.truncate), c.k)
            << c.value << " " << int(c.alpha) << " " << c.truncate;
}

struct TColorCase {
    double value, lo, hi;
    uint8_t alpha;
    uint32_t participacion, presencia;
};

TEST(MapValues, TurnoutAndStrengthColours) {
    const double nan = std::nan("");
    const TColorCase cases[] = {
        {nan, 0, 1, 254, 0xFF000000, 0xFF000000},     // not a number: black
        {0.9, 0, 1, 254, 0xFFFF0000, 0xE40000FF},     // 0.9 included: red (no alarm for strength)
        {0.95, 0, 1, 0, 0xFFFF0000, 0x000000FF},      // red even at opacity 0
        {0.5, 0.5, 0.5, 254, 0xFF0000FF, 0xFF0000FF}, // equal bounds: opaque
        {0.0, 0, 1, 254, 0x000000FF, 0x000000FF},     // lower bound: transparent
        {0.5, 0, 1, 254, 0x7F0000FF, 0x7F0000FF},     // k 128: opacity 127
        {0.5, 0, 1, 3, 0x010000FF, 0x010000FF},       // k 2
        {0.5, 0, 1, 5, 0x030000FF, 0x020000FF},       // k 4 rounded, 3 truncated
        {0.893, 0, 1, 254, 0xE30000FF, 0xE20000FF},   // 227.8: rounded up, truncated down
        {0.3, 0, 1, 0, 0x000000FF, 0x000000FF},       // opacity 0 layer
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParticipacionColor(c.value, c.lo, c.hi, c.alpha, kBlueBgr), c.participacion)
            << c.value << " " << int(c.alpha);
        EXPECT_EQ(PresenciaColor(c.value, c.lo, c.hi, c.alpha, kBlueBgr), c.presencia)
            << c.value << " " << int(c.alpha);
    }
    EXPECT_EQ(MapOpaqueColor(kBlueBgr), 0xFF000000 | kBlue);
}

TEST(MapValues, PlacesAndPlaceColours) {
    int a = 0, b = 0, c = 0, d = 0;
    using V = std::vector<std::pair<int*, double>>;
    EXPECT_EQ(RankPlaces(V{{&a, 5}, {&b, 9}, {&c, 7}, {&d, 1}}), (std::array<int*, 3>{&b, &c, &a}));
    // A later equal value ranks below; zero and negatives never enter.
    EXPECT_EQ(RankPlaces(V{{&a, 5}, {&b, 5}, {&c, 0}, {&d, -2}}),
              (std::array<int*, 3>{&a, &b, nullptr}));
    EXPECT_EQ(RankPlaces(V{{&a, 1}, {&b, 3}, {&c, 2}}), (std::array<int*, 3>{&b, &c, &a}));
    EXPECT_EQ(RankPlaces(V{}), (std::array<int*, 3>{}));

    EXPECT_EQ(PlaceColor(true, kBlueBgr, 254), 0xFE0000FFu);
    EXPECT_EQ(PlaceColor(true, kBlueBgr, 0), 0x000000FFu);
    EXPECT_EQ(PlaceColor(false, kBlueBgr, 254), 0x20000000u); // no third party: faint black
}

TEST(MapValues, LabelsAreBlackOnTranslucentOrLightFillsWhiteOnDarkOpaqueOnes) {
    EXPECT_EQ(MapLabelColor(0xFE0000FF), 0xFFFFFFFFu); // dark opaque blue
    EXPECT_EQ(MapLabelColor(0xE00000FF), 0xFF000000u); // opacity 224: translucent
    EXPECT_EQ(MapLabelColor(0xE10000FF), 0xFFFFFFFFu);
    EXPECT_EQ(MapLabelColor(0xFFFFFF00), 0xFF000000u); // light yellow
    EXPECT_EQ(MapLabelColor(0xFF000000), 0xFFFFFFFFu);
}

struct TMarginCase {
    const char* what;
    double v1, v2, s1, s2;
    uint8_t alpha;
    bool tie;
    double margin;
    uint32_t color;
};

TEST(MapValues, MarginsAndTheirColours) {
    const double nan = std::nan("");
    const TMarginCase cases[] = {
        // 45% over 30%: 15 points, opacity 48 + 206 x 15/50 = 109.8.
        {"clear win", 450, 300, 0.45, 0.30, 254, false, 0.15, 0x6E0000FF},
        {"at the bound", 600, 100, 0.60, 0.10, 254, false, 0.50, 0xFE0000FF},
        {"past the bound", 800, 100, 0.80, 0.10, 254, false, 0.70, 0xFE0000FF},
        {"a hair", 301, 300, 0.301, 0.300, 254, false, 0.001, 0x300000FF},
        // Equal votes: neither colour.
        {"tie", 300, 300, 0.30, 0.30, 254, true, 0.0, 0xFEA0A0A0},
        {"alone", 500, 0, 0.5, nan, 254, false, 0.5, 0xFE0000FF},
        {"finer layer shown", 450, 300, 0.45, 0.30, 0, false, 0.15, 0x000000FF},
    };
    for (const auto& c : cases) {
        const TMarginValue m = MarginOf(c.v1, c.v2, c.s1, c.s2);
        EXPECT_TRUE(m.HasWinner) << c.what;
        EXPECT_EQ(m.Tie, c.tie) << c.what;
        EXPECT_NEAR(m.Margin, c.margin, 1e-12) << c.what;
        EXPECT_EQ(MarginColor(m, 0.5, kBlueBgr, c.alpha), c.color) << c.what;
    }
    const TMarginValue none = MarginOf(0, 0, nan, nan);
    EXPECT_FALSE(none.HasWinner);
    EXPECT_EQ(MarginColor(none, 0.5, kBlueBgr, 254), kMapNoPlace);
}

TEST(MapValues, ChangesOnBothPalettesAndElementsWithoutAPreviousValue) {
    const double nan = std::nan("");
    // A party absent last time has nothing to compare: hatched, faint grey.
    EXPECT_TRUE(std::isnan(ShareChange(0.3, nan)));
    EXPECT_TRUE(std::isnan(ShareChange(nan, 0.2)));
    EXPECT_EQ(ChangeColor(nan, 0.25, mpDaltonismo, 254), kMapNoPrevious);
    EXPECT_EQ(ChangeColor(nan, 0.25, mpEstandar, 0), 0x00808080u);
    EXPECT_NEAR(ShareChange(0.3, 0.0), 0.3, 1e-12);

    struct {
        double change;
        uint32_t estandar, daltonismo;
    } const cases[] = {
        {0.0, 0xFEFFFFFF, 0xFEFFFFFF},    // no change: white on both
        {-0.25, 0xFEC00000, 0xFE7F3B08},  // all the loss: the darkest red, brown
        {-0.40, 0xFEC00000, 0xFE7F3B08},  // beyond the bound: clamped
        {0.25, 0xFE008000, 0xFE2D004B},   // all the gain: green, deep purple
        {0.125, 0xFE80C080, 0xFE998FBF},  // half way: between stops 7 and 8 of PuOr
        {-0.125, 0xFEE08080, 0xFEEF9D3C}, // half way between stops 2 and 3
        {-0.15, 0xFED96666, 0xFEE08214},  // on stop 2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangeColor(c.change, 0.25, mpEstandar, 254), c.estandar) << c.change;
        EXPECT_EQ(ChangeColor(c.change, 0.25, mpDaltonismo, 254), c.daltonismo) << c.change;
    }
}

TEST(MapValues, SequentialPaletteAndRampMarks) {
    EXPECT_EQ(SequentialColor(0), 0xFFFDE725u); // light end: little
    EXPECT_EQ(SequentialColor(1), 0xFF440154u); // dark end: much
    EXPECT_EQ(SequentialColor(0.5), 0xFF21908Cu);
    EXPECT_EQ(SequentialFill(0.5, 0, 1, 254, true), 0xFE21908Cu);
    EXPECT_EQ(SequentialFill(0.95, 0, 1, 254, true), kMapTurnoutAlarmColor);
    EXPECT_EQ(SequentialFill(1.0, 0, 1, 254, false), 0xFE440154u);
    EXPECT_EQ(SequentialFill(std::nan(""), 0, 1, 254, false), kMapNotANumber);
    EXPECT_EQ(SequentialFill(0.7, 0, 1, 0, false) >> 24, 0u);

    EXPECT_EQ(RampMarks(0, 0.5, 3), (std::vector<double>{0, 0.125, 0.25, 0.375, 0.5}));
    EXPECT_EQ(RampMarks(-0.25, 0.25, 1), (std::vector<double>{-0.25, 0, 0.25}));
    EXPECT_EQ(RampMarks(0, 1, -5), (std::vector<double>{0, 1}));
}

} // namespace
