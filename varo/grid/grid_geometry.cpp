#include "varo/grid/grid_geometry.h"

#include <cmath>
#include <limits>

namespace NVaro {

namespace {

// The node count of CVaroSurface::Create over an extent; -1 when it does not fit an int.
int nodeCountFromExtent(double lo, double hi, double step) {
    const double span = hi - lo;
    const double steps = span / step;
    if (!std::isfinite(steps) || steps < 0.0 ||
        steps > static_cast<double>(std::numeric_limits<int>::max() - 2)) {
        return -1;
    }
    const int k = static_cast<int>(steps);
    int count = k + 1;
    if (std::fabs(static_cast<double>(k) * step - span) > 1e-6) {
        ++count;
    }
    return count;
}

}  // namespace

CXpandGrid CXpandGrid::FromExtent(double xmin, double xmax, double ymin, double ymax, double dx,
                                  double dy) {
    CXpandGrid grid;
    if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(xmin) || !std::isfinite(ymin)) {
        return grid;
    }
    const int columns = nodeCountFromExtent(xmin, xmax, dx);
    const int rows = nodeCountFromExtent(ymin, ymax, dy);
    if (columns < 0 || rows < 0) {
        return grid;
    }
    return CXpandGrid{columns, rows, xmin, ymin, dx, dy};
}

}  // namespace NVaro
