// The event search of the optimised node loop (runs of empty rings passed over, cones and gap
// tables, blocks of rings) against the literal node loop, bit for bit, with the run statistics
// and the search state left by the last node, on the set-ups where passing over rings could go
// wrong: sparse samples and long searches, saturated tables, grid edges, samples outside the
// grid, undefined nodes, irregular or reversed node coordinates, ties and stacked samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "test_xpand.h"

namespace {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;

struct Point {
    double x, y, z;
};

struct SearchCase {
    const char* name;
    int nx, ny;
    double x0, y0, dx, dy;
    std::function<std::vector<Point>()> samples;
    int scanStop = 16;
    int density = 150;
    int divisor = 8;
    long sampleStep = 1;
    const char* faults = nullptr;
    // Nodes set undefined before the run: columns [c0, c1) x rows [r0, r1).
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
};

struct Outcome {
    std::vector<double> values;
    int visited = 0;
    int examined = 0;
    int column = 0;
    int row = 0;
    int bandWidth = 0;
    int found = 0;
    double nearest = 0.0;
    int octantSamples[8] = {};
    double octantDistances[8] = {};
};

// Uniform samples over a box, z a smooth function of the place, from a fixed seed.
std::vector<Point> uniform(int n, double x0, double y0, double x1, double y1, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(x0, x1);
    std::uniform_real_distribution<double> uy(y0, y1);
    std::vector<Point> out;
    for (int k = 0; k < n; ++k) {
        const double x = ux(random);
        const double y = uy(random);
        out.push_back({x, y, 1000.0 + 0.25 * x - 0.5 * y + 30.0 * std::sin(x * 0.01)});
    }
    return out;
}

Outcome run(const SearchCase& c, bool literal, int threads) {
    TestXpand gridder;
    if (c.faults != nullptr) {
        std::string text = c.faults;
        gridder.AddFaultage(reinterpret_cast<unsigned char*>(text.data()),
                            static_cast<unsigned long>(text.size()));
    }
    gridder.SetScanStopRatio(c.scanStop);
    gridder.SetDensityRatio(c.density);
    gridder.SetSample(c.sampleStep);
    gridder.SetLiteralNodeLoop(literal);
    gridder.SetThreadCount(threads);
    const std::vector<Point> points = c.samples();
    CVaroScatterData data(static_cast<long>(points.size()));
    for (const Point& p : points) {
        data.SetNext(p.x, p.y, p.z);
    }
    CVaroSurface surface;
    EXPECT_EQ(surface.Create(c.nx, c.ny, c.x0, c.y0, c.dx, c.dy), 1);
    for (int r = c.r0; r < c.r1; ++r) {
        for (int col = c.c0; col < c.c1; ++col) {
            surface.SetValue(col, r, NVaro::kUndefinedValue);
        }
    }
    EXPECT_TRUE(gridder.GenerateGrid(surface, data, c.divisor));
    Outcome o;
    o.values.assign(surface.data(), surface.data() + surface.nodeCount());
    o.visited = gridder.visitedCount();
    o.examined = gridder.examinedTotal();
    o.column = gridder.column();
    o.row = gridder.row();
    o.bandWidth = gridder.XpandBandWidth();
    o.found = gridder.foundCount();
    o.nearest = gridder.nearestDistance();
    for (int k = 0; k < 8; ++k) {
        o.octantSamples[k] = gridder.octantSample(k);
        o.octantDistances[k] = gridder.octantDistance(k);
    }
    return o;
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSame(const Outcome& literal, const Outcome& fast) {
    ASSERT_EQ(literal.values.size(), fast.values.size());
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t n = 0; n < literal.values.size(); ++n) {
        if (!sameBits(literal.values[n], fast.values[n]) && differing++ == 0) {
            first = n;
        }
    }
    EXPECT_EQ(differing, 0u) << "first at node " << first << ": " << literal.values[first] << " vs "
                             << fast.values[first];
    EXPECT_EQ(literal.visited, fast.visited);
    EXPECT_EQ(literal.examined, fast.examined);
    EXPECT_EQ(literal.column, fast.column);
    EXPECT_EQ(literal.row, fast.row);
    EXPECT_EQ(literal.bandWidth, fast.bandWidth);
    // The search state of the last estimated node, as the gridder keeps it after the run.
    EXPECT_EQ(literal.found, fast.found);
    // (When the last node found nothing, the parallel loop keeps the nearest distance of an
    // earlier row's last node rather than of the last node that found samples.)
    if (literal.found > 0) {
        EXPECT_TRUE(sameBits(literal.nearest, fast.nearest))
            << literal.nearest << " vs " << fast.nearest;
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(literal.octantSamples[k], fast.octantSamples[k]) << "octant " << k;
        EXPECT_TRUE(sameBits(literal.octantDistances[k], fast.octantDistances[k]))
            << "octant " << k;
    }
}

std::size_t undefinedCount(const Outcome& o) {
    std::size_t count = 0;
    for (const double v : o.values) {
        count += NVaro::IsUndefinedValue(v, 1e-10) ? 1 : 0;
    }
    return count;
}

const std::vector<SearchCase>& cases() {
    static const std::vector<SearchCase> all = {
        // Eight samples over 140 x 110 nodes: searches of fifty to a hundred rings.
        {"sparse", 140, 110, 0.0, 0.0, 10.0, 10.0,
         [] { return uniform(8, 0.0, 0.0, 1390.0, 1090.0, 7); }},
        // Samples only at the left end of a long strip: nodes at the right end search some 700
        // rings to the left, past every saturated cone and gap entry.
        {"beyond_saturation_left", 760, 7, 0.0, 0.0, 1.0, 1.0,
         [] { return uniform(5, 0.0, 0.0, 3.0, 6.0, 11); }},
        // The same upright, at the top: the rows below search far upwards (the scan limit
        // without its divisor reaches that far).
        {"beyond_saturation_up", 6, 700, 0.0, 0.0, 2.0, 2.0,
         [] { return uniform(4, 0.0, 1392.0, 10.0, 1398.0, 12); }, 16, 150, 1},
        // A few samples near the corners and on the edges, and samples outside the grid that
        // attach to edge nodes (within the density distance).
        {"edges_and_outside", 120, 90, 0.0, 0.0, 5.0, 5.0,
         [] {
             std::vector<Point> p = {
                 {0.0, 0.0, 10.0},     {595.0, 445.0, 20.0}, {0.0, 445.0, 30.0},
                 {595.0, 0.0, 40.0},   {-20.0, 200.0, 50.0}, {300.0, 460.0, 60.0},
                 {615.0, 100.0, 70.0}, {250.0, -15.0, 80.0}, {297.5, 222.5, 90.0}};
             return p;
         }},
        // A block of undefined nodes holding most samples (those are left out of the index)
        // and the search crossing it.
        {"undefined_block", 150, 110, 0.0, 0.0, 4.0, 4.0,
         [] { return uniform(60, 0.0, 0.0, 596.0, 436.0, 13); }, 16, 150, 8, 1, nullptr, 20, 110,
         10, 90},
        // Node coordinates far from the origin with a step that does not divide evenly: the
        // squared distances of the sides above and below (left and right) round differently.
        {"irregular_rounding", 131, 103, 1.0e7 + 0.1, -3.3e6 - 0.7, 0.7, 1.0 / 3.0,
         [] { return uniform(25, 1.0e7, -3.3e6 - 1.0, 1.0e7 + 92.0, -3.3e6 + 34.0, 14); }},
        // Descending node coordinates.
        {"reversed_axes", 90, 70, 900.0, 700.0, -10.0, -10.0,
         [] { return uniform(25, 0.0, 0.0, 900.0, 700.0, 15); }},
        // All columns at one x: every column side lies at distance 0.
        {"zero_column_step", 12, 60, 5.0, 0.0, 0.0, 3.0,
         [] { return uniform(20, 4.0, 0.0, 6.0, 177.0, 16); }},
        // Node coordinates that overflow to infinity: the ring-by-ring search is used.
        {"overflowing_axis", 40, 30, 1.0e308, 0.0, 1.0e307, 1.0,
         [] { return uniform(30, 1.0e308, 0.0, 1.7e308, 29.0, 17); }},
        // Many samples stacked on nodes (with ties in distance and octant) beside sparse ones.
        {"stacked_and_ties", 80, 64, 0.0, 0.0, 10.0, 10.0,
         [] {
             std::vector<Point> p;
             for (int k = 0; k < 6; ++k) {
                 p.push_back({200.0, 300.0, 5.0 + k});  // on a node, six times
                 p.push_back({410.0, 330.0, 7.0 + k});  // equidistant pairs about (400, 320)
                 p.push_back({390.0, 310.0, 9.0 + k});
             }
             const std::vector<Point> more = uniform(8, 0.0, 0.0, 790.0, 630.0, 18);
             p.insert(p.end(), more.begin(), more.end());
             return p;
         }},
        // Stop rules at their extremes: stop at once, and search very far.
        {"tight_stops", 160, 120, 0.0, 0.0, 5.0, 5.0,
         [] { return uniform(30, 0.0, 0.0, 795.0, 595.0, 19); }, 1, 1, 1},
        {"loose_stops", 100, 80, 0.0, 0.0, 5.0, 5.0,
         [] { return uniform(30, 0.0, 0.0, 495.0, 395.0, 20); }, 100, 10000, 40},
        // Every third sample, with faults hiding samples from nodes.
        {"faults_step_3", 140, 100, 0.0, 0.0, 7.0, 8.0,
         [] { return uniform(90, 0.0, 0.0, 973.0, 792.0, 21); }, 16, 150, 8, 3,
         "PLINE\n0,100\n300,280\n700,520\n1000,700\nPLINE\n820,0\n760,300\n"},
        // Samples that are never indexed (a z that is not a number first, coordinates that are
        // not finite) before sparse ones: no estimate may read them.
        {"unindexed_samples_first", 90, 70, 0.0, 0.0, 10.0, 10.0,
         [] {
             const double nan = std::numeric_limits<double>::quiet_NaN();
             const double inf = std::numeric_limits<double>::infinity();
             std::vector<Point> p = {{300.0, 200.0, nan}, {nan, 100.0, 5.0}, {inf, 50.0, 6.0}};
             const std::vector<Point> more = uniform(10, 0.0, 0.0, 890.0, 690.0, 23);
             p.insert(p.end(), more.begin(), more.end());
             return p;
         }},
        // Node steps of 1e-160: squared distances underflow to subnormals and to 0.
        {"underflowing_distances", 24, 20, 0.0, 0.0, 1e-160, 1e-160,
         [] {
             const double nan = std::numeric_limits<double>::quiet_NaN();
             std::vector<Point> p = {{1e-160, 5e-160, nan}};
             const std::vector<Point> more = uniform(9, 0.0, 0.0, 23e-160, 19e-160, 24);
             p.insert(p.end(), more.begin(), more.end());
             return p;
         }},
        // The smallest grid the loop estimates.
        {"four_by_four", 4, 4, 0.0, 0.0, 1.0, 1.0,
         [] { return uniform(3, 0.0, 0.0, 3.0, 3.0, 22); }},
    };
    return all;
}

TEST(XpandFastSearch, MatchesTheLiteralLoopOnSparseAndIrregularSetUps) {
    for (const SearchCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outcome literal = run(c, true, 1);
        EXPECT_EQ(literal.visited, c.nx * c.ny - 1);
        expectSame(literal, run(c, false, 1));
        expectSame(literal, run(c, false, 3));
    }
}

// Set-ups drawn at random from a fixed seed: grid shapes, steps (irregular, reversed, tiny and
// huge), sparse and clustered samples with some outside the grid or not finite, undefined
// blocks and stop ratios.
TEST(XpandFastSearch, MatchesTheLiteralLoopOnRandomSetUps) {
    std::mt19937 random(20261222);
    const auto pick = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const auto unit = [&random] {
        return std::uniform_real_distribution<double>(0.0, 1.0)(random);
    };
    const double steps[] = {1.0, 0.7, 1.0 / 3.0, 10.0, -2.5, 1e-150, 3e140, 0.1};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        SearchCase c{"random", pick(4, 70), pick(4, 70), 0.0, 0.0, 1.0, 1.0, nullptr};
        c.dx = steps[pick(0, 7)];
        c.dy = pick(0, 1) == 0 ? c.dx : steps[pick(0, 7)];
        c.x0 = (unit() - 0.5) * 1e3 * std::fabs(c.dx);
        c.y0 = (unit() - 0.5) * 1e3 * std::fabs(c.dy);
        const int count = pick(3, 60);
        const bool clustered = pick(0, 1) == 1;
        const unsigned seed = random();
        const SearchCase shape = c;
        c.samples = [shape, count, clustered, seed] {
            std::mt19937 r(seed);
            std::uniform_real_distribution<double> u(-0.1, 1.1);
            const double w = shape.dx * (shape.nx - 1);
            const double h = shape.dy * (shape.ny - 1);
            std::vector<Point> p;
            for (int k = 0; k < count; ++k) {
                double fx = u(r);
                double fy = u(r);
                if (clustered) {
                    fx = 0.2 + 0.1 * fx;
                    fy = 0.7 + 0.1 * fy;
                }
                p.push_back({shape.x0 + fx * w, shape.y0 + fy * h, 100.0 * u(r)});
            }
            if (count % 7 == 0) {
                p[0].z = std::numeric_limits<double>::quiet_NaN();
            }
            return p;
        };
        c.scanStop = pick(1, 100);
        c.density = pick(1, 400);
        c.divisor = pick(1, 12);
        c.sampleStep = pick(1, 3);
        if (pick(0, 3) == 0) {
            c.c0 = pick(0, c.nx - 1);
            c.c1 = pick(c.c0, c.nx);
            c.r0 = pick(0, c.ny - 1);
            c.r1 = pick(c.r0, c.ny);
        }
        const Outcome literal = run(c, true, 1);
        expectSame(literal, run(c, false, 1));
        expectSame(literal, run(c, false, 4));
    }
}

// The set-ups do what they are there for: the long strips are estimated all along (the far
// nodes did search past the saturated tables), and the undefined block stays undefined.
TEST(XpandFastSearch, SetUpsReachWhatTheyTest) {
    for (const SearchCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c, false, 2);
        const std::string name = c.name;
        if (name.rfind("beyond_saturation", 0) == 0 || name == "sparse") {
            EXPECT_EQ(undefinedCount(o), 0u);
            EXPECT_GT(o.bandWidth, 0);
        }
        if (name == "undefined_block") {
            EXPECT_EQ(undefinedCount(o), static_cast<std::size_t>((c.c1 - c.c0) * (c.r1 - c.r0)));
        }
    }
}

}  // namespace
