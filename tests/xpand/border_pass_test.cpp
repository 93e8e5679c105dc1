// The border pass against the point test it replaces: node for node, NullOutsideNodes marks
// exactly the defined nodes for which the border's IsInside answers 0 (the per-node loop the
// pass was), CutOff marks every such node and the window job counts the same nodes undefined.
// The rings are random ones and ones that put rounding and the on-the-border rule to work:
// vertices on nodes or an ulp off them, edges along node rows, spikes, collinear runs,
// self-touching rings, coordinates below the normal range and near the largest double,
// vertices that are not finite, node columns in descending order, and a million vertices. The
// answers are the same on 1 thread and on many.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/cancel_observer.h"
#include "support/same_bits.h"
#include "test_gridder.h"
#include "varo/kriging/kriging_engine.h"
#include "varo/kriging/kriging_gridder.h"
#include "varo/mincurv/min_curvature.h"
#include "varo/xpand/window_job.h"
#include "varo/xpand/xpand.h"

namespace {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;
using NVaro::kUndefinedValue;
using varo_test::SameBits;

struct Grid {
    int nx, ny;
    double x0, y0, dx, dy;
};

CVaroSurface surfaceOf(const Grid& g) {
    CVaroSurface surface;
    surface.Create(g.nx, g.ny, g.x0, g.y0, g.dx, g.dy);
    return surface;
}

// Node coordinates as the surface computes them, also for columns and rows beyond the grid.
double nodeX(const Grid& g, int i) {
    return g.x0 + static_cast<double>(i) * g.dx;
}
double nodeY(const Grid& g, int j) {
    return g.y0 + static_cast<double>(j) * g.dy;
}

NBase::CCurve ringOf(const std::vector<std::pair<double, double>>& points) {
    NBase::CCurve ring;
    for (const auto& [x, y] : points) {
        ring.AddPoint(x, y);
    }
    return ring;
}

// A star around the grid's centre: `count` vertices at increasing angles, each at a random
// radius between `inner` and 1 times the half extent.
NBase::CCurve randomStar(const Grid& g, int count, double inner, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> radius(inner, 1.0);
    const double cx = g.x0 + 0.5 * (g.nx - 1) * g.dx;
    const double cy = g.y0 + 0.5 * (g.ny - 1) * g.dy;
    const double rx = 0.55 * (g.nx - 1) * g.dx;
    const double ry = 0.55 * (g.ny - 1) * g.dy;
    NBase::CCurve ring;
    for (int k = 0; k < count; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / count;
        const double r = radius(rng);
        ring.AddPoint(cx + r * rx * std::cos(angle), cy + r * ry * std::sin(angle));
    }
    return ring;
}

// Vertices anywhere over the grid and a little beyond: a ring that crosses itself everywhere.
NBase::CCurve randomPoints(const Grid& g, int count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-0.1, 1.1);
    NBase::CCurve ring;
    for (int k = 0; k < count; ++k) {
        ring.AddPoint(g.x0 + u(rng) * (g.nx - 1) * g.dx, g.y0 + u(rng) * (g.ny - 1) * g.dy);
    }
    return ring;
}

// Vertices at random nodes (and up to two nodes beyond the grid): long edges whose lines pass
// through nodes of the lattice, where rounding puts the nodes an ulp or so to either side.
NBase::CCurve randomNodes(const Grid& g, int count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> column(-2, g.nx + 1);
    std::uniform_int_distribution<int> row(-2, g.ny + 1);
    NBase::CCurve ring;
    for (int k = 0; k < count; ++k) {
        ring.AddPoint(nodeX(g, column(rng)), nodeY(g, row(rng)));
    }
    return ring;
}

// A walk over the node lattice (and two nodes beyond the grid): every vertex on a node, steps
// along rows and columns, diagonals through nodes and longer jumps; turning back makes spikes,
// going on makes collinear runs, and the walk crosses and touches itself. `offNodes` moves each
// coordinate by an ulp up or down or not at all. `columns` limits the walk to the first columns
// (0: all of them).
NBase::CCurve latticeWalk(const Grid& g, int steps, std::uint64_t seed, bool offNodes = false,
                          int columns = 0) {
    static constexpr int kMoves[][2] = {{1, 0},  {-1, 0}, {0, 1},   {0, -1}, {1, 1},  {-1, -1},
                                        {1, -1}, {-1, 1}, {2, 2},   {-2, 0}, {0, -2}, {2, 1},
                                        {-1, 2}, {3, 0},  {-3, -3}, {0, 3}};
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> move(0, std::size(kMoves) - 1);
    std::uniform_int_distribution<int> nudge(-1, 1);
    const auto off = [&](double v) {
        const int n = nudge(rng);
        if (!offNodes || n == 0) {
            return v;
        }
        return std::nextafter(v, n > 0 ? std::numeric_limits<double>::infinity()
                                       : -std::numeric_limits<double>::infinity());
    };
    int i = (columns > 0 ? columns : g.nx) / 2;
    int j = g.ny / 2;
    NBase::CCurve ring;
    for (int k = 0; k < steps; ++k) {
        ring.AddPoint(off(nodeX(g, i)), off(nodeY(g, j)));
        const auto& m = kMoves[move(rng)];
        i = std::clamp(i + m[0], -2, columns > 0 ? columns - 1 : g.nx + 1);
        j = std::clamp(j + m[1], -2, g.ny + 1);
    }
    return ring;
}

// Stairs along node rows: horizontal edges lying on rows, with runs walked there and back, and
// vertices on nodes and between them.
NBase::CCurve stairsOnRows(const Grid& g) {
    std::vector<std::pair<double, double>> p;
    for (int j = 0; j < g.ny; j += 2) {
        p.push_back({nodeX(g, j % g.nx), nodeY(g, j)});
        p.push_back({nodeX(g, j % g.nx) + 0.5 * g.dx, nodeY(g, j)});
        p.push_back({nodeX(g, (j + 3) % g.nx), nodeY(g, j)});
        p.push_back({nodeX(g, 1), nodeY(g, j)});  // back along the row over the same nodes
        p.push_back({nodeX(g, (j + 5) % g.nx), nodeY(g, j)});
        p.push_back({nodeX(g, (j + 5) % g.nx), nodeY(g, j + 1)});
    }
    p.push_back({nodeX(g, g.nx - 1), nodeY(g, g.ny - 1)});
    p.push_back({nodeX(g, g.nx - 1), nodeY(g, 0)});
    return ringOf(p);
}

// A rectangle of nodes with spikes: out to a node and back along the same line, inwards and
// outwards, along a row, down a column and diagonally.
NBase::CCurve spikedRectangle(const Grid& g) {
    const auto at = [&g](int i, int j) { return std::pair{nodeX(g, i), nodeY(g, j)}; };
    return ringOf({at(2, 2), at(6, 2), at(6, 7), at(6, 2), at(9, 2), at(12, -1), at(9, 2),
                   at(14, 2), at(14, 6), at(20, 6), at(14, 6), at(14, 10), at(10, 6), at(14, 10),
                   at(14, 12), at(2, 12), at(2, 8), at(-1, 8), at(2, 8)});
}

// Two rings that touch: a figure eight whose loops meet at a node, and a bow tie whose edges
// cross at a node.
NBase::CCurve figureEight(const Grid& g) {
    const auto at = [&g](int i, int j) { return std::pair{nodeX(g, i), nodeY(g, j)}; };
    return ringOf({at(1, 1), at(5, 1), at(5, 5), at(9, 5), at(9, 9), at(5, 9), at(5, 5), at(1, 5)});
}
NBase::CCurve bowTie(const Grid& g) {
    const auto at = [&g](int i, int j) { return std::pair{nodeX(g, i), nodeY(g, j)}; };
    return ringOf({at(1, 1), at(9, 9), at(9, 1), at(1, 9)});
}

// The edges of a star cut into collinear pieces (as rounding leaves them), with repeated
// vertices.
NBase::CCurve piecewiseStar(const Grid& g, int pieces, std::uint64_t seed) {
    const NBase::CCurve star = randomStar(g, 40, 0.4, seed);
    NBase::CCurve ring;
    for (int k = 0; k < star.Count(); ++k) {
        const int next = (k + 1) % star.Count();
        for (int p = 0; p < pieces; ++p) {
            const double t = static_cast<double>(p) / pieces;
            ring.AddPoint(star.x(k) + t * (star.x(next) - star.x(k)),
                          star.y(k) + t * (star.y(next) - star.y(k)));
            if (p == 0) {
                ring.AddPoint(star.x(k), star.y(k));
            }
        }
    }
    return ring;
}

// A ring near a circle: a wave on the radius and a random jitter.
NBase::CCurve wavyCircle(const Grid& g, int count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.01, 0.01);
    const double cx = g.x0 + 0.5 * (g.nx - 1) * g.dx;
    const double cy = g.y0 + 0.5 * (g.ny - 1) * g.dy;
    const double r = 0.45 * std::min((g.nx - 1) * g.dx, (g.ny - 1) * g.dy);
    NBase::CCurve ring;
    for (int k = 0; k < count; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / count;
        const double f = 1.0 + 0.2 * std::sin(37.0 * angle) + jitter(rng);
        ring.AddPoint(cx + f * r * std::cos(angle), cy + f * r * std::sin(angle));
    }
    return ring;
}

NBase::CCurve withVertex(NBase::CCurve ring, int k, double x, double y) {
    ring.x(k) = x;
    ring.y(k) = y;
    return ring;
}

struct Case {
    const char* name;
    Grid grid;
    std::function<NBase::CCurve(const Grid&)> ring;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Grid kPlain{61, 47, -3.7, 12.25, 0.13, 0.31};
constexpr Grid kTenths{40, 30, 0.1, -2.3, 0.1, 0.3};
constexpr Grid kUnits{24, 16, 0.0, 0.0, 1.0, 1.0};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"random star", kPlain, [](const Grid& g) { return randomStar(g, 5000, 0.3, 1); }},
        {"random vertices crossing everywhere", kPlain,
         [](const Grid& g) { return randomPoints(g, 300, 2); }},
        {"random nodes joined", kTenths, [](const Grid& g) { return randomNodes(g, 3000, 15); }},
        {"lattice walk on nodes", kTenths, [](const Grid& g) { return latticeWalk(g, 20000, 3); }},
        {"lattice walk on whole units", kUnits,
         [](const Grid& g) { return latticeWalk(g, 5000, 4); }},
        {"lattice walk an ulp off nodes", kTenths,
         [](const Grid& g) { return latticeWalk(g, 20000, 5, true); }},
        {"stairs along node rows", kTenths, stairsOnRows},
        {"spikes through nodes", kTenths, spikedRectangle},
        {"figure eight touching at a node", kTenths, figureEight},
        {"bow tie crossing at a node", kTenths, bowTie},
        {"spike alone", kTenths,
         [](const Grid& g) {
             return ringOf({{nodeX(g, 2), nodeY(g, 3)},
                            {nodeX(g, 8), nodeY(g, 9)},
                            {nodeX(g, 2), nodeY(g, 3)}});
         }},
        {"collinear pieces and repeated vertices", kPlain,
         [](const Grid& g) { return piecewiseStar(g, 7, 6); }},
        {"coordinates below the normal range",
         {50, 40, -3e-310, 1e-311, 1.1e-311, 0.7e-311},
         [](const Grid& g) { return latticeWalk(g, 3000, 7); }},
        {"tiny star",
         {50, 40, 1e-300, -2e-300, 3.3e-302, 7e-302},
         [](const Grid& g) { return randomStar(g, 500, 0.2, 8); }},
        {"coordinates near the largest double",
         {60, 50, -1.2e308, -1.1e308, 4e306, 4.4e306},
         [](const Grid& g) {
             NBase::CCurve ring = randomStar(g, 300, 0.3, 9);
             ring.AddPoint(1.7e308, 0.0);
             ring.AddPoint(-1.7e308, 1.5e308);
             return ring;
         }},
        {"a vertex that is not a number", kPlain,
         [](const Grid& g) { return withVertex(randomStar(g, 200, 0.3, 10), 17, kNaN, 14.0); }},
        {"an infinite vertex", kPlain,
         [](const Grid& g) { return withVertex(randomStar(g, 200, 0.3, 11), 5, -1.0, kInf); }},
        {"a single column of nodes",
         {1, 30, 0.4, -2.3, 0.1, 0.3},
         [](const Grid& g) { return randomNodes(g, 9, 16); }},
        {"descending node columns and rows",
         {30, 25, 4.0, 9.0, -0.25, -0.5},
         [](const Grid& g) { return latticeWalk(g, 2000, 12); }},
        {"1,000,000 vertices near a circle",
         {24, 20, 0.0, 0.0, 1.0, 1.0},
         [](const Grid& g) { return wavyCircle(g, 1000000, 13); }},
        {"1,000,000 vertices on nodes",
         {12, 10, 0.5, 0.25, 0.1, 0.3},
         [](const Grid& g) { return latticeWalk(g, 1000000, 14, false, 8); }},
    };
    return all;
}

// The per-node loop the pass replaces: IsInside at every node, rows shared among threads so
// that the million-vertex rings take seconds, not minutes.
std::vector<unsigned char> outsideByPointTests(const NBase::CCurve& border, const Grid& g) {
    std::vector<unsigned char> outside(static_cast<std::size_t>(g.nx) * g.ny);
    const CVaroSurface surface = surfaceOf(g);
    const int threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    std::vector<std::thread> team;
    for (int t = 0; t < threads; ++t) {
        team.emplace_back([&, t] {
            for (int j = t; j < g.ny; j += threads) {
                for (int i = 0; i < g.nx; ++i) {
                    outside[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * g.nx] =
                        border.IsInside(surface.x(i), surface.y(j)) == 0 ? 1 : 0;
                }
            }
        });
    }
    for (std::thread& thread : team) {
        thread.join();
    }
    return outside;
}

// Every seventh node holds a value that counts as undefined without being the undefined value.
constexpr double kNearlyUndefined = kUndefinedValue + 1e-9;
CVaroSurface presetSurface(const Grid& g) {
    CVaroSurface surface = surfaceOf(g);
    for (std::size_t n = 0; n < surface.nodeCount(); n += 7) {
        surface.data()[n] = kNearlyUndefined;
    }
    return surface;
}

TEST(BorderPass, EveryNodeAsThePointTestAnswersOnAnyThreadCount) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        NBase::CCurve ring = c.ring(c.grid);
        TestGridder gridder;
        ASSERT_EQ(gridder.SetBorder(ring), 1);
        NBase::CCurve border = *gridder.GetBorder();  // closed, as the gridders test it
        const std::vector<unsigned char> outside = outsideByPointTests(border, c.grid);
        std::size_t outsideCount = 0;
        for (const unsigned char o : outside) {
            outsideCount += o;
        }
        CVaroSurface marked = presetSurface(c.grid);
        CVaroSurface cut = presetSurface(c.grid);
        for (std::size_t n = 0; n < outside.size(); ++n) {
            if (outside[n] != 0) {
                cut.data()[n] = kUndefinedValue;
                if (marked.data()[n] != kNearlyUndefined) {
                    marked.data()[n] = kUndefinedValue;
                }
            }
        }
        for (const int threads : {1, 7}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            gridder.passThreads = threads;
            CVaroSurface surface = presetSurface(c.grid);
            gridder.NullOutsideNodes(surface);
            EXPECT_FALSE(gridder.NodePassStopped());
            EXPECT_TRUE(SameBits(marked, surface));
        }
        // CutOff takes the ring as given: its closing edge is implied, as IsInside implies it.
        CVaroSurface surface = presetSurface(c.grid);
        EXPECT_EQ(surface.CutOff(ring), 1);
        EXPECT_TRUE(SameBits(cut, surface));

        NVaro::CXpandSampleSummary three;
        for (int k = 0; k < 3; ++k) {
            three.Add(k, 1.0, 1.0, 1.0);
        }
        const Grid& g = c.grid;
        const NVaro::CXpandJob job({g.nx, g.ny, g.x0, g.y0, g.dx, g.dy}, three, {}, {}, &border);
        std::size_t disagreements = 0;
        for (int j = 0; j < g.ny; ++j) {
            for (int i = 0; i < g.nx; ++i) {
                const bool expected = outside[static_cast<std::size_t>(i + j * g.nx)] != 0;
                disagreements += job.IsUndefinedNode(i, j) != expected ? 1 : 0;
            }
        }
        EXPECT_EQ(disagreements, 0u) << "of " << outside.size() << " nodes in the window job";
        // A case that leaves every node on one side tests little: each has both.
        EXPECT_GT(outsideCount, 0u);
        EXPECT_LT(outsideCount, outside.size());
    }
}

// The pass asks on its calling thread before the first row and before each further row that
// thread takes. On one thread rows come in order, so a stop at the k-th question leaves exactly
// the first k - 1 rows marked. On several threads a stop at the first question marks nothing;
// later questions come as that thread takes rows, and whatever is marked by then is outside.
TEST(BorderPass, StopsBetweenRowsWhenTheGridderAsksTo) {
    const Grid g = kPlain;
    NBase::CCurve ring = randomStar(g, 5000, 0.3, 21);
    TestGridder gridder;
    gridder.SetBorder(ring);
    const std::vector<unsigned char> outside = outsideByPointTests(*gridder.GetBorder(), g);
    CVaroScatterData three(3);  // XpandInit's minimum
    for (int k = 0; k < 3; ++k) {
        three.SetNext(k, k, k);
    }
    for (const int threads : {1, 7}) {
        for (const int k : {1, 2, 20, g.ny, g.ny + 1}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, stop at question " +
                         std::to_string(k));
            int asked = 0;
            gridder.passThreads = threads;
            gridder.passGoesOn = [&asked, k] { return ++asked != k; };
            CVaroSurface surface = surfaceOf(g);
            const bool finished = gridder.XpandInit(surface, three);
            EXPECT_EQ(gridder.NodePassStopped(), !finished);
            if (threads == 1 || k == 1) {
                EXPECT_EQ(finished, k > g.ny);
            }
            std::size_t wrong = 0;
            for (std::size_t n = 0; n < outside.size(); ++n) {
                const bool marked = surface.data()[n] == kUndefinedValue;
                const bool rowDone = finished || static_cast<int>(n) / g.nx < k - 1;
                if (threads == 1 || finished || k == 1 ? marked != (rowDone && outside[n] != 0)
                                                       : marked && outside[n] == 0) {
                    ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// Every gridder stops its border pass through its progress job: the observer's OnPoll, asked
// without a position (before the job starts for the kriging gridders, after the iterations for
// minimum curvature), cancels the run. The run then ends as a cancelled one: true, no node
// estimated. Polls that go on change nothing: the grid is that of a run without the observer.
TEST(BorderPass, EveryGridderEndsAsCancelledWhenItsObserversPollSaysStop) {
    const Grid g{81, 64, 0.0, 0.0, 12.5, 12.5};
    const NBase::CCurve ring = wavyCircle(g, 100000, 22);
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    CVaroScatterData data(300);
    for (int k = 0; k < 300; ++k) {
        const double x = u(rng);
        const double y = 0.8 * u(rng);
        data.SetNext(x, y, 0.01 * x + 0.02 * y + std::sin(0.01 * x));
    }
    // Runs the gridder on a fresh surface with the observer (null: none).
    const auto run = [&](auto gridder, NProgress::ProgressObserver* observer, bool& cancelled) {
        NBase::CCurve border = ring;
        gridder.SetBorder(border);
        gridder.SetThreadCount(3);
        gridder.SetObserver(observer);
        CVaroSurface surface = surfaceOf(g);
        EXPECT_TRUE(gridder.GenerateGrid(surface, data));
        cancelled = gridder.IsCancelled();
        return surface;
    };
    struct Gridder {
        const char* name;
        std::function<CVaroSurface(NProgress::ProgressObserver*, bool&)> run;
    };
    const std::vector<Gridder> gridders = {
        {"octant search", [&](auto* o, bool& c) { return run(NVaro::CVaroXpand(), o, c); }},
        {"kriging", [&](auto* o, bool& c) { return run(NKGrid::CKGridXpand(), o, c); }},
        {"kriging engine", [&](auto* o, bool& c) { return run(NKGrid::CKrigingGridder(), o, c); }},
        {"minimum curvature",
         [&](auto* o, bool& c) { return run(NVaro::CVaroMinCurvature(), o, c); }},
    };
    for (const Gridder& gridder : gridders) {
        SCOPED_TRACE(gridder.name);
        bool cancelled = false;
        const CVaroSurface plain = gridder.run(nullptr, cancelled);
        EXPECT_FALSE(cancelled);
        varo_test::StopAtPoll never(0);
        EXPECT_TRUE(SameBits(plain, gridder.run(&never, cancelled)));
        EXPECT_FALSE(cancelled);
        EXPECT_GE(never.polls(), 1) << "the pass asks before the rows it takes itself";

        varo_test::StopAtPoll first(1);
        const CVaroSurface stopped = gridder.run(&first, cancelled);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(first.polls(), 1);
        std::size_t estimated = 0;
        for (std::size_t n = 0; n < stopped.nodeCount(); ++n) {
            const double v = stopped.data()[n];
            estimated += v != 0.0 && v != kUndefinedValue ? 1 : 0;
        }
        EXPECT_EQ(estimated, 0u);
    }
}

}  // namespace
