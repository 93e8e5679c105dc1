// The colour ramp of the relief and of the colour bar, and the range of grid values it spans.
#pragma once

#include <string>
#include <vector>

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
