// Window runs of the octant-search gridder against the gridder's own run over the whole grid, bit
// for bit: windows tiling faulted grids with borders, windows of one row or one column, halos too
// narrow for sparse areas (widened until every node is settled), samples outside the grid, sample
// steps, non-finite samples, any thread count and any order of the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace window_fixture;

struct Tiling {
    const char* name;
    int width;
    int height;
    int halo;
};

TEST(XpandWindowRun, TilesOfAnyShapeReproduceTheWholeGridRunBitForBit) {
    const std::vector<Tiling> tilings = {
        {"7x5_halo_0", 7, 5, 0},          {"13x11_halo_3", 13, 11, 3},
        {"one_row", 1000, 1, 2},          {"one_column", 1, 1000, 2},
        {"single_nodes_halo_1", 1, 1, 1}, {"whole_grid_halo_0", 1000, 1000, 0},
        {"40x33_halo_8", 40, 33, 8},
    };
    for (const OctantSetup& s : octant_setups::all()) {
        SCOPED_TRACE(s.name);
        CVaroScatterData data = s.samples(s);
        const std::vector<double> literal = wholeGrid(s, data, true);
        const std::size_t undefined = static_cast<std::size_t>(
            std::count(literal.begin(), literal.end(), NVaro::kUndefinedValue));
        if (s.faults != nullptr || s.border) {
            EXPECT_GT(undefined, 0u);  // marked nodes take part
        }
        const CXpandJob job = jobOf(s, data);
        for (const Tiling& t : tilings) {
            SCOPED_TRACE(t.name);
            std::vector<double> tiled(literal.size(), 12345.0);
            for (int r0 = 0; r0 < s.ny; r0 += t.height) {
                for (int c0 = 0; c0 < s.nx; c0 += t.width) {
                    const CXpandWindow w{c0, std::min(c0 + t.width, s.nx) - 1, r0,
                                         std::min(r0 + t.height, s.ny) - 1};
                    const CXpandWindowResult r =
                        NVaro::GridXpandWindow(job, w, t.halo, sourceOf(job, data));
                    EXPECT_TRUE(r.unresolved.empty());
                    place(r, s.nx, tiled);
                }
            }
            EXPECT_TRUE(SameBits(literal, tiled, s.nx));
        }
    }
}

TEST(XpandWindowRun, NarrowHalosLeaveFarSearchesUnresolvedAndWideningSettlesThem) {
    for (const OctantSetup& s : octant_setups::all()) {
        if (!s.sparseCorner) {
            continue;
        }
        SCOPED_TRACE(s.name);
        CVaroScatterData data = s.samples(s);
        const std::vector<double> literal = wholeGrid(s, data, true);
        const CXpandJob job = jobOf(s, data);
        // A window inside the empty corner, with a halo of one node.
        const CXpandWindow w{s.nx * 3 / 4, s.nx - 1, s.ny * 3 / 4, s.ny - 1};
        std::vector<double> x, y, z;
        std::vector<std::int64_t> id;
        sourceOf(job, data)(w.Widened(1, job.Grid()), x, y, z, id);
        CXpandWindowResult first = NVaro::RunXpandWindow(job, w, 1, CXpandSamples{x, y, z, id});
        ASSERT_FALSE(first.unresolved.empty());
        EXPECT_TRUE(std::is_sorted(first.unresolved.begin(), first.unresolved.end()));
        // Every node that was settled already holds the whole-grid value; the others hold -999999.
        std::vector<double> settledOrUndefined;
        for (int j = w.row0; j <= w.row1; ++j) {
            for (int i = w.column0; i <= w.column1; ++i) {
                const std::int64_t key = job.Grid().key(i, j);
                if (std::binary_search(first.unresolved.begin(), first.unresolved.end(), key)) {
                    settledOrUndefined.push_back(NVaro::kUndefinedValue);
                    EXPECT_FALSE(job.IsUndefinedNode(i, j));
                } else {
                    settledOrUndefined.push_back(literal[static_cast<std::size_t>(key)]);
                }
            }
        }
        EXPECT_TRUE(SameBits(settledOrUndefined, first.values, w.columns()));

        // Widening: each rerun doubles the halo and asks the source for the box of the nodes
        // left, widened; it converges to the whole-grid values.
        int calls = 0;
        NVaro::CXpandWindowStatistics stats;
        const CXpandWindowResult settled =
            NVaro::GridXpandWindow(job, w, 1, sourceOf(job, data, &calls), 3, &stats);
        EXPECT_TRUE(settled.unresolved.empty());
        EXPECT_GE(stats.runs, 3);  // the corner needs more than one widening
        EXPECT_EQ(calls, stats.runs);
        EXPECT_GE(stats.rerunNodes, static_cast<std::int64_t>(first.unresolved.size()));
        EXPECT_GT(stats.widestHalo, 2);
        EXPECT_LE(stats.widestHalo, std::max(s.nx, s.ny));
        std::vector<double> expected;
        for (int j = w.row0; j <= w.row1; ++j) {
            for (int i = w.column0; i <= w.column1; ++i) {
                expected.push_back(literal[static_cast<std::size_t>(job.Grid().key(i, j))]);
            }
        }
        EXPECT_TRUE(SameBits(expected, settled.values, w.columns()));

        // A widest halo caps the widening: the source is never asked beyond it and the nodes
        // its run cannot settle stay unresolved.
        const CXpandWindow allowed = w.Widened(4, job.Grid());
        bool askedBeyond = false;
        const auto capped = [&](const CXpandWindow& nodes, std::vector<double>& sx,
                                std::vector<double>& sy, std::vector<double>& sz,
                                std::vector<std::int64_t>& sid) {
            askedBeyond = askedBeyond || nodes.column0 < allowed.column0 ||
                          nodes.column1 > allowed.column1 || nodes.row0 < allowed.row0 ||
                          nodes.row1 > allowed.row1;
            sourceOf(job, data)(nodes, sx, sy, sz, sid);
        };
        NVaro::CXpandWindowStatistics cappedStats;
        const CXpandWindowResult partial =
            NVaro::GridXpandWindow(job, w, 1, capped, 1, &cappedStats, 4);
        EXPECT_FALSE(askedBeyond);
        EXPECT_EQ(cappedStats.widestHalo, 4);
        EXPECT_FALSE(partial.unresolved.empty());
        EXPECT_LE(partial.unresolved.size(), first.unresolved.size());

        // A halo that covers the grid leaves nothing unresolved in one run.
        x.clear(), y.clear(), z.clear(), id.clear();
        sourceOf(job, data)(w.Widened(std::max(s.nx, s.ny), job.Grid()), x, y, z, id);
        const CXpandWindowResult once =
            NVaro::RunXpandWindow(job, w, std::max(s.nx, s.ny), CXpandSamples{x, y, z, id});
        EXPECT_TRUE(once.unresolved.empty());
        EXPECT_TRUE(SameBits(expected, once.values, w.columns()));
    }
}

TEST(XpandWindowRun, SampleOrderThreadsAndExtraSamplesChangeNoBit) {
    const OctantSetup& s = octant_setups::named("faults_border");
    CVaroScatterData data = s.samples(s);
    const std::vector<double> whole = wholeGrid(s, data, false);
    const CXpandJob job = jobOf(s, data);
    // Every sample, shuffled, a few of them twice: extra samples and repeats are ignored, and
    // ties between equally near samples (the duplicates on nodes) follow the positions.
    std::vector<double> x, y, z;
    std::vector<std::int64_t> id;
    std::vector<long> order(static_cast<std::size_t>(data.Size()));
    std::iota(order.begin(), order.end(), 0L);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t n = 0; n < order.size() + 20; ++n) {
        const long k = order[n % order.size()];
        x.push_back(data.x(k));
        y.push_back(data.y(k));
        z.push_back(data.z(k));
        id.push_back(k);
    }
    const CXpandWindow w{10, 70, 5, 60};
    std::vector<double> expected;
    for (int j = w.row0; j <= w.row1; ++j) {
        for (int i = w.column0; i <= w.column1; ++i) {
            expected.push_back(whole[static_cast<std::size_t>(job.Grid().key(i, j))]);
        }
    }
    for (int threads : {1, 2, 5, 16}) {
        SCOPED_TRACE(threads);
        const CXpandWindowResult r =
            NVaro::RunXpandWindow(job, w, 30, CXpandSamples{x, y, z, id}, threads);
        EXPECT_TRUE(r.unresolved.empty());
        EXPECT_TRUE(SameBits(expected, r.values, w.columns()));
    }
}

TEST(XpandWindowRun, JobParametersAreThoseOfTheGriddersOwnSetUp) {
    for (const OctantSetup& s : octant_setups::all()) {
        SCOPED_TRACE(s.name);
        CVaroScatterData data = s.samples(s);
        TestXpand ran;
        wholeGrid(s, data, false, &ran);
        const CXpandJob job = jobOf(s, data);
        EXPECT_EQ(job.DensityLimit(), ran.densityLimit());
        EXPECT_EQ(job.ScanLimit(), ran.scanLimit());
        EXPECT_TRUE(job.MarksNodes());
        EXPECT_TRUE(job.EstimatesNodes());
        EXPECT_EQ(job.HasFaults(), s.faults != nullptr);

        // Summaries of parts, merged in any order, give the same job.
        CXpandSampleSummary a, b, c;
        const long third = data.Size() / 3;
        for (long k = 0; k < data.Size(); ++k) {
            (k < third ? a : k < 2 * third ? b : c).Add(k, data.x(k), data.y(k), data.z(k));
        }
        c.Merge(a);
        c.Merge(b);
        NVaro::CVaroXpand gridder;
        configure(gridder, s);
        const CXpandJob merged(gridder, gridOf(s), c, s.divisor);
        EXPECT_EQ(merged.DensityLimit(), job.DensityLimit());
        EXPECT_EQ(merged.SampleRadius(), job.SampleRadius());
    }
}

// The hand-worked figures of the set-up: 100 samples over a 100 x 100 box, sample step 1, a
// fresh gridder: r = sqrt(100 / 3.141590118408203), density limit (2 r 1.5)^2; a 11 x 21 grid of
// step 10: scan limit 100^2 + 200^2 / 64.
TEST(XpandWindowRun, JobFiguresWorkedByHand) {
    CXpandSampleSummary summary;
    for (int k = 0; k < 100; ++k) {
        summary.Add(k, (k % 10) * 100.0 / 9.0, (k / 10) * 100.0 / 9.0, 1.0);
    }
    const CXpandJob job(CXpandGrid{11, 21, 0.0, 0.0, 10.0, 10.0}, summary);
    const double r = std::sqrt(100.0 / 3.141590118408203);
    EXPECT_DOUBLE_EQ(job.SampleRadius(), r);
    EXPECT_NEAR(job.DensityLimit(), 286.5, 0.05);
    EXPECT_EQ(job.ScanLimit(), 100.0 * 100.0 + 200.0 * 200.0 / 64.0);
    EXPECT_EQ(job.IndexedCount(), 100.0);

    NVaro::CXpandSettings halved;
    halved.sampleStep = 2;
    const CXpandJob stepped(CXpandGrid{11, 21, 0.0, 0.0, 10.0, 10.0}, summary, halved);
    EXPECT_EQ(stepped.IndexedCount(), 50.0);
    int column = 0, row = 0;
    EXPECT_TRUE(stepped.Locate(4, 14.0, 16.0, 1.0, column, row));
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 2);
    EXPECT_FALSE(stepped.Locate(5, 14.0, 16.0, 1.0, column, row));  // between step positions
    // About 16.93 is the density distance: a sample 16.5 left of the first column attaches to
    // it, one 17.5 left does not.
    EXPECT_TRUE(job.Locate(0, -16.5, 50.0, 1.0, column, row));
    EXPECT_EQ(column, 0);
    EXPECT_FALSE(job.Locate(0, -17.5, 50.0, 1.0, column, row));
    EXPECT_FALSE(job.Locate(0, 5.0, 5.0, std::numeric_limits<double>::quiet_NaN(), column, row));
}

TEST(XpandWindowRun, LocationRuleAndMarkedNodesAreTheWholeGridRunsOwn) {
    for (const OctantSetup& s : octant_setups::all()) {
        SCOPED_TRACE(s.name);
        CVaroScatterData data = s.samples(s);
        const CXpandJob job = jobOf(s, data);
        // The gridder's own set-up over a real surface: marks, then LocateGridX per sample.
        TestXpand gridder;
        configure(gridder, s);
        CVaroSurface surface;
        surface.Create(s.nx, s.ny, s.x0, s.y0, s.dx, s.dy);
        gridder.setRun(surface, data);
        gridder.XpandInit(surface, data);
        std::size_t marked = 0;
        for (int j = 0; j < s.ny; ++j) {
            for (int i = 0; i < s.nx; ++i) {
                const bool undefined = surface.Value(i, j) == NVaro::kUndefinedValue;
                marked += undefined ? 1 : 0;
                ASSERT_EQ(job.IsUndefinedNode(i, j), undefined) << i << ", " << j;
            }
        }
        EXPECT_EQ(marked > 0, s.faults != nullptr || s.border);
        // As the gridder's LocateInit: every sampleStep-th sample with a finite z, where
        // LocateGridX places it.
        for (long k = 0; k < data.Size(); ++k) {
            int c1 = -1, r1 = -1, c2 = -1, r2 = -1;
            const bool attached = k % s.sampleStep == 0 && std::isfinite(data.z(k)) &&
                                  gridder.LocateGridX(c1, r1, data.x(k), data.y(k), surface) != 0;
            ASSERT_EQ(job.Locate(k, data.x(k), data.y(k), data.z(k), c2, r2), attached) << k;
            if (attached) {
                EXPECT_EQ(c1, c2);
                EXPECT_EQ(r1, r2);
            }
        }
    }
}

TEST(XpandWindowRun, NonFiniteSamplesAndStepsMatchTheWholeGridRun) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> extra;  // appended after the faulted horizon
        bool extraFirst;                           // or put in front of it
        long step;
    };
    const std::vector<Case> cases = {
        {"nan_z_later", {{500, 400, nan}, {10, 20, nan}}, false, 1},
        {"nan_x_first", {{nan, 400, 5}}, true, 1},
        {"infinite_y_later_step_2", {{300, inf, 5}, {nan, nan, nan}}, false, 2},
        {"z_range_overflows", {{100, 100, -1e308}, {200, 200, 1e308}}, false, 1},
    };
    OctantSetup s = octant_setups::named("faults_border");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.sampleStep = c.step;
        const CVaroScatterData base = s.samples(s);
        CVaroScatterData data(static_cast<int>(base.Size() + c.extra.size()));
        if (c.extraFirst) {
            for (const auto& p : c.extra) {
                data.SetNext(p[0], p[1], p[2]);
            }
        }
        for (long k = 0; k < base.Size(); ++k) {
            data.SetNext(base.x(k), base.y(k), base.z(k));
        }
        if (!c.extraFirst) {
            for (const auto& p : c.extra) {
                data.SetNext(p[0], p[1], p[2]);
            }
        }
        TestXpand ran;
        const std::vector<double> whole = wholeGrid(s, data, false, &ran);
        const CXpandJob job = jobOf(s, data);
        EXPECT_EQ(job.DensityLimit(), ran.densityLimit());
        std::vector<double> tiled(whole.size());
        for (int r0 = 0; r0 < s.ny; r0 += 30) {
            for (int c0 = 0; c0 < s.nx; c0 += 45) {
                const CXpandWindow w{c0, std::min(c0 + 45, s.nx) - 1, r0,
                                     std::min(r0 + 30, s.ny) - 1};
                place(NVaro::GridXpandWindow(job, w, 4, sourceOf(job, data)), s.nx, tiled);
            }
        }
        EXPECT_TRUE(SameBits(whole, tiled, s.nx));
    }
}

TEST(XpandWindowRun, RunsThatEstimateNothingMatchTheWholeGridRun) {
    struct Case {
        const char* name;
        int nx, ny, samples;
    };
    // Under 4 x 4 nodes the base marks but nothing is estimated (other nodes stay 0); with
    // fewer than 3 samples nothing at all happens.
    const std::vector<Case> cases = {{"3_columns", 3, 40, 100}, {"2_samples", 30, 30, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OctantSetup s = octant_setups::named("faults_border");
        s.nx = c.nx;
        s.ny = c.ny;
        s.dx = 1000.0 / (c.nx - 1);
        s.dy = 800.0 / (c.ny - 1);
        CVaroScatterData data(c.samples);
        const CVaroScatterData horizon = faultedSamples(c.samples, 3);
        for (long k = 0; k < c.samples; ++k) {
            data.SetNext(horizon.x(k), horizon.y(k), horizon.z(k));
        }
        const std::vector<double> whole = wholeGrid(s, data, true);
        const CXpandJob job = jobOf(s, data);
        EXPECT_FALSE(job.EstimatesNodes());
        std::vector<double> tiled(whole.size());
        place(NVaro::GridXpandWindow(job, CXpandWindow{0, s.nx - 1, 0, s.ny / 2}, 2,
                                     sourceOf(job, data)),
              s.nx, tiled);
        place(NVaro::GridXpandWindow(job, CXpandWindow{0, s.nx - 1, s.ny / 2 + 1, s.ny - 1}, 2,
                                     sourceOf(job, data)),
              s.nx, tiled);
        EXPECT_TRUE(SameBits(whole, tiled, s.nx));
    }
}

TEST(XpandWindowRun, WindowsOutsideTheGridAreRefused) {
    const OctantSetup& s = octant_setups::named("faults_border");
    CVaroScatterData data = s.samples(s);
    const CXpandJob job = jobOf(s, data);
    const std::vector<CXpandWindow> bad = {
        {-1, 10, 0, 10}, {0, s.nx, 0, 10}, {0, 10, 0, s.ny}, {5, 4, 0, 10}, {0, 10, 7, 3}};
    for (const CXpandWindow& w : bad) {
        EXPECT_THROW(NVaro::RunXpandWindow(job, w, 2, CXpandSamples{}), std::invalid_argument);
    }
    CXpandWindowResult r = NVaro::RunXpandWindow(job, CXpandWindow{0, 3, 0, 3}, 0, CXpandSamples{});
    r.unresolved.push_back(job.Grid().key(50, 50));  // not a node of the window
    EXPECT_THROW(NVaro::RerunXpandUnresolved(job, r, 4, CXpandSamples{}), std::invalid_argument);
}

}  // namespace
