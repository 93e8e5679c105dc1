// Whether two segments share any point, with a floating-point filter in front of the exact
// predicate: the fault crossing tests of the gridders and the segment index call it for every
// node-sample segment against nearby fault segments. Same answer as NBase::SegmentsCross for
// every input.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "varo/base/predicates.h"

namespace NBase::detail {

// Shewchuk's error bound of the floating-point orientation determinant, differences included
// (ccwerrboundA = (3 + 16 eps) eps with eps = 2^-53): a determinant larger in magnitude than the
// bound times the sum of the magnitudes of its two products has the sign of the exact one.
inline constexpr double kOrientFilterBound =
    (3.0 + 16.0 * (std::numeric_limits<double>::epsilon() / 2)) *
    (std::numeric_limits<double>::epsilon() / 2);

// +1 or -1 when c lies certainly left or right of the line a->b, 0 when the filter cannot tell
// (collinear, nearly collinear, or not finite).
inline int certainSide(double ax, double ay, double bx, double by, double cx, double cy) {
    const double left = (bx - ax) * (cy - ay);
    const double right = (by - ay) * (cx - ax);
    const double det = left - right;
    const double bound = kOrientFilterBound * (std::fabs(left) + std::fabs(right));
    if (det > bound) {
        return 1;
    }
    if (-det > bound) {
        return -1;
    }
    return 0;
}

// True when segment a-b and segment p-q share any point (house convention).
inline bool segmentsMeet(double ax, double ay, double bx, double by, double px, double py,
                         double qx, double qy) {
    if (std::max(ax, bx) < std::min(px, qx) || std::min(ax, bx) > std::max(px, qx) ||
        std::max(ay, by) < std::min(py, qy) || std::min(ay, by) > std::max(py, qy)) {
        return false;
    }
    // Both ends of one segment strictly on one side of the other's line: no common point.
    const int sp = certainSide(ax, ay, bx, by, px, py);
    if (sp != 0 && sp == certainSide(ax, ay, bx, by, qx, qy)) {
        return false;
    }
    const int sa = certainSide(px, py, qx, qy, ax, ay);
    if (sa != 0 && sa == certainSide(px, py, qx, qy, bx, by)) {
        return false;
    }
    return RelateSegments(ax, ay, bx, by, px, py, qx, qy) != SegmentRelation::Disjoint;
}

}  // namespace NBase::detail
