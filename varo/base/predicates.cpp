#include "varo/base/predicates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace NBase {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon() / 2;  // 2^-53
// Shewchuk's bound for the error of the floating-point orientation (ccwerrboundA).
constexpr double kOrientBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;

inline void twoSum(double a, double b, double& sum, double& error) {
    sum = a + b;
    const double bVirtual = sum - a;
    const double aVirtual = sum - bVirtual;
    error = (a - aVirtual) + (b - bVirtual);
}

// Exact sign of ax*by - ax*cy - ay*bx + ay*cx + bx*cy - by*cx: each product is split exactly into
// its rounded value and its error (fma), and the twelve terms are summed into a nonoverlapping
// expansion (Shewchuk's Grow-Expansion) whose largest component carries the sign.
int exactOrientSign(double ax, double ay, double bx, double by, double cx, double cy) {
    const std::array<std::array<double, 3>, 6> products = {{
        {ax, by, 1.0},
        {ax, cy, -1.0},
        {ay, bx, -1.0},
        {ay, cx, 1.0},
        {bx, cy, 1.0},
        {by, cx, -1.0},
    }};
    std::array<double, 12> expansion{};
    int length = 0;
    auto grow = [&](double term) {
        double q = term;
        int kept = 0;
        for (int i = 0; i < length; ++i) {
            double sum = 0.0;
            double error = 0.0;
            twoSum(q, expansion[static_cast<std::size_t>(i)], sum, error);
            if (error != 0.0) {
                expansion[static_cast<std::size_t>(kept++)] = error;
            }
            q = sum;
        }
        if (q != 0.0) {
            expansion[static_cast<std::size_t>(kept++)] = q;
        }
        length = kept;
    };
    for (const auto& p : products) {
        const double a = p[0] * p[2];
        const double product = a * p[1];
        const double error = std::fma(a, p[1], -product);
        grow(product);
        grow(error);
    }
    if (length == 0) {
        return 0;
    }
    const double top = expansion[static_cast<std::size_t>(length - 1)];
    return top > 0 ? 1 : (top < 0 ? -1 : 0);
}

inline bool finite6(double a, double b, double c, double d, double e, double f) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
           std::isfinite(e) && std::isfinite(f);
}

// Point p on the closed segment a-b, given that the three are collinear.
inline bool withinBox(double ax, double ay, double bx, double by, double px, double py) {
    return px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
           py <= std::max(ay, by);
}

inline bool onSegment(double ax, double ay, double bx, double by, double px, double py) {
    return withinBox(ax, ay, bx, by, px, py) && Orient2D(ax, ay, bx, by, px, py) == 0;
}

}  // namespace

int Orient2D(double ax, double ay, double bx, double by, double cx, double cy) {
    const double left = (bx - ax) * (cy - ay);
    const double right = (by - ay) * (cx - ax);
    const double det = left - right;
    const double bound = kOrientBound * (std::fabs(left) + std::fabs(right));
    if (std::isfinite(bound)) {
        if (det > bound) {
            return 1;
        }
        if (-det > bound) {
            return -1;
        }
    }
    if (!finite6(ax, ay, bx, by, cx, cy)) {
        return 0;
    }
    // Coordinates so large that products overflow: the sign is unchanged by scaling every
    // coordinate by the same power of two.
    const double largest = std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by),
                                     std::fabs(cx), std::fabs(cy)});
    if (largest > 1e150) {
        int exponent = 0;
        std::frexp(largest, &exponent);
        const auto s = [exponent](double v) { return std::ldexp(v, -exponent); };
        return exactOrientSign(s(ax), s(ay), s(bx), s(by), s(cx), s(cy));
    }
    return exactOrientSign(ax, ay, bx, by, cx, cy);
}

PointLocation LocatePoint(const double* xs, const double* ys, int n, double px, double py) {
    if (n <= 0 || xs == nullptr || ys == nullptr) {
        return PointLocation::Outside;
    }
    bool inside = false;
    for (int k = 0; k < n; ++k) {
        const int next = k + 1 == n ? 0 : k + 1;
        const double ax = xs[k];
        const double ay = ys[k];
        const double bx = xs[next];
        const double by = ys[next];
        if (onSegment(ax, ay, bx, by, px, py)) {
            return PointLocation::Boundary;
        }
        // Half-open rule: an edge counts when it spans py with one end strictly above, so a
        // vertex at the height of the point is counted once.
        const bool aAbove = ay > py;
        const bool bAbove = by > py;
        if (aAbove != bAbove) {
            const int side = Orient2D(ax, ay, bx, by, px, py);
            // Upward edge: the crossing lies right of p when p is left of the edge.
            if (bAbove ? side > 0 : side < 0) {
                inside = !inside;
            }
        }
    }
    if (n < 3) {
        return PointLocation::Outside;
    }
    return inside ? PointLocation::Inside : PointLocation::Outside;
}

SegmentRelation RelateSegments(double p1x, double p1y, double p2x, double p2y, double q1x,
                               double q1y, double q2x, double q2y) {
    if (std::max(p1x, p2x) < std::min(q1x, q2x) || std::max(q1x, q2x) < std::min(p1x, p2x) ||
        std::max(p1y, p2y) < std::min(q1y, q2y) || std::max(q1y, q2y) < std::min(p1y, p2y)) {
        return SegmentRelation::Disjoint;
    }
    const bool pPoint = p1x == p2x && p1y == p2y;
    const bool qPoint = q1x == q2x && q1y == q2y;
    if (pPoint || qPoint) {
        if (pPoint && qPoint) {
            return (p1x == q1x && p1y == q1y) ? SegmentRelation::Touching
                                              : SegmentRelation::Disjoint;
        }
        const bool touches = pPoint ? onSegment(q1x, q1y, q2x, q2y, p1x, p1y)
                                    : onSegment(p1x, p1y, p2x, p2y, q1x, q1y);
        return touches ? SegmentRelation::Touching : SegmentRelation::Disjoint;
    }
    const int d1 = Orient2D(q1x, q1y, q2x, q2y, p1x, p1y);
    const int d2 = Orient2D(q1x, q1y, q2x, q2y, p2x, p2y);
    const int d3 = Orient2D(p1x, p1y, p2x, p2y, q1x, q1y);
    const int d4 = Orient2D(p1x, p1y, p2x, p2y, q2x, q2y);
    if (d1 * d2 < 0 && d3 * d4 < 0) {
        return SegmentRelation::Proper;
    }
    if (d1 == 0 && d2 == 0 && d3 == 0 && d4 == 0) {
        // Collinear: compare the intervals along the dominant axis.
        const bool alongX = std::fabs(p2x - p1x) >= std::fabs(p2y - p1y);
        double a0 = alongX ? p1x : p1y;
        double a1 = alongX ? p2x : p2y;
        double b0 = alongX ? q1x : q1y;
        double b1 = alongX ? q2x : q2y;
        if (a0 > a1) std::swap(a0, a1);
        if (b0 > b1) std::swap(b0, b1);
        const double lo = std::max(a0, b0);
        const double hi = std::min(a1, b1);
        if (lo < hi) {
            return SegmentRelation::Overlap;
        }
        return lo == hi ? SegmentRelation::Touching : SegmentRelation::Disjoint;
    }
    if ((d1 == 0 && withinBox(q1x, q1y, q2x, q2y, p1x, p1y)) ||
        (d2 == 0 && withinBox(q1x, q1y, q2x, q2y, p2x, p2y)) ||
        (d3 == 0 && withinBox(p1x, p1y, p2x, p2y, q1x, q1y)) ||
        (d4 == 0 && withinBox(p1x, p1y, p2x, p2y, q2x, q2y))) {
        return SegmentRelation::Touching;
    }
    return SegmentRelation::Disjoint;
}

}  // namespace NBase
