/*
 * Turns shares, turnout and margins into 0xAARRGGBB fills: descriptor colours in BGR order are
 * reordered to RGB, and a value's place between two bounds becomes either an opacity step over a
 * party colour (ScaleStep then StepColor) or a position along a fixed palette (Interpolate over
 * the viridis, PuOr or red-green stops). NaN input, equal bounds and the turnout alarm are settled
 * before any scaling is done. The functions keep no state between calls, so the order of calls
 * does not matter.
 */
#include "presentation/MapValues.h"

#include <algorithm>
#include <cmath>

TMapColor MapOpaqueColor(uint32_t bgr) {
    // Swaps the outer bytes and sets full opacity: 0x00332211 becomes 0xFF112233.
    return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

TMapColor PlaceColor(bool hasParty, uint32_t partyBgr, uint8_t alpha) {
    if (!hasParty) return kMapNoPlace;
    // The party colour keeps its RGB; only the opacity byte is replaced.
    return (uint32_t(alpha) << 24) | (MapOpaqueColor(partyBgr) & 0x00FFFFFFu);
}

int ScaleStep(double value, double lo, double hi, uint8_t alpha, bool truncate) {
    // Worked: lo 0, hi 1, alpha 200. Value 0.5 gives x 101, step 101 either way. Value 0.5025
    // gives x 101.5: rounded to even 102, truncated 101. Value 0.4975 gives x 100.5: rounded to
    // even 100, truncated 100. Callers settle NaN and equal bounds before calling.
    const double x = alpha * (value - lo) / (hi - lo) + 1;
    // nearbyint rounds halves to even in the default rounding mode.
    double k = truncate ? std::trunc(x) : std::nearbyint(x);
    // A shape left out of relative bounds (a mixed row) may lie outside them;
    // its step would wrap the opacity byte round.
    k = std::clamp(k, 1.0, alpha + 1.0);
    return static_cast<int>(k);
}

TMapColor StepColor(int k, TMapColor opaque) {
    // Adding k << 24 to an opacity byte of 0xFF wraps it to k - 1: for k 101, 0xFF + 101 is 356,
    // which leaves 100 after the 32-bit cut.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(k)) * 0x1000000u +
                                 opaque);
}

namespace {
TMapColor ScaledColor(double value, double lo, double hi, uint8_t alpha, uint32_t bgr,
                      bool truncate) {
    const TMapColor opaque = MapOpaqueColor(bgr);
    // Equal bounds leave nothing to divide by; every value sits on the one bound and takes the
    // full colour.
    if (hi - lo == 0) return opaque;
    return StepColor(ScaleStep(value, lo, hi, alpha, truncate), opaque);
}
} // namespace

TMapColor ParticipacionColor(double value, double lo, double hi, uint8_t alpha, uint32_t bgr) {
    if (std::isnan(value)) return kMapNotANumber;
    // The alarm wins over the bounds, and 0.9 itself already counts.
    if (value >= kMapTurnoutAlarm) return kMapTurnoutAlarmColor;
    return ScaledColor(value, lo, hi, alpha, bgr, false);
}

TMapColor PresenciaColor(double value, double lo, double hi, uint8_t alpha, uint32_t bgr) {
    if (std::isnan(value)) return kMapNotANumber;
    return ScaledColor(value, lo, hi, alpha, bgr, true);
}

TMapColor MapLabelColor(TMapColor fill) {
    const uint32_t a = fill >> 24, r = (fill >> 16) & 0xFF, g = (fill >> 8) & 0xFF, b = fill & 0xFF;
    const uint32_t intensity = (r * 61 + g * 174 + b * 21) / 256;
    // The weights add up to 256, so intensity stays within 0..255. A translucent fill (opacity 224
    // or less) always gets black; opaque 0xFF202020 has intensity 32 and gets white.
    return a <= 224 || intensity > 128 ? 0xFF000000u : 0xFFFFFFFFu;
}

namespace {

// viridis (van der Walt and Smith, matplotlib's default colour map), nine
// samples, from its light end to its dark one: more turnout or strength is
// darker, as on the program's own scale.
constexpr TMapColor kViridis[] = {0xFFFDE725u, 0xFFAADC32u, 0xFF5DC863u, 0xFF27AD81u, 0xFF21908Cu,
                                  0xFF2C728Eu, 0xFF3B528Bu, 0xFF472D7Bu, 0xFF440154u};
// ColorBrewer's PuOr, eleven classes (Brewer, marked colour-blind safe):
// orange for losses, purple for gains; its near-white middle made white.
constexpr TMapColor kPuOr[] = {0xFF7F3B08u, 0xFFB35806u, 0xFFE08214u, 0xFFFDB863u,
                               0xFFFEE0B6u, 0xFFFFFFFFu, 0xFFD8DAEBu, 0xFFB2ABD2u,
                               0xFF8073ACu, 0xFF542788u, 0xFF2D004Bu};
// The program's own change scale: red losses, green gains.
constexpr TMapColor kRedGreen[] = {0xFFC00000u, 0xFFFFFFFFu, 0xFF008000u};

uint32_t Channel(TMapColor c, int shift) {
    return (c >> shift) & 0xFFu;
}

// Linear between the stops of a palette at t in 0..1.
template <size_t N>
TMapColor Interpolate(const TMapColor (&stops)[N], double t) {
    // NaN goes to the first stop.
    if (std::isnan(t)) t = 0;
    const double x = std::clamp(t, 0.0, 1.0) * (N - 1);
    // Capping i at N - 2 lets t = 1 land exactly on the last stop: with 9 stops, t 1 gives x 8, i
    // 7, f 1; t 0.5 gives x 4, i 4, f 0, stop 4 itself.
    const size_t i = std::min(static_cast<size_t>(x), N - 2);
    const double f = x - double(i);
    TMapColor out = 0xFF000000u;
    // Each channel is blended and rounded on its own; the opacity byte is always 0xFF here.
    for (int shift : {16, 8, 0}) {
        const double a = Channel(stops[i], shift), b = Channel(stops[i + 1], shift);
        out |= static_cast<uint32_t>(std::lround(a + (b - a) * f)) << shift;
    }
    return out;
}

TMapColor WithAlpha(TMapColor c, uint8_t alpha) {
    return (uint32_t(alpha) << 24) | (c & 0x00FFFFFFu);
}

} // namespace

TMapColor SequentialColor(double t) {
    return Interpolate(kViridis, t);
}

TMapColor DivergingColor(double t, TMapPalette palette) {
    // Maps -1..1 onto 0..1, so zero lands on the middle stop: u 0.5 is stop 5 of the eleven PuOr
    // stops and stop 1 of the three red-green ones, both white.
    const double u = (std::clamp(std::isnan(t) ? 0.0 : t, -1.0, 1.0) + 1) / 2;
    // Any palette other than mpDaltonismo takes the red-green stops.
    return palette == mpDaltonismo ? Interpolate(kPuOr, u) : Interpolate(kRedGreen, u);
}

TMapColor SequentialFill(double value, double lo, double hi, uint8_t alpha, bool turnoutAlarm) {
    if (std::isnan(value)) return kMapNotANumber;
    if (turnoutAlarm && value >= kMapTurnoutAlarm) return kMapTurnoutAlarmColor;
    // Equal bounds put every value at the dark end of the palette.
    const double t = hi - lo == 0 ? 1.0 : (value - lo) / (hi - lo);
    return WithAlpha(SequentialColor(t), alpha);
}

TMarginValue MarginOf(double firstVotes, double secondVotes, double firstShare,
                      double secondShare) {
    TMarginValue m;
    // No positive first votes (NaN votes included) or a NaN share leaves the default: no winner
    // and a NaN margin.
    if (!(firstVotes > 0) || std::isnan(firstShare)) return m;
    m.HasWinner = true;
    const bool second = secondVotes > 0 && !std::isnan(secondShare);
    // A tie is decided by equal votes, not equal shares.
    m.Tie = second && secondVotes == firstVotes;
    // The margin never goes below zero.
    m.Margin = m.Tie ? 0.0 : std::max(0.0, firstShare - (second ? secondShare : 0.0));
    return m;
}

TMapColor MarginColor(const TMarginValue& m, double hi, uint32_t winnerBgr, uint8_t alpha) {
    if (!m.HasWinner) return kMapNoPlace;
    if (m.Tie) return WithAlpha(kMapTieColor, alpha);
    // A bound of 0 or less counts every margin as full.
    const double t = hi > 0 ? std::clamp(m.Margin / hi, 0.0, 1.0) : 1.0;
    // When the layer's opacity is under 48 the floor drops to it. Worked: alpha 200 and a margin
    // half of hi give 48 + 152 × 0.5 = 124.
    const double lo = std::min<double>(kMarginMinAlpha, alpha);
    const auto a = static_cast<uint8_t>(std::lround(lo + (alpha - lo) * t));
    return WithAlpha(MapOpaqueColor(winnerBgr), a);
}

double ShareChange(double share, double previousShare) {
    if (std::isnan(share) || std::isnan(previousShare)) return std::nan("");
    return share - previousShare;
}

TMapColor ChangeColor(double change, double bound, TMapPalette palette, uint8_t alpha) {
    // Without a previous value the grey's opacity is capped at 0x40 whatever the layer's opacity.
    if (std::isnan(change)) return WithAlpha(kMapNoPrevious, std::min<uint8_t>(alpha, 0x40));
    // A bound of 0 or less puts every change at the white middle.
    const double t = bound > 0 ? change / bound : 0.0;
    return WithAlpha(DivergingColor(t, palette), alpha);
}

std::vector<double> RampMarks(double lo, double hi, int steps) {
    std::vector<double> marks;
    // Negative steps count as zero, leaving just lo and hi. Worked: lo 0, hi 1, steps 3 give k 4
    // and marks 0, 0.25, 0.5, 0.75, 1.
    const int k = std::max(steps, 0) + 1;
    for (int a = 0; a <= k; ++a)
        marks.push_back(lo + (hi - lo) * a / k);
    return marks;
}
