#include "varo/base/predicates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// Exact sign of the same sum for any finite inputs, however far apart their magnitudes: every
// double is an integer mantissa times a power of two, so each product is a 106-bit integer times
// a power of two, and the positive and the negative products are added into two fixed-point
// integers wide enough for the whole double range. Slow, and only used when the expansion above
// could lose bits to overflow or underflow.
// 128-bit products of two 53-bit mantissas (a GNU extension that GCC and Clang provide).
__extension__ typedef unsigned __int128 Uint128;

class WideSum {
  public:
    void add(double a, double b, bool negate) {
        if (a == 0.0 || b == 0.0) {
            return;
        }
        int ea = 0;
        int eb = 0;
        const double fa = std::frexp(std::fabs(a), &ea);
        const double fb = std::frexp(std::fabs(b), &eb);
        // a = ma * 2^(ea - 53), ma < 2^53; likewise b.
        const auto ma = static_cast<std::uint64_t>(std::ldexp(fa, 53));
        const auto mb = static_cast<std::uint64_t>(std::ldexp(fb, 53));
        const Uint128 product = static_cast<Uint128>(ma) * mb;
        const int shift = (ea - 53) + (eb - 53) - kLowestExponent;
        const bool negative = (a < 0) != (b < 0) ? !negate : negate;
        addShifted(negative ? negative_ : positive_, product, shift);
    }

    int sign() const {
        for (std::size_t k = kWords; k-- > 0;) {
            if (positive_[k] != negative_[k]) {
                return positive_[k] > negative_[k] ? 1 : -1;
            }
        }
        return 0;
    }

  private:
    // Smallest exponent of a product: both factors 2^-1074 = 2^52 * 2^-1126.
    static constexpr int kLowestExponent = 2 * (-1074 - 52);
    // Largest product below 2^2048, shifted by -kLowestExponent, plus room for the carries of
    // six terms.
    static constexpr std::size_t kWords = (2048 - kLowestExponent) / 64 + 2;
    using Words = std::array<std::uint64_t, kWords>;

    static void addShifted(Words& target, Uint128 value, int shift) {
        const auto word = static_cast<std::size_t>(shift / 64);
        const int bit = shift % 64;
        std::array<std::uint64_t, 3> parts = {static_cast<std::uint64_t>(value),
                                              static_cast<std::uint64_t>(value >> 64), 0};
        if (bit != 0) {
            parts[2] = parts[1] >> (64 - bit);
            parts[1] = (parts[1] << bit) | (parts[0] >> (64 - bit));
            parts[0] <<= bit;
        }
        std::uint64_t carry = 0;
        for (std::size_t k = word; k < kWords; ++k) {
            const std::uint64_t part = k - word < parts.size() ? parts[k - word] : 0;
            if (part == 0 && carry == 0) {
                if (k - word >= parts.size()) {
                    break;
                }
                continue;
            }
            const Uint128 sum = static_cast<Uint128>(target[k]) + part + carry;
            target[k] = static_cast<std::uint64_t>(sum);
            carry = static_cast<std::uint64_t>(sum >> 64);
        }
    }

    Words positive_{};
    Words negative_{};
};

int wideOrientSign(double ax, double ay, double bx, double by, double cx, double cy) {
    WideSum sum;
    sum.add(ax, by, false);
    sum.add(ax, cy, true);
    sum.add(ay, bx, true);
    sum.add(ay, cx, false);
    sum.add(bx, cy, false);
    sum.add(by, cx, true);
    return sum.sign();
}

// The expansion route is exact when no product overflows and no product error falls below the
// smallest subnormal: every nonzero coordinate between 2^-480 and 2^500 guarantees both (the
// product of two such values has its last bit at or above 2^-1064, and twelve terms below
// 2^1000 cannot overflow).
inline bool expansionSafe(double v) {
    const double m = std::fabs(v);
    return m == 0.0 || (m >= 0x1p-480 && m <= 0x1p500);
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
    const double magnitude = std::fabs(left) + std::fabs(right);
    // The filter's bound assumes no underflow and no overflow: below 2^-960 a product can lose
    // its relative accuracy, and a non-finite magnitude proves nothing.
    if (magnitude >= 0x1p-960 && magnitude <= std::numeric_limits<double>::max()) {
        const double bound = kOrientBound * magnitude;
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
    if (expansionSafe(ax) && expansionSafe(ay) && expansionSafe(bx) && expansionSafe(by) &&
        expansionSafe(cx) && expansionSafe(cy)) {
        return exactOrientSign(ax, ay, bx, by, cx, cy);
    }
    return wideOrientSign(ax, ay, bx, by, cx, cy);
}

PointLocation LocatePoint(const double* xs, const double* ys, int n, double px, double py) {
    if (n <= 0 || xs == nullptr || ys == nullptr || !std::isfinite(px) || !std::isfinite(py)) {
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
    // Not rejected by the boxes: a NaN compares false with everything, so filter it here.
    if (!finite6(p1x, p1y, p2x, p2y, q1x, q1y) || !std::isfinite(q2x) || !std::isfinite(q2y)) {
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
        if (a0 > a1)
            std::swap(a0, a1);
        if (b0 > b1)
            std::swap(b0, b1);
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
