/*
 * Turns grid values and residuals into colours. A ColourScale is built from a range such as
 * DefinedRange returns; its constructor settles the scale kind and, for an equalized scale, counts
 * the grid's nodes into a cumulative table. Position then takes a value through fraction, clamps
 * it and flips it for depths, and PaletteColour interpolates the chosen table at that place.
 * Residuals go through ResidualClass and ResidualColour instead, and HexColour writes a colour as
 * text.
 */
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

// Ten evenly spaced colours of each of the perceptual ramps (matplotlib's viridis and magma by
// van der Walt and Smith, cividis by Nuñez, Anderton and Renslow), as the viridis family's
// published ten-colour tables give them; linear interpolation between them stays within a few
// levels of the full 256-entry tables.
constexpr std::array<Rgb, 10> kViridis = {{{0x44, 0x01, 0x54},
                                           {0x48, 0x28, 0x78},
                                           {0x3e, 0x4a, 0x89},
                                           {0x31, 0x68, 0x8e},
                                           {0x26, 0x82, 0x8e},
                                           {0x1f, 0x9e, 0x89},
                                           {0x35, 0xb7, 0x79},
                                           {0x6d, 0xcd, 0x59},
                                           {0xb4, 0xde, 0x2c},
                                           {0xfd, 0xe7, 0x25}}};
constexpr std::array<Rgb, 10> kCividis = {{{0x00, 0x20, 0x4d},
                                           {0x00, 0x33, 0x6f},
                                           {0x39, 0x48, 0x6b},
                                           {0x57, 0x5c, 0x6d},
                                           {0x70, 0x71, 0x73},
                                           {0x8a, 0x87, 0x79},
                                           {0xa6, 0x9d, 0x75},
                                           {0xc4, 0xb5, 0x6c},
                                           {0xe4, 0xcf, 0x5b},
                                           {0xff, 0xea, 0x46}}};
constexpr std::array<Rgb, 10> kMagma = {{{0x00, 0x00, 0x04},
                                         {0x18, 0x0f, 0x3e},
                                         {0x45, 0x10, 0x77},
                                         {0x72, 0x1f, 0x81},
                                         {0x9f, 0x2f, 0x7f},
                                         {0xcd, 0x40, 0x71},
                                         {0xf1, 0x60, 0x5d},
                                         {0xfd, 0x95, 0x67},
                                         {0xfe, 0xc9, 0x8d},
                                         {0xfc, 0xfd, 0xbf}}};

// Scales u to the N - 1 gaps between stops and blends the two stops around it. With the 11 stops
// of kPalette, u = 0.25 becomes 2.5, so k is 2, t is 0.5 and the result is (143.5, 195, 221).
template <std::size_t N>
Rgb interpolated(const std::array<Rgb, N>& stops, double u) {
    u = std::clamp(u, 0.0, 1.0) * static_cast<double>(N - 1);
    // The cap at N - 2 keeps stops[k + 1] inside the table: u = 1 lands on the last stop with t =
    // 1.
    const auto k = std::min(static_cast<std::size_t>(u), N - 2);
    const double t = u - static_cast<double>(k);
    const Rgb& a = stops[k];
    const Rgb& b = stops[k + 1];
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Infinities and NaN count as undefined too, so they neither stretch the range nor reach the
// histogram's integer cast.
bool isDefined(double v) {
    return !NVaro::IsUndefinedValue(v) && std::isfinite(v);
}

}  // namespace

ValueRange DefinedRange(const NVaro::CVaroSurface& grid) {
    ValueRange range;
    const double* values = grid.data();
    for (std::size_t k = 0; k < grid.nodeCount(); ++k) {
        const double v = values[k];
        if (!isDefined(v)) {
            continue;
        }
        // The first defined value seeds both ends; starting from the initial zeros, a grid of 1500
        // to 1800 would get the range 0 to 1800.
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
    return interpolated(kPalette, u);
}

std::optional<Palette> PaletteNamed(std::string_view name) {
    if (name == "rdylbu") {
        return Palette::kRdYlBu;
    }
    if (name == "viridis") {
        return Palette::kViridis;
    }
    if (name == "cividis") {
        return Palette::kCividis;
    }
    if (name == "magma") {
        return Palette::kMagma;
    }
    return std::nullopt;
}

Rgb PaletteColour(Palette palette, double u) {
    switch (palette) {
        case Palette::kViridis:
            return interpolated(kViridis, u);
        case Palette::kCividis:
            return interpolated(kCividis, u);
        case Palette::kMagma:
            return interpolated(kMagma, u);
        case Palette::kRdYlBu:
            break;
    }
    return interpolated(kPalette, u);
}

ColourScale::ColourScale(const ValueRange& range, bool elevation, Palette palette,
                         ColourScaleKind kind, const NVaro::CVaroSurface* grid)
    : range_(range), elevation_(elevation), palette_(palette), kind_(kind) {
    if (kind_ == ColourScaleKind::kLog && !(range_.lo > 0.0)) {
        kind_ = ColourScaleKind::kLinear;
    }
    if (kind_ == ColourScaleKind::kEqualized) {
        // A flat range would divide by zero here and again in fraction, while linear copes with it
        // through Spread. cumulative_ may stay empty then, as fraction reads it for kEqualized
        // alone.
        if (grid == nullptr || !range_.valid || !(range_.hi > range_.lo)) {
            kind_ = ColourScaleKind::kLinear;
            return;
        }
        std::vector<double> counts(kEqualizationBins, 0.0);
        double total = 0.0;
        const double* values = grid->data();
        for (std::size_t k = 0; k < grid->nodeCount(); ++k) {
            if (!isDefined(values[k])) {
                continue;
            }
            const double t = (values[k] - range_.lo) / (range_.hi - range_.lo) * kEqualizationBins;
            // The range's high end gives t = 1024, one past the last bin, and is clamped into bin
            // 1023.
            const int bin = std::clamp(static_cast<int>(t), 0, kEqualizationBins - 1);
            counts[static_cast<std::size_t>(bin)] += 1.0;
            total += 1.0;
        }
        // One more entry than bins: entry b is the share of nodes below bin b's lower edge, from 0
        // up to about 1. Dividing by total needs a defined node, which the grid has when range_
        // was taken from it.
        cumulative_.assign(kEqualizationBins + 1, 0.0);
        for (int b = 0; b < kEqualizationBins; ++b) {
            cumulative_[static_cast<std::size_t>(b) + 1] =
                cumulative_[static_cast<std::size_t>(b)] +
                counts[static_cast<std::size_t>(b)] / total;
        }
    }
}

// A linear scale may leave [0, 1] for a value outside the range; Position clamps the result.
double ColourScale::fraction(double value) const {
    switch (kind_) {
        case ColourScaleKind::kLog:
            // Raising the value to range_.lo, positive by the constructor's check, keeps the
            // logarithm defined below the range. From 10 to 1000, the value 100 falls at 0.5; a
            // flat range divides by 1.
            return (std::log(std::max(value, range_.lo)) - std::log(range_.lo)) /
                   (range_.hi > range_.lo ? std::log(range_.hi) - std::log(range_.lo) : 1.0);
        case ColourScaleKind::kEqualized: {
            const double t = std::clamp((value - range_.lo) / (range_.hi - range_.lo), 0.0, 1.0) *
                             kEqualizationBins;
            const int bin = std::min(static_cast<int>(t), kEqualizationBins - 1);
            // Interpolating between the bin's two edges avoids a jump from bin to bin. With t =
            // 1.5 and edge shares 0.2 and 0.6 for bin 1, the result is 0.4.
            const double below = cumulative_[static_cast<std::size_t>(bin)];
            const double above = cumulative_[static_cast<std::size_t>(bin) + 1];
            return below + (above - below) * (t - bin);
        }
        case ColourScaleKind::kLinear:
            break;
    }
    return (value - range_.lo) / range_.Spread();
}

double ColourScale::Position(double value) const {
    const double t = std::clamp(fraction(value), 0.0, 1.0);
    return elevation_ ? t : 1.0 - t;
}

// Blends from white towards one end by |t|: t = -0.5 gives (144, 178.5, 213.5), halfway to the
// blue.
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

// A scale that is 0, negative or NaN gives the middle class. Otherwise the ratio is clamped before
// rounding, so a residual beyond the scale stays in the outermost class; -3 on a scale of 8 gives
// -0.375 and class -6.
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
