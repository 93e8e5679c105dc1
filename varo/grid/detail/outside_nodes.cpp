/*
 * Turns the border and the surface's node coordinates into a ring scan, which hands back one row
 * of inside flags at a time, and overwrites the nodes flagged 0. The coordinates are gathered once
 * per column and once per row, not per node. Each row's callback touches only that row's values.
 */
#include "varo/grid/detail/outside_nodes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "varo/base/detail/ring_scan.h"
#include "varo/grid/grid_geometry.h"

namespace NVaro::detail {

bool MarkOutsideNodes(const NBase::CCurve& border, CVaroSurface& surface, OutsideNodes which,
                      int threads, const std::function<bool()>& goOn) {
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    // The product is taken in 64 bits, since two large int counts would overflow.
    if (surface.data() == nullptr || nx <= 0 || ny <= 0 ||
        static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny) > surface.nodeCount()) {
        return true;
    }
    std::vector<double> nodeX(static_cast<std::size_t>(nx));
    std::vector<double> nodeY(static_cast<std::size_t>(ny));
    for (int i = 0; i < nx; ++i) {
        nodeX[static_cast<std::size_t>(i)] = surface.x(i);
    }
    for (int j = 0; j < ny; ++j) {
        nodeY[static_cast<std::size_t>(j)] = surface.y(j);
    }
    const NBase::detail::RingScan scan(border.xData(), border.yData(), border.Count(), nodeX,
                                       nodeY);
    double* values = surface.data();
    // In this mode a node that already counts as undefined keeps the exact value it holds.
    const bool definedOnly = which == OutsideNodes::kDefinedOnly;
    // The last callback tests goOn before calling it, because calling an empty std::function
    // throws.
    return NBase::detail::ForEachScannedRow(
        scan, threads,
        [values, nx, definedOnly](int j, std::span<const unsigned char> inside) {
            double* row = values + static_cast<std::size_t>(j) * static_cast<std::size_t>(nx);
            for (int i = 0; i < nx; ++i) {
                if (inside[static_cast<std::size_t>(i)] == 0 &&
                    !(definedOnly && IsUndefinedValue(row[i]))) {
                    row[i] = kUndefinedValue;
                }
            }
        },
        [&goOn] { return !goOn || goOn(); });
}

}  // namespace NVaro::detail
