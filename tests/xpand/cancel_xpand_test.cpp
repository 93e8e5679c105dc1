// Cancelling the octant-search gridder at every one of its progress reports, with and without
// faults and border, on one thread and on many: each cancelled run succeeds, leaves exactly the
// rows before the cancel estimated (each node as in a full run) and the others as set up, and the
// same gridder object then grids again exactly as a fresh one. Two gridders running at once in
// two threads give the grids of two runs one after the other.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/cancel_observer.h"
#include "support/same_bits.h"
#include "test_xpand.h"

namespace {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;
using NVaro::CVaroXpand;
using varo_test::CancelAtReport;
using varo_test::SameBits;

constexpr int kColumns = 41;
constexpr int kRows = 33;

CVaroSurface makeSurface() {
    CVaroSurface surface;
    surface.Create(kColumns, kRows, 0, 0, 25, 25);
    return surface;
}

void configure(CVaroXpand& gridder, bool faulted, int threads) {
    gridder.SetThreadCount(threads);
    if (faulted) {
        auto* fault = new NVaro::CVFault;
        fault->AddPoint(-10, 94);
        fault->AddPoint(1010, 706);
        gridder.AddFault(fault);
        gridder.GetFaultRange();
        NBase::CCurve border;
        border.AddPoint(30, 20);
        border.AddPoint(980, 60);
        border.AddPoint(900, 790);
        border.AddPoint(60, 700);
        gridder.SetBorder(border);
    }
}

TEST(CancelXpand, CancelAtEveryReportLeavesTheFinishedRowsAndAReusableGridder) {
    CVaroScatterData data = faultedSamples(400, 17);
    for (const bool faulted : {false, true}) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::string(faulted ? "faulted" : "plain") + ", " +
                         std::to_string(threads) + " threads");
            CVaroXpand reference;
            configure(reference, faulted, threads);
            CVaroSurface full = makeSurface();
            ASSERT_TRUE(reference.GenerateGrid(full, data));
            // The surface as the set-up leaves it: fault and outside nodes undefined, others 0.
            CVaroSurface setUp = makeSurface();
            CVaroXpand marker;
            configure(marker, faulted, threads);
            ASSERT_TRUE(marker.XpandInit(setUp, data));

            CVaroXpand gridder;  // one object for every cancelled run and the runs after them
            configure(gridder, faulted, threads);
            // One report per row; the k-th comes when the loop enters row k - 1, after node
            // (0, 0) for k = 1. A k beyond the rows never cancels.
            for (int k = 1; k <= kRows + 1; ++k) {
                SCOPED_TRACE("cancel at report " + std::to_string(k));
                CancelAtReport observer(k);
                gridder.SetObserver(&observer);
                CVaroSurface surface = makeSurface();
                EXPECT_TRUE(gridder.GenerateGrid(surface, data));
                EXPECT_EQ(observer.reports(), std::min(k, kRows));
                EXPECT_EQ(observer.cancelled(), k <= kRows);
                CVaroSurface expected = makeSurface();
                for (int j = 0; j < kRows; ++j) {
                    for (int i = 0; i < kColumns; ++i) {
                        const bool estimated =
                            k > kRows || j < k - 1 || (k == 1 && j == 0 && i == 0);
                        expected.SetValue(i, j, estimated ? full.z(i, j) : setUp.z(i, j));
                    }
                }
                ASSERT_TRUE(SameBits(expected, surface));
                // The same object grids again, uncancelled, exactly as the reference.
                gridder.SetObserver(nullptr);
                CVaroSurface again = makeSurface();
                EXPECT_TRUE(gridder.GenerateGrid(again, data));
                EXPECT_TRUE(SameBits(full, again));
            }
        }
    }
}

// The process-wide cancellation check stops the set-up too: the fault walk asks it before each
// of the fault's 4 segments and after the fault, the run once more after the set-up. A stop at
// any of these 6 questions leaves every node as the set-up had it or untouched (0), none
// estimated, and the gridder grids again exactly as a fresh one.
TEST(CancelXpand, CancellationCheckDuringTheSetUpEstimatesNoNode) {
    CVaroScatterData data = faultedSamples(400, 17);
    const auto configureZigzag = [](CVaroXpand& gridder, int threads) {
        gridder.SetThreadCount(threads);
        auto* fault = new NVaro::CVFault;
        for (const auto& [x, y] : {std::pair{-10.0, 94.0},
                                   {300.0, 500.0},
                                   {500.0, 100.0},
                                   {700.0, 600.0},
                                   {1010.0, 706.0}}) {
            fault->AddPoint(x, y);
        }
        gridder.AddFault(fault);
        gridder.GetFaultRange();
    };
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CVaroXpand reference;
        configureZigzag(reference, threads);
        CVaroSurface full = makeSurface();
        ASSERT_TRUE(reference.GenerateGrid(full, data));
        CVaroSurface setUp = makeSurface();
        CVaroXpand marker;
        configureZigzag(marker, threads);
        ASSERT_TRUE(marker.XpandInit(setUp, data));

        CVaroXpand gridder;
        configureZigzag(gridder, threads);
        for (std::int64_t stop = 1; stop <= 6; ++stop) {
            SCOPED_TRACE("stop from question " + std::to_string(stop));
            CVaroSurface surface = makeSurface();
            {
                const varo_test::CancelFromQuestion check(stop);
                EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            }
            for (int j = 0; j < kRows; ++j) {
                for (int i = 0; i < kColumns; ++i) {
                    const double z = surface.z(i, j);
                    EXPECT_TRUE(z == 0.0 || (z == NVaro::kUndefinedValue && z == setUp.z(i, j)))
                        << "node (" << i << ", " << j << ") holds " << z;
                }
            }
            CVaroSurface again = makeSurface();
            EXPECT_TRUE(gridder.GenerateGrid(again, data));
            EXPECT_TRUE(SameBits(full, again));
        }
    }
}

// Each gridder owns its node-location index, so two may run at once. Each thread runs its
// gridder several times; every grid equals the one of a run made alone.
TEST(CancelXpand, TwoGriddersInTwoThreadsGiveTheSequentialGrids) {
    CVaroScatterData first = faultedSamples(3000, 3);
    CVaroScatterData second = faultedSamples(2000, 4);
    const auto run = [](CVaroScatterData& data, bool faulted) {
        CVaroXpand gridder;
        configure(gridder, faulted, 2);
        CVaroSurface surface = makeSurface();
        EXPECT_TRUE(gridder.GenerateGrid(surface, data));
        return surface;
    };
    const CVaroSurface alone1 = run(first, true);
    const CVaroSurface alone2 = run(second, false);
    ASSERT_FALSE(SameBits(alone1, alone2));
    std::vector<CVaroSurface> got1, got2;
    std::latch start(2);
    std::thread t1([&] {
        start.arrive_and_wait();
        for (int r = 0; r < 20; ++r) {
            got1.push_back(run(first, true));
        }
    });
    std::thread t2([&] {
        start.arrive_and_wait();
        for (int r = 0; r < 20; ++r) {
            got2.push_back(run(second, false));
        }
    });
    t1.join();
    t2.join();
    for (const auto& g : got1) {
        EXPECT_TRUE(SameBits(alone1, g));
    }
    for (const auto& g : got2) {
        EXPECT_TRUE(SameBits(alone2, g));
    }
}

}  // namespace
