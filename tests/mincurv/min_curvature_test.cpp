// The minimum-curvature gridder: what the surface must reproduce exactly (constants, planes, a
// step across a fault that cuts the whole map), what it must keep (continuity around a fault's
// tip, mirror symmetry, the same bits on any number of threads), and how it reports, cancels and
// refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/cancel_observer.h"
#include "support/same_bits.h"
#include "varo/grid/grid_geometry.h"
#include "varo/mincurv/min_curvature.h"
#include "varo/xpand/fault.h"

namespace {

using NVaro::CVaroMinCurvature;
using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;
using NVaro::IsUndefinedValue;

// A plain value, so the tests can filter, mirror or hand-write lists of samples before MakeData
// turns them into the gridder's input.
struct Sample {
    double x, y, z;
};

// Sizes the scatter data to the list's length and then calls SetNext once per sample, in list
// order, so the announced count and the number of filled entries agree.
CVaroScatterData MakeData(const std::vector<Sample>& samples) {
    CVaroScatterData data(static_cast<int>(samples.size()));
    for (const Sample& s : samples) {
        data.SetNext(s.x, s.y, s.z);
    }
    return data;
}

// Samples on a jittered lattice over [0, 1000] x [0, 800], z from the function.
std::vector<Sample> LatticeSamples(const std::function<double(double, double)>& z, int step = 90) {
    std::vector<Sample> out;
    // k numbers the samples across rows and drives the jitter, so the same step gives the same
    // positions on each run without a random generator.
    int k = 0;
    for (int y = 15; y < 800; y += step) {
        for (int x = 10; x < 1000; x += step) {
            // The remainders run over 0 to 22 and 0 to 18, so the offsets stay within 11 in x and
            // 9 in y. For k = 0 they are -11 and -9, which moves the first sample from (10, 15) to
            // (-1, 6), just left of the grid; for k = 1 they are 3 and 6.
            const double jx = ((k * 37) % 23) - 11.0;
            const double jy = ((k * 53) % 19) - 9.0;
            ++k;
            // z is evaluated at the shifted position, not at the lattice point, so each sample
            // lies exactly on the function and the jitter adds no error to the data.
            out.push_back({x + jx, y + jy, z(x + jx, y + jy)});
        }
    }
    return out;
}

// Spreads the nodes over 0 to 1000 by 0 to 800 with the outer nodes on the edges, hence the
// division by count minus one. The default 51 by 41 gives a spacing of 1000 / 50 = 20 and 800 / 40
// = 20; the other sizes used below, such as 101 by 81 with 10, also give square cells. Both counts
// must be above 1.
CVaroSurface MakeSurface(int columns = 51, int rows = 41) {
    CVaroSurface surface;
    surface.Create(columns, rows, 0.0, 0.0, 1000.0 / (columns - 1), 800.0 / (rows - 1));
    return surface;
}

// The largest |difference(i, j)| over the surface's nodes.
double LargestOverNodes(const CVaroSurface& surface,
                        const std::function<double(int, int)>& difference) {
    double largest = 0.0;
    for (int j = 0; j < surface.ynum(); ++j) {
        for (int i = 0; i < surface.xnum(); ++i) {
            largest = std::max(largest, std::abs(difference(i, j)));
        }
    }
    return largest;
}

// Builds a fault on the heap from its vertices, in the order given. The tests pass the pointer
// straight to AddFault and do not delete it themselves. Once the last fault is added they call
// GetFaultRange, before the first GenerateGrid.
NVaro::CVFault* MakeFault(std::initializer_list<std::pair<double, double>> points) {
    auto* fault = new NVaro::CVFault;
    for (const auto& [x, y] : points) {
        fault->AddPoint(x, y);
    }
    return fault;
}

// Constants and planes have zero second derivatives, so they satisfy the minimum-curvature
// equation with or without the tension term. The samples therefore determine the surface
// everywhere, and it can be compared with the function itself at each node.
TEST(MinCurvature, ReproducesConstantsAndPlanes) {
    struct Case {
        const char* name;
        std::function<double(double, double)> z;
        double tension;
    };
    const Case cases[] = {
        {"constant, no tension", [](double, double) { return 1234.5; }, 0.0},
        {"constant, tension", [](double, double) { return -20.0; }, 0.6},
        {"plane, no tension", [](double x, double y) { return 2000.0 + 0.3 * x - 0.7 * y; }, 0.0},
        {"plane, tension", [](double x, double y) { return 15.0 - 0.05 * x + 0.2 * y; }, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroMinCurvature gridder;
        gridder.SetTension(c.tension);
        CVaroScatterData data = MakeData(LatticeSamples(c.z));
        CVaroSurface surface = MakeSurface();
        ASSERT_TRUE(gridder.GenerateGrid(surface, data)) << gridder.GetLastError();
        // The bound is absolute, while the steepest plane runs from 1440 at (0, 800) to 2300 at
        // (1000, 0), so the relaxation has to settle far below the size of the data.
        EXPECT_LT(LargestOverNodes(surface,
                                   [&](int i, int j) {
                                       return surface.z(i, j) - c.z(surface.x(i), surface.y(j));
                                   }),
                  1e-6);
        EXPECT_TRUE(gridder.GetReport().converged);
    }
}

// With the fault cutting the map in two, nothing ties one side to the other. Each side sees only
// equal samples and must come out as that constant, 0 below and 100 above, with no smoothing
// across the step.
TEST(MinCurvature, StepAcrossAFaultThatCutsTheWholeMap) {
    for (double tension : {0.0, 0.25}) {
        SCOPED_TRACE(tension);
        CVaroMinCurvature gridder;
        gridder.SetTension(tension);
        // A slanted fault from beyond the left edge to beyond the right edge.
        gridder.AddFault(MakeFault({{-50.0, 350.0}, {400.0, 420.0}, {1050.0, 380.0}}));
        gridder.GetFaultRange();
        std::vector<Sample> samples;
        // Only the positions of the lattice are used here; the 0 from the function is replaced by
        // a value chosen from the side of the fault.
        for (const Sample& s : LatticeSamples([](double, double) { return 0.0; }, 70)) {
            // The fault's vertices lie between y = 350 and y = 420. Dropping samples from 300 to
            // 470 keeps each remaining one clearly on one side, so the side can be told from y
            // alone.
            const bool low = s.y < 300.0;
            const bool high = s.y > 470.0;
            if (low || high) {
                samples.push_back({s.x, s.y, high ? 100.0 : 0.0});
            }
        }
        CVaroScatterData data = MakeData(samples);
        CVaroSurface surface = MakeSurface();
        ASSERT_TRUE(gridder.GenerateGrid(surface, data)) << gridder.GetLastError();
        // Blocks without samples are subtracted, which leaves one block with data on each side of
        // the fault.
        EXPECT_EQ(gridder.GetReport().blocks - gridder.GetReport().emptyBlocks, 2);
        int low = 0, high = 0, undefined = 0;
        for (int j = 0; j < surface.ynum(); ++j) {
            for (int i = 0; i < surface.xnum(); ++i) {
                const double v = surface.z(i, j);
                // Undefined nodes are sorted out first, because their marker is not a surface
                // value and must not be compared with 0 or 100.
                if (IsUndefinedValue(v)) {
                    ++undefined;
                } else if (std::abs(v) < 1e-9) {
                    ++low;
                } else if (std::abs(v - 100.0) < 1e-9) {
                    ++high;
                } else {
                    ADD_FAILURE() << "node " << i << "," << j << " = " << v;
                    // Stops at the first wrong node, so a bad surface gives one message instead of
                    // up to 2091.
                    return;
                }
            }
        }
        // Guards against a surface that passes because nearly all its nodes are undefined: of the
        // 51 * 41 = 2091 nodes, each side must hold more than 500.
        EXPECT_GT(low, 500);
        EXPECT_GT(high, 500);
        EXPECT_GT(undefined, 0);  // along the fault
    }
}

TEST(MinCurvature, SurfaceWrapsContinuouslyAroundAFaultTip) {
    // A fault from the left edge that ends in the middle of the map; data with a 100 step across
    // its western half only, tapering to nothing at the tip.
    auto truth = [](double x, double y) {
        // The step is 100 at x = 0, 50 at x = 250 and 0 from x = 500 on, so the data themselves
        // are continuous where the fault ends.
        const double taper = std::max(0.0, 1.0 - x / 500.0);
        return 0.5 * x + (y > 400.0 ? 100.0 * taper : 0.0);
    };
    CVaroMinCurvature gridder;
    gridder.AddFault(MakeFault({{-20.0, 400.0}, {500.0, 400.0}}));
    gridder.GetFaultRange();
    CVaroScatterData data = MakeData(LatticeSamples(truth, 45));
    CVaroSurface surface = MakeSurface(101, 81);
    ASSERT_TRUE(gridder.GenerateGrid(surface, data)) << gridder.GetLastError();
    // The fault ends inside the map, so the nodes above and below it are connected around the tip
    // and form a single block, unlike the fault that cuts the whole map.
    EXPECT_EQ(gridder.GetReport().blocks - gridder.GetReport().emptyBlocks, 1);
    // Across the fault line (between rows 39 and 41, the fault nodes of row 40 undefined): a step
    // west of the tip, and east of it no more change between neighbours than the slope gives.
    const int below = 39, above = 41;
    double westJump = 0.0, eastJump = 0.0;
    for (int i = 0; i < surface.xnum(); ++i) {
        // The rows lie at y = 390 and y = 410 for the spacing of 10. The trend 0.5 * x does not
        // depend on y, so the difference between them shows only the step: 60 or more in the data
        // west of x = 200, and 0 east of the tip.
        const double jump = std::abs(surface.z(i, above) - surface.z(i, below));
        if (surface.x(i) < 200.0) {
            westJump = std::max(westJump, jump);
        } else if (surface.x(i) > 560.0) {
            eastJump = std::max(eastJump, jump);
        }
    }
    EXPECT_GT(westJump, 40.0);
    EXPECT_LT(eastJump, 3.0);
    for (int i = 0; i < surface.xnum(); ++i) {
        if (surface.x(i) > 560.0) {
            // Row 40 lies at y = 400, on the fault's line extended. Beyond the tip there is no
            // fault, so its nodes must carry values.
            EXPECT_FALSE(IsUndefinedValue(surface.z(i, 40))) << "column " << i;
        }
    }
}

TEST(MinCurvature, MirrorSymmetricDataGiveAMirrorSymmetricSurface) {
    std::vector<Sample> samples;
    for (const Sample& s : LatticeSamples([](double x, double y) {
             const double dx = x - 500.0;
             return 100.0 * std::exp(-(dx * dx + (y - 300) * (y - 300)) / 60000.0) + 0.01 * y;
         })) {
        // Keeps the left half of the lattice and adds each sample's mirror image about x = 500
        // with the same z, for example (-1, 6) and (1001, 6). The function depends on x only
        // through the squared distance from 500, so the copied value is also the function's value
        // there.
        if (s.x < 500.0) {
            samples.push_back(s);
            samples.push_back({1000.0 - s.x, s.y, s.z});
        }
    }
    CVaroMinCurvature gridder;
    // A tight limit with a high iteration ceiling lets the relaxation run on until the remaining
    // asymmetry is small against the bound below.
    gridder.SetConvergenceLimit(1e-9);
    gridder.SetMaxIterations(20000);
    CVaroScatterData data = MakeData(samples);
    CVaroSurface surface = MakeSurface();
    ASSERT_TRUE(gridder.GenerateGrid(surface, data)) << gridder.GetLastError();
    // Column i is compared with column 50 - i, so column 25 at x = 500 meets itself.
    const double worst = LargestOverNodes(surface, [&](int i, int j) {
        return surface.z(i, j) - surface.z(surface.xnum() - 1 - i, j);
    });
    // Gauss-Seidel moves the nodes in one order, so mirror images converge from different sides;
    // they meet to within the convergence limit's effect.
    EXPECT_LT(worst, 1e-4);
}

// A faulted data set on a grid large enough for the relaxation to run on several threads.
void GridFaulted(CVaroMinCurvature& gridder, CVaroSurface& surface) {
    // The first fault ends inside the map at both ends, the second runs from edge to edge, and
    // they cross near (393, 224), so the thread comparison covers free tips, a full cut and a
    // crossing.
    gridder.AddFault(MakeFault({{100.0, 700.0}, {350.0, 420.0}, {420.0, 100.0}}));
    gridder.AddFault(MakeFault({{-10.0, 200.0}, {1010.0, 260.0}}));
    gridder.GetFaultRange();
    CVaroScatterData data = MakeData(LatticeSamples(
        [](double x, double y) {
            return 1000.0 + 0.2 * x + 50.0 * std::sin(x / 150.0) * std::cos(y / 170.0);
        },
        40));
    // Replaces whatever surface the caller passed, so a default-constructed one will do. 241 by
    // 193 gives 46513 nodes.
    surface = MakeSurface(241, 193);
    // A failed ASSERT returns from this helper only; the calling test goes on to its own checks.
    ASSERT_TRUE(gridder.GenerateGrid(surface, data)) << gridder.GetLastError();
}

// The run on one thread is the reference. Each other count gets a fresh gridder with the same
// faults and samples, and the results must match bit for bit, not within a tolerance, so the
// outcome may not depend on how the work is divided.
TEST(MinCurvature, SameBitsOnAnyNumberOfThreads) {
    CVaroSurface reference;
    CVaroMinCurvature one;
    one.SetThreadCount(1);
    GridFaulted(one, reference);
    for (int threads : {2, 5, 0}) {
        SCOPED_TRACE(threads);
        CVaroMinCurvature many;
        many.SetThreadCount(threads);
        CVaroSurface surface;
        GridFaulted(many, surface);
        EXPECT_TRUE(varo_test::SameBits(reference, surface));
    }
}

TEST(MinCurvature, ReportsConvergenceAndTheIterationLimit) {
    CVaroScatterData data =
        MakeData(LatticeSamples([](double x, double y) { return x * y / 1000.0; }));
    CVaroMinCurvature gridder;
    CVaroSurface surface = MakeSurface();
    ASSERT_TRUE(gridder.GenerateGrid(surface, data));
    const auto& report = gridder.GetReport();
    EXPECT_TRUE(report.converged);
    ASSERT_FALSE(report.levels.empty());
    // The last level reported is the full grid: stride 1 and all 51 columns of the surface.
    EXPECT_EQ(report.levels.back().stride, 1);
    EXPECT_EQ(report.levels.back().columns, 51);
    EXPECT_LT(report.levels.back().lastChange, report.convergenceLimit);
    // No limit was set in this test, so the gridder has to supply a positive one itself and report
    // it.
    EXPECT_GT(report.convergenceLimit, 0.0);

    // The iteration limit holds for each level separately. Reaching it is not an error:
    // GenerateGrid still returns true and leaves finite values, and only the converged flag tells
    // that the surface was cut short.
    gridder.SetMaxIterations(1);
    ASSERT_TRUE(gridder.GenerateGrid(surface, data));
    EXPECT_FALSE(gridder.GetReport().converged);
    for (const auto& level : gridder.GetReport().levels) {
        EXPECT_EQ(level.iterations, 1);
    }
    for (std::size_t n = 0; n < surface.nodeCount(); ++n) {
        ASSERT_TRUE(std::isfinite(surface.data()[n]));
    }
}

// A first run counts the progress reports, then one run is cancelled at each of them in turn.
// Cancelling counts as success with the cancelled flag set and leaves every node undefined.
TEST(MinCurvature, CancelAtEveryReportLeavesTheGridderUsable) {
    CVaroScatterData data = MakeData(LatticeSamples([](double x, double y) { return x - y; }, 150));
    CVaroMinCurvature gridder;
    gridder.AddFault(MakeFault({{0.0, 500.0}, {600.0, 300.0}}));
    gridder.GetFaultRange();
    gridder.SetTension(0.5);
    gridder.SetConvergenceLimit(0.05);
    gridder.SetMaxIterations(40);
    CVaroSurface reference = MakeSurface(21, 17);
    // Constructed with 0, the observer cancels nothing and only counts.
    varo_test::CancelAtReport count(0);
    gridder.SetObserver(&count);
    ASSERT_TRUE(gridder.GenerateGrid(reference, data));
    const int reports = count.reports();
    ASSERT_GT(reports, 3);
    for (int k = 1; k <= reports; ++k) {
        SCOPED_TRACE(k);
        varo_test::CancelAtReport cancel(k);
        gridder.SetObserver(&cancel);
        CVaroSurface surface = MakeSurface(21, 17);
        EXPECT_TRUE(gridder.GenerateGrid(surface, data));
        EXPECT_TRUE(gridder.GetReport().cancelled);
        EXPECT_TRUE(cancel.cancelled());
        for (std::size_t n = 0; n < surface.nodeCount(); ++n) {
            ASSERT_TRUE(IsUndefinedValue(surface.data()[n]));
        }
        // The same gridder runs again with its faults and settings untouched. Matching the
        // reference bit for bit shows that the cancelled run left no state behind that changes a
        // later one.
        varo_test::CancelAtReport none(0);
        gridder.SetObserver(&none);
        CVaroSurface again = MakeSurface(21, 17);
        ASSERT_TRUE(gridder.GenerateGrid(again, data));
        ASSERT_TRUE(varo_test::SameBits(reference, again));
    }
    // The last observer was local to the loop and is gone by now, so the gridder must not keep its
    // address.
    gridder.SetObserver(nullptr);
}

TEST(MinCurvature, LimitsAndBlanking) {
    // A bump whose minimum-curvature surface overshoots below 0 between the samples.
    CVaroScatterData data = MakeData(LatticeSamples([](double x, double y) {
        return std::abs(x - 500.0) < 100 && std::abs(y - 400) < 100 ? 100.0 : 0.0;
    }));
    CVaroMinCurvature free;
    free.SetTension(0.0);
    CVaroSurface unbounded = MakeSurface();
    ASSERT_TRUE(free.GenerateGrid(unbounded, data));
    double lowest = 0.0;
    for (std::size_t n = 0; n < unbounded.nodeCount(); ++n) {
        lowest = std::min(lowest, unbounded.data()[n]);
    }
    // Without this the bounded run below could pass without the limits doing anything: the free
    // surface has to leave the range 0 to 100 first.
    ASSERT_LT(lowest, -1.0);

    CVaroMinCurvature bounded;
    bounded.SetTension(0.0);
    bounded.SetLimits(true, 0.0, true, 100.0);
    CVaroSurface surface = MakeSurface();
    ASSERT_TRUE(bounded.GenerateGrid(surface, data));
    for (std::size_t n = 0; n < surface.nodeCount(); ++n) {
        ASSERT_GE(surface.data()[n], 0.0);
        ASSERT_LE(surface.data()[n], 100.0);
    }

    // Blanking: three samples in the lower left corner; only nodes within 150 of one stay.
    std::vector<Sample> corner = {{100, 100, 1}, {200, 120, 2}, {120, 210, 3}};
    CVaroScatterData few = MakeData(corner);
    CVaroMinCurvature blanking;
    blanking.SetBlankRadius(150.0);
    CVaroSurface blanked = MakeSurface();
    ASSERT_TRUE(blanking.GenerateGrid(blanked, few)) << blanking.GetLastError();
    for (int j = 0; j < blanked.ynum(); ++j) {
        for (int i = 0; i < blanked.xnum(); ++i) {
            double nearest = 1e300;
            for (const Sample& s : corner) {
                nearest = std::min(nearest, std::hypot(s.x - blanked.x(i), s.y - blanked.y(j)));
            }
            // Checked both ways: nodes in reach must have a value and the others must not. Node
            // (340, 120) is 140 from the sample at (200, 120) and stays; node (360, 120) is 160
            // away and is blanked. A distance of exactly 150 would count as in reach.
            EXPECT_EQ(IsUndefinedValue(blanked.z(i, j)), nearest > 150.0) << i << "," << j;
        }
    }
}

TEST(MinCurvature, RefusesWhatItCannotGrid) {
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        bool cutOff;  // every sample on a fault, seen from neither side
        const char* message;
    };
    // Each list fails for one reason. The line is y = 0.8 x. In the far-outside and not-finite
    // lists only (10, 10) is usable, so too few samples remain inside the grid.
    const Case cases[] = {
        {"two samples", {{1, 1, 1}, {500, 500, 2}}, false, "at least 3 samples"},
        {"one spot", {{300, 300, 1}, {300, 300, 2}, {300, 300, 3}}, false, "one spot"},
        {"one line", {{0, 0, 1}, {100, 80, 2}, {500, 400, 3}, {900, 720, 4}}, false, "one line"},
        {"far outside",
         {{1e7, 1e7, 1}, {-1e7, 5, 2}, {5e6, -3e6, 3}, {10, 10, 4}},
         false,
         "inside the grid"},
        {"not finite",
         {{NAN, 1, 1}, {1, INFINITY, 2}, {5, 5, NAN}, {10, 10, 4}},
         false,
         "inside the grid"},
        {"cut off",
         {{0, 400, 1}, {500, 400, 2}, {1000, 400, 3}, {117.5, 350, 7}},
         true,
         "no node can be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroMinCurvature gridder;
        if (c.cutOff) {
            gridder.AddFault(MakeFault({{-10.0, 400.0}, {1010.0, 400.0}}));
            // At x = 117.5 this fault has y = 300 + 200 * 127.5 / 510 = 350, exactly the fourth
            // sample, while the other three lie on the fault at y = 400. The fourth also keeps the
            // samples off one common line, which would be refused with another message.
            gridder.AddFault(MakeFault({{-10.0, 300.0}, {500.0, 500.0}}));
            gridder.GetFaultRange();
        }
        CVaroScatterData data = MakeData(c.samples);
        CVaroSurface surface = MakeSurface();
        EXPECT_FALSE(gridder.GenerateGrid(surface, data));
        EXPECT_NE(gridder.GetLastError().find(c.message), std::string::npos)
            << gridder.GetLastError();
    }

    struct Setting {
        const char* name;
        std::function<void(CVaroMinCurvature&)> apply;
        const char* message;
    };
    const Setting settings[] = {
        {"tension 1", [](CVaroMinCurvature& g) { g.SetTension(1.0); }, "tension"},
        {"negative tension", [](CVaroMinCurvature& g) { g.SetTension(-0.1); }, "tension"},
        {"edge tension", [](CVaroMinCurvature& g) { g.SetTension(0.2, 1.5); }, "edge tension"},
        {"NaN tension", [](CVaroMinCurvature& g) { g.SetTension(NAN); }, "tension"},
        {"negative limit", [](CVaroMinCurvature& g) { g.SetConvergenceLimit(-1.0); },
         "convergence"},
        {"no iterations", [](CVaroMinCurvature& g) { g.SetMaxIterations(0); }, "iteration limit"},
        {"reversed bounds", [](CVaroMinCurvature& g) { g.SetLimits(true, 5.0, true, 1.0); },
         "above"},
        {"negative radius", [](CVaroMinCurvature& g) { g.SetBlankRadius(-3.0); }, "blanking"},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        CVaroMinCurvature gridder;
        // A copy taken before the call, to show that a refused setter changes nothing. In the edge
        // tension case the first argument is valid and only the second is refused, yet the tension
        // must stay as it was.
        const NVaro::CMinCurvatureSettings before = gridder.GetSettings();
        try {
            s.apply(gridder);
            // Reached only if the setter did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(s.message), std::string::npos) << e.what();
        }
        // A stored NaN would fail here too, since NaN never compares equal.
        EXPECT_EQ(gridder.GetSettings().tension, before.tension);
        EXPECT_EQ(gridder.GetSettings().maxIterations, before.maxIterations);
    }
}

}  // namespace
