// Hostile input for the kriging gridder: samples all at one point or on one line, samples with
// NaN or infinite coordinates or z, coordinates near 1e154 and 1e300, a far outlier, node
// spacings of 1e-300, and grids of 1 x N. Every run ends in a finite grid or a refusal (false,
// no node estimated); one bad sample never turns the grid into NaN.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/same_bits.h"
#include "varo/kriging/kriging_gridder.h"
#include "varo/xpand/xpand.h"

namespace {

using varo_test::SameBits;

struct Sample {
    double x, y, z;
};

struct Grid {
    int nx, ny;
    double x0, y0, dx, dy;
};

struct KrigingRun {
    bool result = false;
    std::vector<double> values;
};

// withFault adds a fault far below the grid: it hides nothing but takes the run through the
// sample locator and the grouped sweep.
KrigingRun krige(const Grid& g, const std::vector<Sample>& samples, bool withFault) {
    NVaro::CVaroSurface surface;
    EXPECT_EQ(surface.Create(g.nx, g.ny, g.x0, g.y0, g.dx, g.dy), 1);
    NVaro::CVaroScatterData data(static_cast<int>(samples.size()));
    for (const Sample& s : samples) {
        data.SetNext(s.x, s.y, s.z);
    }
    NKGrid::CKGridXpand gridder;
    if (withFault) {
        auto* fault = new NVaro::CVFault;
        const double below = g.y0 - std::fmax(10.0 * std::fabs(g.dy) * g.ny, 1.0);
        fault->AddPoint(g.x0, below);
        fault->AddPoint(g.x0 + std::fabs(g.dx), below);
        gridder.AddFault(fault);
        gridder.GetFaultRange();
    }
    KrigingRun run;
    run.result = gridder.GenerateGrid(surface, data);
    run.values.assign(surface.data(), surface.data() + surface.nodeCount());
    return run;
}

struct Case {
    const char* name;
    Grid grid;
    std::vector<Sample> samples;
    std::vector<std::pair<std::pair<int, int>, double>> exact;  // samples on nodes
    double everywhere;  // NaN, or the value every node must hold
};

TEST(HostileKriging, DegenerateAndExtremeSampleSetsGiveFiniteGrids) {
    const Grid unit{9, 7, 0, 0, 1, 1};
    const double none = std::numeric_limits<double>::quiet_NaN();
    // clang-format off
    const std::vector<Case> cases = {
        // A singular system (equal rows) is factored with its tiny pivots replaced; the weights
        // still sum to 1, so every node holds the common z.
        {"all_samples_at_one_point", unit, {{4, 3, 7}, {4, 3, 7}, {4, 3, 7}, {4, 3, 7}}, {}, 7.0},
        {"all_on_a_vertical_line", unit, {{4, 0, 1}, {4, 2, 2}, {4, 4, 3}, {4, 6, 4}},
         {{{4, 0}, 1}, {{4, 2}, 2}, {{4, 4}, 3}, {{4, 6}, 4}}, none},
        {"all_on_a_diagonal_line", unit, {{0, 0, 1}, {2, 2, 2}, {4, 4, 3}, {6, 6, 4}},
         {{{0, 0}, 1}, {{2, 2}, 2}, {{4, 4}, 3}, {{6, 6}, 4}}, none},
        {"coordinates_near_1e154", {9, 7, 1e154, 1e154, 1e152, 1e152},
         {{1e154, 1e154, 1}, {1e154 + 8e152, 1e154, 2}, {1e154, 1e154 + 6e152, 3},
          {1e154 + 4e152, 1e154 + 3e152, 4}},
         {{{0, 0}, 1}, {{8, 0}, 2}, {{0, 6}, 3}, {{4, 3}, 4}}, none},
        // Distances underflow to 0: the sample block of the system is 0, its pivots are replaced
        // by 1.5e-16, and the grid is finite.
        {"steps_of_1e-300", {9, 7, 0, 0, 1e-300, 1e-300},
         {{0, 0, 1}, {8e-300, 0, 2}, {0, 6e-300, 3}, {4e-300, 3e-300, 6}}, {}, none},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const bool withFault : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withFault ? " with fault" : ""));
            const KrigingRun run = krige(c.grid, c.samples, withFault);
            EXPECT_TRUE(run.result);
            for (const double v : run.values) {
                ASSERT_TRUE(std::isfinite(v));
                EXPECT_NE(v, NVaro::kUndefinedValue);
                if (!std::isnan(c.everywhere)) {
                    EXPECT_NEAR(v, c.everywhere, 1e-9 * std::fabs(c.everywhere));
                }
            }
            for (const auto& [node, z] : c.exact) {
                const double v =
                    run.values[static_cast<std::size_t>(node.first + node.second * c.grid.nx)];
                EXPECT_NEAR(v, z, 1e-9) << node.first << "," << node.second;
            }
        }
    }
}

// One sample that is not a finite point, or whose z is not finite, took part in every estimate
// and made every node NaN. Such samples are left out: the grid is the one of the others.
TEST(HostileKriging, NonFiniteSamplesAreLeftOutBitForBit) {
    const Grid g{12, 10, 0, 0, 1, 1};
    const std::vector<Sample> good = {
        {0.5, 0.5, 10}, {10.5, 1, 20}, {3, 8.5, 30}, {7.25, 4.5, 40}, {11, 9, 50}};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Sample> bad = {{nan, 1, 5}, {2, nan, 5}, {inf, 1, 5}, {2, -inf, 5},
                                     {3, 3, nan}, {4, 4, inf}, {5, 5, -inf}};
    std::vector<Sample> mixed;
    for (std::size_t k = 0; k < bad.size(); ++k) {
        mixed.push_back(bad[k]);
        if (k < good.size()) {
            mixed.push_back(good[k]);
        }
    }
    for (const bool withFault : {false, true}) {
        SCOPED_TRACE(withFault ? "with fault" : "without fault");
        const KrigingRun expected = krige(g, good, withFault);
        const KrigingRun run = krige(g, mixed, withFault);
        ASSERT_TRUE(expected.result);
        EXPECT_TRUE(run.result);
        EXPECT_TRUE(SameBits(expected.values, run.values, g.nx));
    }
}

// Refusals: no node is estimated and the result is false. Fewer than 3 usable samples; samples
// and grid so far apart that their distances overflow (every estimate would be NaN); grids of
// fewer than 4 columns or rows.
TEST(HostileKriging, UnusableRunsAreRefusedWithoutTouchingTheGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Grid unit{9, 7, 0, 0, 1, 1};
    struct Refusal {
        const char* name;
        Grid grid;
        std::vector<Sample> samples;
    };
    const std::vector<Refusal> cases = {
        {"only_non_finite_samples", unit, {{nan, 1, 1}, {1, nan, 2}, {1, 1, nan}, {nan, nan, 4}}},
        {"two_usable_samples", unit, {{0, 0, 1}, {8, 6, 2}, {nan, 3, 3}}},
        {"coordinates_near_1e300",
         {9, 7, 1e300, 1e300, 1e298, 1e298},
         {{1e300, 1e300, 1}, {1e300 + 8e298, 1e300, 2}, {1e300, 1e300 + 6e298, 3}}},
        {"one_far_outlier", unit, {{0, 0, 1}, {8, 0, 2}, {4, 4, 3}, {1e300, 1e300, 4}}},
        // Found by fuzzing: a grid running to -1e289 from samples near 0 (a negative step), whose
        // far end was taken as its low end by the distance check.
        {"negative_step_to_1e289",
         {12, 10, 0, 0, -1.0557423512349998e+288, 1e-21},
         {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}}},
        {"grid_1_by_50", {1, 50, 0, 0, 1, 1}, {{0, 0, 1}, {0, 20, 2}, {0, 49, 3}}},
        {"grid_50_by_3", {50, 3, 0, 0, 1, 1}, {{0, 0, 1}, {20, 0, 2}, {49, 2, 3}}},
    };
    for (const Refusal& c : cases) {
        for (const bool withFault : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withFault ? " with fault" : ""));
            const KrigingRun run = krige(c.grid, c.samples, withFault);
            EXPECT_FALSE(run.result);
            for (const double v : run.values) {
                EXPECT_EQ(v, 0.0);
            }
        }
    }
}

// Borders and faults with NaN, infinite or huge vertices, given to both gridders: each run ends,
// and no node is NaN. A non-finite vertex makes no crossing and takes no part in the marking.
TEST(HostileKriging, NonFiniteBordersAndFaultsEndWithoutNaNNodesInBothGridders) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<std::pair<double, double>>> polylines = {
        {{0, 0}, {nan, 0}, {12, 10}, {0, 10}},
        {{nan, nan}, {nan, nan}, {nan, nan}},
        {{-inf, -inf}, {inf, -inf}, {inf, inf}, {-inf, inf}},
        {{-1.7e308, -1.7e308}, {1.7e308, -1.7e308}, {1.7e308, 1.7e308}, {-1.7e308, 1.7e308}},
        {{3, -1}, {3, inf}, {9, 11}},
    };
    const std::vector<Sample> samples = {{0.5, 0.5, 10},  {10.5, 1, 20}, {3, 8.5, 30},
                                         {7.25, 4.5, 40}, {11, 9, 50},   {6, 2, 25}};
    for (std::size_t b = 0; b < polylines.size(); ++b) {
        for (std::size_t f = 0; f < polylines.size(); ++f) {
            SCOPED_TRACE("border " + std::to_string(b) + ", fault " + std::to_string(f));
            NBase::CCurve border;
            auto* fault = new NVaro::CVFault;
            for (const auto& [x, y] : polylines[b]) {
                border.AddPoint(x, y);
            }
            for (const auto& [x, y] : polylines[f]) {
                fault->AddPoint(x, y);
            }
            NVaro::CVaroScatterData data(static_cast<int>(samples.size()));
            for (const Sample& s : samples) {
                data.SetNext(s.x, s.y, s.z);
            }
            NKGrid::CKGridXpand kriging;
            NVaro::CVaroXpand octants;
            octants.AddFault(new NVaro::CVFault(*fault));
            kriging.AddFault(fault);
            for (CXPand* gridder :
                 {static_cast<CXPand*>(&kriging), static_cast<CXPand*>(&octants)}) {
                gridder->GetFaultRange();
                gridder->SetBorder(border);
                NVaro::CVaroSurface surface;
                ASSERT_EQ(surface.Create(12, 10, 0, 0, 1, 1), 1);
                gridder->GenerateGrid(surface, data);
                for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
                    ASSERT_FALSE(std::isnan(surface.data()[k])) << k;
                }
            }
        }
    }
}

}  // namespace
