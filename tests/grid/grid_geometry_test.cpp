// NVaro::CGridGeometry and its neighbours: node counts over extents (exact, inexact, the 1e-6
// rule, refusals), the same rule in doubles for absurd requests, agreement with
// CVaroSurface::Create against counts worked out in integers, the memory node limit, the
// smallest grid the gridders estimate and the default extent.
#include "varo/grid/grid_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "varo/base/curve.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/kriging/kriging_gridder.h"
#include "varo/xpand/xpand.h"

namespace {

using NVaro::CGridGeometry;
using NVaro::CVaroSurface;

// Runs one rule, how many nodes a span and a step give, through the int counts of FromExtent, the
// double counts of NodeCountsOver and the surfaces that CVaroSurface::Create makes, and expects
// them to agree. Tables of extents pass through fromExtent and countsOver, so one row can drive
// both. Expected counts are literals or integer arithmetic, not results of the code under test.
// The later tests turn to the memory limit, the smallest grid the gridders fill and the extent
// taken from a border or samples.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The order is that of FromExtent and NodeCountsOver. CVaroSurface::Create takes both minima
// before both maxima, so its calls must reorder the fields.
struct Extent {
    double xmin, xmax, ymin, ymax, dx, dy;
};

CGridGeometry fromExtent(const Extent& e) {
    return CGridGeometry::FromExtent(e.xmin, e.xmax, e.ymin, e.ymax, e.dx, e.dy);
}

NVaro::CGridNodeCounts countsOver(const Extent& e) {
    return CGridGeometry::NodeCountsOver(e.xmin, e.xmax, e.ymin, e.ymax, e.dx, e.dy);
}

TEST(GridGeometry, NodesLieAtWholeStepsFromTheOrigin) {
    const CGridGeometry grid{7, 5, -3.5, 1e6, 0.1, 2.5};
    EXPECT_EQ(grid.nodeCount(), 35);
    for (int i = 0; i < grid.columns; ++i) {
        // Exact equality demands the origin plus one product; adding 0.1 again and again would
        // round at each addition.
        EXPECT_EQ(grid.x(i), -3.5 + i * 0.1) << "x(" << i << ") is not accumulated";
    }
    EXPECT_EQ(grid.y(4), 1e6 + 10.0);
    EXPECT_EQ(grid.key(6, 4), 6 + 4 * 7);
    // 100000 * 100000 is 10^10, past the 2147483647 an int holds, so count and key must both be
    // multiplied in 64 bits.
    const CGridGeometry wide{100000, 100000, 0.0, 0.0, 1.0, 1.0};
    EXPECT_EQ(wide.nodeCount(), std::int64_t{10000000000});
    EXPECT_EQ(wide.key(99999, 99999), std::int64_t{9999999999}) << "keys beyond int";
}

TEST(GridGeometry, NodeCountsOverExtents) {
    struct Case {
        const char* name;
        Extent extent;
        int columns, rows;
    };
    // A count is the whole steps plus one, and one more if they miss the end by over 1e-6 in
    // coordinate units. For 105 by 10, ten steps reach 100 and miss by 5: 10 + 1 + 1 = 12. For
    // 99.9999995 nine steps reach 90: 9 + 1 + 1 = 11, the same as for 100.
    const std::vector<Case> cases = {
        {"whole steps", {0, 100, 0, 50, 10, 10}, 11, 6},
        {"negative origin", {-10, 10, -1, 1, 2.5, 0.5}, 9, 5},
        {"last step short: a node beyond the end", {0, 105, 0, 1, 10, 1}, 12, 2},
        {"extent shorter than a step", {0, 0.5, 0, 0.5, 1, 1}, 2, 2},
        {"no span: one node", {5, 5, -2, -2, 1, 1}, 1, 1},
        {"missed by 5e-7: within 1e-6", {0, 100.0000005, 0, 1, 10, 1}, 11, 2},
        {"missed by 2e-6: one node more", {0, 100.000002, 0, 1, 10, 1}, 12, 2},
        {"short of the end by 5e-7", {0, 99.9999995, 0, 1, 10, 1}, 11, 2},
        // 0.3 / 0.1 is 2.9999999999999996 in doubles: two whole steps reach 0.2, and the node
        // after them lies at 0.30000000000000004.
        {"a quotient rounded below a whole number", {0, 0.3, 0, 1, 0.1, 1}, 4, 2},
        {"an infinite step: one node", {0, 10, 0, 10, kInf, 1}, 1, 11},
        {"the most steps whose count fits", {0, 2147483645, 0, 0, 1, 1}, 2147483646, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CGridGeometry grid = fromExtent(c.extent);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_EQ(grid.xmin, c.extent.xmin);
        EXPECT_EQ(grid.ymin, c.extent.ymin);
        EXPECT_EQ(grid.dx, c.extent.dx);
        EXPECT_EQ(grid.dy, c.extent.dy);
        const NVaro::CGridNodeCounts counts = countsOver(c.extent);
        EXPECT_EQ(counts.columns, c.columns) << "the same rule in doubles";
        EXPECT_EQ(counts.rows, c.rows) << "the same rule in doubles";
    }
}

TEST(GridGeometry, RefusedExtentsHaveNoNodes) {
    struct Case {
        const char* name;
        Extent extent;
    };
    // Checking only the truncated quotient would let 2147483645.5 steps through. The span from
    // -1e308 to 1e308 overflows to infinity and 1 / 1e-300 is 1e300; converting either to int
    // would be undefined, so the refusal has to come first.
    const std::vector<Case> cases = {
        {"zero step", {0, 10, 0, 10, 0, 1}},
        {"negative step", {0, 10, 0, 10, 1, -1}},
        {"NaN step", {0, 10, 0, 10, kNaN, 1}},
        {"NaN y step", {0, 10, 0, 10, 1, kNaN}},
        {"NaN origin", {kNaN, 10, 0, 10, 1, 1}},
        {"infinite origin", {0, 10, -kInf, 10, 1, 1}},
        {"NaN end", {0, kNaN, 0, 10, 1, 1}},
        {"infinite end", {0, 10, 0, kInf, 1, 1}},
        {"reversed x extent", {10, 0, 0, 10, 1, 1}},
        {"reversed y extent", {0, 10, 10, 9.5, 1, 1}},
        {"steps of 1e-300", {0, 1, 0, 1, 1e-300, 1}},
        {"3 billion steps", {0, 3e9, 0, 3, 1, 1}},
        {"beyond INT_MAX - 2 steps, though their whole part fits", {0, 2147483645.5, 0, 0, 1, 1}},
        {"an extent of the double range", {-1e308, 1e308, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CGridGeometry grid = fromExtent(c.extent);
        EXPECT_EQ(grid.columns, 0);
        EXPECT_EQ(grid.rows, 0);
        EXPECT_EQ(grid.nodeCount(), 0);
        CVaroSurface surface;
        // A valid 4 x 4 surface comes first, so that the refused Create below has something it
        // could spoil.
        ASSERT_EQ(surface.Create(0.0, 0.0, 3.0, 3.0, 1.0, 1.0), 1);
        EXPECT_EQ(surface.Create(c.extent.xmin, c.extent.ymin, c.extent.xmax, c.extent.ymax,
                                 c.extent.dx, c.extent.dy),
                  0);
        EXPECT_EQ(surface.xnum(), 4) << "a refused Create leaves the surface as it was";
    }
}

TEST(GridGeometry, CountsInDoublesMeasureAbsurdRequests) {
    struct Case {
        const char* name;
        Extent extent;
        double columns, rows;
        bool finiteTotal;
    };
    // Nothing is refused here. 1e300 + 1 is still 1e300 in doubles, and 1e300 * 1e300 overflows,
    // so Total is infinite although both counts are finite.
    const std::vector<Case> cases = {
        {"3 billion steps", {0, 3e9, 0, 3, 1, 1}, 3e9 + 1.0, 4, true},
        {"the first square beyond INT_MAX", {0, 46340, 0, 46340, 1, 1}, 46341, 46341, true},
        {"steps of 1e-300", {0, 1, 0, 1, 1e-300, 1e-300}, 1e300, 1e300, false},
        {"an extent of the double range", {-1e308, 1e308, 0, 1, 1, 1}, kInf, 2, false},
        // The rule applied to a reversed extent: trunc(-10) + 1; what the tool then refuses as
        // fewer than 4 nodes.
        {"reversed", {10, 0, 0, 3, 1, 1}, -9, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NVaro::CGridNodeCounts counts = countsOver(c.extent);
        EXPECT_DOUBLE_EQ(counts.columns, c.columns);
        EXPECT_DOUBLE_EQ(counts.rows, c.rows);
        EXPECT_EQ(std::isfinite(counts.Total()), c.finiteTotal);
    }
    // 46341 * 46341 is 4634 more than INT_MAX, while each axis alone fits easily.
    EXPECT_EQ(countsOver({0, 46340, 0, 46340, 1, 1}).Total(), 2147488281.0);
    EXPECT_GT(countsOver({0, 46340, 0, 46340, 1, 1}).Total(), NVaro::kMaxGridNodes);
    // NaN compares false with any limit, so a caller that tests only for too many nodes would let
    // this request pass.
    EXPECT_TRUE(std::isnan(countsOver({0, kNaN, 0, 1, 1, 1}).columns));
}

// Extents whose counts are worked out in integers: lo, hi and the step are whole multiples of
// 2^-scale below 2^31 of them, so hi - lo, whole steps times the step and the miss are exact; the
// quotient of spans below 2^29 units by steps of at most 2^20 units lies at least 2^-20 from a
// whole number unless it is one, far more than its rounding (2^-24), so trunc sees the integer
// quotient. With scale 30 a remainder of 1073 units misses by 9.9931e-7 and one of 1074 by
// 1.00024e-6: remainders around them straddle the 1e-6 rule.
TEST(GridGeometry, FromExtentAndSurfaceCreateAgreeWithCountsWorkedOutInIntegers) {
    // The seed repeats the trials on one standard library, but another may draw different numbers
    // from the same distributions, so the totals at the end can only be held to a bound.
    std::mt19937_64 random(20240611);
    int justWithin = 0;
    int justBeyond = 0;
    for (int trial = 0; trial < 400; ++trial) {
        // Each scale gets 100 trials. At 20 one unit is 9.54e-7 and still counts as reached, while
        // two units miss; at 0 and 4 any remainder misses.
        const int scale = std::vector<int>{0, 4, 20, 30}[trial % 4];
        const double unit = std::ldexp(1.0, -scale);
        struct Axis {
            double lo, hi, step;
            int nodes;
            double miss;
        };
        auto makeAxis = [&] {
            const std::int64_t stepUnits =
                std::uniform_int_distribution<std::int64_t>(1, 1 << 20)(random);
            const std::int64_t wholeSteps =
                std::uniform_int_distribution<std::int64_t>(0, 300)(random);
            // The step must be longer than the largest straddling remainder, 1078, or the
            // remainder would contain a further whole step and wholeSteps would be wrong.
            const bool straddle = scale == 30 && stepUnits > 1078 && random() % 2 == 0;
            const std::int64_t remainder =
                straddle ? std::uniform_int_distribution<std::int64_t>(1070, 1078)(random)
                         : std::uniform_int_distribution<std::int64_t>(0, stepUnits - 1)(random);
            const std::int64_t loUnits =
                std::uniform_int_distribution<std::int64_t>(-(1 << 30), 1 << 30)(random);
            const std::int64_t spanUnits = wholeSteps * stepUnits + remainder;
            const double miss = static_cast<double>(remainder) * unit;
            // With 3 whole steps at scale 30, a remainder of 1074 units gives 3 + 1 + 1 = 5 nodes
            // and one of 1073 gives 4.
            return Axis{static_cast<double>(loUnits) * unit,
                        static_cast<double>(loUnits + spanUnits) * unit,
                        static_cast<double>(stepUnits) * unit,
                        static_cast<int>(wholeSteps) + 1 + (miss > 1e-6 ? 1 : 0), miss};
        };
        const Axis x = makeAxis();
        const Axis y = makeAxis();
        for (const Axis& axis : {x, y}) {
            // At scale 30 these bands are 1064 to 1073 units and 1074 to 1084 units.
            justWithin += axis.miss <= 1e-6 && axis.miss > 0.99e-6 ? 1 : 0;
            justBeyond += axis.miss > 1e-6 && axis.miss < 1.01e-6 ? 1 : 0;
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        const CGridGeometry grid =
            CGridGeometry::FromExtent(x.lo, x.hi, y.lo, y.hi, x.step, y.step);
        ASSERT_EQ(grid.columns, x.nodes);
        ASSERT_EQ(grid.rows, y.nodes);
        CVaroSurface surface;
        ASSERT_EQ(surface.Create(x.lo, y.lo, x.hi, y.hi, x.step, y.step), 1);
        ASSERT_EQ(surface.xnum(), x.nodes);
        ASSERT_EQ(surface.ynum(), y.nodes);
        EXPECT_EQ(surface.x(x.nodes - 1), grid.x(x.nodes - 1));
        EXPECT_EQ(surface.y(y.nodes - 1), grid.y(y.nodes - 1));
    }
    // Without these two checks the test could pass while never coming near the threshold. About
    // half of the 200 axes at scale 30 straddle it, so some tens are expected on each side.
    EXPECT_GT(justWithin, 10) << "misses just within 1e-6";
    EXPECT_GT(justBeyond, 10) << "misses just beyond 1e-6";
}

// MemTotal of /proc/meminfo is the same figure as sysconf's pages times page size.
double memTotalBytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    double kilobytes = 0.0;
    // Takes a name and a number from each line, then drops the rest, such as the unit. A file that
    // cannot be opened ends the loop at once and gives 0, on which the caller skips.
    while (in >> key >> kilobytes) {
        if (key == "MemTotal:") {
            return kilobytes * 1024.0;
        }
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0.0;
}

TEST(GridGeometry, NodeLimitIsThePhysicalMemoryAtTheBytesANodeCosts) {
    const double memory = memTotalBytes();
    if (memory <= 0.0) {
        GTEST_SKIP() << "no /proc/meminfo";
    }
    const double maxNodes = NVaro::kMaxGridNodes;
    // The limit rounds down: 16 GiB at 1e9 bytes a node allows 17 nodes. The 1e-3 below multiplies
    // the memory by 1000, so there the cap decides.
    for (const double bytesPerNode : {1.0, 8.0, 48.0, 64.0, 1e6, 1e9}) {
        SCOPED_TRACE(bytesPerNode);
        const double limit = NVaro::GridNodeLimit(bytesPerNode);
        EXPECT_EQ(limit, std::floor(std::fmin(memory / bytesPerNode, maxNodes)));
        EXPECT_EQ(limit, std::floor(limit));
        EXPECT_LE(limit, maxNodes);
    }
    EXPECT_EQ(NVaro::GridNodeLimit(1e-3), maxNodes) << "capped at what int node counts address";
}

// Both gridders estimate grids of kMinGridNodes nodes along each axis and leave smaller ones at 0.
TEST(GridGeometry, GriddersEstimateNothingBelowTheMinimumSize) {
    NVaro::CVaroScatterData samples(4);
    samples.SetNext(0.0, 0.0, 10.0);
    samples.SetNext(9.0, 0.0, 20.0);
    samples.SetNext(0.0, 9.0, 30.0);
    samples.SetNext(9.0, 9.0, 40.0);
    constexpr int kMin = NVaro::kMinGridNodes;
    struct Case {
        int columns, rows;
        bool estimated;
    };
    const std::vector<Case> cases = {
        {kMin, kMin, true}, {kMin - 1, 10, false}, {10, kMin - 1, false}, {kMin, 10, true}};
    for (const bool kriging : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kriging ? "kriging " : "octant ") + std::to_string(c.columns) +
                         " x " + std::to_string(c.rows));
            CVaroSurface surface;
            // The steps stretch each grid over the same square from 0 to 9, so the cases differ
            // only in their counts.
            ASSERT_EQ(surface.Create(c.columns, c.rows, 0.0, 0.0, 9.0 / (c.columns - 1),
                                     9.0 / (c.rows - 1)),
                      1);
            if (kriging) {
                NKGrid::CKGridXpand gridder;
                gridder.GenerateGrid(surface, samples);
            } else {
                NVaro::CVaroXpand gridder;
                gridder.GenerateGrid(surface, samples);
            }
            int estimated = 0;
            for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
                estimated += surface.data()[k] != 0.0 ? 1 : 0;
            }
            EXPECT_EQ(estimated, c.estimated ? c.columns * c.rows : 0);
        }
    }
}

TEST(GridGeometry, DefaultExtentIsTheBorderBoxElseTheSampleRanges) {
    NVaro::CVaroScatterData samples(3);
    samples.SetNext(2.0, -1.0, 0.0);
    samples.SetNext(-4.0, 7.0, 0.0);
    samples.SetNext(1.0, 3.0, 0.0);
    NBase::CCurve border;
    border.AddPoint(-10.0, 0.0);
    border.AddPoint(5.0, -2.0);
    border.AddPoint(0.0, 20.0);
    NBase::CCurve flatBorder;
    flatBorder.AddPoint(0.0, 1.0);
    flatBorder.AddPoint(5.0, 1.0);
    flatBorder.AddPoint(9.0, 1.0);
    NVaro::CVaroScatterData lineSamples(3);
    for (const double x : {1.0, 2.0, 3.0}) {
        lineSamples.SetNext(x, 5.0, 0.0);
    }
    struct Case {
        const char* name;
        const NVaro::CVaroScatterData* samples;
        const NBase::CCurve* border;
        NVaro::CGridExtent expected;
        bool hasArea;
    };
    // A border wins even when it has no area: the flat one gives y 1 to 1, not the samples' -1 to
    // 7. Samples do not widen it either: x starts at 0 although a sample lies at -4.
    const std::vector<Case> cases = {
        {"samples", &samples, nullptr, {-4, 2, -1, 7}, true},
        {"border before samples", &samples, &border, {-10, 5, -2, 20}, true},
        {"flat border", &samples, &flatBorder, {0, 9, 1, 1}, false},
        {"samples on a line", &lineSamples, nullptr, {1, 3, 5, 5}, false},
        {"border before samples on a line", &lineSamples, &border, {-10, 5, -2, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NVaro::CGridExtent extent = NVaro::DefaultGridExtent(*c.samples, c.border);
        EXPECT_EQ(extent.xmin, c.expected.xmin);
        EXPECT_EQ(extent.xmax, c.expected.xmax);
        EXPECT_EQ(extent.ymin, c.expected.ymin);
        EXPECT_EQ(extent.ymax, c.expected.ymax);
        EXPECT_EQ(extent.HasArea(), c.hasArea);
    }
    // HasArea must require maxima above minima; rejecting only maxima at or below them would
    // accept NaN. The outer parentheses keep the commas in the braces from splitting the macro's
    // argument.
    EXPECT_FALSE((NVaro::CGridExtent{0, kNaN, 0, 1}.HasArea()));
}

}  // namespace
