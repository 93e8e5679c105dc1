// The named set-ups of the octant-search gridder (grid, samples, faults, border, parameters)
// that the literal-loop, thread-count and window-run suites all iterate, the whole-grid run of a
// set-up with everything the run leaves behind, and the bit-for-bit comparison of two runs.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/same_bits.h"
#include "test_xpand.h"

namespace octant_setups {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;

// What a set-up is there to reach, checked on its run.
enum class Coverage {
    any,
    estimatedAndUndefined,  // some nodes estimated, some (under half) undefined
    everyNodeEstimated,     // no node left undefined: the far searches found samples
    blockStaysUndefined,    // exactly the nodes undefined before the run are undefined after it
};

// Nodes set undefined before a whole-grid run: columns [column0, column1) x rows [row0, row1).
struct NodeBlock {
    int column0 = 0, column1 = 0, row0 = 0, row1 = 0;
    int count() const { return (column1 - column0) * (row1 - row0); }
};

struct OctantSetup;
using SampleMaker = std::function<CVaroScatterData(const OctantSetup&)>;

struct OctantSetup {
    std::string name = {};
    int nx = 0, ny = 0;
    double x0 = 0.0, y0 = 0.0, dx = 1.0, dy = 1.0;
    SampleMaker samples = {};
    const char* faults = nullptr;  // fault text, or none
    bool border = false;           // the quadrilateral of kBorder
    int divisor = 8;
    int scanStop = 16;
    int density = 150;  // 0: a fresh gridder's scale, exactly 1.5
    long sampleStep = 1;
    // Nodes undefined before a whole-grid run (a window job does not take them: the window
    // suites leave them out).
    NodeBlock undefinedBefore = {};
    // More nodes undefined before a whole-grid run, where this says so (none when empty).
    std::function<bool(int column, int row)> undefinedWhere = {};
    bool sparseCorner = false;  // no sample in x > 600, y > 450: searches there run far
    Coverage coverage = Coverage::any;
};

inline const char kThreeFaults[] =
    "PLINE\n0,100\n300,280\n700,520\n1000,700\n"
    "PLINE\n820,0\n760,300\n"
    "PLINE\n200,800\n260,600\n";
inline const char kTwoFaults[] =
    "PLINE\n0,100\n300,280\n700,520\n1000,700\nPLINE\n820,0\n760,300\n";
inline constexpr double kBorder[4][2] = {{20, 10}, {980, 60}, {900, 790}, {60, 700}};

struct Point {
    double x, y, z;
};

inline CVaroScatterData dataOf(const std::vector<Point>& points) {
    CVaroScatterData data(static_cast<long>(points.size()));
    for (const Point& p : points) {
        data.SetNext(p.x, p.y, p.z);
    }
    return data;
}

// Uniform samples over a box, z a smooth function of the place, from a fixed seed.
inline std::vector<Point> uniform(int n, double x0, double y0, double x1, double y1,
                                  unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(x0, x1);
    std::uniform_real_distribution<double> uy(y0, y1);
    std::vector<Point> out;
    for (int k = 0; k < n; ++k) {
        const double x = ux(random);
        const double y = uy(random);
        out.push_back({x, y, 1000.0 + 0.25 * x - 0.5 * y + 30.0 * std::sin(x * 0.01)});
    }
    return out;
}

inline SampleMaker points(std::function<std::vector<Point>()> make) {
    return [make](const OctantSetup&) { return dataOf(make()); };
}

// The faulted horizon of test_xpand.h.
inline SampleMaker horizon(int n, std::uint32_t seed) {
    return [n, seed](const OctantSetup&) { return faultedSamples(n, seed); };
}

// The faulted horizon, less the sparse corner when the set-up has one, plus samples just
// outside every side of the grid (within the density distance, so they attach to edge nodes).
inline SampleMaker horizonAndOutside(int n) {
    return [n](const OctantSetup& s) {
        const CVaroScatterData all = faultedSamples(n, 4242);
        CVaroScatterData data(static_cast<int>(all.Size()) + 8);
        for (long k = 0; k < all.Size(); ++k) {
            if (s.sparseCorner && all.x(k) > 600.0 && all.y(k) > 450.0) {
                continue;
            }
            data.SetNext(all.x(k), all.y(k), all.z(k));
        }
        const double x1 = s.x0 + (s.nx - 1) * s.dx;
        const double y1 = s.y0 + (s.ny - 1) * s.dy;
        data.SetNext(s.x0 - 0.4 * s.dx, s.y0 + 0.37 * (y1 - s.y0), 1900.0);
        data.SetNext(x1 + 0.6 * s.dx, s.y0 + 0.61 * (y1 - s.y0), 2300.0);
        data.SetNext(s.x0 + 0.52 * (x1 - s.x0), s.y0 - 0.8 * s.dy, 2100.0);
        data.SetNext(s.x0 + 0.23 * (x1 - s.x0), y1 + 0.3 * s.dy, 1800.0);
        return data;
    };
}

inline NodeBlock oneNode(int column, int row) {
    return {column, column + 1, row, row + 1};
}

// The set-ups, each with a name that failure messages carry:
// - the faulted horizon over [0, 1000] x [0, 800] with faults and border, dense and sparse,
//   with one node undefined beforehand, the stop ratios at their ends and uneven steps;
// - the same with samples just outside every side of the grid, an offset origin and a sparse
//   corner (where window runs need wide halos);
// - the set-ups where passing over rings could go wrong: sparse samples and long searches,
//   saturated tables, grid edges, samples outside the grid, undefined nodes, irregular or
//   reversed node coordinates, ties and stacked samples.
inline const std::vector<OctantSetup>& all() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    static const std::vector<OctantSetup> setups = {
        // The faulted horizon, one node undefined before the run.
        {.name = "horizon_faults_border",
         .nx = 101,
         .ny = 81,
         .dx = 10.0,
         .dy = 10.0,
         .samples = horizon(300, 99),
         .faults = kThreeFaults,
         .border = true,
         .undefinedBefore = oneNode(50, 27),
         .coverage = Coverage::estimatedAndUndefined},
        {.name = "horizon_plain",
         .nx = 101,
         .ny = 81,
         .dx = 10.0,
         .dy = 10.0,
         .samples = horizon(300, 99),
         .undefinedBefore = oneNode(50, 27),
         .coverage = Coverage::estimatedAndUndefined},
        {.name = "horizon_sparse_faults",
         .nx = 120,
         .ny = 97,
         .dx = 8.4,
         .dy = 8.4,
         .samples = horizon(40, 99),
         .faults = kThreeFaults,
         .undefinedBefore = oneNode(60, 32),
         .coverage = Coverage::estimatedAndUndefined},
        {.name = "horizon_dense_small_ratio",
         .nx = 51,
         .ny = 41,
         .dx = 20.0,
         .dy = 20.0,
         .samples = horizon(2000, 99),
         .faults = kThreeFaults,
         .border = true,
         .divisor = 1,
         .scanStop = 1,
         .density = 1,
         .undefinedBefore = oneNode(25, 13),
         .coverage = Coverage::estimatedAndUndefined},
        {.name = "horizon_large_ratios_step_3",
         .nx = 64,
         .ny = 50,
         .dx = 16.0,
         .dy = 16.0,
         .samples = horizon(500, 99),
         .faults = kThreeFaults,
         .divisor = 3,
         .scanStop = 100,
         .density = 10000,
         .sampleStep = 3,
         .undefinedBefore = oneNode(32, 16),
         .coverage = Coverage::estimatedAndUndefined},
        {.name = "horizon_uneven_steps",
         .nx = 37,
         .ny = 90,
         .dx = 27.5,
         .dy = 8.9,
         .samples = horizon(200, 99),
         .faults = kThreeFaults,
         .border = true,
         .scanStop = 4,
         .density = 300,
         .undefinedBefore = oneNode(18, 30),
         .coverage = Coverage::estimatedAndUndefined},

        // The faulted horizon with samples outside the grid, a fresh gridder's density scale.
        {.name = "faults_border",
         .nx = 101,
         .ny = 81,
         .dx = 10.0,
         .dy = 10.0,
         .samples = horizonAndOutside(400),
         .faults = kThreeFaults,
         .border = true,
         .density = 0},
        {.name = "sparse_corner",
         .nx = 101,
         .ny = 81,
         .dx = 10.0,
         .dy = 10.0,
         .samples = horizonAndOutside(500),
         .faults = kThreeFaults,
         .border = true,
         .density = 0,
         .sparseCorner = true},
        {.name = "plain_offset_origin",
         .nx = 93,
         .ny = 77,
         .x0 = -13.7,
         .y0 = 5.25,
         .dx = 11.0,
         .dy = 10.5,
         .samples = horizonAndOutside(300),
         .density = 0},
        {.name = "sparse_faults_no_border",
         .nx = 120,
         .ny = 97,
         .dx = 8.4,
         .dy = 8.4,
         .samples = horizonAndOutside(40),
         .faults = kThreeFaults,
         .density = 0},
        {.name = "step_3_large_ratios",
         .nx = 64,
         .ny = 50,
         .dx = 16.0,
         .dy = 16.0,
         .samples = horizonAndOutside(500),
         .faults = kThreeFaults,
         .divisor = 3,
         .scanStop = 100,
         .density = 10000,
         .sampleStep = 3},
        {.name = "uneven_steps_set_ratio",
         .nx = 37,
         .ny = 90,
         .dx = 27.5,
         .dy = 8.9,
         .samples = horizonAndOutside(200),
         .faults = kThreeFaults,
         .border = true,
         .divisor = 1,
         .scanStop = 4,
         .density = 150,
         .sampleStep = 2,
         .sparseCorner = true},

        // Eight samples over 140 x 110 nodes: searches of fifty to a hundred rings.
        {.name = "sparse",
         .nx = 140,
         .ny = 110,
         .dx = 10.0,
         .dy = 10.0,
         .samples = points([] { return uniform(8, 0.0, 0.0, 1390.0, 1090.0, 7); }),
         .coverage = Coverage::everyNodeEstimated},
        // Samples only at the left end of a long strip: nodes at the right end search some 700
        // rings to the left, past every saturated cone and gap entry.
        {.name = "beyond_saturation_left",
         .nx = 760,
         .ny = 7,
         .dx = 1.0,
         .dy = 1.0,
         .samples = points([] { return uniform(5, 0.0, 0.0, 3.0, 6.0, 11); }),
         .coverage = Coverage::everyNodeEstimated},
        // The same upright, at the top: the rows below search far upwards (the scan limit
        // without its divisor reaches that far).
        {.name = "beyond_saturation_up",
         .nx = 6,
         .ny = 700,
         .dx = 2.0,
         .dy = 2.0,
         .samples = points([] { return uniform(4, 0.0, 1392.0, 10.0, 1398.0, 12); }),
         .divisor = 1,
         .coverage = Coverage::everyNodeEstimated},
        // A cluster at the foot of a strip of four columns and one sample 1190 rows up, as a
        // northing short of a digit stretches a grid; rows thrice as far apart as columns. The
        // middle rows search some 600 rings both ways over empty rows, far past the saturated
        // tables, and the nodes near the lone sample go on beyond it to the cluster.
        {.name = "stretched_far_outlier",
         .nx = 4,
         .ny = 1200,
         .dx = 95.0,
         .dy = 300.0,
         .samples = points([] {
             std::vector<Point> p = uniform(30, 0.0, 0.0, 285.0, 9000.0, 31);
             p.push_back({150.0, 357000.0, 2500.0});
             return p;
         }),
         .divisor = 2,
         .coverage = Coverage::everyNodeEstimated},
        // Lone samples hundreds of columns apart along a strip four rows high: the column sides
        // run far past the saturated tables, and a node between two samples goes on from the
        // nearer to the other, hundreds of rings out on the other side.
        {.name = "lone_samples_wide_strip",
         .nx = 1500,
         .ny = 4,
         .dx = 1.0,
         .dy = 1.0,
         .samples = points([] {
             return std::vector<Point>{{0.0, 1.0, 10.0},
                                       {291.0, 3.0, 20.0},
                                       {700.4, 0.2, 30.0},
                                       {1130.0, 2.0, 40.0},
                                       {1499.0, 1.6, 50.0}};
         }),
         .coverage = Coverage::everyNodeEstimated},
        // A few samples near the corners and on the edges, and samples outside the grid that
        // attach to edge nodes (within the density distance).
        {.name = "edges_and_outside",
         .nx = 120,
         .ny = 90,
         .dx = 5.0,
         .dy = 5.0,
         .samples = points([] {
             return std::vector<Point>{
                 {0.0, 0.0, 10.0},     {595.0, 445.0, 20.0}, {0.0, 445.0, 30.0},
                 {595.0, 0.0, 40.0},   {-20.0, 200.0, 50.0}, {300.0, 460.0, 60.0},
                 {615.0, 100.0, 70.0}, {250.0, -15.0, 80.0}, {297.5, 222.5, 90.0}};
         })},
        // A block of undefined nodes holding most samples (those are left out of the index)
        // and the search crossing it.
        {.name = "undefined_block",
         .nx = 150,
         .ny = 110,
         .dx = 4.0,
         .dy = 4.0,
         .samples = points([] { return uniform(60, 0.0, 0.0, 596.0, 436.0, 13); }),
         .undefinedBefore = {20, 110, 10, 90},
         .coverage = Coverage::blockStaysUndefined},
        // Node coordinates far from the origin with a step that does not divide evenly: the
        // squared distances of the sides above and below (left and right) round differently.
        {.name = "irregular_rounding",
         .nx = 131,
         .ny = 103,
         .x0 = 1.0e7 + 0.1,
         .y0 = -3.3e6 - 0.7,
         .dx = 0.7,
         .dy = 1.0 / 3.0,
         .samples = points(
             [] { return uniform(25, 1.0e7, -3.3e6 - 1.0, 1.0e7 + 92.0, -3.3e6 + 34.0, 14); })},
        // Descending node coordinates.
        {.name = "reversed_axes",
         .nx = 90,
         .ny = 70,
         .x0 = 900.0,
         .y0 = 700.0,
         .dx = -10.0,
         .dy = -10.0,
         .samples = points([] { return uniform(25, 0.0, 0.0, 900.0, 700.0, 15); })},
        // All columns at one x: every column side lies at distance 0.
        {.name = "zero_column_step",
         .nx = 12,
         .ny = 60,
         .x0 = 5.0,
         .dx = 0.0,
         .dy = 3.0,
         .samples = points([] { return uniform(20, 4.0, 0.0, 6.0, 177.0, 16); })},
        // Node coordinates that overflow to infinity: the ring-by-ring search is used.
        {.name = "overflowing_axis",
         .nx = 40,
         .ny = 30,
         .x0 = 1.0e308,
         .dx = 1.0e307,
         .dy = 1.0,
         .samples = points([] { return uniform(30, 1.0e308, 0.0, 1.7e308, 29.0, 17); })},
        // Many samples stacked on nodes (with ties in distance and octant) beside sparse ones.
        {.name = "stacked_and_ties",
         .nx = 80,
         .ny = 64,
         .dx = 10.0,
         .dy = 10.0,
         .samples = points([] {
             std::vector<Point> p;
             for (int k = 0; k < 6; ++k) {
                 p.push_back({200.0, 300.0, 5.0 + k});  // on a node, six times
                 p.push_back({410.0, 330.0, 7.0 + k});  // equidistant pairs about (400, 320)
                 p.push_back({390.0, 310.0, 9.0 + k});
             }
             const std::vector<Point> more = uniform(8, 0.0, 0.0, 790.0, 630.0, 18);
             p.insert(p.end(), more.begin(), more.end());
             return p;
         })},
        // Stop rules at their extremes: stop at once, and search very far.
        {.name = "tight_stops",
         .nx = 160,
         .ny = 120,
         .dx = 5.0,
         .dy = 5.0,
         .samples = points([] { return uniform(30, 0.0, 0.0, 795.0, 595.0, 19); }),
         .divisor = 1,
         .scanStop = 1,
         .density = 1},
        {.name = "loose_stops",
         .nx = 100,
         .ny = 80,
         .dx = 5.0,
         .dy = 5.0,
         .samples = points([] { return uniform(30, 0.0, 0.0, 495.0, 395.0, 20); }),
         .divisor = 40,
         .scanStop = 100,
         .density = 10000},
        // Every third sample, with faults hiding samples from nodes.
        {.name = "faults_step_3",
         .nx = 140,
         .ny = 100,
         .dx = 7.0,
         .dy = 8.0,
         .samples = points([] { return uniform(90, 0.0, 0.0, 973.0, 792.0, 21); }),
         .faults = kTwoFaults,
         .sampleStep = 3},
        // Samples that are never indexed (a z that is not a number first, coordinates that are
        // not finite) before sparse ones: no estimate may read them.
        {.name = "unindexed_samples_first",
         .nx = 90,
         .ny = 70,
         .dx = 10.0,
         .dy = 10.0,
         .samples = points([nan, inf] {
             std::vector<Point> p = {{300.0, 200.0, nan}, {nan, 100.0, 5.0}, {inf, 50.0, 6.0}};
             const std::vector<Point> more = uniform(10, 0.0, 0.0, 890.0, 690.0, 23);
             p.insert(p.end(), more.begin(), more.end());
             return p;
         })},
        // Node steps of 1e-160: squared distances underflow to subnormals and to 0.
        {.name = "underflowing_distances",
         .nx = 24,
         .ny = 20,
         .dx = 1e-160,
         .dy = 1e-160,
         .samples = points([nan] {
             std::vector<Point> p = {{1e-160, 5e-160, nan}};
             const std::vector<Point> more = uniform(9, 0.0, 0.0, 23e-160, 19e-160, 24);
             p.insert(p.end(), more.begin(), more.end());
             return p;
         })},
        // The smallest grid the loop estimates.
        {.name = "four_by_four", .nx = 4, .ny = 4, .dx = 1.0, .dy = 1.0, .samples = points([] {
                                                                             return uniform(
                                                                                 3, 0.0, 0.0, 3.0,
                                                                                 3.0, 22);
                                                                         })},
    };
    return setups;
}

// The set-up of that name; fails the test (and gives the first) when there is none.
inline const OctantSetup& named(const std::string& name) {
    for (const OctantSetup& s : all()) {
        if (s.name == name) {
            return s;
        }
    }
    ADD_FAILURE() << "no octant set-up named " << name;
    return all().front();
}

inline void configure(NVaro::CVaroXpand& gridder, const OctantSetup& s) {
    if (s.faults != nullptr) {
        std::string text = s.faults;
        gridder.AddFaultage(reinterpret_cast<unsigned char*>(text.data()),
                            static_cast<unsigned long>(text.size()));
    }
    if (s.border) {
        NBase::CCurve border;
        for (const auto& [x, y] : kBorder) {
            border.AddPoint(x, y);
        }
        gridder.SetBorder(border);
    }
    gridder.SetScanStopRatio(s.scanStop);
    if (s.density != 0) {
        gridder.SetDensityRatio(s.density);
    }
    gridder.SetSample(s.sampleStep);
}

// What a whole-grid run leaves: the grid, the run statistics and the search state of the last
// estimated node.
struct Outcome {
    int columns = 0;
    std::vector<double> values;
    int visited = 0;
    int examined = 0;
    int column = 0;
    int row = 0;
    int percentDone = 0;
    int bandWidth = 0;
    int found = 0;
    double nearest = 0.0;
    int octantSamples[8] = {};
    double octantDistances[8] = {};
    long indexCells = 0;  // cells of the node-location index left after the run
};

struct RunOptions {
    bool literal = false;
    int threads = 0;              // 0: the gridder's own choice
    bool undefinedBefore = true;  // set the set-up's undefined nodes first
    TestXpand* gridder =
        nullptr;  // run this gridder (to look at afterwards) instead of a fresh one
};

// The gridder's run over the whole grid of the set-up, on the given samples.
inline Outcome runWholeGrid(const OctantSetup& s, CVaroScatterData& data, RunOptions options) {
    TestXpand local;
    TestXpand& gridder = options.gridder != nullptr ? *options.gridder : local;
    configure(gridder, s);
    gridder.SetLiteralNodeLoop(options.literal);
    if (options.threads != 0) {
        gridder.SetThreadCount(options.threads);
    }
    CVaroSurface surface;
    EXPECT_EQ(surface.Create(s.nx, s.ny, s.x0, s.y0, s.dx, s.dy), 1);
    if (options.undefinedBefore) {
        const NodeBlock& b = s.undefinedBefore;
        for (int row = b.row0; row < b.row1; ++row) {
            for (int column = b.column0; column < b.column1; ++column) {
                surface.SetValue(column, row, NVaro::kUndefinedValue);
            }
        }
        for (int row = 0; s.undefinedWhere && row < s.ny; ++row) {
            for (int column = 0; column < s.nx; ++column) {
                if (s.undefinedWhere(column, row)) {
                    surface.SetValue(column, row, NVaro::kUndefinedValue);
                }
            }
        }
    }
    EXPECT_TRUE(gridder.GenerateGrid(surface, data, s.divisor));
    Outcome o;
    o.indexCells = gridder.GetNodeIndex().cellCount();
    o.columns = s.nx;
    o.values.assign(surface.data(), surface.data() + surface.nodeCount());
    o.visited = gridder.visitedCount();
    o.examined = gridder.examinedTotal();
    o.column = gridder.column();
    o.row = gridder.row();
    o.percentDone = gridder.XpandPercentDone();
    o.bandWidth = gridder.XpandBandWidth();
    o.found = gridder.foundCount();
    o.nearest = gridder.nearestDistance();
    for (int k = 0; k < 8; ++k) {
        o.octantSamples[k] = gridder.octantSample(k);
        o.octantDistances[k] = gridder.octantDistance(k);
    }
    return o;
}

// The same on the set-up's own samples.
inline Outcome runWholeGrid(const OctantSetup& s, RunOptions options) {
    CVaroScatterData data = s.samples(s);
    return runWholeGrid(s, data, options);
}

// Two runs agree bit for bit: grid, statistics and the search state the gridder keeps after the
// run.
inline void expectSameRun(const Outcome& a, const Outcome& b) {
    EXPECT_TRUE(varo_test::SameBits(a.values, b.values, a.columns));
    EXPECT_EQ(a.visited, b.visited);
    EXPECT_EQ(a.examined, b.examined);
    EXPECT_EQ(a.column, b.column);
    EXPECT_EQ(a.row, b.row);
    EXPECT_EQ(a.percentDone, b.percentDone);
    EXPECT_EQ(a.bandWidth, b.bandWidth);
    EXPECT_EQ(a.found, b.found);
    // (When the last node found nothing, the parallel loop keeps the nearest distance of an
    // earlier row's last node rather than of the last node that found samples.)
    if (a.found > 0) {
        EXPECT_TRUE(varo_test::SameBits(a.nearest, b.nearest)) << "nearest distance";
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(a.octantSamples[k], b.octantSamples[k]) << "octant " << k;
        EXPECT_TRUE(varo_test::SameBits(a.octantDistances[k], b.octantDistances[k]))
            << "octant " << k;
    }
}

}  // namespace octant_setups
