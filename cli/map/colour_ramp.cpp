#include "colour_ramp.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varo_cli {
namespace {

// ColorBrewer RdYlBu, blue (low structure) to red (high structure): readable under hill
// shading and for the common forms of colour blindness.
constexpr std::array<Rgb, 11> kPalette = {{{49, 54, 149},
                                           {69, 117, 180},
                                           {116, 173, 209},
                                           {171, 217, 233},
                                           {224, 243, 248},
                                           {255, 255, 191},
                                           {254, 224, 144},
                                           {253, 174, 97},
                                           {244, 109, 67},
                                           {215, 48, 39},
                                           {165, 0, 38}}};

}  // namespace

ValueRange DefinedRange(const NVaro::CVaroSurface& grid) {
    ValueRange range;
    const double* values = grid.data();
    for (std::size_t k = 0; k < grid.nodeCount(); ++k) {
        const double v = values[k];
        if (NVaro::IsUndefinedValue(v) || !std::isfinite(v)) {
            continue;
        }
        if (!range.valid) {
            range.lo = range.hi = v;
            range.valid = true;
        } else {
            range.lo = std::min(range.lo, v);
            range.hi = std::max(range.hi, v);
        }
    }
    return range;
}

Rgb RampColour(double u) {
    u = std::clamp(u, 0.0, 1.0) * static_cast<double>(kPalette.size() - 1);
    const auto k = std::min(static_cast<std::size_t>(u), kPalette.size() - 2);
    const double t = u - static_cast<double>(k);
    const Rgb& a = kPalette[k];
    const Rgb& b = kPalette[k + 1];
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb ResidualColour(double t) {
    constexpr Rgb kNegative = {33, 102, 172};
    constexpr Rgb kZero = {255, 255, 255};
    constexpr Rgb kPositive = {178, 24, 43};
    t = std::clamp(t, -1.0, 1.0);
    const Rgb& end = t < 0.0 ? kNegative : kPositive;
    const double u = std::fabs(t);
    return {kZero.r + (end.r - kZero.r) * u, kZero.g + (end.g - kZero.g) * u,
            kZero.b + (end.b - kZero.b) * u};
}

int ResidualClass(double residual, double scale) {
    if (!(scale > 0.0)) {
        return 0;
    }
    const double t = std::clamp(residual / scale, -1.0, 1.0);
    return static_cast<int>(std::lround(t * kResidualClasses));
}

double LargestMagnitude(const std::vector<double>& values) {
    double largest = 0.0;
    for (const double v : values) {
        if (std::isfinite(v)) {
            largest = std::max(largest, std::fabs(v));
        }
    }
    return largest;
}

std::string HexColour(const Rgb& colour) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "#";
    for (const double v : {colour.r, colour.g, colour.b}) {
        const int byte = std::clamp(static_cast<int>(std::lround(v)), 0, 255);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace varo_cli
