// The set-up of an octant search, shared by the gridder's run over a whole surface and the job of
// window runs: the search limits from the sample set and the grid, and the reach test of the
// location rule that attaches a sample to its nearest node.
#pragma once

#include <cmath>
#include <cstdint>

namespace NVaro::detail {

// pi as the set-up takes it: the single-precision value widened to double, 3.141590118408203.
inline constexpr double kSetUpPi = static_cast<double>(3.14159f);

struct OctantLimits {
    double sampleRadius = 0.0;  // radius of the area per indexed sample
    double densityLimit = 0.0;  // squared density distance
    double scanLimit = 0.0;     // squared distance no side is scanned beyond
};

// area: (yhi - ylo) * (xhi - xlo) of the samples that take part; indexed: their count divided by
// the sample step; width and height: from the first to the last node of the grid.
inline OctantLimits OctantSetUp(double area, double indexed, double densityScale, double width,
                                double height, int scanDivisor) {
    OctantLimits limits;
    limits.sampleRadius = std::sqrt(area / indexed / kSetUpPi);
    const double diameter = 2.0 * limits.sampleRadius;
    limits.densityLimit = diameter * diameter * densityScale * densityScale;
    const double divisor2 = static_cast<double>(std::int64_t{scanDivisor} * scanDivisor);
    limits.scanLimit = width * width + height * height / divisor2;
    return limits;
}

// The octant of a sample dx, dy from a node (sample minus node): the half-plane of y, then of x,
// then whether the sample lies nearer the y axis than the x axis.
inline int OctantOf(double dx, double dy) {
    return 4 * static_cast<int>(dy < 0.0) + 2 * static_cast<int>(dx < 0.0) +
           static_cast<int>(std::fabs(dy) > std::fabs(dx));
}

// False for a point farther outside [xmin, xmax] x [ymin, ymax] than the density distance along
// either axis: it attaches to no node.
inline bool WithinDensityReach(double x, double y, double xmin, double xmax, double ymin,
                               double ymax, double densityLimit) {
    if (x < xmin && (xmin - x) * (xmin - x) > densityLimit) {
        return false;
    }
    if (x > xmax && (xmax - x) * (xmax - x) > densityLimit) {
        return false;
    }
    if (y < ymin && (ymin - y) * (ymin - y) > densityLimit) {
        return false;
    }
    return !(y > ymax && (ymax - y) * (ymax - y) > densityLimit);
}

}  // namespace NVaro::detail
