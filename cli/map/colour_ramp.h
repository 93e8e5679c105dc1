// The colour ramp of the relief and of the colour bar, and the range of grid values it spans.
#pragma once

#include <string>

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

// "#rrggbb", each channel rounded and clamped to a byte.
std::string HexColour(const Rgb& colour);

}  // namespace varo_cli
