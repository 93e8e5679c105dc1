// Cancelling the kriging gridder at every one of its progress reports, with and without faults:
// each cancelled run succeeds and leaves exactly the work items before the cancel estimated (the
// columns without faults, the groups of nodes with faults, each node as in a full run) and every
// other node as the set-up left it; the same gridder then grids again exactly as a fresh one.
// Two kriging gridders, and a kriging and an octant-search gridder, running at once in two
// threads give the grids of runs made one after the other.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cancel_observer.h"
#include "support/same_bits.h"
#include "varo/kriging/kriging_gridder.h"
#include "varo/xpand/xpand.h"

namespace {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;
using varo_test::CancelAtReport;
using varo_test::SameBits;

constexpr int kColumns = 17;
constexpr int kRows = 13;

CVaroSurface makeSurface() {
    CVaroSurface surface;
    surface.Create(kColumns, kRows, 0, 0, 10, 10);
    return surface;
}

CVaroScatterData makeSamples(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(0, 160), uy(0, 120);
    CVaroScatterData data(n);
    for (int k = 0; k < n; ++k) {
        const double x = ux(random), y = uy(random);
        data.SetNext(x, y, 100 + 0.3 * x - 0.2 * y + (y > 0.5 * x + 20 ? 15 : 0));
    }
    return data;
}

// Two faults cut the grid into blocks whose nodes see different samples.
void configure(NKGrid::CKGridXpand& gridder, bool faulted) {
    gridder.SetThreadCount(2);
    if (faulted) {
        auto* a = new NVaro::CVFault;
        a->AddPoint(-5, 17.5);
        a->AddPoint(165, 102.5);
        auto* b = new NVaro::CVFault;
        b->AddPoint(82.5, -5);
        b->AddPoint(82.5, 60);
        gridder.AddFault(a);
        gridder.AddFault(b);
        gridder.GetFaultRange();
    }
}

TEST(CancelKriging, CancelAtEveryReportLeavesTheFinishedItemsAndAReusableGridder) {
    CVaroScatterData data = makeSamples(120, 5);
    for (const bool faulted : {false, true}) {
        SCOPED_TRACE(faulted ? "faulted" : "plain");
        NKGrid::CKGridXpand reference;
        configure(reference, faulted);
        CVaroSurface full = makeSurface();
        ASSERT_TRUE(reference.GenerateGrid(full, data));
        // The set-up alone: fault nodes and nodes that see no sample undefined, the rest 0. Its
        // group map gives the nodes of each work item in the order of the reports.
        NKGrid::CKGridXpand marker;
        configure(marker, faulted);
        CVaroSurface setUp = makeSurface();
        ASSERT_TRUE(marker.XpandInit(setUp, data));
        std::vector<std::set<int>> items;
        if (faulted) {
            for (const auto& [key, nodes] : marker.GetGroupMap()) {
                items.emplace_back(nodes.begin(), nodes.end());
            }
            ASSERT_GE(items.size(), 3u);
        } else {
            for (int i = 0; i < kColumns; ++i) {
                std::set<int> column;
                for (int j = 0; j < kRows; ++j) {
                    column.insert(i + j * kColumns);
                }
                items.push_back(column);
            }
        }
        const int reports = static_cast<int>(items.size());

        NKGrid::CKGridXpand gridder;
        configure(gridder, faulted);
        // One report before each item; the k-th stops the sweep before item k - 1.
        for (int k = 1; k <= reports + 1; ++k) {
            SCOPED_TRACE("cancel at report " + std::to_string(k));
            CancelAtReport observer(k);
            gridder.SetObserver(&observer);
            CVaroSurface surface = makeSurface();
            EXPECT_TRUE(gridder.GenerateGrid(surface, data));
            EXPECT_EQ(observer.reports(), std::min(k, reports));
            EXPECT_EQ(observer.cancelled(), k <= reports);
            std::set<int> estimated;
            for (int item = 0; item < std::min(k - 1, reports); ++item) {
                estimated.insert(items[static_cast<std::size_t>(item)].begin(),
                                 items[static_cast<std::size_t>(item)].end());
            }
            CVaroSurface expected = makeSurface();
            for (int node = 0; node < kColumns * kRows; ++node) {
                expected.data()[node] =
                    estimated.count(node) ? full.data()[node] : setUp.data()[node];
            }
            ASSERT_TRUE(SameBits(expected, surface));
            gridder.SetObserver(nullptr);
            CVaroSurface again = makeSurface();
            EXPECT_TRUE(gridder.GenerateGrid(again, data));
            EXPECT_TRUE(SameBits(full, again));
        }
    }
}

TEST(CancelKriging, GriddersInTwoThreadsGiveTheSequentialGrids) {
    CVaroScatterData first = makeSamples(300, 8);
    CVaroScatterData second = makeSamples(200, 9);
    const auto krige = [](CVaroScatterData& data, bool faulted) {
        NKGrid::CKGridXpand gridder;
        configure(gridder, faulted);
        CVaroSurface surface = makeSurface();
        EXPECT_TRUE(gridder.GenerateGrid(surface, data));
        return surface;
    };
    const auto xpand = [](CVaroScatterData& data) {
        NVaro::CVaroXpand gridder;
        gridder.SetThreadCount(2);
        CVaroSurface surface = makeSurface();
        EXPECT_TRUE(gridder.GenerateGrid(surface, data));
        return surface;
    };
    const CVaroSurface krigedFirst = krige(first, true);
    const CVaroSurface krigedSecond = krige(second, false);
    const CVaroSurface expandedSecond = xpand(second);

    struct Pair {
        const char* name;
        std::function<CVaroSurface()> a, b;
        CVaroSurface expectedA, expectedB;
    };
    const Pair pairs[] = {
        {"kriging and kriging", [&] { return krige(first, true); },
         [&] { return krige(second, false); }, krigedFirst, krigedSecond},
        {"kriging and octant search", [&] { return krige(first, true); },
         [&] { return xpand(second); }, krigedFirst, expandedSecond},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        std::vector<CVaroSurface> gotA, gotB;
        std::latch start(2);
        std::thread ta([&] {
            start.arrive_and_wait();
            for (int r = 0; r < 10; ++r) {
                gotA.push_back(pair.a());
            }
        });
        std::thread tb([&] {
            start.arrive_and_wait();
            for (int r = 0; r < 10; ++r) {
                gotB.push_back(pair.b());
            }
        });
        ta.join();
        tb.join();
        for (const auto& g : gotA) {
            EXPECT_TRUE(SameBits(pair.expectedA, g));
        }
        for (const auto& g : gotB) {
            EXPECT_TRUE(SameBits(pair.expectedB, g));
        }
    }
}

}  // namespace
