// The geometry of a regular grid's nodes, shared by the surface, the gridders, the tool and the
// Python module: where node (i, j) lies, how many nodes an extent takes, the smallest grid a
// gridder estimates and the largest one a machine holds, and the value of an undefined node.
#pragma once

#include <cstdint>
#include <limits>

namespace NBase {
class CCurve;
}

namespace NVaro {

class CVaroScatterData;

// The value of a node that holds no estimate (along a fault, outside the border, out of reach of
// the samples), in surfaces, grid files and meshes alike.
inline constexpr double kUndefinedValue = -999999.0;

// |v + 999999| < tolerance; the surface's operations use 1e-8.
inline bool IsUndefinedValue(double v, double tolerance = 1e-8) {
    const double d = v + 999999.0;
    return d < tolerance && d > -tolerance;
}

// Fewest nodes along each axis that a gridder estimates: the octant search and kriging leave a
// smaller grid as it is (its nodes would stay 0, looking like values).
inline constexpr int kMinGridNodes = 4;

// Largest node total of a surface: nodes are addressed as i + j * xnum in int, by the surface,
// its callers and the grid files.
inline constexpr int kMaxGridNodes = std::numeric_limits<int>::max();

// Node counts over an extent as doubles, so that an absurd request (a step of 1e-300, an extent
// of the whole double range) can be measured and refused before anything overflows. A reversed
// extent or a step that is not positive gives counts that mean nothing; NaN and infinities pass
// through.
struct CGridNodeCounts {
    double columns = 0.0;
    double rows = 0.0;
    double Total() const { return columns * rows; }
};

// The node geometry of a whole grid: node (i, j) lies at (xmin + i * dx, ymin + j * dy), as a
// CVaroSurface places its nodes. The node total may exceed what one surface can hold.
struct CGridGeometry {
    int columns = 0;
    int rows = 0;
    double xmin = 0.0;
    double ymin = 0.0;
    double dx = 0.0;
    double dy = 0.0;

    double x(int i) const { return xmin + static_cast<double>(i) * dx; }
    double y(int j) const { return ymin + static_cast<double>(j) * dy; }
    std::int64_t nodeCount() const { return std::int64_t{columns} * std::int64_t{rows}; }
    // Node key: column + row * columns, the order of a surface's value array.
    std::int64_t key(int column, int row) const {
        return std::int64_t{column} + std::int64_t{row} * columns;
    }

    // The nodes CVaroSurface::Create(xmin, ymin, xmax, ymax, dx, dy) places over an extent: whole
    // steps to the last node, plus one node when they miss the extent's end by more than 1e-6.
    // Counts stay 0 for steps that are not positive, a start that is not finite, or an extent
    // whose (hi - lo) / step is not finite, negative or beyond INT_MAX - 2 (so that the counts
    // fit an int).
    static CGridGeometry FromExtent(double xmin, double xmax, double ymin, double ymax, double dx,
                                    double dy);
    // The same rule in doubles, refusing nothing: trunc((hi - lo) / step) + 1 per axis, plus one
    // when trunc(...) * step misses hi - lo by more than 1e-6.
    static CGridNodeCounts NodeCountsOver(double xmin, double xmax, double ymin, double ymax,
                                          double dx, double dy);
};

// What the tool and the Python module say when an allocation fails.
inline constexpr char kOutOfMemoryText[] =
    "out of memory: the job needs more memory than this machine has (use a larger step, a "
    "smaller extent or fewer samples)";

// The largest node total this machine's physical memory holds at bytesPerNode bytes a node (what
// a whole road costs per node, which the caller knows), never beyond kMaxGridNodes. A whole
// number; where the memory size cannot be read, 16e9 bytes are assumed.
double GridNodeLimit(double bytesPerNode);

// A rectangle of the plane, as grid extents are given: (xmin, xmax, ymin, ymax).
struct CGridExtent {
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;

    // xmax > xmin and ymax > ymin (false with NaN).
    bool HasArea() const { return xmax > xmin && ymax > ymin; }
};

// The extent of a grid whose caller names none: the border's bounding box when there is a border
// (null: none), else the samples' ranges. The caller refuses an extent without area with its own
// words.
CGridExtent DefaultGridExtent(const CVaroScatterData& samples, const NBase::CCurve* border);

}  // namespace NVaro
