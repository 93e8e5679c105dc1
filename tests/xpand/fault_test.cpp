// NVaro::CVFault: the range rectangle, the crossing test and the cut to a border.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "test_gridder.h"
#include "varo/xpand/fault.h"

namespace {

using NBase::CPoint3D;
using NVaro::CVFault;

CVFault makeFault(const std::vector<std::pair<double, double>>& vertices) {
    CVFault fault;
    for (auto [x, y] : vertices) {
        fault.AddPoint(x, y);
    }
    return fault;
}

NBase::CCurve square(double lo, double hi) {
    NBase::CCurve curve;
    curve.AddPoint(lo, lo);
    curve.AddPoint(hi, lo);
    curve.AddPoint(hi, hi);
    curve.AddPoint(lo, hi);
    curve.AddPoint(lo, lo);
    return curve;
}

void expectRect(const CVFault& f, double xmin, double ymin, double xmax, double ymax) {
    EXPECT_EQ(f.xmin, xmin);
    EXPECT_EQ(f.ymin, ymin);
    EXPECT_EQ(f.xmax, xmax);
    EXPECT_EQ(f.ymax, ymax);
}

// The crossing test by its definition: the quick rejection on the rectangle, then Cross with a
// two-vertex curve and a crossing list.
bool literalIsCross(const CVFault& f, double x1, double y1, double x2, double y2) {
    if ((x1 < f.xmin && x2 < f.xmin) || (x1 > f.xmax && x2 > f.xmax) ||
        (y1 < f.ymin && y2 < f.ymin) || (y1 > f.ymax && y2 > f.ymax)) {
        return false;
    }
    NBase::CCurve segment(2);
    segment.x(0) = x1;
    segment.y(0) = y1;
    segment.x(1) = x2;
    segment.y(1) = y2;
    CList<NBase::CCrossPoint> list;
    f.Cross(segment, list);
    return !list.IsEmpty();
}

TEST(FaultRange, ZeroUntilComputedAndOnlyFromTwoVertices) {
    CVFault fault = makeFault({{1, 2}, {2, 1}});
    expectRect(fault, 0, 0, 0, 0);
    // The stale rectangle rejects a segment that meets the fault.
    EXPECT_FALSE(fault.IsCross(CPoint3D(1, 1, 0), CPoint3D(2, 2, 0)));
    EXPECT_TRUE(fault.GetRange());
    expectRect(fault, 1, 1, 2, 2);
    EXPECT_TRUE(fault.IsCross(CPoint3D(1, 1, 0), CPoint3D(2, 2, 0)));

    // Vertices changed by other means leave the rectangle as it was.
    fault.AddPoint(10, -5);
    expectRect(fault, 1, 1, 2, 2);

    CVFault single = makeFault({{3, 4}});
    single.xmin = -1;
    single.ymax = 7;
    EXPECT_FALSE(single.GetRange());
    expectRect(single, -1, 0, 0, 7);
    EXPECT_EQ(single.Size(), 1);
}

TEST(FaultRange, ClearResetsRectangleAndVertices) {
    CVFault fault = makeFault({{1, 2}, {5, 7}});
    fault.GetRange();
    fault.Clear();
    EXPECT_EQ(fault.Size(), 0);
    expectRect(fault, 0, 0, 0, 0);
}

TEST(FaultRange, CopiesAreIndependentAndCarryTheRectangle) {
    CVFault fault = makeFault({{1, 2}, {5, 7}});
    fault.GetRange();
    CVFault copy(fault);
    CVFault assigned;
    assigned = fault;
    fault.x(0) = 100;
    fault.Clear();
    for (const CVFault* f : {&copy, &assigned}) {
        EXPECT_EQ(verticesOf(*f), "1,2;5,7");
        expectRect(*f, 1, 2, 5, 7);
    }
}

// The rectangle is set by hand to [4, 6] x [4, 6] around the middle of the fault (0,0)-(10,10),
// so that a rejected segment can still meet the fault.
TEST(FaultCross, QuickRejectionNeedsBothEndsBeyondOneSide) {
    CVFault fault = makeFault({{0, 0}, {10, 10}});
    fault.xmin = 4;
    fault.ymin = 4;
    fault.xmax = 6;
    fault.ymax = 6;
    struct Case {
        const char* name;
        double x1, y1, x2, y2;
        bool cross;
    };
    const Case cases[] = {
        {"both_left", 0, 2, 2, 0, false},
        {"both_right", 8, 9, 9, 8, false},
        {"both_below", 1, 3, 3, 1, false},
        {"both_above", 7, 8, 8, 7, false},
        {"left_end_on_xmin", 4, 0, 0, 4, true},
        {"bottom_end_on_ymin", 0, 4, 4, 0, true},
        {"straddles_left_side_below", 3, 0, 5, -10, false},
        {"along_left_edge", 4, 4.5, 4, 5.5, false},
        {"along_left_edge_touching", 4, 3, 4, 4, true},
        {"through_rectangle", 5, 0, 5, 10, true},
        {"ends_on_the_fault", 5, 5, 9, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fault.IsCross(CPoint3D(c.x1, c.y1, 0), CPoint3D(c.x2, c.y2, 0)), c.cross);
        EXPECT_EQ(fault.IsCross(CPoint3D(c.x2, c.y2, 0), CPoint3D(c.x1, c.y1, 0)), c.cross);
        EXPECT_EQ(literalIsCross(fault, c.x1, c.y1, c.x2, c.y2), c.cross);
    }
}

TEST(FaultCross, TouchingSharedVertexAndOverlapCount) {
    CVFault fault = makeFault({{0, 0}, {4, 0}, {4, 4}});
    fault.GetRange();
    struct Case {
        const char* name;
        double x1, y1, x2, y2;
        bool cross;
    };
    const Case cases[] = {
        {"proper", 2, -1, 2, 1, true},
        {"end_on_fault", 2, 0, 2, 3, true},
        {"through_vertex", 3, 1, 5, -1, true},
        {"shared_vertex", 4, 4, 6, 6, true},
        {"collinear_overlap", 1, 0, 3, 0, true},
        {"collinear_apart", 5, 0, 7, 0, false},
        {"parallel_near", 0, 0.001, 3.9, 0.001, false},
        {"inside_corner_miss", 1, 1, 3, 3, false},
        {"point_segment_on_fault", 4, 2, 4, 2, true},
        {"point_segment_off", 3, 2, 3, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fault.IsCross(CPoint3D(c.x1, c.y1, 0), CPoint3D(c.x2, c.y2, 0)), c.cross);
        EXPECT_EQ(literalIsCross(fault, c.x1, c.y1, c.x2, c.y2), c.cross);
    }
}

// The allocation-free test gives the answer of the literal definition on many segments, chosen
// on a coarse lattice so that touching, shared vertices and collinear overlap are frequent.
TEST(FaultCross, AgreesWithTheTwoVertexCurveDefinition) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> lattice(-3, 12);
    std::uniform_real_distribution<double> real(-3.0, 12.0);
    int crossings = 0;
    for (int trial = 0; trial < 200; ++trial) {
        CVFault fault;
        const int n = 2 + trial % 7;
        for (int k = 0; k < n; ++k) {
            fault.AddPoint(lattice(random), lattice(random));
        }
        if (trial % 5 != 0) {
            fault.GetRange();  // every fifth keeps the zero rectangle
        }
        for (int s = 0; s < 100; ++s) {
            const bool onLattice = s % 2 == 0;
            const double x1 = onLattice ? lattice(random) : real(random);
            const double y1 = onLattice ? lattice(random) : real(random);
            const double x2 = onLattice ? lattice(random) : real(random);
            const double y2 = onLattice ? lattice(random) : real(random);
            const bool expected = literalIsCross(fault, x1, y1, x2, y2);
            crossings += expected ? 1 : 0;
            ASSERT_EQ(fault.IsCross(CPoint3D(x1, y1, 0), CPoint3D(x2, y2, 0)), expected)
                << "trial " << trial << " segment " << s;
        }
    }
    EXPECT_GT(crossings, 1000);  // the sample exercises both answers
}

struct CutCase {
    const char* name;
    std::vector<bool> inside;  // per vertex
    int result;
    std::string kept;                 // the fault's vertices after the cut
    std::vector<std::string> pieces;  // vertices of the appended faults
};

// Vertex k lies at (k + 1, 5) when inside the square [0, 10] and at (k + 1, 50) when outside.
CVFault faultFor(const std::vector<bool>& inside) {
    CVFault fault;
    for (std::size_t k = 0; k < inside.size(); ++k) {
        fault.AddPoint(static_cast<double>(k + 1), inside[k] ? 5.0 : 50.0);
    }
    return fault;
}

TEST(FaultCut, KeepsTheFirstRunAndCollectsFollowingRuns) {
    const std::vector<CutCase> cases = {
        {"runs_0_23_56",
         {true, false, true, true, false, true, true},
         3,
         "1,5",
         {"3,5;4,5", "6,5;7,5"}},
        {"runs_01_3_56_stop_at_single",
         {true, true, false, true, false, true, true},
         1,
         "1,5;2,5",
         {}},
        {"only_last_inside", {false, false, false, true}, 1, "", {}},
        {"middle_run", {false, true, true, true, false}, 1, "2,5;3,5;4,5", {}},
        {"two_runs_first_late",
         {false, false, true, true, false, true, true},
         2,
         "3,5;4,5",
         {"6,5;7,5"}},
        {"run_reaching_the_end", {true, false, false, true, true, true}, 2, "1,5", {"4,5;5,5;6,5"}},
        {"single_then_last_alone", {true, false, true}, 1, "1,5", {}},
    };
    const NBase::CCurve border = square(0, 10);
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVFault fault = faultFor(c.inside);
        fault.xmin = -1;  // a marker: a kept run of one vertex leaves the rectangle as it was
        fault.ymin = -2;
        fault.xmax = -3;
        fault.ymax = -4;
        std::vector<CVFault*> pieces;
        auto* before = new CVFault;  // pieces are appended after what the vector held
        pieces.push_back(before);
        NBase::CCurve cut = border;
        EXPECT_EQ(fault.CutOff(cut, pieces), c.result);
        EXPECT_EQ(verticesOf(fault), c.kept);
        if (fault.Size() >= 2) {
            double x0, y0, x1, y1;
            fault.NBase::CCurve::GetRange(x0, y0, x1, y1);
            expectRect(fault, x0, y0, x1, y1);
        } else {
            expectRect(fault, -1, -2, -3, -4);
        }
        ASSERT_EQ(pieces.size(), c.pieces.size() + 1);
        EXPECT_EQ(pieces[0], before);
        for (std::size_t k = 0; k < c.pieces.size(); ++k) {
            EXPECT_EQ(verticesOf(*pieces[k + 1]), c.pieces[k]);
            double x0, y0, x1, y1;
            pieces[k + 1]->NBase::CCurve::GetRange(x0, y0, x1, y1);
            expectRect(*pieces[k + 1], x0, y0, x1, y1);
        }
        for (CVFault* piece : pieces) {
            delete piece;
        }
    }
}

TEST(FaultCut, WhollyInsideOutsideAndShortBorder) {
    NBase::CCurve border = square(0, 10);
    std::vector<CVFault*> pieces;

    CVFault inside = makeFault({{1, 1}, {2, 2}, {3, 1}});
    EXPECT_EQ(inside.CutOff(border, pieces), 1);
    EXPECT_EQ(verticesOf(inside), "1,1;2,2;3,1");
    expectRect(inside, 0, 0, 0, 0);  // unchanged, not computed

    CVFault outside = makeFault({{20, 20}, {30, 30}});
    outside.GetRange();
    EXPECT_EQ(outside.CutOff(border, pieces), 0);
    EXPECT_EQ(outside.Size(), 0);
    expectRect(outside, 0, 0, 0, 0);

    // A vertex on the border line is inside.
    CVFault onBorder = makeFault({{0, 5}, {10, 5}});
    EXPECT_EQ(onBorder.CutOff(border, pieces), 1);
    EXPECT_EQ(onBorder.Size(), 2);

    NBase::CCurve two;
    two.AddPoint(0, 0);
    two.AddPoint(10, 10);
    CVFault partly = faultFor({true, false, true, true});
    partly.GetRange();
    EXPECT_EQ(partly.CutOff(two, pieces), 0);
    EXPECT_EQ(verticesOf(partly), "1,5;2,50;3,5;4,5");
    expectRect(partly, 1, 5, 4, 50);
    EXPECT_TRUE(pieces.empty());
}

TEST(FaultCut, SegmentCrossingTheBorderWithNoInsideVertexContributesNothing) {
    // The fault crosses the square twice but has no vertex inside: wholly outside by vertices.
    NBase::CCurve border = square(0, 10);
    CVFault fault = makeFault({{-5, 5}, {15, 5}});
    std::vector<CVFault*> pieces;
    EXPECT_EQ(fault.CutOff(border, pieces), 0);
    EXPECT_EQ(fault.Size(), 0);
}

}  // namespace
