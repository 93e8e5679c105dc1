// The colour ramps of the relief and of the colour bar, the range of grid values they span and
// the scale (linear, logarithmic or equalized) that places a value on the ramp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "colour_choice.h"
#include "varo/grid/surface.h"

namespace varo_cli {

struct Rgb {
    double r, g, b;  // 0 to 255
};

// The values the ramp spans: the defined nodes' range.
struct ValueRange {
    double lo = 0.0;
    double hi = 0.0;
    bool valid = false;  // false: the grid has no defined node

    double Spread() const { return hi > lo ? hi - lo : 1.0; }
    // Where value falls on the ramp, 0 at its cold end and 1 at its warm end: structurally high
    // values (high elevations, shallow depths) are warm.
    double RampPosition(double value, bool elevation) const {
        const double t = (value - lo) / Spread();
        return elevation ? t : 1.0 - t;
    }
};

ValueRange DefinedRange(const NVaro::CVaroSurface& grid);

// The ramp's colour at u in [0, 1] (clamped), interpolated between its stops.
Rgb RampColour(double u);

Rgb PaletteColour(Palette palette, double u);

// The scale of one picture: the range, the direction (structurally high values warm), the kind
// and the palette. Equalized scales hold the cumulative histogram of the grid's defined nodes
// in kEqualizationBins bins of the range, built once.
class ColourScale {
  public:
    // `grid` is needed for kEqualized only. The caller has refused kLog for a range that is not
    // positive; here such a range falls back to linear.
    ColourScale(const ValueRange& range, bool elevation, Palette palette, ColourScaleKind kind,
                const NVaro::CVaroSurface* grid);

    // Where the value falls on the ramp, 0 at its cold end and 1 at its warm end.
    double Position(double value) const;
    Rgb Colour(double value) const { return PaletteColour(palette_, Position(value)); }
    Rgb ColourAt(double u) const { return PaletteColour(palette_, u); }
    const ValueRange& Range() const { return range_; }

    static constexpr int kEqualizationBins = 1024;

  private:
    double fraction(double value) const;  // 0 at the range's low end, 1 at its high end

    ValueRange range_;
    bool elevation_ = false;
    Palette palette_ = Palette::kRdYlBu;
    ColourScaleKind kind_ = ColourScaleKind::kLinear;
    std::vector<double> cumulative_;  // kEqualized: the share of nodes below each bin edge
};

// The diverging ramp of residuals at t in [-1, 1] (clamped): blue for negative (predicted below
// z), white at 0, red for positive (ColorBrewer RdBu ends).
Rgb ResidualColour(double t);

// Classes of the residual ramp on each side of 0: a residual r of a picture scaled to `scale`
// falls into class round(kResidualClasses * r / scale), in [-kResidualClasses,
// kResidualClasses], drawn with ResidualColour(class / kResidualClasses).
inline constexpr int kResidualClasses = 16;
int ResidualClass(double residual, double scale);

// The largest |value| of the finite values (NaN skipped); 0 when there is none.
double LargestMagnitude(const std::vector<double>& values);

// "#rrggbb", each channel rounded and clamped to a byte.
std::string HexColour(const Rgb& colour);

}  // namespace varo_cli
