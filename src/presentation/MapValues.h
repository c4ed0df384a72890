// The colour arithmetic of the thematic map, free of widgets: which parties
// come first, second and third in an element, and how a share becomes a fill
// colour on a scale between two bounds at a layer's fill opacity.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

using TMapColor = uint32_t; // 0xAARRGGBB

// Black at opacity 32: an element without the asked place.
inline constexpr TMapColor kMapNoPlace = 0x20000000u;
// Half-transparent black: the map has nothing to show (no column).
inline constexpr TMapColor kMapNoColumn = 0x80000000u;
inline constexpr TMapColor kMapNotANumber = 0xFF000000u;
// Turnout at or above kMapTurnoutAlarm is shown opaque red whatever the scale.
inline constexpr TMapColor kMapTurnoutAlarmColor = 0xFFFF0000u;
inline constexpr double kMapTurnoutAlarm = 0.9;

// A descriptor colour (0x00BBGGRR) as an opaque map colour.
TMapColor MapOpaqueColor(uint32_t bgr);

// The three best of (item, value) in order: a value of 0 or less never
// enters, and a later item equal to a kept one ranks below it. Empty places
// are nullptr.
template <class T>
std::array<T*, 3> RankPlaces(const std::vector<std::pair<T*, double>>& values) {
    std::array<T*, 3> best{};
    std::array<double, 3> v{0, 0, 0};
    for (const auto& [item, value] : values) {
        if (value > v[0]) {
            best = {item, best[0], best[1]};
            v = {value, v[0], v[1]};
        } else if (value > v[1]) {
            best[2] = best[1];
            v[2] = v[1];
            best[1] = item;
            v[1] = value;
        } else if (value > v[2]) {
            best[2] = item;
            v[2] = value;
        }
    }
    return best;
}

// The place map's fill: the party colour at the layer's opacity, or
// kMapNoPlace without a party in that place.
TMapColor PlaceColor(bool hasParty, uint32_t partyBgr, uint8_t alpha);

// The step k of value on the scale lo..hi at opacity alpha: 1 at lo, alpha + 1
// at hi; nearest integer with halves to even, or truncated toward zero.
// Values outside the bounds take the nearest bound's step.
int ScaleStep(double value, double lo, double hi, uint8_t alpha, bool truncate);
// The colour of step k over an opaque colour: its opacity byte is k - 1.
TMapColor StepColor(int k, TMapColor opaque);

// Turnout fill: NaN black, at or above 0.9 opaque red, equal bounds the
// opaque colour, else the colour at the step (rounded).
TMapColor ParticipacionColor(double value, double lo, double hi, uint8_t alpha, uint32_t bgr);
// Party strength fill: as turnout without the alarm, and the step truncated.
TMapColor PresenciaColor(double value, double lo, double hi, uint8_t alpha, uint32_t bgr);

// The scales the turnout, strength and change maps use: the program's own
// (a column's colour growing in opacity; red losses, green gains) or
// published ones designed to stay readable with colour-vision deficiencies.
enum TMapPalette : uint8_t { mpEstandar, mpDaltonismo };

// The palette's colour at t in 0..1 (clamped), low to high, opaque. Only
// the colour-blind-safe palette has a sequential colour of its own.
TMapColor SequentialColor(double t);
// The change scale at t in -1..1 (clamped): losses below zero, gains above,
// white at zero; opaque.
TMapColor DivergingColor(double t, TMapPalette palette);

// Turnout and strength on the colour-blind-safe scale: as the fills above,
// but the colour comes from the sequential palette at the layer's opacity.
TMapColor SequentialFill(double value, double lo, double hi, uint8_t alpha, bool turnoutAlarm);

// Margin of victory: the first share minus the second (the first share alone
// without a second party).
struct TMarginValue {
    bool HasWinner = false;
    bool Tie = false;
    double Margin = std::numeric_limits<double>::quiet_NaN();
};
TMarginValue MarginOf(double firstVotes, double secondVotes, double firstShare, double secondShare);
// An element tied for first: neither party's colour.
inline constexpr TMapColor kMapTieColor = 0xFFA0A0A0u;
// Opacity of a margin of zero: thin wins stay recognisable in their colour.
inline constexpr uint8_t kMarginMinAlpha = 48;
// The winner's colour with an opacity from kMarginMinAlpha at margin 0 to
// alpha at hi and above; a tie grey; no winner kMapNoPlace.
TMapColor MarginColor(const TMarginValue& m, double hi, uint32_t winnerBgr, uint8_t alpha);

// Change of a share: NaN when there is no previous value to compare.
double ShareChange(double share, double previousShare);
// Light grey under the hatching of an element without a previous value.
inline constexpr TMapColor kMapNoPrevious = 0x40808080u;
inline constexpr TMapColor kMapHatchColor = 0xFF606060u;
// The change on the diverging scale -bound..bound at the layer's opacity.
TMapColor ChangeColor(double change, double bound, TMapPalette palette, uint8_t alpha);

// A section the results do not list: light grey, so that it reads as no data
// rather than as a hole or a result.
inline constexpr TMapColor kMapAbsentColor = 0xFFD8D8D8u;

// The marks of a legend ramp: steps + 2 values from lo to hi.
std::vector<double> RampMarks(double lo, double hi, int steps);

// Label font colour over a fill: black over translucent (opacity 224 or
// less) or light fills, white over dark opaque ones.
TMapColor MapLabelColor(TMapColor fill);
