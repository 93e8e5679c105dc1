// Whole runs of the octant-search gridder: progress, cancellation, statistics, degenerate input
// and two gridders running at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "test_xpand.h"

namespace {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;

// Records every report; answers false (cancel) at the report of cancelRow.
class RecordingObserver : public NProgress::ProgressObserver {
  public:
    // Reported positions start at 0, so the default of -1 matches none of them and the run is
    // never cancelled.
    explicit RecordingObserver(std::int64_t cancelRow = -1) : cancelRow_(cancelRow) {}
    void OnStart(const std::string& caption) override { captions.push_back(caption); }
    bool OnProgress(std::int64_t position, std::int64_t total) override {
        // The report is stored before the answer is given, so the cancelling report is in the list
        // too: a cancel at row 3 leaves the four reports 0, 1, 2 and 3.
        reports.push_back({position, total});
        return position != cancelRow_;
    }
    std::vector<std::string> captions;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;

  private:
    std::int64_t cancelRow_;
};

// Twenty samples, none of them on a node of the 10 x 10 grid with step 11 used below, because x
// always ends in .5. For k = 3, x is 111 % 100 + 0.5 = 11.5 and y is 159 % 100 + 0.25 = 59.25. The
// z values run from 1000 to 1133 and are never 0, which lets the tests tell an estimated node from
// one still holding the 0 that a new surface starts with.
CVaroScatterData spreadSamples() {
    CVaroScatterData data(20);
    for (int k = 0; k < 20; ++k) {
        data.SetNext((k * 37) % 100 + 0.5, (k * 53) % 100 + 0.25, 1000.0 + k * 7.0);
    }
    return data;
}

// Copies the nodes out in storage order, row after row with the column running fastest, so the
// result outlives the surface and can be compared as a whole.
std::vector<double> valuesOf(const CVaroSurface& surface) {
    return std::vector<double>(surface.data(), surface.data() + surface.nodeCount());
}

TEST(XpandRun, FinishedRunReportsEveryRowOnceAndNinetyNinePercent) {
    for (bool literal : {true, false}) {
        for (int threads : {1, 4}) {
            SCOPED_TRACE(std::string(literal ? "literal " : "optimised ") +
                         std::to_string(threads));
            TestXpand gridder;
            gridder.SetLiteralNodeLoop(literal);
            gridder.SetThreadCount(threads);
            RecordingObserver observer;
            gridder.SetObserver(&observer);
            CVaroScatterData data = spreadSamples();
            CVaroSurface surface;
            surface.Create(10, 10, 0, 0, 11, 11);
            EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            EXPECT_EQ(observer.captions, std::vector<std::string>{"Generate Grid..."});
            std::vector<std::pair<std::int64_t, std::int64_t>> expected;
            for (int row = 0; row < 10; ++row) {
                // Positions are row numbers 0 to 9 out of a total of 10. The end of the run brings
                // no report of position 10.
                expected.push_back({row, 10});
            }
            EXPECT_EQ(observer.reports, expected);
            // The grid has 10 x 10 = 100 nodes, and the last one is left out of the count, which
            // gives 99 here and the divisor of the band width below.
            EXPECT_EQ(gridder.visitedCount(), 99);
            EXPECT_EQ(gridder.XpandPercentDone(), 99);
            // The band width is the mean number of samples examined per visited node, with the
            // remainder of the division dropped.
            EXPECT_EQ(gridder.XpandBandWidth(), gridder.examinedTotal() / 99);
            EXPECT_GT(gridder.XpandBandWidth(), 0);
            EXPECT_EQ(gridder.XpandPercentShell(), 0);
            // After the last node the current position has moved on to the start of row 10, one
            // past the last row.
            EXPECT_EQ(gridder.column(), 0);
            EXPECT_EQ(gridder.row(), 10);
            // The last node is estimated although it is not counted as visited.
            EXPECT_NE(surface.z(9, 9), 0.0);
            EXPECT_EQ(gridder.GetNodeIndex().cellCount(), 0);
        }
    }
}

// What a cancelled run leaves behind, copied out because the gridder, surface and observer are
// local to cancelAt.
struct CancelOutcome {
    std::vector<double> values;
    int visited;
    int examined;
    int column;
    int row;
    std::size_t reports;
};

CancelOutcome cancelAt(std::int64_t row, bool literal, int threads) {
    TestXpand gridder;
    gridder.SetLiteralNodeLoop(literal);
    gridder.SetThreadCount(threads);
    RecordingObserver observer(row);
    gridder.SetObserver(&observer);
    CVaroScatterData data = spreadSamples();
    CVaroSurface surface;
    surface.Create(10, 10, 0, 0, 11, 11);
    EXPECT_TRUE(gridder.GenerateGrid(surface, data));  // a cancel still counts as success
    // The braces fill CancelOutcome by position. Four of its members are plain ints, so a changed
    // order here or in the struct would still compile and mix up the counts.
    return {valuesOf(surface), gridder.visitedCount(), gridder.examinedTotal(),
            gridder.column(),  gridder.row(),          observer.reports.size()};
}

TEST(XpandRun, CancelStopsAtARowBoundaryAndLeavesTheRestUntouched) {
    struct Case {
        std::int64_t row;
        int estimated;  // nodes written before the stop
        int visited;
        int column;
        int currentRow;
    };
    // The report of row 0 comes after node (0, 0) is estimated, so a cancel there leaves one node
    // written and the position at column 1. Reports of later rows come before any node of that
    // row: a cancel at row 3 leaves 3 x 10 = 30 nodes written and the position at column 0, row 3.
    const Case cases[] = {{0, 1, 1, 1, 0}, {1, 10, 10, 0, 1}, {3, 30, 30, 0, 3}, {9, 90, 90, 0, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const CancelOutcome literal = cancelAt(c.row, true, 1);
        int written = 0;
        for (double v : literal.values) {
            // Counting non-zero values works because a mean of these samples is at least 1000,
            // while nodes not reached keep their initial 0.
            written += v != 0.0 ? 1 : 0;
        }
        EXPECT_EQ(written, c.estimated);
        for (std::size_t n = static_cast<std::size_t>(c.estimated); n < literal.values.size();
             ++n) {
            EXPECT_EQ(literal.values[n], 0.0) << n;
        }
        EXPECT_EQ(literal.visited, c.visited);
        EXPECT_EQ(literal.column, c.column);
        EXPECT_EQ(literal.row, c.currentRow);
        EXPECT_EQ(literal.reports, static_cast<std::size_t>(c.row) + 1);
        // With 3 or 8 threads the 10 rows do not divide evenly. Work on rows past the cancelled
        // one must not show, neither in the surface nor in the examined count, so the outcome has
        // to equal that of the literal loop.
        for (int threads : {1, 3, 8}) {
            const CancelOutcome fast = cancelAt(c.row, false, threads);
            EXPECT_EQ(fast.values, literal.values) << threads;
            EXPECT_EQ(fast.visited, literal.visited);
            EXPECT_EQ(fast.examined, literal.examined);
            EXPECT_EQ(fast.column, literal.column);
            EXPECT_EQ(fast.row, literal.row);
            EXPECT_EQ(fast.reports, literal.reports);
        }
    }
}

TEST(XpandRun, CancelledSurfaceAndGridderStayUsable) {
    TestXpand gridder;
    // The cancel at row 4 leaves rows 0 to 3 estimated and the rest at 0, so the second run starts
    // from a half-filled surface and a used gridder.
    RecordingObserver cancelling(4);
    gridder.SetObserver(&cancelling);
    CVaroScatterData data = spreadSamples();
    CVaroSurface surface;
    surface.Create(10, 10, 0, 0, 11, 11);
    EXPECT_TRUE(gridder.GenerateGrid(surface, data));
    EXPECT_GT(gridder.GetNodeIndex().cellCount(), 0);  // kept after a cancel
    // The next run on the same surface estimates every node again.
    RecordingObserver quiet;
    gridder.SetObserver(&quiet);
    EXPECT_TRUE(gridder.GenerateGrid(surface, data));
    // A new gridder on a new surface gives the reference. Exact equality shows that neither the
    // old node values nor the index kept after the cancel leak into the second run.
    TestXpand fresh;
    CVaroSurface reference;
    reference.Create(10, 10, 0, 0, 11, 11);
    EXPECT_TRUE(fresh.GenerateGrid(reference, data));
    EXPECT_EQ(valuesOf(surface), valuesOf(reference));
    EXPECT_EQ(gridder.visitedCount(), 99);
}

TEST(XpandRun, DegenerateInputLeavesUnestimatedNodesAndMarksOnly) {
    for (bool literal : {true, false}) {
        SCOPED_TRACE(literal ? "literal" : "optimised");
        // Fewer than 4 columns: nothing is estimated, only the fault marking happened.
        {
            TestXpand gridder;
            gridder.SetLiteralNodeLoop(literal);
            auto* fault = new NVaro::CVFault;
            fault->AddPoint(0.25, 0.25);
            fault->AddPoint(0.25, 4.25);
            fault->GetRange();
            gridder.AddFault(fault);
            CVaroScatterData data = spreadSamples();
            CVaroSurface surface;
            surface.Create(3, 10, 0, 0, 1, 1);
            EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            for (int j = 0; j < 10; ++j) {
                for (int i = 0; i < 3; ++i) {
                    // The fault runs along x = 0.25 from y = 0.25 to 4.25, and the nodes nearest
                    // to it are column 0, rows 0 to 4. Those are marked undefined, and the others
                    // keep 0 because no estimate is made.
                    EXPECT_EQ(surface.z(i, j), i == 0 && j <= 4 ? NVaro::kUndefinedValue : 0.0);
                }
            }
            EXPECT_EQ(gridder.visitedCount(), 0);
        }
        // Fewer than 3 samples: no node changes.
        {
            TestXpand gridder;
            gridder.SetLiteralNodeLoop(literal);
            CVaroScatterData data(2);
            data.SetNext(1, 1, 5);
            data.SetNext(2, 2, 6);
            CVaroSurface surface;
            // The 6 x 6 grid is large enough, so it is the two samples alone that prevent the
            // estimate. The call still returns true.
            surface.Create(6, 6, 0, 0, 1, 1);
            EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            EXPECT_EQ(valuesOf(surface), std::vector<double>(36, 0.0));
        }
        // Every node undefined beforehand: all stay so, each still counts as visited.
        {
            TestXpand gridder;
            gridder.SetLiteralNodeLoop(literal);
            CVaroScatterData data = spreadSamples();
            CVaroSurface surface;
            surface.Create(5, 4, 0, 0, 10, 10);
            std::fill(surface.data(), surface.data() + 20, NVaro::kUndefinedValue);
            EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            EXPECT_EQ(valuesOf(surface), std::vector<double>(20, NVaro::kUndefinedValue));
            EXPECT_EQ(gridder.visitedCount(), 19);
            EXPECT_EQ(gridder.examinedTotal(), 0);
            EXPECT_EQ(gridder.GetNodeIndex().count(), 0);  // undefined nodes take no sample
        }
        // Samples far outside the grid never reach a node: every node is undefined.
        {
            TestXpand gridder;
            gridder.SetLiteralNodeLoop(literal);
            // Three samples are enough for the run to go ahead, so the nodes end up undefined
            // rather than left at 0 as in the cases that estimate nothing.
            CVaroScatterData data(3);
            data.SetNext(1000, 1000, 1);
            data.SetNext(1001, 1000, 2);
            data.SetNext(1000, 1001, 3);
            CVaroSurface surface;
            surface.Create(5, 5, 0, 0, 1, 1);
            EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            EXPECT_EQ(valuesOf(surface), std::vector<double>(25, NVaro::kUndefinedValue));
            EXPECT_EQ(gridder.GetNodeIndex().cellCount(), 0);
        }
        // Duplicates on a node: the first in sample order wins the tie at distance 0.
        {
            TestXpand gridder;
            gridder.SetLiteralNodeLoop(literal);
            CVaroScatterData data(4);
            data.SetNext(2, 2, 40);
            data.SetNext(2, 2, 50);
            data.SetNext(0, 4, 60);
            data.SetNext(4, 0, 70);
            CVaroSurface surface;
            surface.Create(5, 5, 0, 0, 1, 1);
            EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            // A sample at distance 0 hands over its z without any averaging, which is why exact
            // comparison is right here. Sample 1 with z 50 has the same distance and does not
            // replace sample 0.
            EXPECT_EQ(surface.z(2, 2), 40.0);
            EXPECT_EQ(surface.z(0, 4), 60.0);
            EXPECT_EQ(surface.z(4, 0), 70.0);
        }
        // Samples whose z is not a number are not used.
        {
            TestXpand gridder;
            gridder.SetLiteralNodeLoop(literal);
            CVaroScatterData data(4);
            data.SetNext(2, 2, std::nan(""));
            data.SetNext(1, 1, 10);
            // The three usable samples share z = 10, so a weighted mean is 10 whatever the
            // weights, apart from rounding. If the NaN sample entered any mean, that node would
            // become NaN.
            data.SetNext(3, 3, 10);
            data.SetNext(1, 3, 10);
            CVaroSurface surface;
            surface.Create(5, 5, 0, 0, 1, 1);
            EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            for (double v : valuesOf(surface)) {
                EXPECT_NEAR(v, 10.0, 1e-9);  // NaN fails too
            }
        }
    }
}

// The node-location index and the search scratch belong to each gridder: two runs at once, in two
// threads, give what each gives alone.
TEST(XpandRun, TwoGriddersInTwoThreadsDoNotDisturbEachOther) {
    // Gridder, samples and surface are all local to the call, so two concurrent calls share only
    // what the gridder code itself might share. The row count is nx * 4 / 5 in whole numbers: 72
    // for nx = 90 and 56 for nx = 71.
    const auto runOne = [](std::uint32_t seed, int nx, int threads, std::vector<double>& out) {
        NVaro::CVaroXpand gridder;
        gridder.SetThreadCount(threads);
        CVaroScatterData data = faultedSamples(400, seed);
        CVaroSurface surface;
        surface.Create(nx, nx * 4 / 5, 0, 0, 1000.0 / (nx - 1), 1000.0 / (nx - 1));
        EXPECT_TRUE(gridder.GenerateGrid(surface, data));
        out = valuesOf(surface);
    };
    for (bool literal : {true, false}) {
        SCOPED_TRACE(literal);
        std::vector<double> aloneA;
        std::vector<double> aloneB;
        // The runs differ in seed and grid size, so a mix-up between the gridders would change the
        // values. These two run one after the other and serve as the reference.
        runOne(1, 90, literal ? 1 : 2, aloneA);
        runOne(2, 71, literal ? 1 : 2, aloneB);
        // Thread timing differs from round to round, so repeating gives an interference more
        // chances to appear.
        for (int round = 0; round < 3; ++round) {
            std::vector<double> a;
            std::vector<double> b;
            std::thread first([&] { runOne(1, 90, literal ? 1 : 2, a); });
            std::thread second([&] { runOne(2, 71, literal ? 1 : 2, b); });
            // Both threads write into a and b by reference, so both must be joined before the
            // vectors are read or go out of scope.
            first.join();
            second.join();
            EXPECT_EQ(a, aloneA);
            EXPECT_EQ(b, aloneB);
        }
    }
}

}  // namespace
