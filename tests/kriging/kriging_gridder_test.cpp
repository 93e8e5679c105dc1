// CKGridXpand: runs with and without faults, the sample limit, refusals, cancellation, the
// single-point road, reuse and copies, the dual-form sweep against the direct estimate, and
// thread-count independence.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "kriging_test_support.h"
#include "support/message_capture.h"
#include "support/same_bits.h"

namespace {

using kriging_test::MakeData;
using kriging_test::MakeSurface;
using kriging_test::Point;
using kriging_test::RandomPoints;
using NKGrid::CKGridXpand;
using NVaro::kUndefinedValue;
using varo_test::MessageCapture;

// Cancels at the report with the given position (counting reports from 0).
class CancelAt : public NProgress::ProgressObserver {
  public:
    explicit CancelAt(std::int64_t stop) : stop_(stop) {}
    bool OnProgress(std::int64_t position, std::int64_t total) override {
        // The position is stored before the verdict is given, so the refused report is recorded
        // too: a stop at 2 leaves {0, 1, 2}. These vectors have no lock, so the observer relies on
        // reports arriving one at a time even when several threads grid.
        positions.push_back(position);
        totals.push_back(total);
        return position != stop_;
    }
    std::vector<std::int64_t> positions;
    std::vector<std::int64_t> totals;

  private:
    std::int64_t stop_;
};

// The direct form over the same samples: the single-point road of a second gridder.
std::vector<double> DirectEstimates(const std::vector<Point>& points,
                                    const NVaro::CVaroSurface& surface) {
    CKGridXpand single;
    std::vector<double> xs, ys, zs;
    for (const Point& p : points) {
        xs.push_back(p.x);
        ys.push_back(p.y);
        zs.push_back(p.z);
    }
    single.ReadScatteredData(xs, ys, zs);
    single.BuildKModel();
    std::vector<double> out;
    // Rows are the outer loop and x runs fastest, so entry k belongs to node i + j * xnum. That is
    // the order of surface.data(), which lets callers compare the two by one index.
    for (int j = 0; j < surface.ynum(); ++j) {
        for (int i = 0; i < surface.xnum(); ++i) {
            out.push_back(single.InterpolaterZ(surface.x(i), surface.y(j)));
        }
    }
    return out;
}

TEST(KrigingGridderLimit, ThreeThousandSamplesPassAndOneMoreIsRefusedWithTheMessage) {
    struct Case {
        int samples;
        bool accepted;
    };
    // The two counts sit on either side of the limit, so an off-by-one in the comparison fails one
    // of them.
    for (const Case c : {Case{3000, true}, Case{3001, false}}) {
        // A new capture for each case keeps the message count per case; the refusal of 3001 can't
        // be confused with anything said during the run of 3000.
        MessageCapture capture;
        NVaro::CVaroSurface surface = MakeSurface(5, 5, 0, 0, 1, 1);
        NVaro::CVaroScatterData data = MakeData(RandomPoints(c.samples, 4, 4, 1u));
        CKGridXpand gridder;
        // XpandInit succeeds for both counts. The limit is applied by IsCanThread, which is also
        // the call that gives the message.
        ASSERT_TRUE(gridder.XpandInit(surface, data));
        EXPECT_EQ(gridder.IsCanThread(), c.accepted) << c.samples;
        if (c.accepted) {
            EXPECT_TRUE(capture.messages().empty());
        } else {
            // The size is asserted rather than expected, because the next check indexes the first
            // message and would read past the end of an empty list.
            ASSERT_EQ(capture.messages().size(), 1u);
            EXPECT_EQ(capture.messages()[0],
                      "The number of scatter is too much, Can't be calculated.");
        }
    }
}

TEST(KrigingGridderLimit, GenerateGridRefusesTooManySamplesAndLeavesTheNodes) {
    MessageCapture capture;
    NVaro::CVaroSurface surface = MakeSurface(6, 6, 0, 0, 1, 1);
    NVaro::CVaroScatterData data = MakeData(RandomPoints(3001, 5, 5, 2u));
    CKGridXpand gridder;
    EXPECT_FALSE(gridder.GenerateGrid(surface, data));
    EXPECT_EQ(capture.messages().size(), 1u);
    // Zero here means "not written": the check rests on MakeSurface handing out nodes that start
    // at 0.0, and a refused run must put neither estimates nor the undefined marker into them.
    for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
        EXPECT_EQ(surface.data()[k], 0.0);
    }
}

TEST(KrigingGridderRefusals, TooFewSamplesOrNodesEstimateNothing) {
    struct Case {
        const char* name;
        int nx, ny, samples;
        // What XpandInit alone returns. Two samples already fail there, while a grid with only
        // three columns or rows passes set-up and is turned down later, by XpandPoints.
        bool initResult;
    };
    const Case cases[] = {
        {"two samples", 10, 10, 2, false},
        {"three columns", 3, 10, 5, true},
        {"three rows", 10, 3, 5, true},
    };
    for (const Case& c : cases) {
        NVaro::CVaroSurface surface = MakeSurface(c.nx, c.ny, 0, 0, 1, 1);
        NVaro::CVaroScatterData data = MakeData(RandomPoints(c.samples, 9, 9, 3u));
        CKGridXpand gridder;
        // GenerateGrid must refuse every case, whichever step says no. The two steps are then
        // called singly on the same gridder to pin down where the refusal happens.
        EXPECT_FALSE(gridder.GenerateGrid(surface, data)) << c.name;
        EXPECT_EQ(gridder.XpandInit(surface, data), c.initResult) << c.name;
        EXPECT_EQ(gridder.XpandPoints(), 0) << c.name;
        for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
            EXPECT_EQ(surface.data()[k], 0.0) << c.name;
        }
    }
}

TEST(KrigingGridderRefusals, XpandPointsWithoutSetUpDoesNothing) {
    CKGridXpand gridder;
    EXPECT_EQ(gridder.XpandPoints(), 0);
}

TEST(KrigingGridder, FillsDefinedNodesAndHonoursSamplesAndBorder) {
    // Samples on nodes of a 12 x 10 grid of step 10; a border cuts off the corner x + y > 150.
    std::vector<Point> points = {{0, 0, 5},     {50, 20, 9},  {110, 90, 2},
                                 {30, 70, 7.5}, {80, 40, -3}, {100, 0, 4}};
    NVaro::CVaroSurface surface = MakeSurface(12, 10, 0, 0, 10, 10);
    NVaro::CVaroScatterData data = MakeData(points);
    CKGridXpand gridder;
    NBase::CCurve border;
    // The slanted edge from (111, 40) to (40, 111) lies on x + y = 151 and the other edges stay
    // one unit off the grid, so no node falls on the border. A node such as (110, 40), sum 150, is
    // inside and (110, 50), sum 160, is outside.
    for (auto [x, y] :
         {std::pair{-1.0, -1.0}, {111.0, -1.0}, {111.0, 40.0}, {40.0, 111.0}, {-1.0, 111.0}}) {
        border.AddPoint(x, y);
    }
    ASSERT_EQ(gridder.SetBorder(border), 1);
    ASSERT_TRUE(gridder.GenerateGrid(surface, data));
    // A grid run leaves no single-point model behind; that one comes from BuildKModel.
    EXPECT_FALSE(gridder.HasModel());
    for (int j = 0; j < 10; ++j) {
        for (int i = 0; i < 12; ++i) {
            const double x = surface.x(i);
            const double y = surface.y(j);
            // The border's own inside test is the reference, so each node is either blanked with
            // the undefined marker or holds a finite estimate, with nothing in between.
            const bool outside = border.IsInside(x, y) == 0;
            if (outside) {
                EXPECT_EQ(surface.z(i, j), kUndefinedValue) << i << "," << j;
            } else {
                EXPECT_NE(surface.z(i, j), kUndefinedValue) << i << "," << j;
                EXPECT_TRUE(std::isfinite(surface.z(i, j)));
            }
        }
    }
    // A node on a sample inside the border holds that sample's z.
    for (const Point& p : points) {
        // The sample at (110, 90) has the sum 200 and lies in the cut-off corner, where the node
        // is undefined, so it is left out. For the others the coordinate divided by the step gives
        // the node: (30, 70) is node (3, 7) and must hold 7.5.
        if (border.IsInside(p.x, p.y) != 0) {
            EXPECT_NEAR(surface.z(static_cast<int>(p.x / 10), static_cast<int>(p.y / 10)), p.z,
                        1e-9);
        }
    }
}

TEST(KrigingGridder, SweepAgreesWithTheDirectEstimate) {
    struct Case {
        const char* name;
        int samples;
        double x0, y0, scale;
    };
    const Case cases[] = {
        {"400 samples", 400, 0.0, 0.0, 1.0},
        {"map coordinates far from the origin", 150, 512000.0, 4.1e6, 30.0},
        {"a cloud a thousandth of a unit wide", 60, 3.0, -2.0, 3e-6},
        {"1100 samples (blocked factorisation)", 1100, 0.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        std::vector<Point> points = RandomPoints(c.samples, 300, 200, 4u);
        // Shifting and scaling the same kind of cloud changes only the size of the coordinates:
        // 300 units at a scale of 3e-6 span 9e-4, while the map case adds small offsets to an
        // origin in the millions.
        for (Point& p : points) {
            p.x = c.x0 + p.x * c.scale;
            p.y = c.y0 + p.y * c.scale;
        }
        // The grid overhangs the 300 by 200 cloud on all sides. In unscaled units x runs from -10
        // to -10 + 20 * 16 = 310 and y from -5 to -5 + 15 * 14 = 205, so nodes outside the samples
        // are compared as well.
        NVaro::CVaroSurface surface = MakeSurface(21, 16, c.x0 - 10 * c.scale, c.y0 - 5 * c.scale,
                                                  16 * c.scale, 14 * c.scale);
        NVaro::CVaroScatterData data = MakeData(points);
        CKGridXpand gridder;
        ASSERT_TRUE(gridder.GenerateGrid(surface, data)) << c.name;
        const std::vector<double> expected = DirectEstimates(points, surface);
        for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
            // The tolerance is relative to the expected value, so it is equally strict for large
            // and small estimates.
            EXPECT_NEAR(surface.data()[k], expected[k], 1e-9 * std::fabs(expected[k]))
                << c.name << ", node " << k;
        }
    }
}

TEST(KrigingGridder, SamplesAtOnePositionAreMergedToTheirMean) {
    // Two or three samples share a place (with different z): they are kriged as one sample with
    // their mean z, exactly as if the merged set had been given.
    const std::vector<Point> base = RandomPoints(60, 100, 100, 5u);
    std::vector<Point> doubled = base;
    doubled.push_back({base[3].x, base[3].y, base[3].z + 10.0});
    doubled.push_back({base[3].x, base[3].y, base[3].z + 20.0});
    doubled.push_back({base[40].x, base[40].y, base[40].z - 6.0});
    std::vector<Point> merged = base;
    // The mean is written as the sum in input order divided by the count, not as the shorter z +
    // 10. The nodes are compared exactly below, and a different order of rounding could change the
    // last bits.
    merged[3].z = (base[3].z + (base[3].z + 10.0) + (base[3].z + 20.0)) / 3.0;
    merged[40].z = (base[40].z + (base[40].z - 6.0)) / 2.0;
    NVaro::CVaroSurface surface = MakeSurface(15, 12, 0, 0, 7, 9);
    NVaro::CVaroScatterData data = MakeData(doubled);
    CKGridXpand gridder;
    ASSERT_TRUE(gridder.GenerateGrid(surface, data));
    // Two places are shared, those of samples 3 and 40. Three samples disappear: two of the three
    // at the first place and one of the two at the second.
    EXPECT_EQ(gridder.GetSharedPositions(), 2);
    EXPECT_EQ(gridder.GetMergedAway(), 3);
    NVaro::CVaroSurface expected = MakeSurface(15, 12, 0, 0, 7, 9);
    NVaro::CVaroScatterData mergedData = MakeData(merged);
    CKGridXpand reference;
    ASSERT_TRUE(reference.GenerateGrid(expected, mergedData));
    EXPECT_EQ(reference.GetMergedAway(), 0);
    for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
        ASSERT_EQ(surface.data()[k], expected.data()[k]) << k;
        ASSERT_TRUE(std::isfinite(surface.data()[k]));
    }
}

TEST(KrigingGridder, CollinearSamplesAreGriddedAndHonoured) {
    std::vector<Point> points;
    for (int k = 0; k < 8; ++k) {
        // The points lie on the line y = x, so they carry no information about a slope across it.
        // The k % 2 term makes z zigzag (0, 4, 6, 10, ...), so a straight trend can't reproduce
        // the samples.
        points.push_back({10.0 * k, 10.0 * k, 3.0 * k + (k % 2)});
    }
    NVaro::CVaroSurface surface = MakeSurface(8, 8, 0, 0, 10, 10);
    NVaro::CVaroScatterData data = MakeData(points);
    CKGridXpand gridder;
    ASSERT_TRUE(gridder.GenerateGrid(surface, data));
    for (int k = 0; k < 8; ++k) {
        // With a grid step of 10, sample k sits on the diagonal node (k, k).
        EXPECT_NEAR(surface.z(k, k), points[static_cast<std::size_t>(k)].z, 1e-9);
    }
    for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
        EXPECT_TRUE(std::isfinite(surface.data()[k]));
    }
}

TEST(KrigingGridder, ResultsDoNotDependOnTheThreadCount) {
    const std::vector<Point> points = RandomPoints(300, 100, 80, 6u);
    const std::vector<std::vector<std::pair<double, double>>> faults = {
        {{30, -5}, {35, 40}, {45, 85}}, {{60, 20}, {90, 35}}};
    for (bool withFaults : {false, true}) {
        NVaro::CVaroSurface reference;
        // The run with one thread has to come first, because it fills the reference for the
        // others. Neither 37 columns nor 29 rows divide evenly by 2, 7 or 16, so the work can't be
        // split into equal shares.
        for (int threads : {1, 2, 7, 16}) {
            // The steps are the extent divided by the node count less one, which puts the last
            // nodes at x = 100 and y = 80.
            NVaro::CVaroSurface surface = MakeSurface(37, 29, 0, 0, 100.0 / 36, 80.0 / 28);
            NVaro::CVaroScatterData data = MakeData(points);
            CKGridXpand gridder;
            gridder.SetThreadCount(threads);
            if (withFaults) {
                ASSERT_EQ(kriging_test::AddFaults(gridder, faults), 2);
            }
            ASSERT_TRUE(gridder.GenerateGrid(surface, data));
            if (threads == 1) {
                reference = surface;
            } else {
                EXPECT_TRUE(varo_test::SameBits(surface, reference))
                    << "threads " << threads << " faults " << withFaults;
            }
        }
    }
}

TEST(KrigingGridderFaults, NodesSeeingOneOrNoSample) {
    // A closed square fault around x, y in [22, 58]: the sample inside is all that the inner
    // nodes see; a second closed square around [72, 98] x [2, 28] holds no sample.
    std::vector<Point> points = {{40, 40, 77}, {0, 0, 1}, {100, 100, 2}, {0, 100, 3}, {60, 90, 4}};
    NVaro::CVaroSurface surface = MakeSurface(11, 11, 0, 0, 10, 10);
    NVaro::CVaroScatterData data = MakeData(points);
    CKGridXpand gridder;
    // The first point is repeated at the end to close each square; without it one side would be
    // open to view.
    ASSERT_EQ(kriging_test::AddFaults(gridder, {{{22, 22}, {58, 22}, {58, 58}, {22, 58}, {22, 22}},
                                                {{72, 2}, {98, 2}, {98, 28}, {72, 28}, {72, 2}}}),
              2);
    ASSERT_TRUE(gridder.GenerateGrid(surface, data));
    // Nodes 3 to 5 are at 30, 40 and 50, inside 22 to 58, while 20 and 60 are outside. A node that
    // sees a single sample takes its z, here 77, at any distance.
    for (int i = 3; i <= 5; ++i) {
        for (int j = 3; j <= 5; ++j) {
            EXPECT_NEAR(surface.z(i, j), 77.0, 1e-9) << i << "," << j;
        }
    }
    // Nodes 8 and 9 are at x = 80 and 90, nodes 1 and 2 at y = 10 and 20, all within the second
    // square. With no sample in view there is nothing to estimate from, so they are undefined.
    for (int i = 8; i <= 9; ++i) {
        for (int j = 1; j <= 2; ++j) {
            EXPECT_EQ(surface.z(i, j), kUndefinedValue) << i << "," << j;
        }
    }
    // Outside both squares the nodes see the four outer samples.
    EXPECT_NEAR(surface.z(0, 0), 1.0, 1e-9);
    EXPECT_NEAR(surface.z(10, 10), 2.0, 1e-9);
    EXPECT_NE(surface.z(0, 10), kUndefinedValue);
}

TEST(KrigingGridderFaults, EachGroupAgreesWithTheDirectEstimateOfItsSamples) {
    const std::vector<Point> points = RandomPoints(120, 100, 100, 7u);
    NVaro::CVaroSurface surface = MakeSurface(21, 21, 0, 0, 5, 5);
    NVaro::CVaroScatterData data = MakeData(points);
    CKGridXpand gridder;
    ASSERT_EQ(kriging_test::AddFaults(gridder, {{{20, -10}, {40, 60}}, {{50, 110}, {80, 50}}}), 2);
    ASSERT_TRUE(gridder.XpandInit(surface, data));
    // Each entry maps the indices of the samples in view to the nodes that see exactly those
    // samples. More than two groups shows that the faults really divide the grid.
    const CKGridXpand::GroupMap groups = gridder.GetGroupMap();
    ASSERT_GT(groups.size(), 2u);
    ASSERT_EQ(gridder.XpandPoints(), 1);
    // Every third group, to keep the test short.
    int index = 0;
    for (const auto& [key, nodes] : groups) {
        // The index advances for skipped groups too, so groups 0, 3, 6 and so on are checked.
        if (index++ % 3 != 0) {
            continue;
        }
        // This gridder has no faults but is given only the group's samples, so its direct estimate
        // is what the faulted run should yield at those nodes. The key's indices are used directly
        // on points, which requires the gridder to keep the input order.
        CKGridXpand single;
        std::vector<double> xs, ys, zs;
        for (int k : key) {
            xs.push_back(points[static_cast<std::size_t>(k)].x);
            ys.push_back(points[static_cast<std::size_t>(k)].y);
            zs.push_back(points[static_cast<std::size_t>(k)].z);
        }
        single.ReadScatteredData(xs, ys, zs);
        single.BuildKModel();
        for (int node : nodes) {
            // Node numbers run along x first: with 21 columns, node 45 is i = 3, j = 2, at x = 15,
            // y = 10.
            const int i = node % surface.xnum();
            const int j = node / surface.xnum();
            const double expected = single.InterpolaterZ(surface.x(i), surface.y(j));
            EXPECT_NEAR(surface.z(i, j), expected, 1e-9 * std::fabs(expected)) << node;
        }
    }
}

TEST(KrigingGridderCancel, CancelStopsAtAColumnOrGroupAndStillSucceeds) {
    const std::vector<Point> points = RandomPoints(50, 90, 90, 8u);
    for (bool withFaults : {false, true}) {
        for (int threads : {1, 4}) {
            NVaro::CVaroSurface surface = MakeSurface(10, 10, 0, 0, 10, 10);
            NVaro::CVaroScatterData data = MakeData(points);
            CKGridXpand gridder;
            gridder.SetThreadCount(threads);
            if (withFaults) {
                ASSERT_EQ(kriging_test::AddFaults(gridder, {{{44, -5}, {46, 60}}}), 1);
            }
            CancelAt observer(2);
            gridder.SetObserver(&observer);
            // A cancelled run still returns true, so the return value doesn't tell a complete grid
            // from a partial one.
            ASSERT_TRUE(gridder.GenerateGrid(surface, data));
            // The list is the same for one and four threads: reports come in order, and none
            // follows the refused one.
            EXPECT_EQ(observer.positions, (std::vector<std::int64_t>{0, 1, 2}));
            // The items reported before the cancel are done, the rest are left as they were.
            std::vector<int> done;
            if (!withFaults) {
                // Without faults the unit of progress is a grid column, with faults it is a group,
                // so the total is 10 here and the number of groups in the other branch.
                EXPECT_EQ(observer.totals[0], 10);
                for (int i = 0; i < 10; ++i) {
                    for (int j = 0; j < 10; ++j) {
                        // A node counts as done when it is no longer 0.0. Columns 0 and 1 must be
                        // complete and column 2, whose report was refused, untouched, even if
                        // other threads could have started on it.
                        EXPECT_EQ(surface.z(i, j) != 0.0, i < 2) << i << "," << j;
                    }
                }
            } else {
                const auto& groups = gridder.GetGroupMap();
                EXPECT_EQ(observer.totals[0], static_cast<std::int64_t>(groups.size()));
                int index = 0;
                // The map's iteration order is also the order in which groups are reported, so the
                // first two entries are the finished ones.
                for (const auto& entry : groups) {
                    for (int node : entry.second) {
                        EXPECT_EQ(surface.data()[node] != 0.0, index < 2) << node;
                    }
                    ++index;
                }
            }
        }
    }
}

TEST(KrigingGridderPoints, ReadScatteredDataKeepsTheShortestLength) {
    CKGridXpand gridder;
    std::vector<double> xs = {0, 1, 2, 3, 4};
    std::vector<double> ys = {0, 2, 1, 3};
    std::vector<double> zs = {5, 6, 7, 8, 9, 10};
    // The lengths are 5, 4 and 6, so four samples remain and the last is (3, 3, 8); the surplus x
    // and z values are dropped.
    EXPECT_EQ(gridder.ReadScatteredData(xs, ys, zs), 4);
    ASSERT_EQ(gridder.GetKrigingSamples().size(), 4u);
    EXPECT_EQ(gridder.GetKrigingSamples()[3].x, 3.0);
    EXPECT_EQ(gridder.GetKrigingSamples()[3].y, 3.0);
    EXPECT_EQ(gridder.GetKrigingSamples()[3].z, 8.0);
    std::vector<double> none;
    // One empty array makes the shortest length zero. The call also clears the four samples read
    // before, leaving BuildKModel nothing to work on.
    EXPECT_EQ(gridder.ReadScatteredData(xs, none, zs), 0);
    EXPECT_TRUE(gridder.GetKrigingSamples().empty());
    EXPECT_FALSE(gridder.BuildKModel());
}

TEST(KrigingGridderPoints, InterpolaterNeedsAModelThatMatchesTheSamples) {
    CKGridXpand gridder;
    EXPECT_EQ(gridder.InterpolaterZ(1.0, 1.0), kUndefinedValue);
    std::vector<double> xs = {0, 10, 0, 10};
    std::vector<double> ys = {0, 0, 10, 10};
    std::vector<double> zs = {1, 2, 3, 4};
    gridder.ReadScatteredData(xs, ys, zs);
    // Reading samples doesn't build a model; until BuildKModel has run, the estimate is the
    // undefined marker.
    EXPECT_EQ(gridder.InterpolaterZ(1.0, 1.0), kUndefinedValue);
    ASSERT_TRUE(gridder.BuildKModel());
    EXPECT_NEAR(gridder.InterpolaterZ(10, 0), 2.0, 1e-12);
    EXPECT_NEAR(gridder.InterpolaterZ(5, 5), 2.5, 1e-12);  // centre of symmetry: the mean
    // New samples dispose of the model built for the old ones.
    std::vector<double> x2 = {0, 1}, y2 = {0, 1}, z2 = {7, 8};
    gridder.ReadScatteredData(x2, y2, z2);
    EXPECT_EQ(gridder.InterpolaterZ(0, 0), kUndefinedValue);
    // Two samples are enough on this road, although XpandInit refuses that number for a grid.
    ASSERT_TRUE(gridder.BuildKModel());
    EXPECT_NEAR(gridder.InterpolaterZ(0, 0), 7.0, 1e-12);
}

TEST(KrigingGridderLifecycle, ReuseStartsFromTheNewData) {
    const std::vector<Point> first = RandomPoints(40, 50, 50, 9u);
    const std::vector<Point> second = RandomPoints(25, 50, 50, 10u);
    const std::vector<std::vector<std::pair<double, double>>> faults = {{{25, -5}, {25, 30}}};
    NVaro::CVaroSurface a = MakeSurface(11, 11, 0, 0, 5, 5);
    NVaro::CVaroSurface b = MakeSurface(11, 11, 0, 0, 5, 5);
    NVaro::CVaroScatterData d1 = MakeData(first);
    NVaro::CVaroScatterData d2 = MakeData(second);
    CKGridXpand reused;
    // The faults are added once and must still apply in the second run, as the comparison with a
    // fresh gridder holding the same faults shows.
    kriging_test::AddFaults(reused, faults);
    ASSERT_TRUE(reused.GenerateGrid(a, d1));
    // The surface is made anew so that both final runs begin with identical nodes and no value of
    // the first run can remain in it.
    a = MakeSurface(11, 11, 0, 0, 5, 5);
    ASSERT_TRUE(reused.GenerateGrid(a, d2));
    // The count must be 25: the second data set replaces the 40 earlier samples instead of being
    // added to them.
    EXPECT_EQ(reused.GetKrigingSamples().size(), second.size());
    CKGridXpand fresh;
    kriging_test::AddFaults(fresh, faults);
    ASSERT_TRUE(fresh.GenerateGrid(b, d2));
    EXPECT_TRUE(varo_test::SameBits(a, b));
    EXPECT_EQ(reused.GetGroupMap(), fresh.GetGroupMap());
}

TEST(KrigingGridderLifecycle, CopiesAreIndependentAndKeepAWorkingModel) {
    CKGridXpand original;
    std::vector<double> xs = {0, 10, 0, 10}, ys = {0, 0, 10, 10}, zs = {1, 2, 3, 4};
    original.ReadScatteredData(xs, ys, zs);
    original.BuildKModel();
    kriging_test::AddFaults(original, {{{1, 1}, {2, 2}}});
    CKGridXpand copy(original);
    CKGridXpand assigned;
    assigned = original;
    // The copy constructor and the assignment are separate code paths, so both results go through
    // the same checks.
    for (CKGridXpand* g : {&copy, &assigned}) {
        EXPECT_NEAR(g->InterpolaterZ(0, 10), 3.0, 1e-12);
        ASSERT_EQ(g->GetFaults().size(), 1u);
        // The counts agree but the entries must differ: a copy holds a fault of its own instead of
        // sharing the original's.
        EXPECT_NE(g->GetFaults()[0], original.GetFaults()[0]);
    }
    std::vector<double> none;
    // Emptying the original disposes of its samples and model. The copies must still estimate
    // afterwards, which they couldn't if they referred to its data.
    original.ReadScatteredData(none, none, none);
    EXPECT_EQ(original.InterpolaterZ(0, 10), kUndefinedValue);
    EXPECT_NEAR(copy.InterpolaterZ(10, 10), 4.0, 1e-12);
    CKGridXpand& alias = assigned;
    // Through the reference this assigns the object to itself. An assignment that released its own
    // state before copying would lose the model here.
    assigned = alias;
    EXPECT_NEAR(assigned.InterpolaterZ(10, 10), 4.0, 1e-12);
}

}  // namespace
