// CVContour: construction, copies and moves, and the clipping of one line to a border.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "varo/contour/contour_line.h"

namespace {

using NVaro::CVContour;

// Exercises a contour line's value, mark and vertex list through its public calls. LineOf and
// Square build the inputs, and Vertices turns a line back into plain x/y pairs that are compared
// exactly, leaving z out. The clipping tests pass a line and a border to Cutoff and check three
// results together: the return value, the vertices left in the line itself, and the further runs
// appended to the caller's list.
std::vector<std::pair<double, double>> Vertices(const CVContour& line) {
    std::vector<std::pair<double, double>> out;
    for (const auto& p : line.GetPoints()) {
        out.emplace_back(p.x, p.y);
    }
    return out;
}

// The default value and mark differ from the -99999.0 and empty mark of a new line, so a lost
// value or mark would show.
CVContour LineOf(const std::vector<std::pair<double, double>>& points, double value = 7.5,
                 const std::string& mark = "m") {
    CVContour line;
    line.SetValue(value);
    line.SetMark(mark);
    for (const auto& [x, y] : points) {
        line.AddPoint(x, y);
    }
    return line;
}

// Corners run counter-clockwise and the first is not repeated, so the left side, from (lo, hi)
// back to (lo, lo), is implied.
NBase::CCurve Square(double lo, double hi) {
    NBase::CCurve c;
    c.AddPoint(lo, lo);
    c.AddPoint(hi, lo);
    c.AddPoint(hi, hi);
    c.AddPoint(lo, hi);
    return c;
}

TEST(ContourLine, NewLineAndReset) {
    CVContour line;
    EXPECT_EQ(line.GetValue(), -99999.0);
    EXPECT_EQ(line.Size(), 0);
    EXPECT_TRUE(line.GetMark().empty());

    // z is 3.0 here so that the two AddPoint overloads can be told apart by the z they store.
    NBase::CPoint3D p(1.0, 2.0, 3.0);
    line.AddPoint(4.0, 5.0);
    line.AddPoint(p);
    line.SetValue(12.0);
    line.SetMark("top");
    ASSERT_EQ(line.Size(), 2);
    EXPECT_EQ(line.GetPoints().front().z, 0.0);  // AddPoint(x, y) leaves z at its default
    EXPECT_EQ(line.GetPoints().back().z, 3.0);

    // ClearPoints drops only the vertices; Initial, further down, also resets the value and the
    // mark.
    line.ClearPoints();
    EXPECT_EQ(line.Size(), 0);
    EXPECT_EQ(line.GetValue(), 12.0);
    EXPECT_EQ(line.GetMark(), "top");

    line.AddPoint(1.0, 1.0);
    line.Initial();
    EXPECT_EQ(line.Size(), 0);
    EXPECT_EQ(line.GetValue(), -99999.0);
    EXPECT_TRUE(line.GetMark().empty());
}

TEST(ContourLine, CopiesAreDeepAndMovesEmptyTheSource) {
    CVContour source = LineOf({{1, 1}, {2, 2}}, 3.0, "a");
    CVContour copy(source);
    // Changing the copy is what proves it deep: shared vertices would give the source a size of 3.
    copy.AddPoint(9, 9);
    copy.SetMark("b");
    EXPECT_EQ(source.Size(), 2);
    EXPECT_EQ(source.GetMark(), "a");

    CVContour assigned;
    assigned = source;
    EXPECT_EQ(Vertices(assigned), Vertices(source));
    EXPECT_EQ(assigned.GetValue(), 3.0);

    CVContour moved(std::move(source));
    EXPECT_EQ(moved.Size(), 2);
    EXPECT_EQ(moved.GetMark(), "a");
    EXPECT_EQ(source.Size(), 0);  // NOLINT(bugprone-use-after-move): a moved-from line is empty
    EXPECT_TRUE(source.GetMark().empty());
    // The value survives a move while vertices and mark are emptied, so a moved-from line is not
    // in the state Initial gives.
    EXPECT_EQ(source.GetValue(), 3.0);

    // The target starts with its own vertex, value and mark, so the assignment must replace them,
    // not add to them.
    CVContour target = LineOf({{5, 5}}, 1.0, "t");
    target = std::move(moved);
    EXPECT_EQ(target.Size(), 2);
    EXPECT_EQ(target.GetValue(), 3.0);
    EXPECT_EQ(moved.Size(), 0);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.GetMark().empty());
    EXPECT_EQ(moved.GetValue(), 3.0);
}

// Border (0, 0)-(10, 10); "in" vertices lie inside, "out" ones at x = 20.
struct CutCase {
    const char* name;
    std::vector<std::pair<double, double>> line;
    // Expected return of Cutoff. With pieces it is their number plus one for the line itself, even
    // if that keeps a single vertex; without pieces it is 1 when the line keeps two or more
    // vertices, else 0.
    int result;
    // The first inside run, which stays in the line even when it is one vertex long.
    std::vector<std::pair<double, double>> kept;
    // Later inside runs, in order; one needs at least three vertices to become a piece.
    std::vector<std::vector<std::pair<double, double>>> pieces;
};

TEST(ContourLine, CutoffSplitsIntoInsideRuns) {
    // Runs consist of original vertices only, with no crossing point added on the border. In "gap
    // then run of 3" the line ends at (2, 2), not at x = 10, the vertex (20, 5) vanishes, and the
    // last three vertices form one piece, giving 2.
    const std::vector<CutCase> cases = {
        {"wholly inside", {{1, 1}, {2, 2}, {3, 3}}, 1, {{1, 1}, {2, 2}, {3, 3}}, {}},
        {"wholly outside", {{20, 1}, {20, 2}, {20, 3}}, 0, {}, {}},
        {"gap then run of 3",
         {{1, 1}, {2, 2}, {20, 5}, {3, 3}, {4, 4}, {5, 5}},
         2,
         {{1, 1}, {2, 2}},
         {{{3, 3}, {4, 4}, {5, 5}}}},
        {"gap then run of 2 is lost",
         {{1, 1}, {2, 2}, {20, 5}, {3, 3}, {4, 4}},
         1,
         {{1, 1}, {2, 2}},
         {}},
        {"only the first vertex inside", {{1, 1}, {20, 2}, {20, 3}}, 0, {{1, 1}}, {}},
        {"outside head and tail trimmed",
         {{20, 0}, {20, 1}, {1, 1}, {2, 2}, {20, 3}},
         1,
         {{1, 1}, {2, 2}},
         {}},
        {"first run of one vertex is kept",
         {{1, 1}, {20, 1}, {20, 2}, {2, 2}, {3, 3}, {4, 4}, {20, 4}, {5, 5}, {6, 6}, {7, 7}},
         3,
         {{1, 1}},
         {{{2, 2}, {3, 3}, {4, 4}}, {{5, 5}, {6, 6}, {7, 7}}}},
        {"vertex on the border is inside",
         {{0, 5}, {10, 10}, {5, 0}},
         1,
         {{0, 5}, {10, 10}, {5, 0}},
         {}},
        {"closed ring leaving once gives two open pieces",
         {{5, 1}, {9, 5}, {20, 9}, {5, 9}, {1, 5}, {5, 1}},
         2,
         {{5, 1}, {9, 5}},
         {{{5, 9}, {1, 5}, {5, 1}}}},
    };
    NBase::CCurve border = Square(0, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVContour line = LineOf(c.line, 42.0, "mk");
        std::list<CVContour> pieces;
        pieces.push_back(LineOf({{-1, -1}}, 1.0, "earlier"));  // pieces are appended after it
        EXPECT_EQ(line.Cutoff(border, &pieces), c.result);
        EXPECT_EQ(Vertices(line), c.kept);
        EXPECT_EQ(line.GetValue(), 42.0);
        // The extra one is the "earlier" line already in the list.
        ASSERT_EQ(pieces.size(), c.pieces.size() + 1);
        EXPECT_EQ(pieces.front().GetMark(), "earlier");
        auto it = std::next(pieces.begin());
        for (const auto& expected : c.pieces) {
            EXPECT_EQ(Vertices(*it), expected);
            EXPECT_EQ(it->GetValue(), 42.0);
            EXPECT_EQ(it->GetMark(), "mk");
            ++it;
        }

        // Clipping again changes nothing: every line now lies inside or is empty.
        std::list<CVContour> again;
        const auto before = Vertices(line);
        const int second = line.Cutoff(border, &again);
        EXPECT_EQ(Vertices(line), before);
        EXPECT_TRUE(again.empty());
        // The first result need not repeat: the case that returned 3 with only (1, 1) kept now
        // returns 0.
        EXPECT_EQ(second, before.size() >= 2 ? 1 : 0);
    }
}

TEST(ContourLine, CutoffWithDegenerateBorderOrLineChangesNothing) {
    NBase::CCurve twoPoints;
    twoPoints.AddPoint(0, 0);
    twoPoints.AddPoint(10, 10);
    // The middle vertex differs from the outer two in where it lies, so any clipping would change
    // the size of 3.
    CVContour line = LineOf({{20, 20}, {1, 1}, {30, 30}});
    std::list<CVContour> pieces;
    EXPECT_EQ(line.Cutoff(twoPoints, &pieces), 0);
    EXPECT_EQ(line.Size(), 3);

    NBase::CCurve border = Square(0, 10);
    CVContour empty;
    EXPECT_EQ(empty.Cutoff(border, &pieces), 0);
    EXPECT_TRUE(pieces.empty());
}

TEST(ContourLine, CutoffWithoutPieceListKeepsTheFirstRun) {
    NBase::CCurve border = Square(0, 10);
    CVContour line = LineOf({{1, 1}, {2, 2}, {20, 5}, {3, 3}, {4, 4}, {5, 5}});
    // The same vertices give 2 when a list is passed; with null the run of three is dropped and
    // not counted.
    EXPECT_EQ(line.Cutoff(border, nullptr), 1);
    EXPECT_EQ(Vertices(line), (std::vector<std::pair<double, double>>{{1, 1}, {2, 2}}));
}

}  // namespace
