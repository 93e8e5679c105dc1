// CVaroXpand parameters, the set-up of a run and the location of samples on the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "test_xpand.h"

namespace {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;

// Each setter whose result is checked returns the value held before the call, so the chains test
// store and return together: SetDensityRatio(0) returns the default 150 and stores 1, and the next
// call returns that 1. The calls therefore depend on their order.
TEST(XpandParameters, DefaultsAndClamps) {
    TestXpand gridder;
    EXPECT_EQ(gridder.GetEdgeFactor(), 100);
    EXPECT_EQ(gridder.GetDensityRatio(), 150);
    EXPECT_EQ(gridder.GetScanStopRatio(), 16);
    EXPECT_EQ(gridder.GetSample(), 1);
    EXPECT_EQ(gridder.densityScale(), 1.5);
    EXPECT_EQ(gridder.edgeScale(), 1.0);
    EXPECT_GE(gridder.GetThreadCount(), 1);

    EXPECT_EQ(gridder.SetDensityRatio(0), 150);
    EXPECT_EQ(gridder.GetDensityRatio(), 1);
    EXPECT_EQ(gridder.SetDensityRatio(20000), 1);
    EXPECT_EQ(gridder.GetDensityRatio(), 10000);
    // The scale uses 0.01 as a single-precision value.
    gridder.SetDensityRatio(150);
    // 0.01f widened to double lies slightly under 0.01, so 150 gives 1.49999996647 here, while the
    // default scale checked above is exactly 1.5. Setting the default ratio again therefore shifts
    // the scale, and the exact comparison pins that down.
    EXPECT_EQ(gridder.densityScale(), 150 * static_cast<double>(0.01f));
    EXPECT_EQ(gridder.densityScale(), 1.4999999664723873);

    EXPECT_EQ(gridder.SetEdgeFactor(-3), 100);
    EXPECT_EQ(gridder.GetEdgeFactor(), 1);
    EXPECT_EQ(gridder.SetEdgeFactor(50000), 1);
    EXPECT_EQ(gridder.GetEdgeFactor(), 10000);
    EXPECT_EQ(gridder.edgeScale(), 10000 * static_cast<double>(0.01f));

    EXPECT_EQ(gridder.SetScanStopRatio(0), 16);
    EXPECT_EQ(gridder.scanStopRatio(), 1.0);
    EXPECT_EQ(gridder.SetScanStopRatio(250), 1);
    EXPECT_EQ(gridder.scanStopRatio(), 100.0);
    EXPECT_EQ(gridder.SetScanStopRatio(7), 100);
    EXPECT_EQ(gridder.GetScanStopRatio(), 7);

    EXPECT_EQ(gridder.SetSample(-5), 1);
    EXPECT_EQ(gridder.GetSample(), 1);
    EXPECT_EQ(gridder.SetSample(3), 1);
    EXPECT_EQ(gridder.SetSample(0), 3);
    EXPECT_EQ(gridder.GetSample(), 1);

    // Zero is not taken as an undefined value: the call returns the value in force and the getter
    // still answers -999999.
    EXPECT_EQ(gridder.SetUndefinedZ(0), -999999.0);
    EXPECT_EQ(gridder.GetUndefinedZ(), -999999.0);

    gridder.SetThreadCount(3);
    EXPECT_EQ(gridder.GetThreadCount(), 3);
    gridder.SetThreadCount(0);
    EXPECT_GE(gridder.GetThreadCount(), 1);

    // Statistics before any run.
    EXPECT_EQ(gridder.XpandPercentDone(), 0);
    EXPECT_EQ(gridder.XpandBandWidth(), 0);
    EXPECT_EQ(gridder.XpandPercentShell(), 0);
}

TEST(XpandParameters, CopiesCarryTheParametersAndFaults) {
    TestXpand gridder;
    gridder.SetDensityRatio(220);
    gridder.SetScanStopRatio(9);
    gridder.SetSample(2);
    gridder.SetThreadCount(2);
    auto* fault = new NVaro::CVFault;
    fault->AddPoint(0, 0);
    fault->AddPoint(1, 1);
    gridder.AddFault(fault);
    NVaro::CVaroXpand copy(gridder);
    NVaro::CVaroXpand assigned;
    assigned = gridder;
    for (NVaro::CVaroXpand* g : {&copy, &assigned}) {
        EXPECT_EQ(g->GetDensityRatio(), 220);
        EXPECT_EQ(g->GetScanStopRatio(), 9);
        EXPECT_EQ(g->GetSample(), 2);
        EXPECT_EQ(g->GetThreadCount(), 2);
        ASSERT_EQ(g->GetFaults().size(), 1u);
        // A different address shows that the copy holds a fault object of its own, not a second
        // pointer to the one added to gridder.
        EXPECT_NE(g->GetFaults()[0], fault);
    }
}

// Samples at the corners of a 100 x 100 box and spread inside it: 100 samples.
CVaroScatterData hundredSamples() {
    CVaroScatterData data(100);
    // k % 10 picks the column and k / 10 the row, 100 / 9 = 11.11 apart, so k = 0 lands on (0, 0)
    // and k = 99 on (100, 100).
    for (int k = 0; k < 100; ++k) {
        data.SetNext((k % 10) * 100.0 / 9.0, (k / 10) * 100.0 / 9.0, k);
    }
    return data;
}

TEST(XpandSetup, RadiusAndDensityLimitForHundredSamples) {
    struct Case {
        long step;
        double indexed;
    };
    // Step 2 indexes 50 samples, which reach only x = 88.9, yet the expected radius still uses the
    // full area of 10000; only the sample count in the divisor changes.
    for (const Case c : {Case{1, 100.0}, Case{2, 50.0}}) {
        SCOPED_TRACE(c.step);
        TestXpand gridder;
        gridder.SetSample(c.step);
        CVaroScatterData data = hundredSamples();
        CVaroSurface surface;
        surface.Create(11, 11, 0.0, 0.0, 10.0, 10.0);
        ASSERT_TRUE(gridder.XpandInit(surface, data));
        // r = sqrt(area / m / pi) with pi = 3.14159f; limit = (2 r)^2 x 1.5^2.
        const double r = std::sqrt(10000.0 / c.indexed / 3.141590118408203);
        // For step 1, r squared is 10000 / 100 / 3.14159 = 31.83, and times 4 and 2.25 that gives
        // 286.5. Step 2 halves the count and so doubles the limit to about 573.
        EXPECT_DOUBLE_EQ(gridder.densityLimit(), 4.0 * r * r * 2.25);
        if (c.step == 1) {
            EXPECT_NEAR(r, 5.642, 1e-3);
            EXPECT_NEAR(gridder.densityLimit(), 286.5, 0.05);
        }
        // Only every step-th sample is indexed.
        const NVaro::CVaroXType& index = gridder.GetNodeIndex();
        EXPECT_EQ(index.count(), 100 / c.step);
        for (long k = 0; k < index.count(); ++k) {
            EXPECT_EQ(index.location(k) % c.step, 0);
        }
    }
}

TEST(XpandSetup, SamplesBeyondTheDensityDistanceAreNotIndexed) {
    TestXpand gridder;
    CVaroScatterData data = hundredSamples();
    CVaroSurface surface;
    surface.Create(11, 11, 0.0, 0.0, 10.0, 10.0);
    ASSERT_TRUE(gridder.XpandInit(surface, data));
    // The limit is a squared distance, hence the root. The cases below sit 0.01 to either side of
    // it, measured outwards from the grid edges at 0 and 100.
    const double reach = std::sqrt(gridder.densityLimit());  // about 16.93
    EXPECT_NEAR(reach, 16.93, 0.01);
    struct Case {
        const char* name;
        double x, y;
        int located;
        int column, row;
    };
    const Case cases[] = {
        {"left_within", -reach + 0.01, 50, 1, 0, 5},
        {"left_beyond", -reach - 0.01, 50, 0, -7, -7},
        {"right_within", 100 + reach - 0.01, 50, 1, 10, 5},
        {"right_beyond", 100 + reach + 0.01, 50, 0, -7, -7},
        {"below_beyond", 50, -reach - 0.01, 0, -7, -7},
        {"above_within", 50, 100 + reach - 0.01, 1, 5, 10},
        {"above_beyond", 50, 100 + reach + 0.01, 0, -7, -7},
        {"nan", std::nan(""), 5, 0, -7, -7},
        {"infinite", 5, -INFINITY, 0, -7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -7 is no valid index, so finding it again after the call proves that a sample refused
        // for its distance or a non-finite coordinate left both outputs untouched.
        int column = -7;
        int row = -7;
        EXPECT_EQ(gridder.LocateGridX(column, row, c.x, c.y, surface), c.located);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
    // A node holding the undefined value: column and row are written, the sample is refused.
    surface.SetValue(3, 4, NVaro::kUndefinedValue + 5e-11);
    int column = -7;
    int row = -7;
    // 31 / 10 = 3.1 and 39 / 10 = 3.9 lead to node (3, 4). Unlike a refusal for distance, this one
    // still changes the indices, so a caller must go by the return value.
    EXPECT_EQ(gridder.LocateGridX(column, row, 31, 39, surface), 0);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 4);
    surface.SetValue(3, 4, NVaro::kUndefinedValue + 1e-9);  // beyond the 1e-10 tolerance
    EXPECT_EQ(gridder.LocateGridX(column, row, 31, 39, surface), 1);
}

TEST(XpandSetup, NearestIndexOnTheAxisZeroToThirty) {
    TestXpand gridder;
    CVaroScatterData data(3);
    // Samples 1000 units out keep the density limit large enough for -50 and 99 to be located on a
    // grid that spans only 0 to 30.
    data.SetNext(-1000, -1000, 0);
    data.SetNext(1000, 1000, 0);
    data.SetNext(0, 1000, 0);
    CVaroSurface surface;
    surface.Create(4, 4, 0.0, 0.0, 10.0, 10.0);  // nodes at 0, 10, 20, 30 on both axes
    ASSERT_TRUE(gridder.XpandInit(surface, data));
    // Values off the grid clamp to its end nodes: -50 gives 0 and 99 gives 3. Midpoints follow no
    // single rounding direction: 5 and 15 go up to 1 and 2, but 25 goes down to 2, so rounding
    // halves always up or always down would fail here.
    const std::pair<double, int> cases[] = {{14, 1}, {16, 2}, {-50, 0}, {99, 3}, {15, 2},
                                            {5, 1},  {25, 2}, {0, 0},   {30, 3}, {24.9, 2}};
    for (auto [v, expected] : cases) {
        int column = -1;
        int row = -1;
        gridder.LocateGridX(column, row, v, 10, surface);
        EXPECT_EQ(column, expected) << v;
        gridder.LocateGridX(column, row, 10, v, surface);
        EXPECT_EQ(row, expected) << v;
    }
}

TEST(XpandSetup, ScanLimitDividesOnlyTheYTerm) {
    struct Case {
        int divisor;
        int expected;
    };
    for (const Case c : {Case{8, 8}, Case{3, 3}, Case{0, 1}, Case{-4, 1}}) {
        TestXpand gridder;
        CVaroScatterData data = hundredSamples();
        CVaroSurface surface;
        surface.Create(11, 9, 0.0, 0.0, 10.0, 10.0);  // width 100, height 80
        EXPECT_TRUE(gridder.GenerateGrid(surface, data, c.divisor));
        EXPECT_EQ(gridder.scanDivisor(), c.expected);
        // Divisor 8 gives 10000 + 6400 / 64 = 10100, divisor 3 about 10711, and 0 or -4 are raised
        // to 1 and give 16400. The unequal sides show which term is divided: dividing the width
        // instead would give 6556.25 for divisor 8.
        EXPECT_DOUBLE_EQ(gridder.scanLimit(),
                         100.0 * 100.0 + 80.0 * 80.0 / (c.expected * c.expected));
    }
    TestXpand gridder;
    CVaroScatterData data = hundredSamples();
    CVaroSurface surface;
    surface.Create(11, 9, 0.0, 0.0, 10.0, 10.0);
    EXPECT_TRUE(gridder.GenerateGrid(surface, data));
    EXPECT_EQ(gridder.scanDivisor(), 8);
}

TEST(XpandSetup, RefusalsLeaveTheGridAsItWas) {
    struct Case {
        const char* name;
        int nx, ny;
        int samples;
        bool init;
    };
    const Case cases[] = {
        {"two_samples", 10, 10, 2, false},
        {"no_samples", 10, 10, 0, false},
        {"three_samples", 10, 10, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestXpand gridder;
        auto* fault = new NVaro::CVFault;
        fault->AddPoint(0.25, 0.25);  // length exactly 8: eight steps of 1
        fault->AddPoint(8.25, 0.25);
        fault->GetRange();
        gridder.AddFault(fault);
        CVaroScatterData data(std::max(c.samples, 1));
        for (int k = 0; k < c.samples; ++k) {
            data.SetNext(k * 3.0, k * 2.0, 100.0 + k);
        }
        CVaroSurface surface;
        surface.Create(c.nx, c.ny, 0.0, 0.0, 1.0, 1.0);
        EXPECT_EQ(gridder.XpandInit(surface, data), c.init);
        int undefined = 0;
        for (std::size_t n = 0; n < surface.nodeCount(); ++n) {
            undefined += surface.data()[n] == NVaro::kUndefinedValue ? 1 : 0;
        }
        // Steps of 1 from x = 0.25 to 8.25 make nine points, each nearest to its own column, and y
        // = 0.25 falls to row 0. A refused set-up must mark no node, hence 0.
        EXPECT_EQ(undefined, c.init ? 9 : 0);  // the fault marks columns 0 to 8 of row 0
    }
    TestXpand gridder;
    CVaroScatterData data = hundredSamples();
    CVaroSurface empty;
    // A surface without Create refuses the set-up, but GenerateGrid still reports success for it,
    // so that result alone does not tell that samples were gridded.
    EXPECT_FALSE(gridder.XpandInit(empty, data));
    EXPECT_TRUE(gridder.GenerateGrid(empty, data));
}

}  // namespace
