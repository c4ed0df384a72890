#include "presentation/MapValues.h"

#include <algorithm>
#include <cmath>

TMapColor MapOpaqueColor(uint32_t bgr) {
    return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

TMapColor PlaceColor(bool hasParty, uint32_t partyBgr, uint8_t alpha) {
    if (!hasParty) return kMapNoPlace;
    return (uint32_t(alpha) << 24) | (MapOpaqueColor(partyBgr) & 0x00FFFFFFu);
}

int ScaleStep(double value, double lo, double hi, uint8_t alpha, bool truncate) {
    const double x = alpha * (value - lo) / (hi - lo) + 1;
    // nearbyint rounds halves to even in the default rounding mode.
    double k = truncate ? std::trunc(x) : std::nearbyint(x);
    // A shape left out of relative bounds (a mixed row) may lie outside them;
    // its step would wrap the opacity byte round.
    k = std::clamp(k, 1.0, alpha + 1.0);
    return static_cast<int>(k);
}

TMapColor StepColor(int k, TMapColor opaque) {
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(k)) * 0x1000000u +
                                 opaque);
}

namespace {
TMapColor ScaledColor(double value, double lo, double hi, uint8_t alpha, uint32_t bgr,
                      bool truncate) {
    const TMapColor opaque = MapOpaqueColor(bgr);
    if (hi - lo == 0) return opaque;
    return StepColor(ScaleStep(value, lo, hi, alpha, truncate), opaque);
}
} // namespace

TMapColor ParticipacionColor(double value, double lo, double hi, uint8_t alpha, uint32_t bgr) {
    if (std::isnan(value)) return kMapNotANumber;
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
    return a <= 224 || intensity > 128 ? 0xFF000000u : 0xFFFFFFFFu;
}
