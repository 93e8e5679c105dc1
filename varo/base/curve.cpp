/*
 * Stores a polyline as two parallel coordinate arrays, which must keep the same length, and
 * answers inside, crossing and range questions about it. The geometric decisions are left to
 * LocatePoint and RelateSegments; the code here walks the vertices or segments and, for Cross,
 * computes one meeting point per pair that touches. Read and Write share one binary layout: a
 * 32-bit count, all x, then all y.
 */
#include "varo/base/curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "varo/base/file.h"
#include "varo/base/predicates.h"

namespace NBase {
namespace {

// Point of the segments p1-p2 and q1-q2 that share at least one point: the crossing of their
// lines for a proper crossing, otherwise an end point lying on the other segment.
CCrossPoint meetingPoint(SegmentRelation relation, double p1x, double p1y, double p2x, double p2y,
                         double q1x, double q1y, double q2x, double q2y) {
    CCrossPoint point;
    if (relation == SegmentRelation::Proper) {
        const double rx = p2x - p1x;
        const double ry = p2y - p1y;
        const double sx = q2x - q1x;
        const double sy = q2y - q1y;
        // Solves p1 + t * r = q1 + u * s for t by cross products. For (0,0)-(4,4) and (0,4)-(4,0)
        // the denominator is -32 and the numerator -16, so t = 0.5 and the point is (2, 2). If the
        // denominator rounds to 0 in spite of a proper crossing, t = 0 yields p1 instead of a
        // division by zero.
        const double denominator = rx * sy - ry * sx;
        const double t =
            denominator != 0.0 ? ((q1x - p1x) * sy - (q1y - p1y) * sx) / denominator : 0.0;
        point.x = p1x + t * rx;
        point.y = p1y + t * ry;
        return point;
    }
    // A point is tested as a segment of zero length, so the same predicate settles whether it lies
    // on the other segment.
    const auto on = [](double ax, double ay, double bx, double by, double px, double py) {
        return RelateSegments(ax, ay, bx, by, px, py, px, py) != SegmentRelation::Disjoint;
    };
    // The first match wins, so an overlap yields a single point: (0,0)-(4,0) against (2,0)-(6,0)
    // gives (4, 0), since p1 is off the other segment and p2 is on it.
    if (on(q1x, q1y, q2x, q2y, p1x, p1y)) {
        point.x = p1x, point.y = p1y;
    } else if (on(q1x, q1y, q2x, q2y, p2x, p2y)) {
        point.x = p2x, point.y = p2y;
    } else if (on(p1x, p1y, p2x, p2y, q1x, q1y)) {
        point.x = q1x, point.y = q1y;
    } else {
        point.x = q2x, point.y = q2y;
    }
    return point;
}

}  // namespace

void CCurve::Create(int n) {
    // Clamping comes before the cast, since a negative n would turn into a huge unsigned size.
    const auto size = static_cast<std::size_t>(std::max(n, 0));
    xs_.assign(size, 0.0);
    ys_.assign(size, 0.0);
}

bool CCurve::IsClosed() const {
    const int n = Count();
    return n >= 2 && xs_.front() == xs_.back() && ys_.front() == ys_.back();
}

void CCurve::SetToClose() {
    if (!xs_.empty() && !IsClosed()) {
        AddPoint(xs_.front(), ys_.front());
    }
}

void CCurve::GetRange(double& xmin, double& ymin, double& xmax, double& ymax) const {
    // An empty range must return here: minmax_element would give end iterators, which may not be
    // dereferenced below.
    if (xs_.empty()) {
        xmin = ymin = xmax = ymax = 0.0;
        return;
    }
    const auto [xlo, xhi] = std::minmax_element(xs_.begin(), xs_.end());
    const auto [ylo, yhi] = std::minmax_element(ys_.begin(), ys_.end());
    xmin = *xlo;
    xmax = *xhi;
    ymin = *ylo;
    ymax = *yhi;
}

int CCurve::IsInside(double px, double py) const {
    return LocatePoint(xs_.data(), ys_.data(), Count(), px, py) != PointLocation::Outside ? 1 : 0;
}

int CCurve::IsInside(const CCurve& other) const {
    const int n = other.Count();
    int inside = 0;
    for (int k = 0; k < n; ++k) {
        inside += IsInside(other.x(k), other.y(k)) != 0 ? 1 : 0;
    }
    // This test comes before the comparison with n, so an empty curve, where both counts are 0,
    // gives 0 and not 1.
    if (inside == 0) {
        return 0;
    }
    return inside == n ? 1 : 2;
}

int CCurve::Cross(const CCurve& other, CList<CCrossPoint>& list) const {
    int added = 0;
    const int n = Count();
    const int m = other.Count();
    // The bound i + 1 < n leaves a curve of 0 or 1 vertices without segments. A segment passing
    // through an inner vertex of the other curve adds two entries, one for each segment that ends
    // there.
    for (int i = 0; i + 1 < n; ++i) {
        const double p1x = xs_[static_cast<std::size_t>(i)];
        const double p1y = ys_[static_cast<std::size_t>(i)];
        const double p2x = xs_[static_cast<std::size_t>(i) + 1];
        const double p2y = ys_[static_cast<std::size_t>(i) + 1];
        for (int j = 0; j + 1 < m; ++j) {
            const double q1x = other.x(j);
            const double q1y = other.y(j);
            const double q2x = other.x(j + 1);
            const double q2y = other.y(j + 1);
            const SegmentRelation relation = RelateSegments(p1x, p1y, p2x, p2y, q1x, q1y, q2x, q2y);
            if (relation == SegmentRelation::Disjoint) {
                continue;
            }
            CCrossPoint point = meetingPoint(relation, p1x, p1y, p2x, p2y, q1x, q1y, q2x, q2y);
            point.segment = i;
            point.otherSegment = j;
            list.AddTail(point);
            ++added;
        }
    }
    return added;
}

bool CCurve::CrossesSegment(double x1, double y1, double x2, double y2) const {
    const int n = Count();
    const double sxmin = std::min(x1, x2);
    const double sxmax = std::max(x1, x2);
    const double symin = std::min(y1, y2);
    const double symax = std::max(y1, y2);
    for (int i = 0; i + 1 < n; ++i) {
        const double ax = xs_[static_cast<std::size_t>(i)];
        const double ay = ys_[static_cast<std::size_t>(i)];
        const double bx = xs_[static_cast<std::size_t>(i) + 1];
        const double by = ys_[static_cast<std::size_t>(i) + 1];
        // Cheap box rejection before the predicate. The comparisons are strict, so boxes that
        // merely touch go on to the full test and a shared end point is not lost.
        if (std::max(ax, bx) < sxmin || std::min(ax, bx) > sxmax || std::max(ay, by) < symin ||
            std::min(ay, by) > symax) {
            continue;
        }
        if (RelateSegments(ax, ay, bx, by, x1, y1, x2, y2) != SegmentRelation::Disjoint) {
            return true;
        }
    }
    return false;
}

void CCurve::Serialize(CArchive& /*archive*/, const short& /*version*/) {}

bool CCurve::Read(CFile& file, const short& /*version*/) {
    std::int32_t n = 0;
    if (file.Read(&n, sizeof n) != sizeof n || n < 0) {
        return false;
    }
    const std::int64_t remaining = file.GetLength() - file.GetPosition();
    // A vertex takes two 8-byte doubles, so n = 3 needs 48 bytes. Checking this before the vectors
    // are sized keeps a damaged count from asking for gigabytes, and the 64-bit product cannot
    // overflow.
    if (remaining < 0 || static_cast<std::int64_t>(n) * 16 > remaining) {
        return false;
    }
    std::vector<double> xs(static_cast<std::size_t>(n));
    std::vector<double> ys(static_cast<std::size_t>(n));
    const std::size_t bytes = xs.size() * sizeof(double);
    if (file.Read(xs.data(), bytes) != bytes || file.Read(ys.data(), bytes) != bytes) {
        return false;
    }
    // The members change only after both arrays were read in full, so a failed Read leaves the
    // curve as it was.
    xs_ = std::move(xs);
    ys_ = std::move(ys);
    return true;
}

bool CCurve::Write(CFile& file, const short& /*version*/) {
    const auto n = static_cast<std::int32_t>(Count());
    const std::size_t bytes = xs_.size() * sizeof(double);
    return file.Write(&n, sizeof n) && file.Write(xs_.data(), bytes) &&
           file.Write(ys_.data(), bytes);
}

CRect8 CCurve::GetRect() {
    CRect8 rect;
    GetRange(rect);
    return rect;
}

void CCurve::GetRange(CRect8& rect) {
    GetRange(rect.left, rect.bottom, rect.right, rect.top);
}

bool CCurve::IsInRange(CRect8& rect) {
    // The count is tested first because an empty curve reports the range 0, 0, 0, 0, which could
    // pass for a point at the origin.
    return Count() > 0 && rect.Intersects(GetRect());
}

void CCurve::Offset(double dx, double dy) {
    for (auto& v : xs_)
        v += dx;
    for (auto& v : ys_)
        v += dy;
}

void CCurve::ScaleCoor(double x0, double y0, double sx, double sy) {
    for (auto& v : xs_)
        v = x0 + (v - x0) * sx;
    for (auto& v : ys_)
        v = y0 + (v - y0) * sy;
}

void CCurve::Rotate(double x0, double y0, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (std::size_t k = 0; k < xs_.size(); ++k) {
        // Both differences are taken before either coordinate is overwritten, since each result
        // needs the old x and y. The angle is in radians: pi / 2 about the origin takes (1, 0) to
        // (0, 1).
        const double dx = xs_[k] - x0;
        const double dy = ys_[k] - y0;
        xs_[k] = x0 + dx * c - dy * s;
        ys_[k] = y0 + dx * s + dy * c;
    }
}

void CCurve::Clear() {
    xs_.clear();
    ys_.clear();
}

void CCurve::SetPoints(CList<dfPoint>& list, int /*dimension*/, int /*replace*/) {
    xs_.clear();
    ys_.clear();
    xs_.reserve(static_cast<std::size_t>(list.GetCount()));
    ys_.reserve(static_cast<std::size_t>(list.GetCount()));
    for (const dfPoint& p : list) {
        AddPoint(p.x, p.y);
    }
}

}  // namespace NBase
