// The sample locator of CKGridXpand: visible-sample lists, the group map (keys, order, node
// lists) and the nodes that see nothing, against a brute-force scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "kriging_test_support.h"
#include "varo/base/predicates.h"

namespace {

using kriging_test::MakeData;
using kriging_test::MakeSurface;
using kriging_test::Point;
using NKGrid::CKGridXpand;
using NVaro::kUndefinedValue;
using Polylines = std::vector<std::vector<std::pair<double, double>>>;

// Opens the fault set for a null entry.
class GridderWithNullFault : public CKGridXpand {
  public:
    void AddNullEntry() { faults_.push_back(nullptr); }
};

// Only the base set-up (faults and border marked), to know which nodes were undefined before
// the locator ran.
class BaseOnly : public CXPand {
  public:
    bool GenerateGrid(NVaro::CVaroSurface&, NVaro::CVaroScatterData&) override { return false; }
    using CXPand::GenerateGrid;
};

// Visible samples of a node by scanning every fault segment with the exact segment test.
std::vector<int> VisibleByScan(const std::vector<Point>& points, const Polylines& faults, double x,
                               double y) {
    std::vector<int> visible;
    for (std::size_t k = 0; k < points.size(); ++k) {
        bool hidden = false;
        for (const auto& fault : faults) {
            for (std::size_t s = 0; s + 1 < fault.size() && !hidden; ++s) {
                hidden =
                    NBase::SegmentsCross(x, y, points[k].x, points[k].y, fault[s].first,
                                         fault[s].second, fault[s + 1].first, fault[s + 1].second);
            }
        }
        if (!hidden) {
            visible.push_back(static_cast<int>(k));
        }
    }
    return visible;
}

TEST(SampleLocator, FaultsThatHideNothingGiveOneGroupOfEveryNodeColumnByColumn) {
    // Samples straight above and below the fault's line: no segment from a node meets it.
    const std::vector<Point> points = {{2.5, 50, 1}, {2.5, -50, 2}, {2.5, 100, 3}};
    for (bool nullOnly : {false, true}) {
        NVaro::CVaroSurface surface = MakeSurface(6, 4, 0, 0, 1, 1);
        NVaro::CVaroScatterData data = MakeData(points);
        GridderWithNullFault gridder;
        if (nullOnly) {
            gridder.AddNullEntry();
            gridder.AddNullEntry();
        } else {
            ASSERT_EQ(kriging_test::AddFaults(gridder, {{{2.5, 0.6}, {2.5, 1.4}}}), 1);
        }
        ASSERT_TRUE(gridder.XpandInit(surface, data));
        std::vector<int> expectedNodes;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 4; ++j) {
                if (surface.z(i, j) != kUndefinedValue) {
                    expectedNodes.push_back(i + j * 6);
                }
            }
        }
        // The short fault marks its first vertex's node (3, 1); null entries mark nothing.
        EXPECT_EQ(expectedNodes.size(), nullOnly ? 24u : 23u);
        const CKGridXpand::GroupMap expected = {{{0, 1, 2}, expectedNodes}};
        EXPECT_EQ(gridder.GetGroupMap(), expected) << (nullOnly ? "null entries" : "short fault");
    }
}

TEST(SampleLocator, FaultAcrossTheGridSplitsTheNodesIntoTwoOrderedGroups) {
    // Columns 0..5 at x = 0..5, rows 0..3; the fault at x = 2.5 marks column 3.
    const std::vector<Point> points = {{0.5, 0.5, 1}, {4.5, 0.5, 2}, {1, 2.5, 3}, {5, 2.5, 4}};
    NVaro::CVaroSurface surface = MakeSurface(6, 4, 0, 0, 1, 1);
    NVaro::CVaroScatterData data = MakeData(points);
    CKGridXpand gridder;
    ASSERT_EQ(kriging_test::AddFaults(gridder, {{{2.5, -1}, {2.5, 4}}}), 1);
    ASSERT_TRUE(gridder.XpandInit(surface, data));
    const CKGridXpand::GroupMap expected = {
        {{0, 2}, {0, 6, 12, 18, 1, 7, 13, 19, 2, 8, 14, 20}},
        {{1, 3}, {4, 10, 16, 22, 5, 11, 17, 23}},
    };
    EXPECT_EQ(gridder.GetGroupMap(), expected);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(surface.z(3, j), kUndefinedValue);
    }
}

TEST(SampleLocator, NodesHiddenFromEverySampleBecomeUndefinedAndJoinNoGroup) {
    // A closed fault around [1.5, 7.5] x [1.5, 7.5] holds no sample: the nodes 2..7 x 2..7
    // inside it see nothing (3..6 x 3..6 are too far from the fault to be marked by the base).
    const std::vector<Point> points = {{0, 0, 1}, {9, 0, 2}, {9, 9, 3}};
    const Polylines square = {{{1.5, 1.5}, {7.5, 1.5}, {7.5, 7.5}, {1.5, 7.5}, {1.5, 1.5}}};
    NVaro::CVaroSurface surface = MakeSurface(10, 10, 0, 0, 1, 1);
    NVaro::CVaroScatterData data = MakeData(points);
    CKGridXpand gridder;
    ASSERT_EQ(kriging_test::AddFaults(gridder, square), 1);
    BaseOnly base;
    kriging_test::AddFaults(base, square);
    NVaro::CVaroSurface marked = MakeSurface(10, 10, 0, 0, 1, 1);
    ASSERT_TRUE(base.XpandInit(marked, data));
    ASSERT_TRUE(gridder.XpandInit(surface, data));
    std::vector<int> grouped;
    for (const auto& entry : gridder.GetGroupMap()) {
        grouped.insert(grouped.end(), entry.second.begin(), entry.second.end());
    }
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            const int node = i + j * 10;
            const bool inGroup = std::count(grouped.begin(), grouped.end(), node) == 1;
            const bool inside = i >= 2 && i <= 7 && j >= 2 && j <= 7;
            if (i >= 3 && i <= 6 && j >= 3 && j <= 6) {
                ASSERT_NE(marked.z(i, j), kUndefinedValue) << i << "," << j;
            }
            if (inside) {
                EXPECT_EQ(surface.z(i, j), kUndefinedValue) << i << "," << j;
                EXPECT_FALSE(inGroup) << i << "," << j;
            } else {
                // Nodes marked by the base stay undefined and ungrouped; the others are grouped.
                const bool wasDefined = marked.z(i, j) != kUndefinedValue;
                EXPECT_EQ(inGroup, wasDefined) << i << "," << j;
                EXPECT_EQ(surface.z(i, j) != kUndefinedValue, wasDefined) << i << "," << j;
            }
        }
    }
}

TEST(SampleLocator, GroupsMatchABruteForceScanForEveryThreadCount) {
    const std::vector<Point> points = kriging_test::RandomPoints(40, 100, 80, 21u);
    const Polylines faults = {
        {{20, -10}, {35, 30}, {30, 70}}, {{55, 90}, {60, 40}, {95, 30}}, {{70, 5}, {85, 15}}};
    NBase::CCurve border;
    for (auto [x, y] :
         {std::pair{-1.0, -1.0}, {101.0, -1.0}, {101.0, 60.0}, {60.0, 81.0}, {-1.0, 81.0}}) {
        border.AddPoint(x, y);
    }
    // The nodes left defined by the base set-up (faults and border), and the expected groups.
    NVaro::CVaroScatterData data = MakeData(points);
    BaseOnly base;
    kriging_test::AddFaults(base, faults);
    base.SetBorder(border);
    NVaro::CVaroSurface marked = MakeSurface(26, 21, 0, 0, 4, 4);
    ASSERT_TRUE(base.XpandInit(marked, data));
    CKGridXpand::GroupMap expected;
    std::vector<int> seeNothing;
    for (int i = 0; i < 26; ++i) {
        for (int j = 0; j < 21; ++j) {
            if (marked.z(i, j) == kUndefinedValue) {
                continue;
            }
            const std::vector<int> visible =
                VisibleByScan(points, faults, marked.x(i), marked.y(j));
            if (visible.empty()) {
                seeNothing.push_back(i + j * 26);
            } else {
                expected[visible].push_back(i + j * 26);
            }
        }
    }
    ASSERT_GT(expected.size(), 10u);
    for (int threads : {1, 3, 8}) {
        NVaro::CVaroSurface surface = MakeSurface(26, 21, 0, 0, 4, 4);
        CKGridXpand gridder;
        gridder.SetThreadCount(threads);
        kriging_test::AddFaults(gridder, faults);
        gridder.SetBorder(border);
        ASSERT_TRUE(gridder.XpandInit(surface, data));
        EXPECT_EQ(gridder.GetGroupMap(), expected) << "threads " << threads;
        for (int node : seeNothing) {
            EXPECT_EQ(surface.data()[node], kUndefinedValue) << node;
        }
        // Keys are ascending, never empty, and every node stands in one list only.
        std::vector<int> seen(26 * 21, 0);
        for (const auto& [key, nodes] : gridder.GetGroupMap()) {
            ASSERT_FALSE(key.empty());
            EXPECT_TRUE(std::is_sorted(key.begin(), key.end()));
            for (int node : nodes) {
                EXPECT_EQ(++seen[static_cast<std::size_t>(node)], 1) << node;
            }
        }
    }
}

// Many short faults on a lattice shared with the nodes and the samples, so that node-sample
// segments pass through fault vertices, touch fault ends and run along fault segments: the
// groups are those of asking every fault's IsCross in turn.
TEST(SampleLocator, ManyFaultsGiveTheGroupsOfAskingEveryFault) {
    std::mt19937 random(777u);
    std::uniform_int_distribution<int> lattice(0, 60);
    std::uniform_int_distribution<int> step(-4, 4);
    std::vector<Point> points;
    std::set<std::pair<int, int>> taken;  // one sample per position: none is merged
    while (points.size() < 60) {
        const int x = lattice(random);
        const int y = lattice(random);
        if (taken.insert({x, y}).second) {
            points.push_back({static_cast<double>(x), static_cast<double>(y),
                              static_cast<double>(points.size())});
        }
    }
    Polylines faults;
    for (int f = 0; f < 90; ++f) {
        std::vector<std::pair<double, double>> fault;
        double x = lattice(random);
        double y = lattice(random);
        for (int k = 0; k < 2 + f % 4; ++k) {
            fault.emplace_back(x, y);
            x += step(random);
            y += step(random);
        }
        faults.push_back(fault);
    }
    NVaro::CVaroScatterData data = MakeData(points);
    BaseOnly base;
    ASSERT_EQ(kriging_test::AddFaults(base, faults), 90);
    NVaro::CVaroSurface marked = MakeSurface(31, 31, 0, 0, 2, 2);
    ASSERT_TRUE(base.XpandInit(marked, data));
    CKGridXpand::GroupMap expected;
    std::vector<int> seeNothing;
    int defined = 0;
    for (int i = 0; i < 31; ++i) {
        for (int j = 0; j < 31; ++j) {
            if (marked.z(i, j) == kUndefinedValue) {
                continue;
            }
            ++defined;
            const NBase::CPoint3D node(marked.x(i), marked.y(j), 0.0);
            std::vector<int> visible;
            for (std::size_t k = 0; k < points.size(); ++k) {
                const NBase::CPoint3D sample(points[k].x, points[k].y, points[k].z);
                bool hidden = false;
                for (const NVaro::CVFault* fault : base.GetFaults()) {
                    hidden = hidden || fault->IsCross(node, sample);
                }
                if (!hidden) {
                    visible.push_back(static_cast<int>(k));
                }
            }
            if (visible.empty()) {
                seeNothing.push_back(i + j * 31);
            } else {
                expected[visible].push_back(i + j * 31);
            }
        }
    }
    ASSERT_GT(defined, 400);
    ASSERT_GT(expected.size(), 100u);
    for (int threads : {1, 4}) {
        NVaro::CVaroSurface surface = MakeSurface(31, 31, 0, 0, 2, 2);
        CKGridXpand gridder;
        gridder.SetThreadCount(threads);
        kriging_test::AddFaults(gridder, faults);
        ASSERT_TRUE(gridder.XpandInit(surface, data));
        EXPECT_EQ(gridder.GetGroupMap(), expected) << "threads " << threads;
        for (int node : seeNothing) {
            EXPECT_EQ(surface.data()[node], kUndefinedValue) << node;
        }
    }
}

TEST(SampleLocator, KeysOrderLexicographicallyWithPrefixesFirst) {
    // The map order is the order the faulted sweep visits the groups in.
    CKGridXpand::GroupMap map = {{{1}, {}}, {{0, 2}, {}}, {{0, 1, 2, 5}, {}}, {{0, 1, 2}, {}}};
    std::vector<std::vector<int>> order;
    for (const auto& entry : map) {
        order.push_back(entry.first);
    }
    EXPECT_EQ(order, (std::vector<std::vector<int>>{{0, 1, 2}, {0, 1, 2, 5}, {0, 2}, {1}}));
}

TEST(SampleLocator, NotRunWithoutFaults) {
    NVaro::CVaroSurface surface = MakeSurface(5, 5, 0, 0, 1, 1);
    NVaro::CVaroScatterData data = MakeData({{0, 0, 1}, {4, 0, 2}, {2, 4, 3}});
    CKGridXpand gridder;
    ASSERT_TRUE(gridder.XpandInit(surface, data));
    EXPECT_TRUE(gridder.GetGroupMap().empty());
}

}  // namespace
