// Exact predicates: orientation signs against an integer computation, point location against
// hand-worked rings (with every rotation and reversal of the ring), segment relations, and
// inputs at the ends of the double range.
#include "varo/base/predicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using NBase::LocatePoint;
using NBase::Orient2D;
using NBase::PointLocation;
using NBase::RelateSegments;
using NBase::SegmentRelation;

// Independent route: every coordinate is an integer multiple of 2^-shift below 2^61 after
// scaling, so the determinant is computed exactly in 128-bit integers.
__extension__ typedef __int128 Int128;

// Checks orientation, point location and segment relations where rounding would mislead a plain
// formula. Orientation signs are compared with a 128-bit integer computation, which needs inputs
// that become whole numbers after scaling by a power of two. A naive double formula runs beside it
// to show that the inputs are hard. Rings and segments use hand-worked answers instead, and
// helpers replay each case in every equivalent order, because the answer must not depend on the
// start vertex, the direction or which segment comes first.
std::int64_t scaledInteger(double v, int shift) {
    const double s = std::ldexp(v, shift);
    // A fraction left here would be cut off by the cast and the reference sign would no longer be
    // exact, so the caller's shift must be large enough for its inputs.
    EXPECT_EQ(s, std::trunc(s)) << v << " is not a multiple of 2^-" << shift;
    // Below 2^61, the difference of two coordinates stays below 2^62 and fits in 64 bits.
    EXPECT_LT(std::fabs(s), 0x1p61) << v;
    return static_cast<std::int64_t>(s);
}

int referenceOrient(double ax, double ay, double bx, double by, double cx, double cy, int shift) {
    const std::int64_t iax = scaledInteger(ax, shift), iay = scaledInteger(ay, shift);
    const std::int64_t ibx = scaledInteger(bx, shift), iby = scaledInteger(by, shift);
    const std::int64_t icx = scaledInteger(cx, shift), icy = scaledInteger(cy, shift);
    // The differences are taken in 64 bits and widened before multiplying. Each product is below
    // 2^124, so their difference fits easily in 128 bits.
    const Int128 det =
        static_cast<Int128>(ibx - iax) * (icy - iay) - static_cast<Int128>(iby - iay) * (icx - iax);
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

// The same determinant in plain doubles. Its differences and products are rounded, so near a line
// the sign can come out wrong or zero; it serves as a measure of difficulty and not as a source of
// expected values.
int naiveOrient(double ax, double ay, double bx, double by, double cx, double cy) {
    const double det = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

struct Triple {
    double ax, ay, bx, by, cx, cy;
};

// Checks Orient2D against the integer route on every triple, unscaled and scaled by powers of
// two that push the coordinates near the bottom and the top of the double range (the sign does
// not change under such scaling, which is exact there). Returns how many triples the plain
// floating-point formula gets wrong, to show that the set is really near-degenerate.
int checkAgainstReference(const std::vector<Triple>& triples, int shift) {
    int naiveWrong = 0;
    for (const Triple& t : triples) {
        // Worked out once on the unscaled points: scaling all coordinates by 2^e multiplies the
        // determinant by 2^(2e), which is positive and keeps the sign.
        const int expected = referenceOrient(t.ax, t.ay, t.bx, t.by, t.cx, t.cy, shift);
        naiveWrong += naiveOrient(t.ax, t.ay, t.bx, t.by, t.cx, t.cy) != expected ? 1 : 0;
        // At 2^-1000 a product of two coordinates falls near 2^-2000, far below the smallest
        // double, and at 2^960 it passes the largest. A predicate that multiplies without
        // rescaling would lose the sign at both ends.
        for (const int exponent : {0, -1000, -1015, 960}) {
            const auto s = [exponent](double v) { return std::ldexp(v, exponent); };
            const int got = Orient2D(s(t.ax), s(t.ay), s(t.bx), s(t.by), s(t.cx), s(t.cy));
            // Stops at the first mismatch, because one broken scale would otherwise report
            // thousands of failures. The returned count is then partial.
            if (got != expected) {
                ADD_FAILURE() << "scale 2^" << exponent << " a=(" << t.ax << "," << t.ay << ") b=("
                              << t.bx << "," << t.by << ") c=(" << t.cx << "," << t.cy << "): got "
                              << got << ", expected " << expected;
                return naiveWrong;
            }
        }
        // Swapping two points flips the sign; a cyclic shift keeps it.
        EXPECT_EQ(Orient2D(t.bx, t.by, t.ax, t.ay, t.cx, t.cy), -expected);
        EXPECT_EQ(Orient2D(t.bx, t.by, t.cx, t.cy, t.ax, t.ay), expected);
    }
    return naiveWrong;
}

TEST(Orient2D, PointsOnADecimalLineAgreeWithIntegerArithmetic) {
    // x = 0.1 + k * 0.2, y = 0.3 + k * 0.4, each rounded to double: nearly but not exactly
    // collinear, the classic trap for the floating-point formula.
    std::vector<double> xs, ys;
    for (int k = 0; k <= 40; ++k) {
        xs.push_back(0.1 + k * 0.2);
        ys.push_back(0.3 + k * 0.4);
    }
    std::vector<Triple> triples;
    // Steps of three for a keep the set to 14 * 41 * 41 = 23534 triples. Repeated points are
    // included, and their expected sign is zero.
    for (std::size_t a = 0; a < xs.size(); a += 3) {
        for (std::size_t b = 0; b < xs.size(); ++b) {
            for (std::size_t c = 0; c < xs.size(); ++c) {
                triples.push_back({xs[a], ys[a], xs[b], ys[b], xs[c], ys[c]});
            }
        }
    }
    // Values lie in [0.1, 16.3]: multiples of 2^-56, below 2^61 once scaled.
    const int naiveWrong = checkAgainstReference(triples, 56);
    EXPECT_GT(naiveWrong, 0) << "the table should defeat the plain formula somewhere";
}

TEST(Orient2D, PointsNearALineByUnitsInTheLastPlace) {
    // Shewchuk's test pattern: a = (0.5 + i u, 0.5 + j u) against b = (12, 12), c = (24, 24).
    const double u = 0x1p-53;
    std::vector<Triple> triples;
    for (int i = 0; i < 48; ++i) {
        for (int j = 0; j < 48; ++j) {
            // Doubles in [0.5, 1) are 2^-53 apart, so each i and j gives its own exact coordinate.
            // Since b and c lie on y = x, the true sign is 1 for j > i, -1 for j < i and 0 for j =
            // i.
            triples.push_back({0.5 + i * u, 0.5 + j * u, 12.0, 12.0, 24.0, 24.0});
        }
    }
    const int naiveWrong = checkAgainstReference(triples, 53);
    EXPECT_GT(naiveWrong, 0);
}

TEST(Orient2D, RandomNearlyCollinearTriplesWithFixedSeed) {
    std::mt19937_64 random(20240611);
    // Dropping 11 of 64 bits leaves 53, the precision of a double, so the conversion is exact and
    // the result is a multiple of 2^-53 in [0, 1).
    const auto unit = [&random] { return std::ldexp(static_cast<double>(random() >> 11), -53); };
    std::vector<Triple> triples;
    for (int n = 0; n < 4000; ++n) {
        const double ax = 1.0 + 15.0 * unit(), ay = 1.0 + 15.0 * unit();
        const double bx = 1.0 + 15.0 * unit(), by = 1.0 + 15.0 * unit();
        const double t = unit();
        // With t in [0, 1) this puts c on the segment from a to b up to rounding, so the true
        // determinant is close to zero.
        double cx = ax + t * (bx - ax);
        double cy = ay + t * (by - ay);
        // Nudge c by up to two units in the last place either way.
        const int nx = static_cast<int>(random() % 5) - 2;
        const int ny = static_cast<int>(random() % 5) - 2;
        // nextafter moves by one representable value per call, so the loop count is the size of
        // the nudge and the target gives its direction. With nx = -2, cx goes two values down.
        for (int s = 0; s < std::abs(nx); ++s)
            cx = std::nextafter(cx, nx > 0 ? 100.0 : 0.0);
        for (int s = 0; s < std::abs(ny); ++s)
            cy = std::nextafter(cy, ny > 0 ? 100.0 : 0.0);
        // Below 1 the doubles lie closer together than 2^-52, and such a value might not turn into
        // a whole number under the shift used below, so the triple is dropped.
        if (cx < 1.0 || cy < 1.0) {
            continue;
        }
        triples.push_back({ax, ay, bx, by, cx, cy});
    }
    // Coordinates in [1, 16]: multiples of 2^-52.
    checkAgainstReference(triples, 52);
}

TEST(Orient2D, MagnitudesFarApartAndSubnormals) {
    // The smallest positive double. A product of two values of this size underflows to zero, so
    // the plain formula cannot tell the subnormal left and right cases apart.
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = 1e300;
    struct Case {
        const char* name;
        Triple t;
        // In the first case the determinant is 2^900 * (2^-900 + 2^-952) - 2^900 * 2^-900 = 2^-52,
        // so the sign is 1. For the largest doubles the difference 1.7e308 - (-1.7e308) already
        // overflows, yet c = (1, 1.5) lies above the diagonal and the sign is 1.
        int expected;
    };
    // Worked by hand: with a at the origin the determinant is bx * cy - by * cx.
    const Case cases[] = {
        {"above diagonal, 2^900 against 2^-900",
         {0, 0, 0x1p900, 0x1p900, 0x1p-900, 0x1p-900 + 0x1p-952},
         1},
        {"below diagonal, 2^900 against 2^-900",
         {0, 0, 0x1p900, 0x1p900, 0x1p-900 + 0x1p-952, 0x1p-900},
         -1},
        {"on diagonal, 2^900 against 2^-900", {0, 0, 0x1p900, 0x1p900, 0x1p-900, 0x1p-900}, 0},
        // a = (A, A), b = (-A, -A), c = (0, e): det = -2 A e, whatever the rounding of A.
        {"huge line, tiny offset", {big, big, -big, -big, 0, 1e-300}, -1},
        {"huge line through origin", {big, big, -big, -big, 0, 0}, 0},
        {"largest doubles", {-1.7e308, -1.7e308, 1.7e308, 1.7e308, 1.0, 1.5}, 1},
        {"subnormal collinear", {0, 0, 3 * tiny, 3 * tiny, tiny, tiny}, 0},
        {"subnormal left", {0, 0, 3 * tiny, 3 * tiny, tiny, 2 * tiny}, 1},
        {"subnormal right", {0, 0, 3 * tiny, 3 * tiny, 2 * tiny, tiny}, -1},
    };
    for (const Case& c : cases) {
        const Triple& t = c.t;
        EXPECT_EQ(Orient2D(t.ax, t.ay, t.bx, t.by, t.cx, t.cy), c.expected) << c.name;
        // A cyclic shift must keep the sign and the swap after it must flip it, even though the
        // rounding of intermediate values differs with the order of the points.
        EXPECT_EQ(Orient2D(t.cx, t.cy, t.ax, t.ay, t.bx, t.by), c.expected) << c.name;
        EXPECT_EQ(Orient2D(t.bx, t.by, t.ax, t.ay, t.cx, t.cy), -c.expected) << c.name;
    }
}

// A NaN or an infinity in any tested position gives 0, the same answer as for collinear points, so
// a zero result alone does not prove that the input was finite.
TEST(Orient2D, NonFiniteInputsGiveZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Orient2D(nan, 0, 1, 0, 0, 1), 0);
    EXPECT_EQ(Orient2D(0, 0, 1, 0, 0, nan), 0);
    EXPECT_EQ(Orient2D(0, 0, inf, 0, 0, 1), 0);
    EXPECT_EQ(Orient2D(0, 0, 1, 0, -inf, 1), 0);
}

// ---------------------------------------------------------------------------------------------
// Point location.

struct Ring {
    // The two vectors run in parallel and must be equally long. The first vertex is not repeated
    // at the end, because the helper below adds the closing vertex itself.
    std::vector<double> xs;
    std::vector<double> ys;
};

// Every rotation of the start vertex, both directions, with and without a repeated closing
// vertex: all must give the same location.
void expectLocationForEveryForm(const Ring& ring, double px, double py, PointLocation expected,
                                const std::string& name) {
    const std::size_t n = ring.xs.size();
    // A ring of n vertices is tried in 4n forms: two directions, n start vertices, open and
    // closed. The six-vertex L gives 24 calls for one point.
    for (int reversed = 0; reversed < 2; ++reversed) {
        for (std::size_t start = 0; start < n; ++start) {
            for (int closed = 0; closed < 2; ++closed) {
                std::vector<double> xs, ys;
                for (std::size_t k = 0; k < n; ++k) {
                    // Adding n before subtracting k keeps the unsigned index from wrapping. For n
                    // = 4 and start = 1 the reversed order is 1, 0, 3, 2.
                    const std::size_t index = reversed ? (start + n - k) % n : (start + k) % n;
                    xs.push_back(ring.xs[index]);
                    ys.push_back(ring.ys[index]);
                }
                // Without the repeat, LocatePoint has to supply the last edge; with it, the edge
                // from last to first has zero length and must not change the result.
                if (closed) {
                    xs.push_back(xs.front());
                    ys.push_back(ys.front());
                }
                EXPECT_EQ(LocatePoint(xs.data(), ys.data(), static_cast<int>(xs.size()), px, py),
                          expected)
                    << name << " (reversed " << reversed << ", start " << start << ", closed "
                    << closed << ")";
            }
        }
    }
}

TEST(LocatePoint, RingsWorkedByHand) {
    // The lower arm covers x from 0 to 4 and y from 0 to 1, the upper arm x from 0 to 1 and y up
    // to 3. They meet at the reflex vertex (1,1), and the notch lies above and to the right of it.
    const Ring lShape{{0, 4, 4, 1, 1, 0}, {0, 0, 1, 1, 3, 3}};
    // The edges satisfy |x| + |y| = 1, so (0.5, 0.5) is exactly on one, and moving y by a single
    // representable value must change the answer.
    const Ring diamond{{0, 1, 0, -1}, {-1, 0, 1, 0}};
    const Ring slanted{{0, 3, 3}, {0, 1, 4}};  // triangle with the edge (0,0)-(3,1)
    constexpr auto In = PointLocation::Inside;
    constexpr auto On = PointLocation::Boundary;
    constexpr auto Out = PointLocation::Outside;
    struct Case {
        const char* name;
        const Ring* ring;
        double px, py;
        PointLocation expected;
    };
    // Many points share their height with a vertex or a horizontal edge. A crossing count along a
    // horizontal ray goes wrong there if it takes a shared vertex twice or misses it, so these
    // rows guard that rule. On the slanted triangle, (1.5, 0.5) is the exact midpoint of the edge,
    // while (6, 2) is on the same line but past its end.
    const Case cases[] = {
        {"L: lower arm", &lShape, 2, 0.5, In},
        {"L: upper arm", &lShape, 0.5, 2, In},
        {"L: in the notch", &lShape, 2, 2, Out},
        {"L: on inner vertical edge", &lShape, 1, 2, On},
        {"L: on reflex vertex", &lShape, 1, 1, On},
        {"L: on convex vertex", &lShape, 4, 0, On},
        {"L: on inner horizontal edge", &lShape, 3, 1, On},
        {"L: right of it at the height of an edge", &lShape, 5, 1, Out},
        {"L: left of it, ray along an edge", &lShape, -1, 1, Out},
        {"L: inside, ray along an edge", &lShape, 0.5, 1, In},
        {"L: right of the top edge", &lShape, 2, 3, Out},
        {"L: left of the top edge", &lShape, -1, 3, Out},
        {"L: below", &lShape, 2, -1, Out},
        {"diamond: centre", &diamond, 0, 0, In},
        {"diamond: ray through two vertices", &diamond, -2, 0, Out},
        {"diamond: beyond a vertex", &diamond, 2, 0, Out},
        {"diamond: on an edge", &diamond, 0.5, 0.5, On},
        {"diamond: on a vertex", &diamond, 1, 0, On},
        {"diamond: just outside an edge", &diamond, 0.5, std::nextafter(0.5, 1.0), Out},
        {"diamond: just inside an edge", &diamond, 0.5, std::nextafter(0.5, 0.0), In},
        {"slanted: on the edge", &slanted, 1.5, 0.5, On},
        {"slanted: one ulp above the edge", &slanted, 1.5, std::nextafter(0.5, 1.0), In},
        {"slanted: one ulp below the edge", &slanted, 1.5, std::nextafter(0.5, 0.0), Out},
        {"slanted: on the extension of the edge", &slanted, 6, 2, Out},
    };
    for (const Case& c : cases) {
        expectLocationForEveryForm(*c.ring, c.px, c.py, c.expected, c.name);
    }
}

TEST(LocatePoint, SelfCrossingRingsFollowTheEvenOddRule) {
    // The strokes (0,0)-(2,2) and (2,0)-(0,2) cross at (1,1), which is no vertex but lies on two
    // edges and so counts as boundary. From (1, 0.5) a ray to the right meets the edges at x = 1.5
    // and x = 2, an even number, hence outside.
    const Ring bowtie{{0, 2, 2, 0}, {0, 2, 0, 2}};
    // A pentagram in one stroke: its centre is wound twice, so even-odd leaves it outside.
    const Ring pentagram{{0, -2, 3, -3, 2}, {3, -3, 1, 1, -3}};
    constexpr auto In = PointLocation::Inside;
    constexpr auto On = PointLocation::Boundary;
    constexpr auto Out = PointLocation::Outside;
    struct Case {
        const char* name;
        const Ring* ring;
        double px, py;
        PointLocation expected;
    };
    const Case cases[] = {
        {"bowtie: left lobe", &bowtie, 0.5, 1, In},
        {"bowtie: right lobe", &bowtie, 1.5, 1, In},
        {"bowtie: between the lobes below", &bowtie, 1, 0.5, Out},
        {"bowtie: the crossing point", &bowtie, 1, 1, On},
        {"pentagram: centre", &pentagram, 0, 0, Out},
        {"pentagram: top tip", &pentagram, 0, 2.5, In},
        {"pentagram: outside", &pentagram, 0, 3.5, Out},
    };
    for (const Case& c : cases) {
        expectLocationForEveryForm(*c.ring, c.px, c.py, c.expected, c.name);
    }
}

TEST(LocatePoint, DegenerateRings) {
    // The calls below take prefixes of the same arrays: three vertices form a flat ring, two a
    // segment and one a single point. In each case the points covered are boundary and nothing is
    // inside.
    const double xs[] = {0, 2, 1};
    const double ys[] = {0, 2, 1};  // all three collinear: no inside, only the line itself
    EXPECT_EQ(LocatePoint(xs, ys, 3, 0.5, 0.5), PointLocation::Boundary);
    EXPECT_EQ(LocatePoint(xs, ys, 3, 0.5, 0.6), PointLocation::Outside);
    EXPECT_EQ(LocatePoint(xs, ys, 2, 1.0, 1.0), PointLocation::Boundary);
    EXPECT_EQ(LocatePoint(xs, ys, 2, 1.0, 1.5), PointLocation::Outside);
    EXPECT_EQ(LocatePoint(xs, ys, 1, 0.0, 0.0), PointLocation::Boundary);
    EXPECT_EQ(LocatePoint(xs, ys, 0, 0.0, 0.0), PointLocation::Outside);
    // Null arrays give Outside even with a positive count, so the count is not trusted on its own.
    EXPECT_EQ(LocatePoint(nullptr, nullptr, 3, 0.0, 0.0), PointLocation::Outside);
}

TEST(LocatePoint, ExtremeAndNonFiniteInputsAreSafe) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double big = 1e300;
    // Row 0 holds x and row 1 holds y. The sides are 2e300 long, so products of differences
    // overflow, yet the centre, the edge and a point beyond it must still be told apart.
    const double square[2][4] = {{-big, big, big, -big}, {-big, -big, big, big}};
    EXPECT_EQ(LocatePoint(square[0], square[1], 4, 0, 0), PointLocation::Inside);
    EXPECT_EQ(LocatePoint(square[0], square[1], 4, big, 0), PointLocation::Boundary);
    EXPECT_EQ(LocatePoint(square[0], square[1], 4, 1.7e308, 0), PointLocation::Outside);
    // A point with a NaN or infinite coordinate is outside, even where its other coordinate is
    // within the square.
    EXPECT_EQ(LocatePoint(square[0], square[1], 4, nan, 0), PointLocation::Outside);
    EXPECT_EQ(LocatePoint(square[0], square[1], 4, 0, inf), PointLocation::Outside);
    // A ring with a NaN vertex: any answer, but an answer.
    const double xs[] = {0, nan, 1};
    const double ys[] = {0, 1, 1};
    const PointLocation location = LocatePoint(xs, ys, 3, 0.5, 0.5);
    // Checks that the call returns one of the three named values, without fixing which, so callers
    // should not rely on a certain answer for such a ring.
    EXPECT_TRUE(location == PointLocation::Inside || location == PointLocation::Outside ||
                location == PointLocation::Boundary);
}

// ---------------------------------------------------------------------------------------------
// Segment relations.

struct SegmentCase {
    // Segment p runs from p1 to p2 and q from q1 to q2. The expected relation has to hold for all
    // eight orders, so a case must not depend on direction.
    const char* name;
    double p1x, p1y, p2x, p2y, q1x, q1y, q2x, q2y;
    SegmentRelation expected;
};

// The relation is symmetric: the same for q against p and for either segment reversed.
void expectRelationForEveryOrder(const SegmentCase& c) {
    // Keeping the ends in arrays lets the loops reverse a segment by index: a[rp] is one end and
    // a[1 - rp] the other.
    const double p[2][2] = {{c.p1x, c.p1y}, {c.p2x, c.p2y}};
    const double q[2][2] = {{c.q1x, c.q1y}, {c.q2x, c.q2y}};
    for (int swap = 0; swap < 2; ++swap) {
        for (int rp = 0; rp < 2; ++rp) {
            for (int rq = 0; rq < 2; ++rq) {
                // Binding by reference keeps the array type, so the two segments trade places
                // without copying their coordinates.
                const auto& a = swap ? q : p;
                const auto& b = swap ? p : q;
                const SegmentRelation got =
                    RelateSegments(a[rp][0], a[rp][1], a[1 - rp][0], a[1 - rp][1], b[rq][0],
                                   b[rq][1], b[1 - rq][0], b[1 - rq][1]);
                EXPECT_EQ(got, c.expected)
                    << c.name << " (swap " << swap << ", reversed " << rp << rq << ")";
                // SegmentsCross must be true exactly when the relation is not Disjoint, so a touch
                // or an overlap counts as crossing as well.
                EXPECT_EQ(NBase::SegmentsCross(a[rp][0], a[rp][1], a[1 - rp][0], a[1 - rp][1],
                                               b[rq][0], b[rq][1], b[1 - rq][0], b[1 - rq][1]),
                          c.expected != SegmentRelation::Disjoint)
                    << c.name;
            }
        }
    }
}

TEST(RelateSegments, CasesWorkedByHand) {
    constexpr auto Proper = SegmentRelation::Proper;
    constexpr auto Touching = SegmentRelation::Touching;
    constexpr auto Overlap = SegmentRelation::Overlap;
    constexpr auto Disjoint = SegmentRelation::Disjoint;
    // The next double after 1, used to leave the smallest possible gap between two collinear
    // segments.
    const double above = std::nextafter(1.0, 2.0);
    // Proper is a crossing in the interior of both segments, Touching a single common point at an
    // end, and Overlap a common stretch of a line. A zero-length segment shares at most one point,
    // so it gives Touching, even for two equal points. For (0,0)-(1,1) and (3,0)-(2,1) the lines
    // meet at (1.5, 1.5), beyond both segments, which is Disjoint.
    const SegmentCase cases[] = {
        {"cross", 0, 0, 2, 2, 0, 2, 2, 0, Proper},
        {"cross at decimal point", 0.1, 0.1, 0.3, 0.3, 0.1, 0.3, 0.3, 0.1, Proper},
        {"end on interior (T)", 0, 0, 2, 0, 1, 0, 1, 5, Touching},
        {"shared vertex", 0, 0, 1, 1, 1, 1, 2, 0, Touching},
        {"shared vertex, collinear, one point", 0, 0, 1, 1, 1, 1, 2, 2, Touching},
        {"collinear overlap", 0, 0, 2, 0, 1, 0, 3, 0, Overlap},
        {"collinear containment", 0, 0, 4, 4, 1, 1, 2, 2, Overlap},
        {"identical", 0, 0, 1, 2, 0, 0, 1, 2, Overlap},
        {"vertical overlap", 5, 0, 5, 2, 5, 1, 5, 7, Overlap},
        {"collinear apart", 0, 0, 1, 0, 2, 0, 3, 0, Disjoint},
        {"collinear, one ulp apart", 0, 0, 1, 1, above, above, 2, 2, Disjoint},
        {"parallel", 0, 0, 2, 0, 0, 1, 2, 1, Disjoint},
        {"lines cross beyond the segments", 0, 0, 1, 1, 3, 0, 2, 1, Disjoint},
        {"end on a slanted segment", 0, 0, 3, 1, 1.5, 0.5, 1.5, -5, Touching},
        {"end one ulp below a slanted segment", 0, 0, 3, 1, 1.5, std::nextafter(0.5, 0.0), 1.5, -5,
         Disjoint},
        {"end just above the other", 0, 0, 2, 0, 1, 0x1p-1074, 1, 5, Disjoint},
        {"point on segment", 0, 0, 2, 2, 1, 1, 1, 1, Touching},
        {"point at segment end", 0, 0, 2, 2, 2, 2, 2, 2, Touching},
        {"point off segment", 0, 0, 2, 2, 1, 1.5, 1, 1.5, Disjoint},
        {"equal points", 3, 4, 3, 4, 3, 4, 3, 4, Touching},
        {"different points", 3, 4, 3, 4, 3, 5, 3, 5, Disjoint},
        {"huge proper", -1e300, -1e300, 1e300, 1e300, -1e300, 1e300, 1e300, -1e300, Proper},
        {"huge overlap", -1e300, -1e300, 1e300, 1e300, 0, 0, 1.7e308, 1.7e308, Overlap},
        {"huge touch", -1e300, 0, 1e300, 0, 0, 0, 0, 1e300, Touching},
        {"huge apart", -1e300, 0, 1e300, 0, 0, 1e-300, 0, 1e300, Disjoint},
    };
    for (const SegmentCase& c : cases) {
        expectRelationForEveryOrder(c);
    }
}

TEST(RelateSegments, NonFiniteSegmentsAreDisjoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Non-finite input decides before geometry does: the infinite row seems to cross the y axis at
    // the origin but is still Disjoint, and SegmentsCross must then be false as well.
    const SegmentCase cases[] = {
        {"NaN end, collinear otherwise", nan, 0, 1, 0, 0, 0, 2, 0, SegmentRelation::Disjoint},
        {"NaN everywhere", nan, nan, nan, nan, nan, nan, nan, nan, SegmentRelation::Disjoint},
        {"NaN in the other", 0, 0, 2, 2, 0, 2, nan, 0, SegmentRelation::Disjoint},
        {"infinite end", -inf, 0, inf, 0, 0, -1, 0, 1, SegmentRelation::Disjoint},
    };
    for (const SegmentCase& c : cases) {
        expectRelationForEveryOrder(c);
    }
}

}  // namespace
