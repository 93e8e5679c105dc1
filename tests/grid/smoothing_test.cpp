// Smooth5 and Smooth9: the worked examples, the in-place sweep order, undefined nodes, the pass
// clamp and small grids, plus a comparison with a plain transcription of the sweep.
#include "varo/grid/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/cancel_observer.h"
#include "support/same_bits.h"

namespace {

using NVaro::CVaroSurface;

// Smoothing is checked as an in-place average over the interior nodes: Smooth5 takes a node with
// its four edge neighbours, Smooth9 with all eight around it. The sweep runs column by column and
// stores each result at once, so later nodes read values already smoothed. Small grids are checked
// against numbers worked out by hand, random ones bit for bit against referenceSweep.
// RecordingSurface overrides the virtual SetValue to log the writes made by smoothing; setup code
// calls CVaroSurface::SetValue by its qualified name to stay out of that log.
constexpr double kUndefined = -999999.0;

// A surface that records every write that goes through SetValue.
class RecordingSurface : public CVaroSurface {
  public:
    // One logged call of SetValue: the node and the value it was given.
    struct Write {
        int i, j;
        double value;
    };
    void SetValue(int i, int j, double value) override {
        writes.push_back({i, j, value});
        // The qualified name stores the value through the base class; a plain SetValue here would
        // call this override again without end.
        CVaroSurface::SetValue(i, j, value);
    }
    // In the order of the calls, so the size also tells how many nodes were rewritten.
    std::vector<Write> writes;
};

void makeGrid(CVaroSurface& surface, int nx, int ny, double fill) {
    surface.Create(nx, ny, 0, 0, 1, 1);
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            // The qualified call bypasses the override, so filling a RecordingSurface leaves its
            // log empty.
            surface.CVaroSurface::SetValue(i, j, fill);
        }
    }
}

TEST(Smoothing, CentrePeakOnThreeByThree) {
    for (const bool nine : {false, true}) {
        RecordingSurface surface;
        makeGrid(surface, 3, 3, 0.0);
        surface.CVaroSurface::SetValue(1, 1, 9.0);
        EXPECT_EQ(nine ? surface.Smooth9(1) : surface.Smooth5(1), 1);
        // The peak is averaged with zeros: (9 + 4 * 0) / 5 or (9 + 8 * 0) / 9. Using the same
        // division here allows an exact comparison.
        const double expected = nine ? 9.0 / 9.0 : 9.0 / 5.0;  // 1 and 1.8
        EXPECT_EQ(surface.z(1, 1), expected);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (i != 1 || j != 1) {
                    EXPECT_EQ(surface.z(i, j), 0.0) << i << "," << j;
                }
            }
        }
        // Only the centre is an interior node, so a second entry would mean that a border node was
        // written.
        ASSERT_EQ(surface.writes.size(), 1u) << "the new value goes through SetValue";
        EXPECT_EQ(surface.writes[0].i, 1);
        EXPECT_EQ(surface.writes[0].j, 1);
        EXPECT_EQ(surface.writes[0].value, expected);
    }
}

TEST(Smoothing, SweepUsesValuesAlreadyUpdated) {
    CVaroSurface surface;
    // Four columns and three rows give two interior nodes, (1,1) and then (2,1), the fewest that
    // show one result feeding the next.
    makeGrid(surface, 4, 3, 0.0);
    surface.SetValue(1, 1, 10.0);
    EXPECT_EQ(surface.Smooth5(1), 1);
    EXPECT_EQ(surface.z(1, 1), 10.0 / 5.0);
    // Node (2,1) holds 0 and its left neighbour is now 2, so the result is (0 + 2) / 5 = 0.4. A
    // sweep reading from a copy of the old values would give 10 / 5 = 2.
    EXPECT_EQ(surface.z(2, 1), 2.0 / 5.0) << "node (2,1) sees the new 2, not the old 10";
}

TEST(Smoothing, PassCountIsClamped) {
    struct Case {
        int passes;
        int expected;
    };
    // Counts below 0 become 0 and counts above 1000 become 1000; the return value is the clamped
    // count, not the requested one.
    const Case cases[] = {{0, 0}, {-3, 0}, {1, 1}, {7, 7}, {1000, 1000}, {5000, 1000}};
    for (const Case& c : cases) {
        for (const bool nine : {false, true}) {
            RecordingSurface surface;
            makeGrid(surface, 3, 3, 1.0);
            // The centre differs from its neighbours so that a pass has something to change; with
            // a count of 0 it must still be 2 afterwards.
            surface.CVaroSurface::SetValue(1, 1, 2.0);
            EXPECT_EQ(nine ? surface.Smooth9(c.passes) : surface.Smooth5(c.passes), c.expected)
                << c.passes;
            // One interior node: one write per pass run.
            EXPECT_EQ(surface.writes.size(), static_cast<std::size_t>(c.expected)) << c.passes;
            if (c.expected == 0) {
                EXPECT_EQ(surface.z(1, 1), 2.0);
            }
        }
    }
}

TEST(Smoothing, UndefinedNodesNeitherChangeNorContribute) {
    // Centre 6, its four edge neighbours undefined, corners 0, 0, 0, 3.
    for (const bool nine : {false, true}) {
        CVaroSurface surface;
        makeGrid(surface, 3, 3, kUndefined);
        surface.SetValue(1, 1, 6.0);
        surface.SetValue(0, 0, 0.0);
        surface.SetValue(2, 0, 0.0);
        surface.SetValue(0, 2, 0.0);
        surface.SetValue(2, 2, 3.0);
        nine ? surface.Smooth9(1) : surface.Smooth5(1);
        // Smooth5 finds no defined neighbour and keeps 6. Smooth9 also sees the corners: (6 + 0 +
        // 0 + 0 + 3) / 5 = 1.8, divided by the five defined nodes and not by nine.
        EXPECT_EQ(surface.z(1, 1), nine ? 9.0 / 5.0 : 6.0);
        EXPECT_EQ(surface.z(1, 0), kUndefined);
        EXPECT_EQ(surface.z(0, 1), kUndefined);
    }

    // An undefined interior node stays exactly undefined however often it is smoothed.
    CVaroSurface surface;
    makeGrid(surface, 5, 5, 4.0);
    surface.SetValue(2, 2, kUndefined);
    surface.SetValue(1, 3, kUndefined);
    surface.Smooth5(50);
    surface.Smooth9(50);
    EXPECT_EQ(surface.z(2, 2), kUndefined);
    EXPECT_EQ(surface.z(1, 3), kUndefined);
    // Nodes beside the two holes average fewer values, but a sum of n fours divided by n is
    // exactly 4.
    EXPECT_EQ(surface.z(1, 1), 4.0) << "averages of equal values stay equal";
}

TEST(Smoothing, GridsWithoutInteriorNodesAreLeftAlone) {
    struct Case {
        int nx, ny;
    };
    // An interior node needs a neighbour on each side, so a grid needs at least three nodes along
    // both axes to have one.
    const Case cases[] = {{2, 5}, {5, 2}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        RecordingSurface surface;
        surface.Create(c.nx, c.ny, 0, 0, 1, 1);
        for (int i = 0; i < c.nx; ++i) {
            for (int j = 0; j < c.ny; ++j) {
                surface.CVaroSurface::SetValue(i, j, i * 7.0 + j);
            }
        }
        // The clamped pass count is returned even though no node could be smoothed; callers cannot
        // read from it whether values changed.
        EXPECT_EQ(surface.Smooth5(4), 4);
        EXPECT_EQ(surface.Smooth9(2000), 1000);
        EXPECT_TRUE(surface.writes.empty()) << c.nx << "x" << c.ny;
        for (int i = 0; i < c.nx; ++i) {
            for (int j = 0; j < c.ny; ++j) {
                EXPECT_EQ(surface.z(i, j), i * 7.0 + j);
            }
        }
    }
    CVaroSurface empty;
    EXPECT_EQ(empty.Smooth5(3), 3);
    EXPECT_EQ(empty.Smooth9(-1), 0);
}

TEST(Smoothing, CachedRangeIsNotTouched) {
    CVaroSurface surface;
    makeGrid(surface, 3, 3, 0.0);
    surface.SetValue(1, 1, 9.0);
    double zmin = 0, zmax = 0;
    // This first call scans the nodes and caches 0 to 9.
    surface.GetZRange(zmin, zmax);
    surface.Smooth5(1);
    // The peak is now 9 / 5 = 1.8, yet the cached 9 is returned. A caller that wants the smoothed
    // range has to clear the cache first.
    surface.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, 0.0);
    EXPECT_EQ(zmax, 9.0);
}

// The sweep transcribed plainly over a vector: columns outer, rows inner, in place, neighbours
// added in the stated order; `columns` interior columns from the first (all by default).
void referenceSweep(std::vector<double>& v, int nx, int ny, bool nine, int columns = 1 << 30) {
    // The same tolerance as for the surface: a value within 1e-8 of -999999 counts as undefined.
    const auto undefined = [](double w) { return std::fabs(w + 999999.0) < 1e-8; };
    const auto at = [&](int i, int j) -> double& { return v[i + j * nx]; };
    // The limit on columns lets the cancellation test reproduce a pass that was stopped partway; 0
    // leaves the vector as it is.
    for (int i = 1; i <= nx - 2 && i <= columns; ++i) {
        for (int j = 1; j <= ny - 2; ++j) {
            if (undefined(at(i, j))) {
                continue;
            }
            double sum = at(i, j);
            // The node itself is the first term, so the divisor is one more than the number of
            // defined neighbours.
            int count = 1;
            const auto add = [&](int a, int b) {
                if (!undefined(at(a, b))) {
                    sum += at(a, b);
                    ++count;
                }
            };
            if (nine) {
                // The order of these calls matters: floating-point sums round at each step, so
                // another order can change the last bit and fail the bitwise comparison.
                add(i - 1, j - 1), add(i - 1, j), add(i - 1, j + 1), add(i, j + 1);
                add(i, j - 1), add(i + 1, j + 1), add(i + 1, j), add(i + 1, j - 1);
            } else {
                add(i, j + 1), add(i, j - 1), add(i + 1, j), add(i - 1, j);
            }
            if (count > 1) {
                at(i, j) = sum / count;
            }
        }
    }
}

// Random values, one node in five undefined, into the surface and the reference vector alike.
void fillRandomly(CVaroSurface& surface, std::vector<double>& reference, int nx, int ny,
                  std::mt19937_64& random) {
    reference.assign(static_cast<std::size_t>(nx * ny), 0.0);
    surface.Create(nx, ny, 0, 0, 1, 1);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // The shift keeps 53 random bits, which a double holds exactly, and the scaling by
            // 2^-40 gives values from 0 to just under 2^13 = 8192. Their sums do round, so a
            // different order of addition can show.
            const double v = random() % 5 == 0
                                 ? kUndefined
                                 : std::ldexp(static_cast<double>(random() >> 11), -40);
            reference[static_cast<std::size_t>(i + j * nx)] = v;
            surface.SetValue(i, j, v);
        }
    }
}

TEST(Smoothing, AgreesBitForBitWithThePlainSweep) {
    // The fixed seed repeats the same grids on each run. The generator is shared by both rounds,
    // so Smooth5 and Smooth9 get different ones.
    std::mt19937_64 random(4242);
    const int nx = 9, ny = 7;
    for (const bool nine : {false, true}) {
        std::vector<double> reference;
        CVaroSurface surface;
        fillRandomly(surface, reference, nx, ny, random);
        for (int pass = 0; pass < 3; ++pass) {
            referenceSweep(reference, nx, ny, nine);
        }
        EXPECT_EQ(nine ? surface.Smooth9(3) : surface.Smooth5(3), 3);
        EXPECT_TRUE(varo_test::SameBits(varo_test::ValuesOf(surface), reference, nx))
            << (nine ? "Smooth9" : "Smooth5");
    }
}

// The process-wide cancellation check is asked before every interior column: a stop ends the run
// there, with the columns before it smoothed, and the passes finished are returned.
TEST(Smoothing, CancellationStopsBeforeAColumnAndReturnsThePassesFinished) {
    const int nx = 6, ny = 5;  // 4 interior columns a pass
    struct Case {
        // Questions are counted from 1 over the whole run, so the first pass asks 1 to 4 and the
        // second 5 to 8.
        std::int64_t stopAt;  // question that says stop; 0: none
        int passes;           // passes finished
        int columns;          // columns smoothed of the pass that was stopped
    };
    // A stop at question 6 comes after one full pass and one column of the second. At question 12,
    // two passes took 8 questions and 9 to 11 let three more columns through.
    const Case cases[] = {{1, 0, 0}, {4, 0, 3}, {5, 1, 0}, {6, 1, 1}, {12, 2, 3}, {0, 3, 0}};
    std::mt19937_64 random(77);
    for (const Case& c : cases) {
        for (const bool nine : {false, true}) {
            SCOPED_TRACE("stop at question " + std::to_string(c.stopAt) +
                         (nine ? ", Smooth9" : ", Smooth5"));
            std::vector<double> reference;
            CVaroSurface surface;
            fillRandomly(surface, reference, nx, ny, random);
            for (int pass = 0; pass < c.passes; ++pass) {
                referenceSweep(reference, nx, ny, nine);
            }
            // Adds the columns done in the stopped pass. They stay in the surface although the
            // returned count leaves that pass out.
            referenceSweep(reference, nx, ny, nine, c.columns);
            // Being a named object, the check lives through the smoothing call below; a temporary
            // would be gone at the end of this statement.
            const varo_test::CancelFromQuestion check(c.stopAt);
            EXPECT_EQ(nine ? surface.Smooth9(3) : surface.Smooth5(3), c.passes);
            EXPECT_TRUE(varo_test::SameBits(varo_test::ValuesOf(surface), reference, nx));
        }
    }
}

}  // namespace
