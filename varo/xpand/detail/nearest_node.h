// Nearest node index along one grid axis by bisection, shared by the fault marking of the
// gridder base and the sample location of the octant-search gridder.
#pragma once

#include <cmath>

namespace NVaro::detail {

// coord(0) < ... < coord(n - 1). The bisection leaves a last probe; the result is the probe's
// upper neighbour when that is strictly nearer, else its lower neighbour when that is strictly
// nearer, else the probe itself: on an exact tie the last probe wins. Values beyond the axis
// give the end node. n >= 1.
template <class Coordinate>
int nearestNodeIndex(double v, int n, const Coordinate& coord) {
    int lo = 0;
    int hi = n - 1;
    int probe = 0;
    while (hi - lo > 1) {
        probe = lo + (hi - lo) / 2;
        if (v > coord(probe)) {
            lo = probe;
        } else {
            hi = probe;
        }
    }
    const double d = std::fabs(v - coord(probe));
    if (probe < n - 1 && std::fabs(v - coord(probe + 1)) < d) {
        return probe + 1;
    }
    if (probe > 0 && std::fabs(v - coord(probe - 1)) < d) {
        return probe - 1;
    }
    return probe;
}

}  // namespace NVaro::detail
