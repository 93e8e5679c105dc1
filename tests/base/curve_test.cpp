// NBase::CCurve: construction and copies, closing, bounding box, the inside tests and the
// crossing lists, checked by hand and against a brute-force integer crossing test.
#include "varo/base/curve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using NBase::CCrossPoint;
using NBase::CCurve;
using NBase::dfPoint;

// Tests a polyline class on shapes small enough to work out by hand, then on random ones. Curves
// come mostly from one helper that sizes the curve first and then fills its vertices through
// references. The crossing tests hand in a list that the curve appends to, so the returned count
// and the list length are checked against each other. The random test gets its expected counts
// from integer orientation signs, a route that shares no code with the curve. A short test of a
// three-coordinate point closes the set.
CCurve makeCurve(const std::vector<std::pair<double, double>>& points) {
    CCurve curve(static_cast<int>(points.size()));
    for (std::size_t k = 0; k < points.size(); ++k) {
        // x and y return references into existing vertices, so the curve must already have been
        // built with the full count; assigning does not grow it.
        curve.x(static_cast<int>(k)) = points[k].first;
        curve.y(static_cast<int>(k)) = points[k].second;
    }
    return curve;
}

TEST(Curve, CreateGivesZeroedVerticesAndRefusesNegativeCounts) {
    CCurve empty;
    EXPECT_EQ(empty.Count(), 0);
    CCurve three(3);
    ASSERT_EQ(three.Count(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(three.x(k), 0.0);
        EXPECT_EQ(three.y(k), 0.0);
    }
    // Marks vertex 1, which also exists after the shrink to two. A Create that kept old storage
    // would still show 5 there.
    three.x(1) = 5.0;
    three.Create(2);
    ASSERT_EQ(three.Count(), 2);
    EXPECT_EQ(three.x(1), 0.0) << "Create starts afresh";
    three.Create(0);
    EXPECT_EQ(three.Count(), 0);
    // A negative count gives an empty curve, just as zero does.
    three.Create(-4);
    EXPECT_EQ(three.Count(), 0);
}

TEST(Curve, CopiesAreIndependent) {
    CCurve original = makeCurve({{0, 0}, {1, 2}, {3, 4}});
    CCurve copy(original);
    CCurve assigned;
    assigned = original;
    // Each copy is changed at a different vertex, so storage shared between any two of the curves
    // would show up as a foreign value in one of the checks below.
    copy.x(0) = 9;
    assigned.y(2) = -9;
    // Growing the copy from 3 to 4 vertices must leave the other two counts at 3.
    copy.AddPoint(7, 7);
    ASSERT_EQ(original.Count(), 3);
    EXPECT_EQ(original.x(0), 0.0);
    EXPECT_EQ(original.y(2), 4.0);
    EXPECT_EQ(assigned.x(0), 0.0);
    EXPECT_EQ(assigned.Count(), 3);
    // Clearing the source comes last: the copies keep 4 and 3 vertices because they own them.
    original.Clear();
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(assigned.Count(), 3);
}

TEST(Curve, ClosingAppendsTheFirstVertexOnce) {
    CCurve triangle = makeCurve({{0, 0}, {4, 0}, {0, 3}});
    EXPECT_FALSE(triangle.IsClosed());
    // The ends (0,0) and (0,3) differ, so a copy of vertex 0 is appended as index 3.
    triangle.SetToClose();
    ASSERT_EQ(triangle.Count(), 4);
    EXPECT_TRUE(triangle.IsClosed());
    EXPECT_EQ(triangle.x(3), 0.0);
    EXPECT_EQ(triangle.y(3), 0.0);
    triangle.SetToClose();
    EXPECT_EQ(triangle.Count(), 4) << "an already closed curve stays as it is";

    CCurve empty;
    // With no first vertex to copy, closing does nothing, and an empty curve does not count as
    // closed.
    empty.SetToClose();
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_FALSE(empty.IsClosed());

    // 1e-300 is a nonzero double, so a comparison with a tolerance would call these ends equal.
    CCurve nearlyClosed = makeCurve({{0, 0}, {1, 0}, {0, 1e-300}});
    EXPECT_FALSE(nearlyClosed.IsClosed()) << "closed means exactly equal ends";
}

TEST(Curve, GetRangeGivesXminYminXmaxYmax) {
    // No single vertex holds the answer: xmin and ymax come from vertex 1, xmax from vertex 2 and
    // ymin from vertex 3. Starting the search from zero instead of from a vertex would not show
    // here, as the range spans zero on both axes.
    const CCurve curve = makeCurve({{3, -1}, {-2, 5}, {7, 2}, {0, -4}});
    double a = 0, b = 0, c = 0, d = 0;
    curve.GetRange(a, b, c, d);
    EXPECT_EQ(a, -2.0);
    EXPECT_EQ(b, -4.0);
    EXPECT_EQ(c, 7.0);
    EXPECT_EQ(d, 5.0);
    CCurve copy = curve;
    const NBase::CRect8 rect = copy.GetRect();
    EXPECT_EQ(rect.left, -2.0);
    // The y axis points up: bottom takes ymin (-4) and top takes ymax (5).
    EXPECT_EQ(rect.bottom, -4.0);
    EXPECT_EQ(rect.right, 7.0);
    EXPECT_EQ(rect.top, 5.0);
}

TEST(Curve, IsInsidePointCountsTheBorderLineAsInside) {
    // The first vertex is not repeated. IsInside supplies the edge from (0,10) back to (0,0)
    // itself, unlike Cross, which needs a closed curve.
    const CCurve square = makeCurve({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_NE(square.IsInside(5.0, 5.0), 0);
    EXPECT_NE(square.IsInside(10.0, 5.0), 0) << "on an edge";
    EXPECT_NE(square.IsInside(0.0, 10.0), 0) << "on a vertex";
    EXPECT_NE(square.IsInside(5.0, 0.0), 0) << "on the implied closing edge's neighbour";
    EXPECT_NE(square.IsInside(0.0, 5.0), 0) << "on the implied closing edge";
    EXPECT_EQ(square.IsInside(10.5, 5.0), 0);
    // The tiniest step left of the edge is already outside, so the border has no tolerance.
    EXPECT_EQ(square.IsInside(-1e-300, 5.0), 0);
}

TEST(Curve, IsInsideCurveAnswersOutsideInsideOrPartly) {
    const CCurve border = makeCurve({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> points;
        // 1 when every vertex is inside or on the border, 0 when none is, 2 when they are mixed.
        // For example (5,5) is in and (15,5) is out, which gives 2. A curve without vertices gives
        // 0.
        int expected;
    };
    const Case cases[] = {
        {"wholly inside", {{1, 1}, {5, 5}, {9, 2}}, 1},
        {"inside with a vertex on the border", {{0, 5}, {5, 5}, {10, 10}}, 1},
        {"wholly outside", {{11, 1}, {15, 5}, {-3, -3}}, 0},
        {"partly", {{5, 5}, {15, 5}}, 2},
        {"partly, last vertex out", {{1, 1}, {2, 2}, {3, 30}}, 2},
        {"no vertices", {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(border.IsInside(makeCurve(c.points)), c.expected) << c.name;
    }
}

TEST(Curve, CrossAppendsOnePointPerMeetingSegmentPair) {
    // A zigzag over the line y = 1: segments 0 and 1 cross it properly; the vertex (4, 1) lies on
    // the line, so segments 2 and 3 both meet it there and each gives an entry.
    const CCurve zigzag = makeCurve({{0, 0}, {1, 2}, {2, 0}, {4, 1}, {5, 3}});
    const CCurve line = makeCurve({{-1, 1}, {10, 1}});
    CList<CCrossPoint> list;
    list.AddTail(CCrossPoint{});  // Cross appends; what was there stays
    // The return value counts the four new entries and not the one placed beforehand, while the
    // list holds five.
    EXPECT_EQ(zigzag.Cross(line, list), 4);
    ASSERT_EQ(list.GetCount(), 5);
    struct Expected {
        int segment;
        double x;
    };
    // Segment 0 runs from (0,0) to (1,2) and reaches y = 1 halfway, at x = 0.5; segment 1 comes
    // down from (1,2) to (2,0) and meets it at 1.5. Entries follow the order of the segments.
    const Expected expected[] = {{0, 0.5}, {1, 1.5}, {2, 4.0}, {3, 4.0}};
    for (int k = 0; k < 4; ++k) {
        // Index 0 is the entry that was there before the call, hence the shift by one.
        const CCrossPoint& p = list.GetAt(k + 1);
        EXPECT_EQ(p.segment, expected[k].segment) << k;
        EXPECT_EQ(p.otherSegment, 0) << k;
        EXPECT_DOUBLE_EQ(p.x, expected[k].x) << k;
        EXPECT_DOUBLE_EQ(p.y, 1.0) << k;
    }
}

TEST(Curve, CrossHasNoImpliedClosingEdge) {
    CCurve triangle = makeCurve({{0, 0}, {4, 0}, {4, 4}});
    const CCurve probe = makeCurve({{1, 3}, {3, 1}});  // crosses only the edge (4,4)-(0,0)
    CList<CCrossPoint> list;
    EXPECT_EQ(triangle.Cross(probe, list), 0);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(triangle.CrossesSegment(1, 3, 3, 1));
    // Closing appends (0,0), which turns the missing edge into segment 2. The probe lies on x + y
    // = 4 and meets the diagonal x = y at (2,2).
    triangle.SetToClose();
    // The first call left the list empty, so the head read below is the entry from this call.
    EXPECT_EQ(triangle.Cross(probe, list), 1);
    EXPECT_DOUBLE_EQ(list.GetHead().x, 2.0);
    EXPECT_DOUBLE_EQ(list.GetHead().y, 2.0);
    EXPECT_EQ(list.GetHead().segment, 2);
    EXPECT_TRUE(triangle.CrossesSegment(1, 3, 3, 1));
}

// Independent crossing test for small integer coordinates: classic orientation in 64-bit
// integers, with every common point counting.
int integerOrient(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by,
                  std::int64_t cx, std::int64_t cy) {
    // Twice the signed area of the triangle, positive when c lies left of a to b: (0,0), (1,0),
    // (0,1) gives 1. With coordinates from 0 to 6 the products stay tiny, so nothing can overflow.
    const std::int64_t det = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

bool integerOnSegment(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by,
                      std::int64_t px, std::int64_t py) {
    // Zero orientation puts p on the infinite line and the box limits it to the segment. When a
    // equals b the orientation is zero for every p, and the box alone then demands p = a.
    return integerOrient(ax, ay, bx, by, px, py) == 0 && std::min(ax, bx) <= px &&
           px <= std::max(ax, bx) && std::min(ay, by) <= py && py <= std::max(ay, by);
}

bool integerSegmentsMeet(std::int64_t p1x, std::int64_t p1y, std::int64_t p2x, std::int64_t p2y,
                         std::int64_t q1x, std::int64_t q1y, std::int64_t q2x, std::int64_t q2y) {
    const int d1 = integerOrient(q1x, q1y, q2x, q2y, p1x, p1y);
    const int d2 = integerOrient(q1x, q1y, q2x, q2y, p2x, p2y);
    const int d3 = integerOrient(p1x, p1y, p2x, p2y, q1x, q1y);
    const int d4 = integerOrient(p1x, p1y, p2x, p2y, q2x, q2y);
    // Both products are negative when each segment has its ends strictly on opposite sides of the
    // other, which is a proper crossing.
    if (d1 * d2 < 0 && d3 * d4 < 0) {
        return true;
    }
    // Any other contact, a touch or a collinear overlap, has an end of one segment on the other,
    // so four end tests cover it.
    return integerOnSegment(q1x, q1y, q2x, q2y, p1x, p1y) ||
           integerOnSegment(q1x, q1y, q2x, q2y, p2x, p2y) ||
           integerOnSegment(p1x, p1y, p2x, p2y, q1x, q1y) ||
           integerOnSegment(p1x, p1y, p2x, p2y, q2x, q2y);
}

TEST(Curve, CrossAndCrossesSegmentAgreeWithBruteForce) {
    // Vertices on a coarse lattice scaled by 0.1 (so the doubles are not integers), which makes
    // shared vertices, end points on segments and collinear overlaps frequent.
    std::mt19937_64 random(77);
    const auto lattice = [&random] { return static_cast<std::int64_t>(random() % 7); };
    int meetings = 0;
    int misses = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // Two to five vertices, hence one to four segments.
        const int n = 2 + static_cast<int>(random() % 4);
        std::vector<std::int64_t> ix, iy;
        CCurve curve(n);
        for (int k = 0; k < n; ++k) {
            // Equal neighbours can be drawn, so zero-length segments are part of the test too.
            ix.push_back(lattice());
            iy.push_back(lattice());
            // Halving is exact in binary, so the doubles describe the integer shape at another
            // scale and the expected count carries over.
            curve.x(k) = static_cast<double>(ix.back()) * 0.5;
            curve.y(k) = static_cast<double>(iy.back()) * 0.5;
        }
        // A braced list is evaluated from left to right, which keeps the draws in a fixed order
        // for the fixed seed.
        const std::int64_t s[4] = {lattice(), lattice(), lattice(), lattice()};
        const double sx1 = s[0] * 0.5, sy1 = s[1] * 0.5, sx2 = s[2] * 0.5, sy2 = s[3] * 0.5;
        int expected = 0;
        // Stops at the last real segment, because Cross adds no closing edge.
        for (int k = 0; k + 1 < n; ++k) {
            expected +=
                integerSegmentsMeet(ix[k], iy[k], ix[k + 1], iy[k + 1], s[0], s[1], s[2], s[3]) ? 1
                                                                                                : 0;
        }
        CCurve segment(2);
        segment.x(0) = sx1, segment.y(0) = sy1, segment.x(1) = sx2, segment.y(1) = sy2;
        CList<CCrossPoint> list;
        const int appended = curve.Cross(segment, list);
        ASSERT_EQ(appended, expected) << "trial " << trial;
        ASSERT_EQ(list.GetCount(), expected) << "trial " << trial;
        ASSERT_EQ(curve.CrossesSegment(sx1, sy1, sx2, sy2), expected > 0) << "trial " << trial;
        ASSERT_EQ(curve.CrossesSegment(sx2, sy2, sx1, sy1), expected > 0) << "trial " << trial;
        // The other way round: the segment's Cross with the curve finds the same pairs.
        CList<CCrossPoint> reverse;
        ASSERT_EQ(segment.Cross(curve, reverse), expected) << "trial " << trial;
        (expected > 0 ? meetings : misses) += 1;
    }
    // Guards against a run in which nearly all trials fall on one side and the comparison proves
    // little.
    EXPECT_GT(meetings, 300);
    EXPECT_GT(misses, 300);
}

TEST(Curve, SetPointsReplacesTheVertices) {
    CCurve curve = makeCurve({{9, 9}, {8, 8}, {7, 7}, {6, 6}});
    CList<dfPoint> list;
    list.AddTail(dfPoint(1, 2, 100));
    list.AddTail(dfPoint(3, 4, 200));
    // The third values, 100 and 200, do not reach the curve, and the four old vertices are gone
    // rather than overwritten in part.
    curve.SetPoints(list, 2, 1);
    ASSERT_EQ(curve.Count(), 2);
    EXPECT_EQ(curve.x(0), 1.0);
    EXPECT_EQ(curve.y(0), 2.0);
    EXPECT_EQ(curve.x(1), 3.0);
    EXPECT_EQ(curve.y(1), 4.0);
    CList<dfPoint> empty;
    // An empty list empties the curve instead of leaving the old vertices in place.
    curve.SetPoints(empty, 2, 1);
    EXPECT_EQ(curve.Count(), 0);
}

TEST(Point3D, IndexingAndCreate) {
    NBase::CPoint3D p;
    p.Create(1, 2, 3);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 2.0);
    EXPECT_EQ(p[2], 3.0);
    EXPECT_EQ(p[7], 3.0) << "any other index gives z";
    NBase::CPoint3D q;
    q = p;
    // The index operator returns a reference, so this write reaches q.y; p.y stays at 2 because
    // assignment copied the values.
    q[1] = 20;
    EXPECT_EQ(p.y, 2.0);
    EXPECT_EQ(q.y, 20.0);
}

}  // namespace
