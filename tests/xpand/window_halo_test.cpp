// Halos planned from the block occupancy: a window run with the planned halo settles every node
// of its window at once (nothing left unresolved) and matches the whole-grid run bit for bit, for
// any block size, over sparse corners and samples outside the grid; the occupancy of parts merges
// into that of the whole; grid geometry from an extent follows the surface's node-count rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace window_fixture;
using NVaro::CXpandHaloPlan;
using NVaro::CXpandOccupancy;

// Adds the whole data set in one call, so a sample's position in the spans is also its index in
// the data. The id span can therefore stay empty, whereas the merge test below adds slices and has
// to pass ids.
CXpandOccupancy occupancyOf(const CXpandJob& job, const CVaroScatterData& data, int blockSize) {
    CXpandOccupancy occupancy(job.Grid(), blockSize);
    const auto n = static_cast<std::size_t>(data.Size());
    occupancy.Add(job, CXpandSamples{std::span<const double>(data.xData(), n),
                                     std::span<const double>(data.yData(), n),
                                     std::span<const double>(data.zData(), n),
                                     {}});
    return occupancy;
}

TEST(XpandHaloPlan, PlannedHalosSettleEveryWindowInOneRun) {
    for (const OctantSetup& s : octant_setups::all()) {
        SCOPED_TRACE(s.name);
        CVaroScatterData data = s.samples(s);
        const std::vector<double> whole = wholeGrid(s, data, false);
        const CXpandJob job = jobOf(s, data);
        // From one node per block up to a block larger than a 101 x 81 grid, where a single block
        // holds all nodes and the occupancy says nothing about where the samples lie.
        for (int blockSize : {1, 3, 8, 1000}) {
            SCOPED_TRACE(blockSize);
            const CXpandHaloPlan plan(job, occupancyOf(job, data, blockSize));
            // The filler marks nodes that no window has written: a gap in the tiling stays 777 and
            // fails the comparison with the whole-grid run.
            std::vector<double> tiled(whole.size(), 777.0);
            int widest = 0;
            // Window bounds are inclusive and the last window of a row or column is cut at the
            // grid edge. With 101 columns the windows start at 0, 23, 46, 69 and 92, and the last
            // spans 92 to 100.
            for (int r0 = 0; r0 < s.ny; r0 += 17) {
                for (int c0 = 0; c0 < s.nx; c0 += 23) {
                    const CXpandWindow w{c0, std::min(c0 + 23, s.nx) - 1, r0,
                                         std::min(r0 + 17, s.ny) - 1};
                    const int halo = plan.Halo(w);
                    widest = std::max(widest, halo);
                    std::vector<double> x, y, z;
                    std::vector<std::int64_t> id;
                    // Only samples attached to nodes of the widened window are handed over, and
                    // just once, so a halo planned too narrow shows up as unresolved nodes or
                    // differing values. The ids keep each sample's index in the whole data set,
                    // which its position in these shorter arrays no longer gives.
                    sourceOf(job, data)(w.Widened(halo, job.Grid()), x, y, z, id);
                    const CXpandWindowResult r =
                        NVaro::RunXpandWindow(job, w, halo, CXpandSamples{x, y, z, id});
                    EXPECT_TRUE(r.unresolved.empty()) << c0 << ", " << r0 << " halo " << halo;
                    place(r, s.nx, tiled);
                }
            }
            EXPECT_TRUE(SameBits(whole, tiled, s.nx));
            // A halo as wide as the longer grid side already reaches every node from any window,
            // so a plan has no reason to ask for more.
            EXPECT_LE(widest, std::max(s.nx, s.ny));
        }
    }
}

// As varo.dask runs a chunk: the samples of the window and its planned halo, a narrow first halo
// widened up to the planned one. Nodes deep inside a large window may search farther than the
// planned halo reaches beyond the window (an empty disc in the middle of the grid); the last
// widening must still settle them.
TEST(XpandHaloPlan, WideningCappedAtThePlannedHaloSettlesLargeWindows) {
    // A copy, because the name and the border flag are changed for the extra case without touching
    // the shared set-up.
    OctantSetup hole = octant_setups::named("faults_border");
    hole.name = "empty_disc";
    hole.border = false;
    std::vector<std::pair<OctantSetup, CVaroScatterData>> cases;
    for (const OctantSetup& s : octant_setups::all()) {
        cases.emplace_back(s, s.samples(s));
    }
    {
        // Leaves out every sample within 260 of (500, 400). A sample at (700, 500) has a squared
        // distance of 50000, below 67600, and is dropped; one at (800, 400) has 90000 and stays.
        // Filtering only removes samples, so the capacity of the full set is enough.
        const CVaroScatterData all = hole.samples(hole);
        CVaroScatterData data(static_cast<int>(all.Size()));
        for (long k = 0; k < all.Size(); ++k) {
            const double dx = all.x(k) - 500.0;
            const double dy = all.y(k) - 400.0;
            if (dx * dx + dy * dy > 260.0 * 260.0) {
                data.SetNext(all.x(k), all.y(k), all.z(k));
            }
        }
        cases.emplace_back(hole, data);
    }
    struct Shape {
        int width, height;
    };
    // Bound by non-const reference because wholeGrid takes the samples that way.
    for (auto& [s, data] : cases) {
        SCOPED_TRACE(s.name);
        const std::vector<double> whole = wholeGrid(s, data, false);
        const CXpandJob job = jobOf(s, data);
        const CXpandHaloPlan plan(job, occupancyOf(job, data, 2));
        // Tiles of 60 x 45 nodes, then the whole grid as one window. On 101 x 81 nodes the first
        // shape gives four windows, with columns split 0 to 59 and 60 to 100, and rows 0 to 44 and
        // 45 to 80.
        for (const Shape shape : {Shape{60, 45}, Shape{s.nx, s.ny}}) {
            std::vector<double> tiled(whole.size(), 777.0);
            for (int r0 = 0; r0 < s.ny; r0 += shape.height) {
                for (int c0 = 0; c0 < s.nx; c0 += shape.width) {
                    const CXpandWindow w{c0, std::min(c0 + shape.width, s.nx) - 1, r0,
                                         std::min(r0 + shape.height, s.ny) - 1};
                    const int halo = plan.Halo(w);
                    std::vector<double> x, y, z;
                    std::vector<std::int64_t> id;
                    sourceOf(job, data)(w.Widened(halo, job.Grid()), x, y, z, id);
                    // Ignores the requested window and returns the same samples each time, so
                    // widening can never bring in data from beyond the planned halo. It assigns
                    // instead of appending as sourceOf does, so repeated calls cannot duplicate
                    // samples.
                    const auto given = [&](const CXpandWindow&, std::vector<double>& sx,
                                           std::vector<double>& sy, std::vector<double>& sz,
                                           std::vector<std::int64_t>& sid) {
                        sx = x, sy = y, sz = z, sid = id;
                    };
                    // The search starts with a halo of 1, and the last argument caps the widening
                    // at the planned halo, the extent for which samples were collected.
                    const CXpandWindowResult r =
                        NVaro::GridXpandWindow(job, w, 1, given, 2, nullptr, halo);
                    EXPECT_TRUE(r.unresolved.empty()) << c0 << ", " << r0 << " halo " << halo;
                    place(r, s.nx, tiled);
                }
            }
            EXPECT_TRUE(SameBits(whole, tiled, s.nx));
        }
    }
}

TEST(XpandHaloPlan, DenseSamplesGetNarrowHalosAndEmptyCornersWideOnes) {
    const OctantSetup& dense =
        octant_setups::named("faults_border");  // 400 samples over 101 x 81 nodes
    CVaroScatterData data = dense.samples(dense);
    const CXpandJob job = jobOf(dense, data);
    // One node per block gives the finest occupancy, so the halos compared here are not coarsened
    // by block size.
    const CXpandHaloPlan plan(job, occupancyOf(job, data, 1));
    const CXpandWindow middle{40, 60, 30, 50};
    // A sample about every 4.5 nodes: the nearest lies within a few nodes, the searches within
    // four times that.
    EXPECT_GT(plan.Halo(middle), 3);
    EXPECT_LT(plan.Halo(middle), 40);

    const OctantSetup& sparse =
        octant_setups::named("sparse_corner");  // the same with no sample in x > 600, y > 450
    CVaroScatterData corner = sparse.samples(sparse);
    const CXpandJob cornerJob = jobOf(sparse, corner);
    const CXpandHaloPlan cornerPlan(cornerJob, occupancyOf(cornerJob, corner, 1));
    // This window ends at the last column and row of the grid, so its nodes have to look back
    // across the empty corner to find samples.
    const CXpandWindow inCorner{85, 100, 65, 80};
    // Measured against the dense halo instead of a fixed number: that one is at least 4, so the
    // corner has to ask for at least 9.
    EXPECT_GT(cornerPlan.Halo(inCorner), 2 * plan.Halo(middle));
}

// A window of one block asks for no halo exactly when the plan found all its nodes outside the
// border: that must never happen to a block with a node inside.
TEST(XpandHaloPlan, OnlyBlocksWhollyOutsideTheBorderAskForNoHalo) {
    for (const OctantSetup& s : octant_setups::all()) {
        // Without a border there are no corners outside it, and the demand for skipped blocks
        // below could not be met.
        if (!s.border) {
            continue;
        }
        SCOPED_TRACE(s.name);
        CVaroScatterData data = s.samples(s);
        const CXpandJob job = jobOf(s, data);
        for (int blockSize : {1, 3, 6}) {
            SCOPED_TRACE(blockSize);
            const CXpandHaloPlan plan(job, occupancyOf(job, data, blockSize));
            int skipped = 0;
            int mixed = 0;
            // Windows start at multiples of the block size, so each covers exactly one block and
            // its halo reflects that block alone. Those at the far edges are cut to the grid: with
            // blocks of 3 and 101 columns, the last holds columns 99 and 100.
            for (int r0 = 0; r0 < s.ny; r0 += blockSize) {
                for (int c0 = 0; c0 < s.nx; c0 += blockSize) {
                    const CXpandWindow w{c0, std::min(c0 + blockSize, s.nx) - 1, r0,
                                         std::min(r0 + blockSize, s.ny) - 1};
                    int outside = 0;
                    for (int j = w.row0; j <= w.row1; ++j) {
                        for (int i = w.column0; i <= w.column1; ++i) {
                            outside += job.IsUndefinedNode(i, j) ? 1 : 0;
                        }
                    }
                    const int nodes = w.columns() * w.rows();
                    // The check runs in one direction: a zero halo requires every node to be
                    // outside. A block wholly outside that still gets a halo enters neither count
                    // and does not fail. The mixed count proves that blocks crossed by the border
                    // really occurred.
                    if (plan.Halo(w) == 0) {
                        ++skipped;
                        EXPECT_EQ(outside, nodes) << c0 << ", " << r0;
                    } else if (outside > 0 && outside < nodes) {
                        ++mixed;
                    }
                }
            }
            // The corners outside the border are skipped, blocks the border crosses are not.
            if (blockSize <= 3) {
                EXPECT_GT(skipped, 0);
            }
            // A block of one node is either inside or outside, so it can never be mixed.
            if (blockSize > 1) {
                EXPECT_GT(mixed, 0);
            }
        }
    }
}

TEST(XpandHaloPlan, NoAttachedSampleMeansAHaloOverTheWholeGrid) {
    const OctantSetup& s = octant_setups::named("faults_border");
    CVaroScatterData data = s.samples(s);
    const CXpandJob job = jobOf(s, data);
    // Nothing is added to this occupancy. The job was built from real samples, yet the plan has to
    // go by the empty blocks and fall back to the longer grid side, 101 for 101 x 81 nodes.
    const CXpandOccupancy empty(job.Grid(), 4);
    const CXpandHaloPlan plan(job, empty);
    EXPECT_EQ(plan.Halo(CXpandWindow{0, 5, 0, 5}), std::max(s.nx, s.ny));
    // Columns run from 0 to nx - 1, so an inclusive last column of nx lies one past the grid and
    // is rejected.
    EXPECT_THROW(plan.Halo(CXpandWindow{0, s.nx, 0, 5}), std::invalid_argument);
}

TEST(XpandHaloPlan, OccupancyOfPartsMergesIntoThatOfTheWhole) {
    const OctantSetup& s = octant_setups::named("sparse_corner");
    CVaroScatterData data = s.samples(s);
    const CXpandJob job = jobOf(s, data);
    for (int blockSize : {1, 5}) {
        const CXpandOccupancy all = occupancyOf(job, data, blockSize);
        CXpandOccupancy merged(job.Grid(), blockSize);
        const auto n = static_cast<std::size_t>(data.Size());
        // Slices of 97 samples with a shorter last one: 400 samples would give four full slices
        // and a fifth of 12 starting at index 388.
        for (std::size_t from = 0; from < n; from += 97) {
            const std::size_t count = std::min<std::size_t>(97, n - from);
            // Positions within a slice restart at 0, so the ids carry each sample's index in the
            // whole data set, the numbering used when all samples are added at once.
            std::vector<std::int64_t> ids(count);
            for (std::size_t k = 0; k < count; ++k) {
                ids[k] = static_cast<std::int64_t>(from + k);
            }
            CXpandOccupancy part(job.Grid(), blockSize);
            part.Add(job, CXpandSamples{std::span<const double>(data.xData() + from, count),
                                        std::span<const double>(data.yData() + from, count),
                                        std::span<const double>(data.zData() + from, count), ids});
            merged.Merge(part);
        }
        EXPECT_EQ(merged.blocks(), all.blocks());
        // The corner's blocks stay empty, others are occupied.
        const auto occupied = std::count(all.blocks().begin(), all.blocks().end(), 1);
        EXPECT_GT(occupied, 0);
        EXPECT_LT(static_cast<std::size_t>(occupied), all.blocks().size());
    }
    // Blocks of 2 and 3 nodes cover different parts of the same grid, so their occupancies cannot
    // be combined block by block.
    CXpandOccupancy other(job.Grid(), 2);
    CXpandOccupancy mine(job.Grid(), 3);
    EXPECT_THROW(mine.Merge(other), std::invalid_argument);
}

TEST(XpandHaloPlan, DefaultBlockSizeKeepsAboutFourMillionBlocks) {
    struct Case {
        int columns, rows, expected;
    };
    // The limit is 2^22 = 4194304 blocks, which 2048 x 2048 meets exactly; one more column forces
    // size 2. For 20000 x 16000, size 8 would need 2500 x 2000 = 5000000 blocks, while size 9
    // needs 2223 x 1778 = 3952494, counting the partial blocks at the edges.
    const std::vector<Case> cases = {
        {100, 100, 1}, {2048, 2048, 1}, {2049, 2048, 2}, {20000, 16000, 9}, {100000, 100000, 49}};
    for (const Case& c : cases) {
        const CXpandGrid grid{c.columns, c.rows, 0.0, 0.0, 1.0, 1.0};
        const int size = CXpandOccupancy::DefaultBlockSize(grid);
        EXPECT_EQ(size, c.expected) << c.columns << " x " << c.rows;
        const CXpandOccupancy occupancy(grid, size);
        EXPECT_LE(occupancy.blocks().size(), std::size_t{1} << 22);
    }
}

TEST(XpandHaloPlan, GridFromAnExtentFollowsTheSurfacesNodeCountRule) {
    struct Case {
        double x0, x1, y0, y1, dx, dy;
    };
    // Covers extents that are whole multiples of the step, ones that miss by a tiny or a small
    // amount, steps such as 0.1 with no exact binary form, a step longer than the extent, and
    // large coordinates.
    const std::vector<Case> cases = {
        {0, 1000, 0, 800, 10, 10},           {0, 1000.0000001, 0, 800, 10, 10},
        {0, 1000.01, 0, 799.99, 10, 10},     {-13.7, 990.1, 5.25, 813.0, 11.0, 10.5},
        {0.1, 0.7, 0.2, 0.9, 0.1, 0.1},      {0, 1, 0, 1, 3, 3},
        {1e6, 1e6 + 5e4, -3e5, -2e5, 25, 25}};
    for (const Case& c : cases) {
        CVaroSurface surface;
        // The argument orders differ: Create takes the two corners as x, y pairs, while FromExtent
        // takes the x range and then the y range.
        ASSERT_EQ(surface.Create(c.x0, c.y0, c.x1, c.y1, c.dx, c.dy), 1);
        const CXpandGrid grid = CXpandGrid::FromExtent(c.x0, c.x1, c.y0, c.y1, c.dx, c.dy);
        EXPECT_EQ(grid.columns, surface.xnum()) << c.x0 << " " << c.x1;
        EXPECT_EQ(grid.rows, surface.ynum());
        // Coordinates are compared for exact equality, without tolerance, and the test stops at
        // the first mismatch instead of reporting one for every node.
        for (int i = 0; i < grid.columns; ++i) {
            ASSERT_EQ(grid.x(i), surface.x(i));
        }
        for (int j = 0; j < grid.rows; ++j) {
            ASSERT_EQ(grid.y(j), surface.y(j));
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A zero step, a negative step, a NaN bound, a reversed range and a column count near 10^15,
    // far beyond an int, each have to yield a grid without nodes.
    for (const Case& c : std::vector<Case>{{0, 10, 0, 10, 0, 1},
                                           {0, 10, 0, 10, 1, -1},
                                           {nan, 10, 0, 10, 1, 1},
                                           {10, 0, 0, 10, 1, 1},
                                           {0, 1e12, 0, 10, 1e-3, 1}}) {
        const CXpandGrid grid = CXpandGrid::FromExtent(c.x0, c.x1, c.y0, c.y1, c.dx, c.dy);
        EXPECT_EQ(grid.nodeCount(), 0);
    }
}

}  // namespace
