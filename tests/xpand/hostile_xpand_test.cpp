// Hostile input for the octant-search gridder: samples all at one point or on one line, samples
// with NaN or infinite coordinates or z, coordinates near 1e300, node spacings of 1e-160 and
// 1e-300, and grids of 1 x N. Every run must end in a result: no NaN or infinite node, every
// estimate inside the range of the samples it comes from (an inverse-distance mean is a convex
// combination), and the parallel node loop equal bit for bit to the literal one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/same_bits.h"
#include "varo/xpand/xpand.h"

namespace {

using varo_test::SameBits;

using NVaro::kUndefinedValue;

struct Sample {
    double x, y, z;
};

struct Grid {
    int nx, ny;
    double x0, y0, dx, dy;
};

NVaro::CVaroScatterData makeSamples(const std::vector<Sample>& samples) {
    NVaro::CVaroScatterData data(static_cast<int>(samples.size()));
    for (const Sample& s : samples) {
        data.SetNext(s.x, s.y, s.z);
    }
    return data;
}

// Grids the samples; withFault adds a fault far below the grid, which hides nothing but takes
// the run through the faulted form of the mean.
std::vector<double> grid(const Grid& g, const std::vector<Sample>& samples, bool literal,
                         bool withFault, bool* result = nullptr) {
    NVaro::CVaroSurface surface;
    EXPECT_EQ(surface.Create(g.nx, g.ny, g.x0, g.y0, g.dx, g.dy), 1);
    NVaro::CVaroScatterData data = makeSamples(samples);
    NVaro::CVaroXpand gridder;
    gridder.SetLiteralNodeLoop(literal);
    if (withFault) {
        auto* fault = new NVaro::CVFault;
        // Far enough below for the marking's absolute slack of 1e-10 on tiny grids too.
        const double below = g.y0 - std::fmax(10.0 * std::fabs(g.dy) * g.ny, 1.0);
        fault->AddPoint(g.x0, below);
        fault->AddPoint(g.x0 + std::fabs(g.dx), below);
        gridder.AddFault(fault);
        gridder.GetFaultRange();
    }
    const bool ok = gridder.GenerateGrid(surface, data);
    if (result != nullptr) {
        *result = ok;
    }
    return std::vector<double>(surface.data(), surface.data() + surface.nodeCount());
}

struct Case {
    const char* name;
    Grid grid;
    std::vector<Sample> samples;
    // Nodes (i, j) that must hold exactly a given z: samples lying on them.
    std::vector<std::pair<std::pair<int, int>, double>> exact;
    // Undefined nodes without and with the fault. The faulted mean leaves a node undefined when
    // its weight sum is below 1e-8 (every sample farther than 1e4); squared distances beyond the
    // double range (coordinates 1e298 apart) give no weight at all.
    int undefined;
    int undefinedWithFault;
};

// clang-format off
TEST(HostileXpand, EveryDegenerateOrExtremeSampleSetEndsInAFiniteGrid) {
    const Grid unit{9, 7, 0, 0, 1, 1};
    const std::vector<Case> cases = {
        {"all_samples_at_one_point", unit, {{4, 3, 7}, {4, 3, 7}, {4, 3, 7}, {4, 3, 7}},
         {{{4, 3}, 7}}, 0, 0},
        {"one_point_three_values", unit, {{4, 3, 1}, {4, 3, 2}, {4, 3, 3}}, {}, 0, 0},
        {"all_on_a_vertical_line", unit, {{4, 0, 1}, {4, 2, 2}, {4, 4, 3}, {4, 6, 4}},
         {{{4, 0}, 1}, {{4, 2}, 2}, {{4, 4}, 3}, {{4, 6}, 4}}, 0, 0},
        {"all_on_a_diagonal_line", unit, {{0, 0, 1}, {2, 2, 2}, {4, 4, 3}, {6, 6, 4}},
         {{{0, 0}, 1}, {{2, 2}, 2}, {{4, 4}, 3}, {{6, 6}, 4}}, 0, 0},
        // Samples of no spread have a density distance of 0: outside the grid they reach no node.
        {"all_on_a_line_outside", unit, {{-3, 0, 1}, {-3, 3, 2}, {-3, 6, 3}}, {}, 63, 63},
        {"coordinates_near_1e154", {9, 7, 1e154, 1e154, 1e152, 1e152},
         {{1e154, 1e154, 1}, {1e154 + 8e152, 1e154, 2}, {1e154, 1e154 + 6e152, 3},
          {1e154 + 4e152, 1e154 + 3e152, 4}},
         {{{0, 0}, 1}, {{8, 0}, 2}, {{0, 6}, 3}, {{4, 3}, 4}}, 0, 59},
        {"coordinates_near_1e300", {9, 7, 1e300, 1e300, 1e298, 1e298},
         {{1e300, 1e300, 1}, {1e300 + 8e298, 1e300, 2}, {1e300, 1e300 + 6e298, 3},
          {1e300 + 4e298, 1e300 + 3e298, 4}},
         {{{0, 0}, 1}, {{8, 0}, 2}, {{0, 6}, 3}, {{4, 3}, 4}}, 59, 59},
        // Squared distances of about 1e-320, whose inverses overflow. Found by this test: the
        // nodes between the samples were NaN.
        {"steps_of_1e-160", {9, 7, 0, 0, 1e-160, 1e-160},
         {{0, 0, 1}, {8e-160, 0, 2}, {0, 6e-160, 3}, {4e-160, 3e-160, 4}},
         {{{0, 0}, 1}, {{8, 0}, 2}, {{0, 6}, 3}, {{4, 3}, 4}}, 0, 0},
        // Squared distances underflow to 0: a node takes the z of a sample it finds first.
        {"steps_of_1e-300", {9, 7, 0, 0, 1e-300, 1e-300},
         {{0, 0, 1}, {8e-300, 0, 2}, {0, 6e-300, 3}, {4e-300, 3e-300, 4}}, {}, 0, 0},
        {"z_near_the_double_range", unit,
         {{0, 0, 1.7e308}, {8, 0, 1.7e308}, {0, 6, 1.7e308}, {8, 6, -1.7e308}, {4, 3, 1.7e308}},
         {{{0, 0}, 1.7e308}, {{8, 6}, -1.7e308}}, 0, 0},
        {"one_far_outlier", unit, {{0, 0, 1}, {8, 0, 2}, {4, 4, 3}, {1e300, 1e300, 4}},
         {{{0, 0}, 1}, {{8, 0}, 2}, {{4, 4}, 3}}, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const bool withFault : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withFault ? " with fault" : ""));
            bool ok = false;
            const std::vector<double> values = grid(c.grid, c.samples, false, withFault, &ok);
            EXPECT_TRUE(ok);
            EXPECT_TRUE(SameBits(values, grid(c.grid, c.samples, true, withFault), c.grid.nx));
            double zmin = INFINITY;
            double zmax = -INFINITY;
            for (const Sample& s : c.samples) {
                zmin = std::fmin(zmin, s.z);
                zmax = std::fmax(zmax, s.z);
            }
            int undefined = 0;
            for (const double v : values) {
                ASSERT_TRUE(std::isfinite(v));
                if (v == kUndefinedValue) {
                    ++undefined;
                    continue;
                }
                // A convex combination in floating point may pass its bounds by rounding.
                const double slack = 1e-12 * std::fmax(std::fabs(zmin), std::fabs(zmax));
                EXPECT_GE(v, zmin - slack);
                EXPECT_LE(v, zmax + slack);
            }
            for (const auto& [node, z] : c.exact) {
                EXPECT_EQ(values[static_cast<std::size_t>(node.first + node.second * c.grid.nx)], z)
                    << node.first << "," << node.second;
            }
            EXPECT_EQ(undefined, withFault ? c.undefinedWithFault : c.undefined);
        }
    }
}

// Samples that are not finite points, or whose z is not finite, are never used: the grid is the
// one of the other samples, bit for bit.
TEST(HostileXpand, NonFiniteSamplesAreLeftOutBitForBit) {
    const Grid g{12, 10, 0, 0, 1, 1};
    const std::vector<Sample> good = {
        {0.5, 0.5, 10}, {10.5, 1, 20}, {3, 8.5, 30}, {7.25, 4.5, 40}, {11, 9, 50}};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Sample> bad = {{nan, 1, 5},  {2, nan, 5},   {inf, 1, 5},
                                     {2, -inf, 5}, {nan, nan, 5}, {3, 3, nan},
                                     {4, 4, inf},  {5, 5, -inf},  {6, 6, nan}};
    std::vector<Sample> mixed;
    for (std::size_t k = 0; k < bad.size(); ++k) {
        mixed.push_back(bad[k]);
        if (k < good.size()) {
            mixed.push_back(good[k]);
        }
    }
    for (const bool withFault : {false, true}) {
        SCOPED_TRACE(withFault ? "with fault" : "without fault");
        const std::vector<double> expected = grid(g, good, true, withFault);
        EXPECT_TRUE(SameBits(grid(g, mixed, false, withFault), expected, g.nx));
        EXPECT_TRUE(SameBits(grid(g, mixed, true, withFault), expected, g.nx));
    }
    // Nothing but non-finite samples: every node is left undefined.
    for (const double v : grid(g, bad, false, false)) {
        EXPECT_EQ(v, kUndefinedValue);
    }
}

// Grids of fewer than 4 columns or rows are not estimated (the node loop ends at once) and the
// run still reports success: every node keeps the 0 of Create.
TEST(HostileXpand, GridsOfOneByNLeaveEveryNodeAsCreated) {
    const std::vector<Sample> samples = {{0, 0, 1}, {0, 20, 2}, {0, 49, 3}, {3, 3, 4}};
    for (const Grid& g : {Grid{1, 50, 0, 0, 1, 1}, Grid{50, 1, 0, 0, 1, 1}, Grid{3, 50, 0, 0, 1, 1},
                          Grid{1, 1, 0, 0, 1, 1}}) {
        SCOPED_TRACE(std::to_string(g.nx) + " x " + std::to_string(g.ny));
        bool ok = false;
        for (const double v : grid(g, samples, false, false, &ok)) {
            EXPECT_EQ(v, 0.0);
        }
        EXPECT_TRUE(ok);
    }
}

// Found by fuzzing: the fault index of the parallel loop scaled its buckets by the inverse of an
// extent that adding 1 does not widen (rows near 1e300 that coincide) and cast a NaN bucket span
// to int. Such grids and faults of coinciding vertices now share one bucket; both node loops
// agree and no node is NaN.
TEST(HostileXpand, FaultIndexOverDegenerateExtents) {
    struct Degenerate {
        const char* name;
        Grid grid;
        double faultX, faultY;
    };
    const Degenerate cases[] = {
        {"rows_that_coincide_near_1e300", {8, 8, 1e300, 1e300, 1e298, -2.7e-273}, 1e300, 1e300},
        {"subnormal_width", {8, 8, 0, 0, 1e-320, 1}, 0, 3},
    };
    for (const Degenerate& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Sample> samples;
        for (int k = 0; k < 10; ++k) {
            samples.push_back({c.grid.x0 + k * c.grid.dx * 0.7, c.grid.y0 + k * c.grid.dy * 0.7,
                               static_cast<double>(k)});
        }
        std::vector<std::vector<double>> grids;
        for (const bool literal : {false, true}) {
            NVaro::CVaroSurface surface;
            ASSERT_EQ(
                surface.Create(c.grid.nx, c.grid.ny, c.grid.x0, c.grid.y0, c.grid.dx, c.grid.dy),
                1);
            NVaro::CVaroScatterData data = makeSamples(samples);
            NVaro::CVaroXpand gridder;
            gridder.SetLiteralNodeLoop(literal);
            auto* fault = new NVaro::CVFault;
            for (int k = 0; k < 5; ++k) {
                fault->AddPoint(c.faultX, c.faultY);
            }
            gridder.AddFault(fault);
            gridder.GetFaultRange();
            EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            std::vector<double> values(surface.data(), surface.data() + surface.nodeCount());
            for (const double v : values) {
                EXPECT_FALSE(std::isnan(v));
            }
            grids.push_back(values);
        }
        EXPECT_TRUE(SameBits(grids[0], grids[1], c.grid.nx));
    }
}

}  // namespace
