// CXPand: fault set and border management, copies, and the marking of fault and outside nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "test_gridder.h"

namespace {

using NBase::CPoint3D;
using NVaro::CVFault;

// Create reports success as 1. The check is an EXPECT because this function returns a value, and
// gtest's ASSERT macros compile only in functions returning void.
NVaro::CVaroSurface makeSurface(int nx, int ny, double x0, double y0, double dx, double dy) {
    NVaro::CVaroSurface surface;
    EXPECT_EQ(surface.Create(nx, ny, x0, y0, dx, dy), 1);
    return surface;
}

// Returns a raw pointer that nothing frees until AddFault takes it, so pass the result straight to
// a gridder. With range set to false the rectangle keeps its initial zeros, which lets a test see
// whether a gridder method has computed it.
CVFault* newFault(const std::vector<std::pair<double, double>>& vertices, bool range = true) {
    auto* fault = new CVFault;
    for (auto [x, y] : vertices) {
        fault->AddPoint(x, y);
    }
    if (range) {
        fault->GetRange();
    }
    return fault;
}

// Leaves the ring open: the first vertex is not repeated at the end. SetBorder adds the closing
// vertex to its own copy, so four vertices here become five there.
NBase::CCurve polygon(const std::vector<std::pair<double, double>>& vertices) {
    NBase::CCurve curve;
    for (auto [x, y] : vertices) {
        curve.AddPoint(x, y);
    }
    return curve;
}

// Puts sample k at (k, k) with value k. The tests that use it depend only on the number of
// samples, not on where they lie.
NVaro::CVaroScatterData samples(int n) {
    NVaro::CVaroScatterData data(n);
    for (int k = 0; k < n; ++k) {
        data.SetNext(k, k, k);
    }
    return data;
}

TEST(GridderFaultSet, AddFaultTakesOwnershipWithoutRange) {
    TestGridder gridder;
    EXPECT_TRUE(gridder.IsFaultageEmpty());
    EXPECT_FALSE(gridder.AddFault(nullptr));
    EXPECT_TRUE(gridder.IsFaultageEmpty());

    auto* empty = new CVFault;
    EXPECT_TRUE(gridder.AddFault(empty));
    EXPECT_FALSE(gridder.IsFaultageEmpty());  // an empty fault is an entry
    // The second vertex lies right of and below the first, so xmin and ymax come from one vertex,
    // xmax and ymin from the other. A rectangle taken from the first and last vertex in order
    // would fail.
    auto* unranged = newFault({{1, 2}, {3, -4}}, false);
    EXPECT_TRUE(gridder.AddFault(unranged));
    EXPECT_EQ(unranged->xmax, 0.0);
    // The null sits in the set while GetFaultRange runs, so the range pass has to skip it instead
    // of dereferencing it.
    gridder.addNullEntry();
    gridder.GetFaultRange();
    EXPECT_EQ(unranged->xmin, 1.0);
    EXPECT_EQ(unranged->ymin, -4.0);
    EXPECT_EQ(unranged->xmax, 3.0);
    EXPECT_EQ(unranged->ymax, 2.0);
    EXPECT_EQ(gridder.GetFaults().size(), 3u);

    gridder.DeleteFaultage();
    EXPECT_TRUE(gridder.IsFaultageEmpty());
    // Deleting from an already emptied set must be harmless; a pointer left behind by the first
    // call would be freed twice here.
    gridder.DeleteFaultage();
}

// Emptiness depends on the number of entries, not on whether they point to a fault.
TEST(GridderFaultSet, NullEntryCountsAsAnEntry) {
    TestGridder gridder;
    gridder.addNullEntry();
    EXPECT_FALSE(gridder.IsFaultageEmpty());
}

// The set holds two vertical faults, x = 0 and x = 5, both from y = 0 to 10, with nulls before and
// between them. The empty fault comes last, so segments that miss both verticals reach it too.
TEST(GridderFaultSet, SegmentTestStopsAtAnyCrossingFaultAndSkipsNulls) {
    TestGridder gridder;
    gridder.addNullEntry();
    gridder.AddFault(newFault({{0, 0}, {0, 10}}));
    gridder.addNullEntry();
    gridder.AddFault(newFault({{5, 0}, {5, 10}}));
    gridder.AddFault(new CVFault);  // empty, rectangle 0: rejects or finds nothing
    struct Case {
        double x1, y1, x2, y2;
        bool cross;
    };
    // The second case crosses only x = 5, so the search must go on past the first fault and the
    // null. The sixth starts exactly on the end (5, 10) of a fault: touching counts as crossing.
    // The last slants from x = 0.5 to 4.5 and stays between the faults.
    const Case cases[] = {
        {-1, 5, 1, 5, true}, {4, 5, 6, 5, true},   {1, 5, 4, 5, false},      {6, 5, 9, 5, false},
        {-1, 5, 9, 5, true}, {5, 10, 7, 12, true}, {0.5, 0, 4.5, 10, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gridder.IsSegCrossWithFaultage(CPoint3D(c.x1, c.y1, 0), CPoint3D(c.x2, c.y2, 0)),
                  c.cross)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    TestGridder none;
    EXPECT_FALSE(none.IsSegCrossWithFaultage(CPoint3D(-1, 5, 0), CPoint3D(1, 5, 0)));
}

// Cutting keeps each fault at its index, nulls included. The first inside run replaces the
// contents of the original entry and later runs go to the end of the set, so the pieces here land
// at indices 4 and 5.
TEST(GridderFaultSet, CutFaultageAppendsPiecesWithoutCuttingThemAgain) {
    TestGridder gridder;
    // Inside, outside, inside, inside, outside, inside, inside: three runs.
    gridder.AddFault(newFault({{1, 5}, {2, 50}, {3, 5}, {4, 5}, {5, 50}, {6, 5}, {7, 5}}));
    gridder.addNullEntry();
    gridder.AddFault(newFault({{20, 20}, {30, 30}}));
    // Left without a rectangle on purpose: a zero xmax after the cut shows that a fault wholly
    // inside is not rebuilt.
    gridder.AddFault(newFault({{1, 1}, {2, 2}}, false));
    NBase::CCurve border = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    gridder.CutFaultage(border);
    const auto& faults = gridder.GetFaults();
    // Four entries plus two appended pieces. This is an ASSERT because the checks below index up
    // to 5.
    ASSERT_EQ(faults.size(), 6u);
    // Only original vertices survive. No point is added where the segment to (2, 50) leaves the
    // border, so this run shrinks to a single vertex.
    EXPECT_EQ(verticesOf(*faults[0]), "1,5");
    EXPECT_EQ(faults[1], nullptr);
    EXPECT_EQ(faults[2]->Size(), 0);  // wholly outside: kept, empty
    EXPECT_EQ(verticesOf(*faults[3]), "1,1;2,2");
    EXPECT_EQ(faults[3]->xmax, 0.0);  // wholly inside: untouched
    EXPECT_EQ(verticesOf(*faults[4]), "3,5;4,5");
    EXPECT_EQ(verticesOf(*faults[5]), "6,5;7,5");
    // Appended pieces do get a rectangle, unlike the untouched fault at index 3.
    EXPECT_EQ(faults[5]->xmin, 6.0);

    // A border of fewer than 3 vertices leaves every fault as it was.
    NBase::CCurve two = polygon({{0, 0}, {10, 10}});
    gridder.CutFaultage(two);
    EXPECT_EQ(gridder.GetFaults().size(), 6u);
    EXPECT_EQ(verticesOf(*faults[4]), "3,5;4,5");

    TestGridder empty;
    empty.CutFaultage(border);
    EXPECT_TRUE(empty.IsFaultageEmpty());
}

TEST(GridderCopies, FaultsAndBorderAreDeepCopies) {
    TestGridder original;
    original.AddFault(newFault({{1, 2}, {3, 4}}));
    original.addNullEntry();
    NBase::CCurve border = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    original.SetBorder(border);
    NVaro::CVaroSurface surface = makeSurface(3, 3, 0, 0, 1, 1);
    // The run pointers are borrowed: the gridder does not own the surface, so a copy shares the
    // address, in contrast to faults and border, which are duplicated.
    original.setRunPointers(&surface, nullptr);

    TestGridder copy(original);
    ASSERT_EQ(copy.GetFaults().size(), 2u);
    EXPECT_NE(copy.GetFaults()[0], original.GetFaults()[0]);
    EXPECT_EQ(copy.GetFaults()[1], nullptr);
    EXPECT_NE(copy.GetBorder(), original.GetBorder());
    EXPECT_EQ(copy.runSurface(), &surface);  // borrowed pointers are copied as they are
    EXPECT_EQ(copy.GetFaults()[0]->xmax, 3.0);

    // Gives the target a fault and a border of its own, so that assignment has something to
    // release before it copies.
    TestGridder assigned;
    assigned.AddFault(newFault({{7, 7}, {8, 8}}));
    NBase::CCurve other = polygon({{0, 0}, {1, 0}, {1, 1}});
    assigned.SetBorder(other);
    assigned = original;  // releases its own fault and border (checked by the leak sanitizer)
    ASSERT_EQ(assigned.GetFaults().size(), 2u);
    EXPECT_NE(assigned.GetFaults()[0], original.GetFaults()[0]);

    // Emptying the original before reading the copies is what proves independence: a shared fault
    // or border would now be a dangling pointer.
    original.DeleteFaultage();
    original.DeleteBorder();
    for (const TestGridder* g : {&copy, &assigned}) {
        EXPECT_EQ(verticesOf(*g->GetFaults()[0]), "1,2;3,4");
        ASSERT_NE(g->GetBorder(), nullptr);
        // Four vertices plus the closing one added by SetBorder.
        EXPECT_EQ(g->GetBorder()->Count(), 5);
    }
    // Self-assignment through a reference. An operator that released its own faults before copying
    // would end with nothing left to copy.
    auto& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.GetFaults().size(), 2u);
}

// SetBorder and DeleteBorder answer 1 when they changed something and 0 when they did not: a curve
// of two vertices is refused, and deleting without a border does nothing.
TEST(GridderBorder, SetDeleteAndEmpty) {
    TestGridder gridder;
    EXPECT_TRUE(gridder.IsBorderEmpty());
    EXPECT_EQ(gridder.DeleteBorder(), 0);

    NBase::CCurve open = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_EQ(gridder.SetBorder(open), 1);
    EXPECT_FALSE(gridder.IsBorderEmpty());
    EXPECT_EQ(verticesOf(*gridder.GetBorder()), "0,0;10,0;10,10;0,10;0,0");
    EXPECT_EQ(open.Count(), 4);  // the argument is not changed

    NBase::CCurve two = polygon({{0, 0}, {5, 5}});
    EXPECT_EQ(gridder.SetBorder(two), 0);
    EXPECT_EQ(gridder.GetBorder()->Count(), 5);  // the previous border stays

    NBase::CCurve closed = polygon({{0, 0}, {4, 0}, {0, 4}, {0, 0}});
    EXPECT_EQ(gridder.SetBorder(closed), 1);
    EXPECT_EQ(gridder.GetBorder()->Count(), 4);  // already closed: not closed again

    EXPECT_EQ(gridder.DeleteBorder(), 1);
    EXPECT_TRUE(gridder.IsBorderEmpty());
    EXPECT_EQ(gridder.DeleteBorder(), 0);
}

TEST(GridderBorder, NullOutsideNodesMarksOnlyDefinedNodesOutside) {
    TestGridder gridder;
    NVaro::CVaroSurface surface = makeSurface(5, 5, 0, 0, 1, 1);
    gridder.NullOutsideNodes(surface);
    EXPECT_TRUE(undefinedNodes(surface).empty());  // no border: nothing changes

    // Triangle (0,0) (4,0) (0,4): nodes with i + j <= 4 are inside or on the border.
    NBase::CCurve triangle = polygon({{0, 0}, {4, 0}, {0, 4}});
    gridder.SetBorder(triangle);
    // Node (1, 1) is inside the triangle and undefined beforehand, so it belongs to the expected
    // set although the border does not mark it.
    surface.SetValue(1, 1, NVaro::kUndefinedValue);
    // The offset is big enough to give a different double, so the exact comparison at the end can
    // tell a node left alone from one overwritten with the undefined value.
    surface.SetValue(4, 4, NVaro::kUndefinedValue + 1e-9);  // counts as undefined, kept as is
    gridder.NullOutsideNodes(surface);
    // Ten nodes have i + j > 4. Without (4, 4), which keeps its slightly different value, nine
    // remain, and (1, 1) makes ten again.
    std::set<Node> expected{{1, 1}};
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            if (i + j > 4 && !(i == 4 && j == 4)) {
                expected.insert({i, j});
            }
        }
    }
    EXPECT_EQ(undefinedNodes(surface), expected);
    EXPECT_EQ(surface.z(4, 4), NVaro::kUndefinedValue + 1e-9);
}

TEST(GridderInit, RefusesWithoutNodesOrWithFewerThanThreeSamples) {
    TestGridder gridder;
    // The fault and the border would both mark nodes of this grid, so a surface without undefined
    // nodes shows that the refusal came before the marking.
    gridder.AddFault(newFault({{0, 0}, {9, 9}}));
    NBase::CCurve border = polygon({{2, 2}, {5, 2}, {5, 5}});
    gridder.SetBorder(border);

    NVaro::CVaroSurface surface = makeSurface(10, 10, 0, 0, 1, 1);
    NVaro::CVaroScatterData two = samples(2);
    // Two samples are refused only after the node total and the sample count have been recorded,
    // so both hold this run's figures despite the false result.
    EXPECT_FALSE(gridder.XpandInit(surface, two));
    EXPECT_EQ(gridder.nodeTotal(), 100);
    EXPECT_EQ(gridder.sampleCount(), 2);
    EXPECT_TRUE(undefinedNodes(surface).empty());

    // With no samples the refusal comes earlier: the column count is already set but the node
    // total still has its initial 0. Keep this order of recording and checking when changing
    // XpandInit.
    TestGridder fresh;
    NVaro::CVaroScatterData none;
    EXPECT_FALSE(fresh.XpandInit(surface, none));
    EXPECT_EQ(fresh.xnum(), 10);
    EXPECT_EQ(fresh.nodeTotal(), 0);  // not reached
    NVaro::CVaroSurface empty;
    NVaro::CVaroScatterData three = samples(3);
    EXPECT_FALSE(fresh.XpandInit(empty, three));
    // The column count is overwritten by the empty surface; the 10 of the previous call does not
    // linger.
    EXPECT_EQ(fresh.xnum(), 0);
}

TEST(GridderInit, RecordsTheRunAndMarksFaultAndOutsideNodes) {
    TestGridder gridder;
    gridder.AddFault(newFault({{0.2, 3.1}, {5.2, 3.1}}));
    NBase::CCurve border = polygon({{-0.5, -0.5}, {6.5, -0.5}, {6.5, 5.5}, {-0.5, 5.5}});
    gridder.SetBorder(border);
    NVaro::CVaroSurface surface = makeSurface(8, 7, 0, 0, 1, 1);
    NVaro::CVaroScatterData data = samples(5);
    EXPECT_TRUE(gridder.XpandInit(surface, data));
    EXPECT_EQ(gridder.xnum(), 8);
    EXPECT_EQ(gridder.ynum(), 7);
    EXPECT_EQ(gridder.nodeTotal(), 56);
    EXPECT_EQ(gridder.sampleCount(), 5);
    EXPECT_EQ(gridder.xmin(), 0.0);
    EXPECT_EQ(gridder.xmax(), 7.0);
    EXPECT_EQ(gridder.ymin(), 0.0);
    EXPECT_EQ(gridder.ymax(), 6.0);
    // Six fault nodes, seven in column 7 and eight in row 6 make 20 distinct nodes, since the
    // corner (7, 6) is counted twice and the set merges it.
    std::set<Node> expected;
    for (int i = 0; i <= 5; ++i) {
        expected.insert({i, 3});  // the fault: vertex at 0.2, then 1.2 ... 5.2
    }
    for (int j = 0; j < 7; ++j) {
        expected.insert({7, j});  // column x = 7 lies outside
    }
    for (int i = 0; i < 8; ++i) {
        expected.insert({i, 6});  // row y = 6 lies outside
    }
    EXPECT_EQ(undefinedNodes(surface), expected);
}

// A tie goes to neither the lower nor the upper node by rule: 4.5 goes up to 5 while 5.5 goes down
// to 5. Replacing the bisection with rounding would therefore move marks. Points up to about 1e-10
// outside the grid still attach to its edge.
TEST(GridderNearestNode, BisectionTieRulesAndSlack) {
    TestGridder gridder;
    NVaro::CVaroSurface surface = makeSurface(10, 10, 0, 0, 1, 1);
    // These tests call the marking methods directly, without XpandInit, so the grid extent has to
    // be set by hand first.
    gridder.setExtent(surface);
    struct Case {
        const char* name;
        double x, y;
        int i, j;  // -7: not written
    };
    const Case cases[] = {
        // Halfway between columns: the node where the bisection stopped wins.
        {"tie_4_5_stops_at_5", 4.5, 0, 5, 0},
        {"tie_5_6_stops_at_5", 5.5, 0, 5, 0},
        {"tie_2_3_stops_at_3", 2.5, 0, 3, 0},
        {"tie_rows_5_6", 0, 5.5, 0, 5},
        {"nearest_below_candidate", 4.4, 8.6, 4, 9},
        {"first_column_within_slack", -1e-11, 0, 0, 0},
        {"last_row_within_slack", 3, 9 + 1e-11, 3, 9},
        {"left_beyond_slack", -1e-9, 0, -7, -7},
        {"above_beyond_slack", 0, 9 + 1e-9, -7, -7},
        {"nan", std::nan(""), 1, -7, -7},
        {"infinite", 1, INFINITY, -7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, because NullValPoint marks the node it finds and marks would
        // otherwise pile up.
        NVaro::CVaroSurface s = surface;
        // A negative start value separates an index that was not written from a genuine 0.
        int i = -7;
        int j = -7;
        gridder.NullValPoint(i, j, c.x, c.y, s);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(j, c.j);
        const std::set<Node> expected = c.i < 0 ? std::set<Node>{} : std::set<Node>{{c.i, c.j}};
        EXPECT_EQ(undefinedNodes(s), expected);
    }
}

TEST(GridderNearestNode, TwoColumnsPickTheNearerAndColumnZeroOnATie) {
    TestGridder gridder;
    NVaro::CVaroSurface surface = makeSurface(2, 3, 0, 0, 10, 10);
    gridder.setExtent(surface);
    // The columns are at x = 0 and 10, so 5.0 is the tie. The y of 20 is the last of three rows,
    // hence j = 2 throughout. Marks accumulate on the shared surface, which is harmless as only
    // the indices are checked.
    const std::pair<double, int> cases[] = {{4.9, 0}, {5.0, 0}, {5.1, 1}, {10, 1}, {0, 0}};
    for (auto [x, column] : cases) {
        int i = -1;
        int j = -1;
        gridder.NullValPoint(i, j, x, 20, surface);
        EXPECT_EQ(i, column) << x;
        EXPECT_EQ(j, 2);
    }
}

// The walk of the definition, with accumulated steps, and a brute-force nearest node (no test
// point lies at a tie).
std::set<Node> literalWalk(const std::vector<std::pair<double, double>>& vertices, double step,
                           const NVaro::CVaroSurface& surface) {
    std::set<Node> out;
    // Drops points more than 1e-10 outside the grid, the same slack the nearest-node cases probe
    // from both sides with 1e-11 and 1e-9.
    const auto mark = [&](double x, double y) {
        if (x < surface.x(0) - 1e-10 || x > surface.xmax() + 1e-10 || y < surface.y(0) - 1e-10 ||
            y > surface.ymax() + 1e-10) {
            return;
        }
        int bi = 0;
        int bj = 0;
        for (int i = 1; i < surface.xnum(); ++i) {
            // Strict comparison keeps the lower index on a tie, whereas the gridder may take the
            // upper one (4.5 goes to 5). New test points must stay clear of midpoints or the two
            // walks will disagree.
            if (std::fabs(x - surface.x(i)) < std::fabs(x - surface.x(bi))) {
                bi = i;
            }
        }
        for (int j = 1; j < surface.ynum(); ++j) {
            if (std::fabs(y - surface.y(j)) < std::fabs(y - surface.y(bj))) {
                bj = j;
            }
        }
        out.insert({bi, bj});
    };
    // Written as k + 1 < size because size - 1 would wrap around for an empty list. A single
    // vertex forms no segment and so marks nothing.
    for (std::size_t k = 0; k + 1 < vertices.size(); ++k) {
        auto [x0, y0] = vertices[k];
        auto [x1, y1] = vertices[k + 1];
        // Each segment marks its own start; the end of the polyline is reached only by the steps
        // of the last segment.
        mark(x0, y0);
        // Truncation makes the actual step at least as long as the nominal one. From (0.3, 0.1) to
        // (7.7, 6.2) the length is about 9.59, so step 1 gives 9 steps of about 1.07. A segment
        // shorter than the step gives 0 and is not walked.
        const int n = static_cast<int>(std::hypot(x1 - x0, y1 - y0) / step);
        if (n > 0) {
            const double dx = (x1 - x0) / n;
            const double dy = (y1 - y0) / n;
            double x = x0;
            double y = y0;
            for (int t = 0; t < n; ++t) {
                x += dx;
                y += dy;
                mark(x, y);
            }
        }
    }
    return out;
}

struct WalkCase {
    const char* name;
    std::vector<std::pair<double, double>> vertices;
};

// Compares the gridder with the plain walk above. The long crossing takes over 400,000 steps
// there, still feasible, so clipping to the grid can be checked against the full walk; the line at
// y = 50.3 lies above the last row and must mark nothing.
TEST(GridderFaultRegion, MarksTheNodesOfTheLiteralWalk) {
    const std::vector<WalkCase> cases = {
        {"short_horizontal", {{0.2, 0.2}, {5.2, 0.2}}},
        {"diagonal_polyline", {{0.3, 0.1}, {7.7, 6.2}, {12.1, 2.3}}},
        {"short_last_segment_marks_no_end", {{0.1, 0.1}, {3.1, 0.1}, {3.4, 0.6}}},
        {"partly_outside", {{-6.3, 4.1}, {8.2, 9.7}, {30.3, 40.2}}},
        // Far longer than the grid: walked only where it can meet the grid.
        {"long_crossing", {{-2.0e5 + 0.31, -1.0e5 + 0.17}, {2.0e5 + 0.29, 1.0e5 + 0.83}}},
        {"long_vertical", {{7.4, -3.0e5 + 0.5}, {7.3, 3.0e5 + 0.25}}},
        {"long_passing_by", {{-1.0e5, 50.3}, {1.0e5, 50.3}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        NVaro::CVaroSurface surface = makeSurface(15, 11, 0, 0, 1, 1);
        TestGridder gridder;
        // GetRange is not called here, so marking must also work for a fault whose rectangle the
        // caller has not computed.
        auto* fault = new CVFault;
        for (auto [x, y] : c.vertices) {
            fault->AddPoint(x, y);
        }
        gridder.AddFault(fault);
        gridder.setExtent(surface);
        gridder.NullFaultRegion(surface);
        // The 1.0 is the smaller spacing of this surface and has to change along with it.
        EXPECT_EQ(undefinedNodes(surface), literalWalk(c.vertices, 1.0, surface));
    }
}

TEST(GridderFaultRegion, LastVertexOfAShortLastSegmentIsNotMarked) {
    NVaro::CVaroSurface surface = makeSurface(5, 5, 0, 0, 1, 1);
    TestGridder gridder;
    // The last segment is about 0.72 long, under the step of 1, so it gets no steps. Its end would
    // fall on node (3, 1), which is absent from the expected set.
    gridder.AddFault(newFault({{0, 0}, {3, 0}, {3.4, 0.6}}));
    gridder.setExtent(surface);
    gridder.NullFaultRegion(surface);
    EXPECT_EQ(undefinedNodes(surface), (std::set<Node>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
}

TEST(GridderFaultRegion, StepIsTheSmallerSpacing) {
    // dx = 2, dy = 0.5: step 0.5, so a horizontal segment of length 4 is walked in 8 steps.
    NVaro::CVaroSurface surface = makeSurface(4, 4, 0, 0, 2, 0.5);
    TestGridder gridder;
    gridder.AddFault(newFault({{0.1, 0.6}, {4.1, 0.6}}));
    gridder.setExtent(surface);
    gridder.NullFaultRegion(surface);
    // Columns lie at 0, 2, 4 and 6, so the walk passes from column 0 to 1 at x = 1 and to 2 at x =
    // 3. The y of 0.6 is nearest to row 1, at 0.5.
    EXPECT_EQ(undefinedNodes(surface), (std::set<Node>{{0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(undefinedNodes(surface), literalWalk({{0.1, 0.6}, {4.1, 0.6}}, 0.5, surface));
}

TEST(GridderFaultRegion, AstronomicallyLongSegmentsAreClippedToTheGrid) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> vertices;
        std::set<Node> expected;
    };
    // The expected nodes are listed by hand because literalWalk cannot serve here: it would need
    // up to 2e15 steps and keeps its count in an int, which 6e9 steps already exceed.
    std::set<Node> row5;
    std::set<Node> column3;
    for (int i = 0; i < 15; ++i) {
        row5.insert({i, 5});
    }
    for (int j = 0; j < 11; ++j) {
        column3.insert({3, j});
    }
    const std::vector<Case> cases = {
        {"horizontal_1e12", {{-1e12, 5.2}, {1e12, 5.2}}, row5},
        {"vertical_1e15", {{3.1, -1e15}, {3.1, 1e15}}, column3},
        {"beyond_int_steps", {{-3e9, 5.2}, {3e9, 5.2}}, row5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NVaro::CVaroSurface surface = makeSurface(15, 11, 0, 0, 1, 1);
        TestGridder gridder;
        gridder.AddFault(newFault(c.vertices));
        gridder.setExtent(surface);
        gridder.NullFaultRegion(surface);
        EXPECT_EQ(undefinedNodes(surface), c.expected);
    }
}

TEST(GridderFaultRegion, ExtremeAndDegenerateInputEnds) {
    NVaro::CVaroSurface surface = makeSurface(15, 11, 0, 0, 1, 1);
    TestGridder gridder;
    // Differences that overflow a double, infinite and NaN vertices, a one-vertex fault.
    gridder.AddFault(newFault({{-1.7e308, 5.2}, {1.7e308, 5.2}}));
    gridder.AddFault(newFault({{-1e308, -1e308}, {1e308, 1e308}}));
    gridder.AddFault(newFault({{INFINITY, 2}, {3, 3}}));
    // The segment from the NaN vertex has no usable length. The repeated vertex then forms a
    // segment of length 0, which takes no steps but still marks its start, node (3, 7).
    gridder.AddFault(newFault({{std::nan(""), 2}, {3.2, 7.1}, {3.2, 7.1}}));
    gridder.AddFault(newFault({{4, 4}}));
    gridder.addNullEntry();
    gridder.setExtent(surface);
    gridder.NullFaultRegion(surface);
    const auto marked = undefinedNodes(surface);
    // The repeated vertex (3.2, 7.1) is marked; the one-vertex fault is not.
    EXPECT_TRUE(marked.count({3, 7}));
    // The line of the second fault also runs through (4, 4), so this check relies on that
    // overflowing segment leaving the node unmarked as well.
    EXPECT_FALSE(marked.count({4, 4}));
}

TEST(GridderFaultRegion, ZeroStepMarksTheVerticesOnly) {
    // Two rows that coincide: the fault step is 0.
    NVaro::CVaroSurface surface = makeSurface(6, 2, 0, 0, 1, 0);
    TestGridder gridder;
    // With step 0 there is no step count to divide out, so only segment starts are marked: 0.2
    // gives column 0 and 4.8 gives column 5. The final vertex at 2.1 starts no segment, so column
    // 2 stays defined. Both rows are equally near and row 0 wins.
    gridder.AddFault(newFault({{0.2, 0}, {4.8, 0}, {2.1, 0}}));
    gridder.setExtent(surface);
    gridder.NullFaultRegion(surface);
    EXPECT_EQ(undefinedNodes(surface), (std::set<Node>{{0, 0}, {5, 0}}));
}

}  // namespace
