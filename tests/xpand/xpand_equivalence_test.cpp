// The optimised node loop (ranges of ring sides, fault buckets, several threads) against the
// literal node loop, bit for bit, with the run statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_xpand.h"

namespace {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;

struct RunResult {
    std::vector<double> values;
    int visited = 0;
    int examined = 0;
    int column = 0;
    int row = 0;
    int percentDone = 0;
    int bandWidth = 0;
};

struct RunSetup {
    const char* name;
    int nx, ny;
    double stepX;
    double stepY;
    int samples;
    bool faults;
    bool border;
    int divisor;
    int scanStop;
    int density;
    long sampleStep;
};

void configure(TestXpand& gridder, const RunSetup& s) {
    if (s.faults) {
        std::string text =
            "PLINE\n0,100\n300,280\n700,520\n1000,700\n"
            "PLINE\n820,0\n760,300\n"
            "PLINE\n200,800\n260,600\n";
        gridder.AddFaultage(reinterpret_cast<unsigned char*>(text.data()),
                            static_cast<unsigned long>(text.size()));
    }
    if (s.border) {
        NBase::CCurve border;
        border.AddPoint(20, 10);
        border.AddPoint(980, 60);
        border.AddPoint(900, 790);
        border.AddPoint(60, 700);
        gridder.SetBorder(border);
    }
    gridder.SetScanStopRatio(s.scanStop);
    gridder.SetDensityRatio(s.density);
    gridder.SetSample(s.sampleStep);
}

RunResult run(const RunSetup& s, bool literal, int threads) {
    TestXpand gridder;
    configure(gridder, s);
    gridder.SetLiteralNodeLoop(literal);
    gridder.SetThreadCount(threads);
    CVaroScatterData data = faultedSamples(s.samples, 99);
    CVaroSurface surface;
    surface.Create(s.nx, s.ny, 0.0, 0.0, s.stepX, s.stepY);
    // A node undefined before the run keeps its value.
    surface.SetValue(s.nx / 2, s.ny / 3, NVaro::kUndefinedValue);
    EXPECT_TRUE(gridder.GenerateGrid(surface, data, s.divisor));
    RunResult r;
    r.values.assign(surface.data(), surface.data() + surface.nodeCount());
    r.visited = gridder.visitedCount();
    r.examined = gridder.examinedTotal();
    r.column = gridder.column();
    r.row = gridder.row();
    r.percentDone = gridder.XpandPercentDone();
    r.bandWidth = gridder.XpandBandWidth();
    EXPECT_EQ(gridder.GetNodeIndex().cellCount(), 0);  // released at the end of the grid
    return r;
}

void expectSame(const RunResult& a, const RunResult& b) {
    ASSERT_EQ(a.values.size(), b.values.size());
    std::size_t differing = 0;
    std::size_t firstDifference = 0;
    for (std::size_t n = 0; n < a.values.size(); ++n) {
        if (std::memcmp(&a.values[n], &b.values[n], sizeof(double)) != 0) {
            if (differing++ == 0) {
                firstDifference = n;
            }
        }
    }
    EXPECT_EQ(differing, 0u) << "first at node " << firstDifference << ": "
                             << a.values[firstDifference] << " vs " << b.values[firstDifference];
    EXPECT_EQ(a.visited, b.visited);
    EXPECT_EQ(a.examined, b.examined);
    EXPECT_EQ(a.column, b.column);
    EXPECT_EQ(a.row, b.row);
    EXPECT_EQ(a.percentDone, b.percentDone);
    EXPECT_EQ(a.bandWidth, b.bandWidth);
}

const std::vector<RunSetup>& setups() {
    static const std::vector<RunSetup> cases = {
        {"faults_border", 101, 81, 10.0, 10.0, 300, true, true, 8, 16, 150, 1},
        {"plain", 101, 81, 10.0, 10.0, 300, false, false, 8, 16, 150, 1},
        {"sparse_faults", 120, 97, 8.4, 8.4, 40, true, false, 8, 16, 150, 1},
        {"dense_small_ratio", 51, 41, 20.0, 20.0, 2000, true, true, 1, 1, 1, 1},
        {"large_ratios_step_3", 64, 50, 16.0, 16.0, 500, true, false, 3, 100, 10000, 3},
        {"uneven_steps", 37, 90, 27.5, 8.9, 200, true, true, 8, 4, 300, 1},
    };
    return cases;
}

TEST(XpandEquivalence, OptimisedLoopMatchesTheLiteralLoopBitForBit) {
    for (const RunSetup& s : setups()) {
        SCOPED_TRACE(s.name);
        const RunResult literal = run(s, true, 1);
        EXPECT_EQ(literal.visited, s.nx * s.ny - 1);
        EXPECT_GT(literal.examined, 0);
        std::size_t undefined = 0;
        for (double v : literal.values) {
            undefined += v == NVaro::kUndefinedValue ? 1 : 0;
        }
        // Both estimated and undefined nodes occur (faults, border, the node set beforehand).
        EXPECT_GT(undefined, 0u);
        EXPECT_LT(undefined, literal.values.size() / 2);
        expectSame(literal, run(s, false, 1));
    }
}

TEST(XpandEquivalence, ThreadCountDoesNotChangeAnyBit) {
    for (const RunSetup& s : setups()) {
        SCOPED_TRACE(s.name);
        const RunResult one = run(s, false, 1);
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE(threads);
            expectSame(one, run(s, false, threads));
        }
    }
}

}  // namespace
