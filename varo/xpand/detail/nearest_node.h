// Nearest node index along one grid axis by bisection, shared by the fault walk, the gridder
// base's point marking and the sample location of the octant-search gridder.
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

// Points within this of the grid's extent belong to it.
inline constexpr double kExtentSlack = 1e-10;

// The node nearest to (x, y) when the point lies within the extent [xmin, xmax] x [ymin, ymax]
// widened by kExtentSlack (NaN fails every comparison and lies nowhere) and the grid has nodes:
// true, with column i and row j written; false, with i and j untouched, otherwise.
template <class CoordinateX, class CoordinateY>
bool NearestNodeWithin(double x, double y, double xmin, double xmax, double ymin, double ymax,
                       int columns, int rows, const CoordinateX& nodeX, const CoordinateY& nodeY,
                       int& i, int& j) {
    if (!(x >= xmin - kExtentSlack && x <= xmax + kExtentSlack && y >= ymin - kExtentSlack &&
          y <= ymax + kExtentSlack)) {
        return false;
    }
    if (columns <= 0 || rows <= 0) {
        return false;
    }
    i = nearestNodeIndex(x, columns, nodeX);
    j = nearestNodeIndex(y, rows, nodeY);
    return true;
}

}  // namespace NVaro::detail
