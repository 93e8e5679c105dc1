// The node geometry of a grid: where its nodes lie and how many an extent holds.
#pragma once

#include <cstdint>

namespace NVaro {

// The node geometry of a whole grid: node (i, j) lies at (xmin + i * dx, ymin + j * dy), as a
// CVaroSurface places its nodes. The node total may exceed what one surface can hold.
struct CXpandGrid {
    int columns = 0;
    int rows = 0;
    double xmin = 0.0;
    double ymin = 0.0;
    double dx = 0.0;
    double dy = 0.0;

    double x(int i) const { return xmin + static_cast<double>(i) * dx; }
    double y(int j) const { return ymin + static_cast<double>(j) * dy; }
    std::int64_t nodeCount() const { return std::int64_t{columns} * std::int64_t{rows}; }
    // The nodes CVaroSurface::Create(xmin, ymin, xmax, ymax, dx, dy) places over an extent: whole
    // steps to the last node, plus one node when they miss the extent's end by more than 1e-6.
    // Counts stay 0 for steps that are not positive and finite, a start that is not finite, or an
    // extent whose counts do not fit an int.
    static CXpandGrid FromExtent(double xmin, double xmax, double ymin, double ymax, double dx,
                                 double dy);
    // Node key: column + row * columns, the order of a surface's value array.
    std::int64_t key(int column, int row) const {
        return std::int64_t{column} + std::int64_t{row} * columns;
    }
};

}  // namespace NVaro
