/*
 * Sorts the samples into a grid of square buckets, then walks the nodes row by row and searches
 * the buckets around each defined node until one sample lies within the radius with no fault
 * between. The bucket tables are complete before the rows are shared out and are only read from
 * then on. Each row writes only its own stretch of the surface's values, so rows can run in any
 * order. With no samples at all, every defined node becomes undefined.
 */
#include "varo/grid/blanking.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/grid/grid_geometry.h"

namespace NVaro {

// Marks undefined the defined nodes farther than radius from every sample they see. Samples are
// bucketed by cells of at least the radius, so a node looks at the 3 x 3 buckets around its own.
void BlankFarNodes(CVaroSurface& surface, std::span<const double> sx, std::span<const double> sy,
                   const NBase::detail::SegmentIndex* faults, double radius, int threads) {
    // Written as a negation so that a NaN radius is turned away too.
    if (!(radius > 0.0) || surface.data() == nullptr || surface.xnum() < 1 || surface.ynum() < 1) {
        return;
    }
    struct Point {
        double x, y;
    };
    // If the spans differ in length, the surplus coordinates of the longer one are ignored.
    std::vector<Point> samples(std::min(sx.size(), sy.size()));
    for (std::size_t k = 0; k < samples.size(); ++k) {
        samples[k] = {sx[k], sy[k]};
    }
    threads = NBase::detail::ResolveThreadCount(threads);
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    const double x0 = surface.x(0);
    const double y0 = surface.y(0);
    const double width = std::max(surface.x(nx - 1) - x0, 0.0);
    const double height = std::max(surface.y(ny - 1) - y0, 0.0);
    // The 1024 floor caps the table at 1025 buckets a side, however small the radius is against
    // the map.
    const double cell = std::max({radius, width / 1024.0, height / 1024.0});
    const int bx = std::max(1, static_cast<int>(width / cell) + 1);
    const int by = std::max(1, static_cast<int>(height / cell) + 1);
    // Samples beyond the grid land in the edge buckets. Clamping never moves two indices further
    // apart, so a sample within the radius of a node stays within reach of it.
    auto bucketOf = [&](double v, double origin, int count) {
        return std::clamp(static_cast<int>(std::floor((v - origin) / cell)), 0, count - 1);
    };
    // Counts go in one slot late, so the running sum turns them into start offsets: bucket sizes
    // 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
    std::vector<int> start(static_cast<std::size_t>(bx) * by + 1, 0);
    for (const Point& p : samples) {
        ++start[static_cast<std::size_t>(bucketOf(p.y, y0, by)) * bx + bucketOf(p.x, x0, bx) + 1];
    }
    for (std::size_t b = 1; b < start.size(); ++b) {
        start[b] += start[b - 1];
    }
    std::vector<int> members(samples.size());
    // A separate write cursor per bucket, because the search still needs start unchanged.
    std::vector<int> next(start.begin(), start.end() - 1);
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const auto& p = samples[s];
        members[next[static_cast<std::size_t>(bucketOf(p.y, y0, by)) * bx +
                     bucketOf(p.x, x0, bx)]++] = static_cast<int>(s);
    }
    const int reach = static_cast<int>(std::ceil(radius / cell));
    const double r2 = radius * radius;
    double* values = surface.data();
    NBase::detail::ForEach(ny, threads, [&](std::int64_t row) {
        const int j = static_cast<int>(row);
        const double y = surface.y(j);
        const int cy = bucketOf(y, y0, by);
        for (int i = 0; i < nx; ++i) {
            double& v = values[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx];
            if (IsUndefinedValue(v)) {
                continue;
            }
            const double x = surface.x(i);
            const int cx = bucketOf(x, x0, bx);
            bool near = false;
            for (int b = std::max(0, cy - reach); b <= std::min(by - 1, cy + reach) && !near; ++b) {
                for (int a = std::max(0, cx - reach); a <= std::min(bx - 1, cx + reach) && !near;
                     ++a) {
                    const std::size_t bucket = static_cast<std::size_t>(b) * bx + a;
                    for (int m = start[bucket]; m < start[bucket + 1] && !near; ++m) {
                        const auto& p = samples[members[m]];
                        const double dx = p.x - x;
                        const double dy = p.y - y;
                        // The distance, radius included, is tested first, so the crossing test
                        // runs only for samples close enough to matter.
                        near = dx * dx + dy * dy <= r2 &&
                               (faults == nullptr || !faults->Crosses(x, y, p.x, p.y));
                    }
                }
            }
            if (!near) {
                v = kUndefinedValue;
            }
        }
    });
}

}  // namespace NVaro
