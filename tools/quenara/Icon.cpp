/*
 * Turns a polygon shapefile into the icon. ReadOutlineRings pulls every ring out through shapelib,
 * FitIconRings maps the rings into a unit square with y pointing down, and then IconSvg or
 * IconImage renders them, so callers run them in that order. Both renderers draw the same picture
 * from the shared constants: a rounded square with the rings filled even-odd on top of it.
 */
#include "Icon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <shapefil.h>
#include <stdexcept>

namespace {

// Colours are 0xRRGGBB: Channel takes one byte out of them and IconSvg prints them as #RRGGBB.
constexpr uint32_t kBackground = 0x800000; // the maroon of the state's map outline
constexpr uint32_t kState = 0xF4E6C8;
// These are fractions of the unit square: at 256 pixels the square starts 8 in from each edge and
// its corners have radius 44.
constexpr double kInset = 8.0 / 256, kRadius = 44.0 / 256; // the rounded square

// Whether (x, y) of the unit square lies inside the rounded square.
bool InBackground(double x, double y) {
    // lo..hi is the inner box that holds the centres of the corner circles. Clamping gives the
    // point of that box nearest to (x, y), and (x, y) is inside when it lies within kRadius of
    // that point. At (8/256, 8/256) the offset is 44/256 on both axes, about 62/256 in all, so
    // that corner is cut off.
    const double lo = kInset + kRadius, hi = 1 - kInset - kRadius;
    const double cx = std::clamp(x, lo, hi), cy = std::clamp(y, lo, hi);
    const double dx = x - cx, dy = y - cy;
    return x >= kInset && x <= 1 - kInset && y >= kInset && y <= 1 - kInset &&
           dx * dx + dy * dy <= kRadius * kRadius;
}

uint32_t Channel(uint32_t rgb, int shift) {
    return (rgb >> shift) & 0xFF;
}

} // namespace

std::vector<TIconRing> ReadOutlineRings(const std::string& shpFile) {
    SHPHandle shp = SHPOpen(shpFile.c_str(), "rb");
    if (!shp) throw std::runtime_error("cannot open " + shpFile);
    int count = 0, type = 0;
    SHPGetInfo(shp, &count, &type, nullptr, nullptr);
    std::vector<TIconRing> rings;
    for (int i = 0; i < count; ++i) {
        SHPObject* obj = SHPReadObject(shp, i);
        if (!obj) continue;
        for (int part = 0; part < obj->nParts; ++part) {
            const int begin = obj->panPartStart[part];
            // The last part has no next start, so it runs to nVertices. With starts {0, 5} and 9
            // vertices the parts are 0..4 and 5..8.
            const int end = part + 1 < obj->nParts ? obj->panPartStart[part + 1] : obj->nVertices;
            TIconRing ring;
            for (int v = begin; v < end; ++v)
                ring.emplace_back(obj->padfX[v], obj->padfY[v]);
            if (ring.size() >= 3) rings.push_back(std::move(ring));
        }
        SHPDestroyObject(obj);
    }
    SHPClose(shp);
    if (rings.empty()) throw std::runtime_error("no polygon in " + shpFile);
    return rings;
}

std::vector<TIconRing> FitIconRings(const std::vector<TIconRing>& rings, double margin) {
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const auto& ring : rings)
        for (const auto& [x, y] : ring) {
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    const double span = std::max(x1 - x0, y1 - y0);
    // This also catches empty input, where the span stays negative, and NaN coordinates.
    if (!(span > 0)) throw std::runtime_error("the outline has no extent");
    // The larger side fills 1 - 2*margin and the other side is centred. A 200 by 100 box with
    // margin 0.14 gets scale 0.0036, ox 0.14 and oy 0.32. Subtracting from y1 puts north at the
    // top.
    const double scale = (1 - 2 * margin) / span;
    const double ox = 0.5 - (x1 - x0) * scale / 2, oy = 0.5 - (y1 - y0) * scale / 2;
    std::vector<TIconRing> fitted;
    for (const auto& ring : rings) {
        TIconRing out;
        for (const auto& [x, y] : ring)
            out.emplace_back(ox + (x - x0) * scale, oy + (y1 - y) * scale);
        fitted.push_back(std::move(out));
    }
    return fitted;
}

std::string IconSvg(const std::vector<TIconRing>& unitRings) {
    constexpr double kSize = 256;
    std::string path;
    char buf[64];
    for (const auto& ring : unitRings) {
        // Points closer than a quarter unit to the last one kept add bytes, not shape.
        double lx = -1, ly = -1;
        char op = 'M';
        for (const auto& [ux, uy] : ring) {
            const double x = ux * kSize, y = uy * kSize;
            // The first point of each ring is always written, because op starts as M.
            if (op == 'L' && std::hypot(x - lx, y - ly) < 0.25) continue;
            std::snprintf(buf, sizeof buf, "%c%.2f %.2f", op, x, y);
            path += buf;
            lx = x, ly = y, op = 'L';
        }
        path += 'Z';
    }
    std::snprintf(buf, sizeof buf, "#%06X", kBackground);
    const std::string background = buf;
    std::snprintf(buf, sizeof buf, "#%06X", kState);
    const std::string state = buf;
    // This gives x=8 y=8 width=240 height=240 rx=44, the same shape that InBackground tests.
    std::snprintf(buf, sizeof buf, "x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\"",
                  kInset * kSize, kInset * kSize, (1 - 2 * kInset) * kSize,
                  (1 - 2 * kInset) * kSize, kRadius * kSize);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 "
           "256 256\">\n"
           "  <rect " +
           std::string(buf) + " fill=\"" + background + "\"/>\n  <path fill=\"" + state +
           "\" fill-rule=\"evenodd\" d=\"" + path + "\"/>\n</svg>\n";
}

TRgbaImage IconImage(const std::vector<TIconRing>& unitRings, int size) {
    // Coverage by supersampling: every pixel is sub x sub samples, the state by
    // even-odd scanline spans, the rounded square by a point test.
    const int sub = size <= 32 ? 8 : 4;
    const int samples = size * sub;
    std::vector<int> background(size_t(size) * size), state(size_t(size) * size);
    std::vector<double> crossings;
    for (int sy = 0; sy < samples; ++sy) {
        const double y = (sy + 0.5) / samples;
        const size_t row = size_t(sy / sub) * size;
        for (int sx = 0; sx < samples; ++sx)
            if (InBackground((sx + 0.5) / samples, y)) ++background[row + sx / sub];
        crossings.clear();
        for (const auto& ring : unitRings)
            for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
                const auto [xa, ya] = ring[j];
                const auto [xb, yb] = ring[i];
                if ((ya <= y) != (yb <= y))
                    crossings.push_back(xa + (y - ya) * (xb - xa) / (yb - ya));
            }
        std::sort(crossings.begin(), crossings.end());
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Sample sx is covered when its centre (sx + 0.5) lies at or past the crossing, which
            // solves to ceil(c*samples - 0.5). The result is clamped to the row.
            const int from = std::max(0, static_cast<int>(std::ceil(crossings[k] * samples - 0.5)));
            const int to =
                std::min(samples, static_cast<int>(std::ceil(crossings[k + 1] * samples - 0.5)));
            for (int sx = from; sx < to; ++sx)
                ++state[row + sx / sub];
        }
    }
    TRgbaImage image(size, size, 0);
    const int full = sub * sub;
    for (size_t i = 0; i < image.Pixels.size(); ++i) {
        const int bg = background[i], st = std::min(state[i], full);
        const int cover = std::max(bg, st);
        if (cover == 0) continue;
        // Alpha is coverage scaled to 255, truncated. Pixels with no coverage keep their initial
        // 0.
        uint32_t argb = uint32_t(255 * cover / full) << 24;
        for (int shift : {16, 8, 0}) {
            // The state lies inside the square: its samples are cream, the rest maroon.
            const uint32_t c =
                (Channel(kState, shift) * st + Channel(kBackground, shift) * (cover - st)) / cover;
            argb |= c << shift;
        }
        image.Pixels[i] = argb;
    }
    return image;
}
