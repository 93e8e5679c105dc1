#include "varo/grid/grid_geometry.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "varo/base/curve.h"
#include "varo/grid/scatter_data.h"

namespace NVaro {
namespace {

// The node rule along one axis. steps is the unrounded (hi - lo) / step, which decides whether
// the count fits an int; nodes is the count in doubles.
struct AxisNodes {
    double steps = 0.0;
    double nodes = 0.0;
};

AxisNodes axisNodes(double lo, double hi, double step) {
    const double span = hi - lo;
    const double steps = span / step;
    const double wholeSteps = std::trunc(steps);
    double nodes = wholeSteps + 1.0;
    // The last whole step may fall short of the extent's end by rounding alone; a node beyond it
    // is added only when it misses by more than 1e-6 (in the extent's units).
    if (std::fabs(wholeSteps * step - span) > 1e-6) {
        nodes += 1.0;
    }
    return {steps, nodes};
}

// The counts that CVaroSurface::Create accepts: trunc(steps) + 2 at most, so steps up to
// INT_MAX - 2 keep the count within an int.
bool fitsInt(const AxisNodes& axis) {
    return std::isfinite(axis.steps) && axis.steps >= 0.0 &&
           axis.steps <= static_cast<double>(std::numeric_limits<int>::max() - 2);
}

// Assumed where sysconf cannot tell the size of the physical memory.
constexpr double kAssumedMemoryBytes = 16.0e9;

double physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return kAssumedMemoryBytes;
    }
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

}  // namespace

CGridGeometry CGridGeometry::FromExtent(double xmin, double xmax, double ymin, double ymax,
                                        double dx, double dy) {
    if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(xmin) || !std::isfinite(ymin)) {
        return {};
    }
    const AxisNodes columns = axisNodes(xmin, xmax, dx);
    const AxisNodes rows = axisNodes(ymin, ymax, dy);
    if (!fitsInt(columns) || !fitsInt(rows)) {
        return {};
    }
    return CGridGeometry{
        static_cast<int>(columns.nodes), static_cast<int>(rows.nodes), xmin, ymin, dx, dy};
}

CGridNodeCounts CGridGeometry::NodeCountsOver(double xmin, double xmax, double ymin, double ymax,
                                              double dx, double dy) {
    return {axisNodes(xmin, xmax, dx).nodes, axisNodes(ymin, ymax, dy).nodes};
}

double GridNodeLimit(double bytesPerNode) {
    const double memoryNodes = physicalMemoryBytes() / bytesPerNode;
    return std::floor(std::min(memoryNodes, static_cast<double>(kMaxGridNodes)));
}

CGridExtent DefaultGridExtent(const CVaroScatterData& samples, const NBase::CCurve* border) {
    CGridExtent extent;
    if (border != nullptr) {
        border->GetRange(extent.xmin, extent.ymin, extent.xmax, extent.ymax);
    } else {
        extent = {samples.xMin(), samples.xMax(), samples.yMin(), samples.yMax()};
    }
    return extent;
}

}  // namespace NVaro
