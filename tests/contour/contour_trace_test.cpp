// Tracing one level and multi-level runs: the worked examples, orientation, closing, saddles,
// undefined nodes, marks, appending, the counter rule, clipping all lines and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "contour/contour_test_support.h"
#include "varo/contour/contour_tracer.h"

namespace {

using contour_test::Hills;
using contour_test::InspectableContour;
using contour_test::InterpolateAtVertex;
using contour_test::SurfaceFromFunction;
using contour_test::SurfaceFromRows;
using NVaro::CVaroContour;
using NVaro::CVaroSurface;
using NVaro::CVContour;

using Points = std::vector<std::pair<double, double>>;

Points Vertices(const CVContour& line) {
    Points out;
    for (const auto& p : line.GetPoints()) {
        out.emplace_back(p.x, p.y);
    }
    return out;
}

std::vector<const CVContour*> Lines(const CVaroContour& tracer) {
    std::vector<const CVContour*> out;
    for (const auto& line : tracer.GetContours()) {
        out.push_back(&line);
    }
    return out;
}

void ExpectPoints(const CVContour& line, const Points& expected) {
    const Points got = Vertices(line);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].first, expected[k].first, 1e-9) << "vertex " << k;
        EXPECT_NEAR(got[k].second, expected[k].second, 1e-9) << "vertex " << k;
    }
}

// Twice the signed area of a closed polyline (positive counter-clockwise).
double SignedArea2(const Points& p) {
    double a = 0.0;
    for (std::size_t k = 0; k + 1 < p.size(); ++k) {
        a += p[k].first * p[k + 1].second - p[k + 1].first * p[k].second;
    }
    return a;
}

constexpr double kThird = 10.0 / 3.0;

TEST(ContourTrace, TwoByTwoWithOneHighNodeGivesOneOpenLine) {
    // Bottom-right node high: the line enters through the bottom edge, passes the centre
    // triangles and leaves through the right edge, with the high node on its right.
    CVaroSurface s = SurfaceFromRows({{0, 1}, {0, 0}});
    CVaroContour tracer;
    tracer.Contour(s, 0.5, "");
    ASSERT_EQ(tracer.ContourNumber(), 1);
    const CVContour& line = tracer.GetContours().front();
    ExpectPoints(line, {{5, 0}, {10 - kThird, kThird}, {10, 5}});
    EXPECT_EQ(line.GetValue(), 0.5);
    // High node (10, 0) lies to the right of the direction (5, 0) -> (10, 5).
    const double cross = (10 - 5) * (0 - 0) - (5 - 0) * (10 - 5);
    EXPECT_LT(cross, 0.0);
}

TEST(ContourTrace, InteriorHighNodeGivesOneClosedClockwiseLine) {
    CVaroSurface s = SurfaceFromRows({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    CVaroContour tracer;
    tracer.Contour(s, 0.5, "peak");
    ASSERT_EQ(tracer.ContourNumber(), 1);
    const CVContour& line = tracer.GetContours().front();
    const double a = 10 - kThird;  // 6.667: two thirds of the way from the node to the centre
    const double b = 10 + kThird;
    ExpectPoints(line,
                 {{5, 10}, {a, b}, {10, 15}, {b, b}, {15, 10}, {b, a}, {10, 5}, {a, a}, {5, 10}});
    EXPECT_EQ(line.GetMark(), "peak");
    // Closed: the first point is repeated exactly; clockwise, so the peak is on the right.
    EXPECT_EQ(Vertices(line).front(), Vertices(line).back());
    EXPECT_LT(SignedArea2(Vertices(line)), 0.0);
}

TEST(ContourTrace, InteriorLowNodeGivesCounterClockwiseLine) {
    CVaroSurface s = SurfaceFromRows({{2, 2, 2}, {2, 0, 2}, {2, 2, 2}});
    CVaroContour tracer;
    tracer.Contour(s, 1.0, "");
    ASSERT_EQ(tracer.ContourNumber(), 1);
    const Points p = Vertices(tracer.GetContours().front());
    EXPECT_EQ(p.front(), p.back());
    EXPECT_GT(SignedArea2(p), 0.0);  // the pit is on the left, the higher values on the right
}

TEST(ContourTrace, LevelsOutsideTheValuesGiveNoLine) {
    CVaroSurface s = SurfaceFromFunction(12, 9, 0, 0, 50, 50, Hills);
    double zmin = 0;
    double zmax = 0;
    s.GetZRange(zmin, zmax);
    for (double level : {zmin - 1.0, zmax, zmax + 1.0}) {
        SCOPED_TRACE(level);
        CVaroContour tracer;
        tracer.Contour(s, level, "");
        EXPECT_EQ(tracer.ContourNumber(), 0);
    }
}

TEST(ContourTrace, SaddleFollowsTheCellMean) {
    // Diagonal corners (0, 0) and (10, 10) high. Mean above the level joins them: the two lines
    // cut off the low corners. Mean below separates them: the lines cut off the high corners.
    const double level = 0.5;
    {
        CVaroSurface s = SurfaceFromRows({{1, 0}, {0.2, 1}});  // mean 0.55
        CVaroContour tracer;
        tracer.Contour(s, level, "");
        ASSERT_EQ(tracer.ContourNumber(), 2);
        const auto lines = Lines(tracer);
        const double t1 = 0.05 / 0.55;
        const double t2 = 0.05 / 0.35;
        ExpectPoints(*lines[0], {{10, 5}, {5 + 5 * t1, 5 - 5 * t1}, {5, 0}});  // cuts off (10, 0)
        ExpectPoints(*lines[1], {{0, 6.25}, {5 - 5 * t2, 5 + 5 * t2}, {3.75, 10}});  // (0, 10)
    }
    {
        CVaroSurface s = SurfaceFromRows({{1, 0}, {-0.2, 1}});  // mean 0.45
        CVaroContour tracer;
        tracer.Contour(s, level, "");
        ASSERT_EQ(tracer.ContourNumber(), 2);
        const auto lines = Lines(tracer);
        const double t = 0.5 / 0.55;
        const double q = 0.5 / 1.2;
        ExpectPoints(*lines[0], {{10, 5}, {10 - 5 * t, 10 - 5 * t}, {10 - 10 * q, 10}});
        ExpectPoints(*lines[1], {{0, 10 * q}, {5 * t, 5 * t}, {5, 0}});
    }
}

TEST(ContourTrace, UndefinedNodesBreakTheLine) {
    // z = column index; level 1.25 runs north at x = 12.5. Node (1, 3) is undefined: the cells
    // around it emit nothing and the line is stored as two pieces.
    std::vector<std::vector<double>> rows(7, std::vector<double>{0, 1, 2, 3, 4});
    rows[3][1] = NVaro::kUndefinedValue;
    CVaroSurface s = SurfaceFromRows(rows);
    CVaroContour tracer;
    tracer.Contour(s, 1.25, "");
    ASSERT_EQ(tracer.ContourNumber(), 2);
    const auto lines = Lines(tracer);
    ExpectPoints(
        *lines[0],
        {{12.5, 0}, {12.5, 2.5}, {12.5, 7.5}, {12.5, 10}, {12.5, 12.5}, {12.5, 17.5}, {12.5, 20}});
    ExpectPoints(*lines[1], {{12.5, 40},
                             {12.5, 42.5},
                             {12.5, 47.5},
                             {12.5, 50},
                             {12.5, 52.5},
                             {12.5, 57.5},
                             {12.5, 60}});
    for (const auto* line : lines) {
        EXPECT_EQ(line->GetValue(), 1.25);
    }
}

TEST(ContourTrace, NodeEqualToTheLevelIsLow) {
    // Level 1 equals the middle column: that column is low, so the crossings fall on it and the
    // line runs along x = 10 (two equal points where both ends of a segment are on the level).
    CVaroSurface s = SurfaceFromRows({{0, 1, 2}, {0, 1, 2}});
    CVaroContour tracer;
    tracer.Contour(s, 1.0, "");
    ASSERT_EQ(tracer.ContourNumber(), 1);
    for (const auto& [x, y] : Vertices(tracer.GetContours().front())) {
        EXPECT_DOUBLE_EQ(x, 10.0);
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, 10.0);
    }
    // A level equal to the maximum: no node is high.
    CVaroContour atMax;
    atMax.Contour(s, 2.0, "");
    EXPECT_EQ(atMax.ContourNumber(), 0);
}

// Every vertex lies on its level on the segment it belongs to (grid edge or half-diagonal to the
// cell centre), found from its position alone; closed lines repeat their first point; open lines
// of a grid without undefined nodes start and end on the boundary.
TEST(ContourTrace, VerticesLieOnTheirLevel) {
    CVaroSurface s = SurfaceFromFunction(41, 31, 100.0, 50.0, 25.0, 25.0, Hills);
    double zmin = 0;
    double zmax = 0;
    s.GetZRange(zmin, zmax);
    std::vector<double> levels;
    for (int k = 0; k < 15; ++k) {
        levels.push_back(zmin + (zmax - zmin) * (k + 0.37) / 15.0);
    }
    CVaroContour tracer;
    tracer.SetThreadCount(1);
    ASSERT_TRUE(tracer.Contour(s, levels, nullptr));
    ASSERT_GT(tracer.ContourNumber(), 15);
    int closed = 0;
    const double xmax = s.xmax();
    const double ymax = s.ymax();
    auto onBoundary = [&](std::pair<double, double> p) {
        return std::fabs(p.first - 100.0) < 1e-9 || std::fabs(p.first - xmax) < 1e-9 ||
               std::fabs(p.second - 50.0) < 1e-9 || std::fabs(p.second - ymax) < 1e-9;
    };
    for (const auto& line : tracer.GetContours()) {
        const Points p = Vertices(line);
        ASSERT_FALSE(p.empty());
        for (const auto& [x, y] : p) {
            double value = 0;
            ASSERT_TRUE(InterpolateAtVertex(s, x, y, 1e-9, value)) << x << "," << y;
            EXPECT_NEAR(value, line.GetValue(), 1e-9) << x << "," << y;
        }
        if (p.size() > 2 && p.front() == p.back()) {
            ++closed;
        } else {
            EXPECT_TRUE(onBoundary(p.front())) << p.front().first << "," << p.front().second;
            EXPECT_TRUE(onBoundary(p.back())) << p.back().first << "," << p.back().second;
        }
    }
    EXPECT_GT(closed, 0);
}

// Completeness by brute force: every grid edge whose ends lie on different sides of the level
// carries a vertex at its linear crossing, and no line is traced twice (a grid wide enough for
// the block-wise start search, with a hole of undefined nodes).
TEST(ContourTrace, EveryCrossedEdgeIsOnExactlyOneLine) {
    CVaroSurface s = SurfaceFromFunction(103, 77, 0.0, 0.0, 10.0, 10.0, Hills);
    for (int j = 30; j < 36; ++j) {
        for (int i = 17; i < 40; ++i) {
            s.SetValue(i, j, NVaro::kUndefinedValue);
        }
    }
    double zmin = 0;
    double zmax = 0;
    s.GetZRange(zmin, zmax);
    int edges = 0;
    for (int k = 0; k < 9; ++k) {
        const double level = zmin + (zmax - zmin) * (k + 0.5) / 9.0;
        SCOPED_TRACE(level);
        CVaroContour tracer;
        tracer.Contour(s, level, "");
        // A closed line ends by repeating the crossing it started with; when undefined nodes
        // broke it, that repetition ends its last piece. Such last points are left out.
        std::vector<std::pair<double, double>> firsts;
        for (const auto& line : tracer.GetContours()) {
            firsts.push_back(Vertices(line).front());
        }
        std::vector<std::pair<double, double>> vertices;
        for (const auto& line : tracer.GetContours()) {
            Points p = Vertices(line);
            if (p.size() > 1 && std::find(firsts.begin(), firsts.end(), p.back()) != firsts.end()) {
                p.pop_back();
            }
            vertices.insert(vertices.end(), p.begin(), p.end());
        }
        std::sort(vertices.begin(), vertices.end());
        auto countNear = [&](double x, double y) {
            int n = 0;
            for (auto it = std::lower_bound(vertices.begin(), vertices.end(),
                                            std::make_pair(x - 1e-9, -1e300));
                 it != vertices.end() && it->first <= x + 1e-9; ++it) {
                n += std::fabs(it->second - y) <= 1e-9 ? 1 : 0;
            }
            return n;
        };
        auto checkEdge = [&](int i0, int j0, int i1, int j1) {
            const double z0 = s.z(i0, j0);
            const double z1 = s.z(i1, j1);
            if (z0 < -9999.9 || z1 < -9999.9 || (z0 > level) == (z1 > level)) {
                return;
            }
            const double t = (z1 - level) / (z1 - z0);
            const double x = s.x(i1) + t * (s.x(i0) - s.x(i1));
            const double y = s.y(j1) + t * (s.y(j0) - s.y(j1));
            ++edges;
            EXPECT_EQ(countNear(x, y), 1)
                << "edge (" << i0 << "," << j0 << ")-(" << i1 << "," << j1 << ")";
        };
        for (int j = 0; j < s.ynum(); ++j) {
            for (int i = 0; i < s.xnum(); ++i) {
                if (i + 1 < s.xnum()) {
                    checkEdge(i, j, i + 1, j);
                }
                if (j + 1 < s.ynum()) {
                    checkEdge(i, j, i, j + 1);
                }
            }
        }
    }
    EXPECT_GT(edges, 500);
}

TEST(ContourTrace, MarksFollowTheLevelsOnlyWhenTheCountsMatch) {
    CVaroSurface s = SurfaceFromRows({{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}});
    std::vector<double> levels = {0.5, 2.5};
    struct Case {
        const char* name;
        std::vector<std::string> marks;
        bool passMarks;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"one mark per level", {"low", "high"}, true, {"low", "high"}},
        {"one mark for two levels", {"low"}, true, {"", ""}},
        {"three marks for two levels", {"a", "b", "c"}, true, {"", ""}},
        {"empty mark list", {}, true, {"", ""}},
        {"null mark list", {}, false, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> marks = c.marks;
        CVaroContour tracer;
        ASSERT_TRUE(tracer.Contour(s, levels, c.passMarks ? &marks : nullptr));
        ASSERT_EQ(tracer.ContourNumber(), 2);
        const auto lines = Lines(tracer);
        EXPECT_EQ(lines[0]->GetValue(), 0.5);
        EXPECT_EQ(lines[1]->GetValue(), 2.5);
        EXPECT_EQ(lines[0]->GetMark(), c.expected[0]);
        EXPECT_EQ(lines[1]->GetMark(), c.expected[1]);
    }
}

TEST(ContourTrace, RunsAppendToEarlierLines) {
    CVaroSurface s = SurfaceFromRows({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    std::vector<double> first = {0.5};
    std::vector<double> second = {0.25, 0.75};
    CVaroContour tracer;
    ASSERT_TRUE(tracer.Contour(s, first, nullptr));
    ASSERT_TRUE(tracer.Contour(s, second, nullptr));
    tracer.Contour(s, 0.9, "single");
    ASSERT_EQ(tracer.ContourNumber(), 4);
    const auto lines = Lines(tracer);
    EXPECT_EQ(lines[0]->GetValue(), 0.5);
    EXPECT_EQ(lines[1]->GetValue(), 0.25);
    EXPECT_EQ(lines[2]->GetValue(), 0.75);
    EXPECT_EQ(lines[3]->GetValue(), 0.9);
    EXPECT_EQ(lines[3]->GetMark(), "single");
}

TEST(ContourTrace, CounterRuleOfDoLineTo) {
    // Before the first point the tracer ever receives, a continuing point takes the stored
    // level as its line's value; afterwards it does not.
    InspectableContour tracer;
    CVaroSurface flat = SurfaceFromRows({{0, 0}, {0, 0}});
    tracer.Contour(flat, 7.0, "");  // stores the level, traces nothing
    ASSERT_EQ(tracer.state().linePointCount, 0);
    tracer.DoLineTo(1, 1, 1);
    tracer.DoLineTo(2, 2, 1);
    EXPECT_EQ(tracer.state().linePointCount, 2);
    EXPECT_EQ(tracer.state().currentValue, 7.0);
    tracer.DoLineTo(3, 3, 0);  // stores the line of two points and starts a new one
    ASSERT_EQ(tracer.ContourNumber(), 1);
    EXPECT_EQ(tracer.GetContours().front().GetValue(), 7.0);
    EXPECT_EQ(Vertices(tracer.GetContours().front()), (Points{{1, 1}, {2, 2}}));
    EXPECT_EQ(tracer.state().linePointCount, 1);

    InspectableContour fresh;
    fresh.DoLineTo(5, 5, 0);  // pen 0: the value stays -99999
    fresh.DoLineTo(6, 6, 1);
    fresh.DoLineTo(0, 0, 0);
    ASSERT_EQ(fresh.ContourNumber(), 1);
    EXPECT_EQ(fresh.GetContours().front().GetValue(), -99999.0);
}

TEST(ContourTrace, CutoffAppendsPiecesAfterAllLinesAndKeepsEmptiedLines) {
    CVaroContour tracer;
    auto add = [&](double value, const Points& points) {
        CVContour line;
        line.SetValue(value);
        for (const auto& [x, y] : points) {
            line.AddPoint(x, y);
        }
        tracer.GetContours().push_back(line);
    };
    add(1, {{1, 1}, {20, 1}, {2, 2}, {3, 3}, {4, 4}});
    add(2, {{20, 1}, {20, 2}, {30, 3}});
    add(3, {});
    add(4, {{5, 5}, {6, 6}, {20, 20}, {7, 7}, {8, 8}, {9, 9}});
    NBase::CCurve border;
    for (auto [x, y] : Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}) {
        border.AddPoint(x, y);
    }
    tracer.Cutoff(border);
    ASSERT_EQ(tracer.ContourNumber(), 6);
    const auto lines = Lines(tracer);
    EXPECT_EQ(Vertices(*lines[0]), (Points{{1, 1}}));
    EXPECT_EQ(lines[1]->Size(), 0);  // emptied, still counted
    EXPECT_EQ(lines[2]->Size(), 0);
    EXPECT_EQ(Vertices(*lines[3]), (Points{{5, 5}, {6, 6}}));
    EXPECT_EQ(Vertices(*lines[4]), (Points{{2, 2}, {3, 3}, {4, 4}}));
    EXPECT_EQ(lines[4]->GetValue(), 1);
    EXPECT_EQ(Vertices(*lines[5]), (Points{{7, 7}, {8, 8}, {9, 9}}));
    EXPECT_EQ(lines[5]->GetValue(), 4);

    tracer.Cutoff(border);  // a second clip changes nothing
    EXPECT_EQ(tracer.ContourNumber(), 6);
}

TEST(ContourTrace, BadInputIsRefusedOrYieldsNoLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CVaroSurface good = SurfaceFromFunction(8, 6, 0, 0, 100, 100, Hills);
    CVaroSurface oneRow = SurfaceFromRows({{0, 1, 2, 3}});
    CVaroSurface oneColumn = SurfaceFromRows({{0}, {1}, {2}});
    CVaroSurface never;
    std::vector<std::vector<double>> undefinedRows(5, std::vector<double>(6, -999999.0));
    CVaroSurface allUndefined = SurfaceFromRows(undefinedRows);
    std::vector<double> levels = {110.0};
    std::vector<double> none;
    std::vector<double> nanLevels = {nan, 105.0, nan};

    for (CVaroSurface* s : {&oneRow, &oneColumn, &never}) {
        CVaroContour tracer;
        EXPECT_FALSE(tracer.Contour(*s, levels, nullptr));
        tracer.Contour(*s, 1.5, "");
        EXPECT_EQ(tracer.ContourNumber(), 0);
    }
    {
        CVaroContour tracer;
        EXPECT_FALSE(tracer.Contour(good, none, nullptr));
        EXPECT_EQ(tracer.ContourNumber(), 0);
    }
    for (double level : {-500000.0, 0.0, -1e7}) {
        CVaroContour tracer;
        std::vector<double> l = {level};
        EXPECT_TRUE(tracer.Contour(allUndefined, l, nullptr));
        EXPECT_EQ(tracer.ContourNumber(), 0) << level;
    }
    {
        // A NaN level makes every node low: no line, and the other levels trace as usual.
        CVaroContour withNan;
        CVaroContour plain;
        EXPECT_TRUE(withNan.Contour(good, nanLevels, nullptr));
        plain.Contour(good, 105.0, "");
        EXPECT_GT(withNan.ContourNumber(), 0);
        EXPECT_EQ(withNan.ContourNumber(), plain.ContourNumber());
    }
    {
        InspectableContour tracer;
        EXPECT_FALSE(tracer.DoThreadWork());  // no run pointers
        tracer.setRun(&good, nullptr, nullptr);
        EXPECT_FALSE(tracer.DoThreadWork());
        tracer.setRun(nullptr, &levels, nullptr);
        EXPECT_FALSE(tracer.DoThreadWork());
        tracer.setRun(&good, &none, nullptr);
        EXPECT_FALSE(tracer.DoThreadWork());
        tracer.setRun(&good, &levels, nullptr);
        EXPECT_TRUE(tracer.DoThreadWork());
        EXPECT_GT(tracer.ContourNumber(), 0);
    }
}

// Random small grids with repeated values, undefined nodes and NaNs, at levels equal to node
// values, between them and NaN: every trace ends, and every vertex of a cell without undefined
// or NaN corners lies on its level.
TEST(ContourTrace, TracesEndOnAwkwardGrids) {
    std::mt19937 random(12345);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::uniform_int_distribution<int> pick(0, 9);
    for (int round = 0; round < 200; ++round) {
        const int nx = 2 + round % 7;
        const int ny = 2 + (round / 7) % 6;
        std::vector<std::vector<double>> rows(static_cast<std::size_t>(ny),
                                              std::vector<double>(static_cast<std::size_t>(nx)));
        bool clean = true;
        for (auto& row : rows) {
            for (double& v : row) {
                const int p = pick(random);
                v = p < 3 ? 0.0 : p < 6 ? 1.0 : p < 8 ? 2.0 : (round % 2 ? -999999.0 : nan);
                clean = clean && p < 8;
            }
        }
        CVaroSurface s = SurfaceFromRows(rows);
        std::vector<double> levels = {0.0, 0.5, 1.0, 1.5, 2.0, nan};
        CVaroContour tracer;
        tracer.SetThreadCount(1);
        ASSERT_TRUE(tracer.Contour(s, levels, nullptr));
        if (!clean) {
            continue;
        }
        for (const auto& line : tracer.GetContours()) {
            for (const auto& [x, y] : Vertices(line)) {
                double value = 0;
                ASSERT_TRUE(InterpolateAtVertex(s, x, y, 1e-9, value));
                EXPECT_NEAR(value, line.GetValue(), 1e-9);
            }
        }
    }
}

TEST(ContourTrace, CrossingBitmap) {
    InspectableContour tracer;
    tracer.SwitchClear(5, 3);  // 15 nodes: 15 / 8 + 1 = 2 bytes
    EXPECT_EQ(tracer.state().bitmapSize, 2);
    EXPECT_EQ(tracer.state().bitmapStride, 5);
    EXPECT_EQ(tracer.SwitchGet(4, 2), 0);
    EXPECT_EQ(tracer.state().byteIndex, 1);  // bit 14
    EXPECT_EQ(tracer.state().bitIndex, 6);
    EXPECT_EQ(tracer.state().crossingMask, 1 << 6);
    EXPECT_EQ(tracer.SwitchSet(4, 2), 0);
    EXPECT_EQ(tracer.SwitchSet(4, 2), 1);
    EXPECT_EQ(tracer.SwitchGet(4, 2), 1);
    EXPECT_EQ(tracer.SwitchGet(3, 2), 0);
    tracer.SwitchClear(5, 3);
    EXPECT_EQ(tracer.SwitchGet(4, 2), 0);
    tracer.SwitchClear(1, 1);  // a bitmap exists for tiny grids too
    EXPECT_EQ(tracer.state().bitmapSize, 1);
    EXPECT_TRUE(tracer.hasBitmap());

    // Tracing releases the bitmap at the end of the level.
    CVaroSurface s = SurfaceFromRows({{0, 1}, {0, 0}});
    tracer.Contour(s, 0.5, "");
    EXPECT_FALSE(tracer.hasBitmap());
    EXPECT_EQ(tracer.state().bitmapSize, 0);
}

TEST(ContourTrace, CopiesAreDeep) {
    CVaroSurface s = SurfaceFromRows({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    CVaroContour tracer;
    tracer.Contour(s, 0.5, "a");
    CVaroContour copy(tracer);
    ASSERT_EQ(copy.ContourNumber(), 1);
    copy.Contour(s, 0.25, "b");
    EXPECT_EQ(copy.ContourNumber(), 2);
    EXPECT_EQ(tracer.ContourNumber(), 1);
    copy.GetContours().front().ClearPoints();
    EXPECT_EQ(tracer.GetContours().front().Size(), 9);

    CVaroContour assigned;
    assigned.Contour(s, 0.75, "");
    assigned.Contour(s, 0.8, "");
    assigned = tracer;  // replaces the lines by the source's
    ASSERT_EQ(assigned.ContourNumber(), 1);
    EXPECT_EQ(assigned.GetContours().front().GetMark(), "a");
    EXPECT_EQ(assigned.GetContours().front().Size(), 9);
}

}  // namespace
