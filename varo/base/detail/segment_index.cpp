#include "varo/base/detail/segment_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "varo/base/detail/segment_meet.h"

namespace NBase::detail {
namespace {

constexpr int kBucketsPerAxis = 128;

bool finite(double a, double b, double c, double d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

}  // namespace

void SegmentIndex::build(double x0, double y0, double x1, double y1) {
    if (!(x1 > x0) || !std::isfinite(x1 - x0)) {
        x1 = x0 + 1.0;
    }
    if (!(y1 > y0) || !std::isfinite(y1 - y0)) {
        y1 = y0 + 1.0;
    }
    if (!std::isfinite(x0) || !std::isfinite(y0)) {
        x0 = y0 = 0.0;
        x1 = y1 = 1.0;
    }
    bucketsX_ = kBucketsPerAxis;
    bucketsY_ = kBucketsPerAxis;
    x0_ = x0;
    y0_ = y0;
    scaleX_ = bucketsX_ / (x1 - x0);
    scaleY_ = bucketsY_ / (y1 - y0);
    // An extent that adding 1 does not widen (coordinates near 1e300) or whose width is
    // subnormal has no finite scale: every point then falls into the first bucket.
    if (!std::isfinite(scaleX_)) {
        scaleX_ = 0.0;
    }
    if (!std::isfinite(scaleY_)) {
        scaleY_ = 0.0;
    }

    // A segment goes into the buckets met by the boxes of the pieces it is cut into along its
    // length (about two per bucket crossed), not by its whole box: a long diagonal segment then
    // sits in a band of buckets instead of a rectangle of them. The pieces' end points are
    // computed, so each box is widened by a bound on their rounding; every point of the segment
    // lies in some widened box, which keeps the buckets conservative.
    const auto forEachBucket = [this](const Segment& s, auto&& visit) {
        const double spanX = std::fabs(s.bx - s.ax) * scaleX_;
        const double spanY = std::fabs(s.by - s.ay) * scaleY_;
        // Written so that a span that is not a number takes the bound as well.
        const double span = spanX + spanY;
        const double crossed = span < 4.0 * kBucketsPerAxis ? span : 4.0 * kBucketsPerAxis;
        const int pieces = std::max(1, static_cast<int>(std::ceil(2.0 * crossed)));
        const double slack =
            8.0 * std::numeric_limits<double>::epsilon() *
            (std::fabs(s.ax) + std::fabs(s.bx) + std::fabs(s.ay) + std::fabs(s.by));
        double px = s.ax;
        double py = s.ay;
        int lastBucket = -1;
        for (int k = 1; k <= pieces; ++k) {
            const double t = static_cast<double>(k) / pieces;
            const double qx = k == pieces ? s.bx : s.ax + t * (s.bx - s.ax);
            const double qy = k == pieces ? s.by : s.ay + t * (s.by - s.ay);
            const int bx0 = bucketX(std::min(px, qx) - slack);
            const int bx1 = bucketX(std::max(px, qx) + slack);
            const int by0 = bucketY(std::min(py, qy) - slack);
            const int by1 = bucketY(std::max(py, qy) + slack);
            for (int by = by0; by <= by1; ++by) {
                for (int bx = bx0; bx <= bx1; ++bx) {
                    const int b = bx + by * bucketsX_;
                    // Consecutive pieces share buckets; a repeat in a row is not stored twice.
                    if (b != lastBucket) {
                        visit(static_cast<std::size_t>(b));
                    }
                    lastBucket = b;
                }
            }
            px = qx;
            py = qy;
        }
    };
    // Count, then fill. A segment is stored once per bucket: a segment far longer than the
    // extent has all its pieces clamped into the same edge buckets, and a bucket holding it a
    // thousand times made every query through it test it a thousand times.
    const std::size_t buckets = static_cast<std::size_t>(bucketsX_) * bucketsY_;
    std::vector<std::uint32_t> counts(buckets + 1, 0);
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> lastSegment(buckets, kNone);
    for (std::uint32_t s = 0; s < segments_.size(); ++s) {
        const Segment& segment = segments_[s];
        if (!finite(segment.ax, segment.ay, segment.bx, segment.by)) {
            unbounded_.push_back(s);
            continue;
        }
        forEachBucket(segment, [&](std::size_t b) {
            if (lastSegment[b] != s) {
                lastSegment[b] = s;
                ++counts[b + 1];
            }
        });
    }
    std::fill(lastSegment.begin(), lastSegment.end(), kNone);
    for (std::size_t b = 0; b < buckets; ++b) {
        counts[b + 1] += counts[b];
    }
    bucketStart_ = counts;
    bucketSegments_.resize(counts[buckets]);
    for (std::uint32_t s = 0; s < segments_.size(); ++s) {
        const Segment& segment = segments_[s];
        if (!finite(segment.ax, segment.ay, segment.bx, segment.by)) {
            continue;
        }
        forEachBucket(segment, [&](std::size_t b) {
            if (lastSegment[b] != s) {
                lastSegment[b] = s;
                bucketSegments_[counts[b]++] = s;
            }
        });
    }
}

bool SegmentIndex::segmentCrosses(const Segment& s, double px, double py, double qx,
                                  double qy) const {
    // The polyline's own quick rejection on its stored rectangle comes first, as in IsCross.
    const Rectangle& r = rectangles_[s.line];
    if ((px < r.xmin && qx < r.xmin) || (px > r.xmax && qx > r.xmax) ||
        (py < r.ymin && qy < r.ymin) || (py > r.ymax && qy > r.ymax)) {
        return false;
    }
    return segmentsMeet(s.ax, s.ay, s.bx, s.by, px, py, qx, qy);
}

bool SegmentIndex::bucketCrosses(std::size_t bucket, double px, double py, double qx,
                                 double qy) const {
    for (std::uint32_t e = bucketStart_[bucket]; e < bucketStart_[bucket + 1]; ++e) {
        if (segmentCrosses(segments_[bucketSegments_[e]], px, py, qx, qy)) {
            return true;
        }
    }
    return false;
}

// Segments with a coordinate that is not finite, or a query that cannot be bucketed.
bool SegmentIndex::crossesGeneral(double px, double py, double qx, double qy) const {
    if (!finite(px, py, qx, qy)) {
        return crossesEveryLine(px, py, qx, qy);
    }
    for (const std::uint32_t s : unbounded_) {
        if (segmentCrosses(segments_[s], px, py, qx, qy)) {
            return true;
        }
    }
    const int bx0 = bucketX(std::min(px, qx));
    const int bx1 = bucketX(std::max(px, qx));
    const int by0 = bucketY(std::min(py, qy));
    const int by1 = bucketY(std::max(py, qy));
    for (int by = by0; by <= by1; ++by) {
        const std::size_t row = static_cast<std::size_t>(by) * bucketsX_;
        for (std::size_t b = row + bx0; b <= row + bx1; ++b) {
            if (bucketCrosses(b, px, py, qx, qy)) {
                return true;
            }
        }
    }
    return false;
}

// Not indexable: every polyline is asked in turn, each test as CVFault::IsCross makes it (its
// rectangle, then its segments with a quick rejection by x first), so that NaN and infinities
// give the definition's answer.
bool SegmentIndex::crossesEveryLine(double px, double py, double qx, double qy) const {
    const double sxmin = std::min(px, qx);
    const double sxmax = std::max(px, qx);
    for (std::size_t f = 0; f < rectangles_.size(); ++f) {
        const Rectangle& r = rectangles_[f];
        if ((px < r.xmin && qx < r.xmin) || (px > r.xmax && qx > r.xmax) ||
            (py < r.ymin && qy < r.ymin) || (py > r.ymax && qy > r.ymax)) {
            continue;
        }
        for (std::uint32_t s = lineStart_[f]; s < lineStart_[f + 1]; ++s) {
            const Segment& segment = segments_[s];
            if ((segment.ax < sxmin && segment.bx < sxmin) ||
                (segment.ax > sxmax && segment.bx > sxmax)) {
                continue;
            }
            if (segmentsMeet(segment.ax, segment.ay, segment.bx, segment.by, px, py, qx, qy)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace NBase::detail
