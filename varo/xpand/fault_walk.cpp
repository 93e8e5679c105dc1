#include "varo/xpand/fault_walk.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "varo/base/cancellation.h"
#include "varo/xpand/detail/nearest_node.h"

namespace NVaro {
namespace {

// Most walk points one fault segment may place inside the grid. Only grids whose fault step is
// far below one of their node spacings (millions of steps across the grid) reach it.
constexpr std::int64_t kMaxWalkPoints = std::int64_t{1} << 22;

// Walk points worth placing on a segment of difference (ex, ey) over node spacings sx, sy: 16 in
// every spacing it advances along either axis, and never fewer than 4096. The walk places a
// point every fault step, the smaller spacing; where the spacings differ by orders of magnitude
// a long segment would otherwise place millions of points on each node it meets (a 9 x 7 grid of
// spacings 1e6 and 1e-3 costs 8e9 points for one segment across it). A straight segment meets
// at most nx + ny cells of the grid, so the count is also bounded by 16 for each of those (plus
// 65536): that bound holds where the segment runs beyond the grid within the extent's slack of
// 1e-10, which dwarfs a grid 1e-127 high and would count its spacings by the billion.
double usefulWalkPoints(double ex, double ey, double sx, double sy, const CGridGeometry& g) {
    const double grid = 16.0 * (static_cast<double>(g.columns) + g.rows) + 65536.0;
    return std::min(16.0 * (std::fabs(ex) / sx + std::fabs(ey) / sy) + 4096.0, grid);
}

// The walk over one grid: the extent, the node spacings and the visitor.
class FaultWalk {
  public:
    FaultWalk(const CGridGeometry& grid, const std::function<void(int, int)>& visit)
        : grid_(grid),
          visit_(visit),
          xmin_(grid.x(0)),
          xmax_(grid.x(grid.columns - 1)),
          ymin_(grid.y(0)),
          ymax_(grid.y(grid.rows - 1)),
          spacingX_(std::fabs(grid.x(1) - grid.x(0))),
          spacingY_(std::fabs(grid.y(1) - grid.y(0))) {}

    void Fault(const CVFault& fault);

  private:
    // The node nearest to (x, y), for a point within the extent.
    void point(double x, double y) const {
        int i = 0;
        int j = 0;
        if (detail::NearestNodeWithin(
                x, y, xmin_, xmax_, ymin_, ymax_, grid_.columns, grid_.rows,
                [this](int k) { return grid_.x(k); }, [this](int k) { return grid_.y(k); }, i, j)) {
            visit_(i, j);
        }
    }
    void walkInsideExtent(double x0, double y0, double ex, double ey, bool halved,
                          double steps) const;

    const CGridGeometry& grid_;
    const std::function<void(int, int)>& visit_;
    double xmin_;
    double xmax_;
    double ymin_;
    double ymax_;
    double spacingX_;
    double spacingY_;
};

// Every segment of every fault is walked in n = trunc(length / step) equal steps from its first
// vertex, marking the node nearest to the vertex and to each step's point.
//
// The walk is bounded by the grid, not by the segment: a segment of up to 2 * (width + height) /
// step + 64 steps (any segment that does not run far beyond the grid) is walked literally, by
// repeated addition of the step. A longer segment is walked only over the steps whose points can
// lie inside the grid extent: the first and last such step are found by solving for the
// extent's sides, and each point is computed directly as vertex + t * step. Those points agree
// with the accumulated ones up to rounding, so the same nodes are marked except where a point
// falls within rounding of the midpoint between two nodes; points outside the extent mark
// nothing in either form. A step that is zero or not finite (a grid whose first two columns or
// rows coincide) marks the vertices only.
//
// On a grid whose spacings differ by orders of magnitude, a segment of more steps than
// usefulWalkPoints takes the second form too, with its points spread evenly over at most that
// many: at least 16 points still fall in every spacing the segment advances, so only a node
// whose cell the segment clips at a corner, shorter than the spread, can be missed.
void FaultWalk::Fault(const CVFault& fault) {
    const double step = std::min(spacingX_, spacingY_);
    const bool canWalk = step > 0.0 && std::isfinite(step);
    const double literalLimit =
        canWalk ? 2.0 * ((xmax_ - xmin_) + (ymax_ - ymin_)) / step + 64.0 : 0.0;
    const int count = fault.Size();
    for (int k = 0; k + 1 < count; ++k) {
        // A segment takes at most about 16 points per node it passes: milliseconds even across
        // a large grid.
        if (NProgress::CancellationRequested()) {
            return;
        }
        const double x0 = fault.x(k);
        const double y0 = fault.y(k);
        const double x1 = fault.x(k + 1);
        const double y1 = fault.y(k + 1);
        point(x0, y0);
        if (!canWalk || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) ||
            !std::isfinite(y1)) {
            continue;
        }
        double ex = x1 - x0;
        double ey = y1 - y0;
        double steps = std::hypot(ex, ey) / step;
        bool halved = false;
        if (!std::isfinite(ex) || !std::isfinite(ey)) {
            // The difference overflows: work with half the difference.
            ex = x1 * 0.5 - x0 * 0.5;
            ey = y1 * 0.5 - y0 * 0.5;
            steps = (std::hypot(ex, ey) / step) * 2.0;
            halved = true;
        }
        if (!(steps >= 1.0)) {
            continue;  // n = 0: the walk visits nothing more
        }
        if (!halved && steps <= literalLimit && steps < static_cast<double>(INT_MAX) &&
            steps <= usefulWalkPoints(ex, ey, spacingX_, spacingY_, grid_)) {
            const int n = static_cast<int>(steps);
            const double dx = ex / n;
            const double dy = ey / n;
            double px = x0;
            double py = y0;
            for (int t = 0; t < n; ++t) {
                px += dx;
                py += dy;
                point(px, py);
            }
            continue;
        }
        walkInsideExtent(x0, y0, ex, ey, halved, steps);
    }
}

void FaultWalk::walkInsideExtent(double x0, double y0, double ex, double ey, bool halved,
                                 double steps) const {
    const double n = std::floor(std::min(steps, 0x1p62));
    double dx = ex / n;
    double dy = ey / n;
    if (halved) {
        dx *= 2.0;
        dy *= 2.0;
    }
    // Steps t in [first, last] whose point origin + t * d can lie within [lo, hi] on both axes,
    // widened by one step each side against rounding; NullValPoint tests each point exactly.
    double first = 1.0;
    double last = n;
    const auto clip = [&first, &last](double origin, double d, double lo, double hi) {
        if (d == 0.0) {
            return origin >= lo && origin <= hi;
        }
        double a = (lo - origin) / d;
        double b = (hi - origin) / d;
        if (a > b) {
            std::swap(a, b);
        }
        first = std::max(first, std::floor(a) - 1.0);
        last = std::min(last, std::ceil(b) + 1.0);
        return true;
    };
    if (!clip(x0, dx, xmin_ - detail::kExtentSlack, xmax_ + detail::kExtentSlack) ||
        !clip(y0, dy, ymin_ - detail::kExtentSlack, ymax_ + detail::kExtentSlack) ||
        !(first <= last)) {
        return;
    }
    const auto begin = static_cast<std::int64_t>(first);
    const auto end = static_cast<std::int64_t>(last);
    const std::int64_t span = end - begin + 1;
    const double factor = halved ? 2.0 : 1.0;
    const auto maxPoints = static_cast<std::int64_t>(
        std::min(static_cast<double>(kMaxWalkPoints),
                 usefulWalkPoints(ex * factor, ey * factor, spacingX_, spacingY_, grid_)));
    const std::int64_t stride = span > maxPoints ? (span + maxPoints - 1) / maxPoints : 1;
    for (std::int64_t t = begin; t <= end; t += stride) {
        const double td = static_cast<double>(t);
        point(x0 + td * dx, y0 + td * dy);
    }
}

}  // namespace

void ForEachFaultNode(const CGridGeometry& grid, std::span<const CVFault* const> faults,
                      const std::function<void(int column, int row)>& visit) {
    if (grid.columns <= 0 || grid.rows <= 0) {
        return;
    }
    FaultWalk walk(grid, visit);
    for (const CVFault* fault : faults) {
        if (fault != nullptr && fault->Size() >= 2) {
            walk.Fault(*fault);
        }
        if (NProgress::CancellationRequested()) {
            return;
        }
    }
}

}  // namespace NVaro
