/*
 * Files fault segments into a uniform grid of buckets so that a crossing query tests only those
 * near it. The constructor copies the segments and each fault's range rectangle, fixes the grid's
 * origin and scale, then stores every finite segment under all buckets its bounding box touches. A
 * query maps its own box through the same bucket functions and stops at the first hit. Because the
 * rectangles are copied, the faults' ranges must be set before the index is built.
 */
#include "varo/xpand/detail/fault_index.h"

#include <algorithm>
#include <cmath>

#include "varo/xpand/detail/segment_meet.h"

namespace NVaro::detail {
namespace {

constexpr int kMaxBucketsPerAxis = 64;

bool finite(double a, double b, double c, double d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

}  // namespace

FaultSegmentIndex::FaultSegmentIndex(std::span<const CVFault* const> faults, double x0, double y0,
                                     double x1, double y1) {
    faults_.assign(faults.begin(), faults.end());
    rectangles_.reserve(faults.size());
    for (std::size_t f = 0; f < faults.size(); ++f) {
        const CVFault* fault = faults[f];
        // A null fault still takes an entry, which keeps rectangles_ parallel to the fault numbers
        // stored in the segments.
        rectangles_.push_back(fault != nullptr
                                  ? Rectangle{fault->xmin, fault->ymin, fault->xmax, fault->ymax}
                                  : Rectangle{0, 0, 0, 0});
        if (fault == nullptr) {
            continue;
        }
        for (int k = 0; k + 1 < fault->Count(); ++k) {
            segments_.push_back({fault->x(k), fault->y(k), fault->x(k + 1), fault->y(k + 1),
                                 static_cast<std::uint32_t>(f)});
        }
    }
    // The negated test also catches NaN. A zero width would otherwise divide by zero in the scale
    // below.
    if (!(x1 > x0) || !std::isfinite(x1 - x0)) {
        x1 = x0 + 1.0;
    }
    if (!(y1 > y0) || !std::isfinite(y1 - y0)) {
        y1 = y0 + 1.0;
    }
    // The extent only decides how evenly segments spread over the buckets, not the answers, so any
    // finite square will do here.
    if (!std::isfinite(x0) || !std::isfinite(y0)) {
        x0 = y0 = 0.0;
        x1 = y1 = 1.0;
    }
    // About four buckets per segment along each axis, at most 64.
    const int perAxis = std::clamp(
        static_cast<int>(std::ceil(4.0 * std::sqrt(static_cast<double>(segments_.size())))), 1,
        kMaxBucketsPerAxis);
    // 9 segments give ceil(4 * 3) = 12 buckets per axis, 144 in all; no segments give 1, and 256
    // segments reach the cap of 64.
    bucketsX_ = perAxis;
    bucketsY_ = perAxis;
    x0_ = x0;
    y0_ = y0;
    scaleX_ = bucketsX_ / (x1 - x0);
    scaleY_ = bucketsY_ / (y1 - y0);

    // Count, then fill.
    const std::size_t buckets = static_cast<std::size_t>(bucketsX_) * bucketsY_;
    // Bucket b is counted in slot b + 1, so the running sum turns slot b into its start: counts 2,
    // 0, 3 become offsets 0, 2, 2, 5.
    std::vector<std::uint32_t> counts(buckets + 1, 0);
    const auto forEachBucket = [this](const Segment& s, auto&& visit) {
        const int bx0 = bucketX(std::min(s.ax, s.bx));
        const int bx1 = bucketX(std::max(s.ax, s.bx));
        const int by0 = bucketY(std::min(s.ay, s.by));
        const int by1 = bucketY(std::max(s.ay, s.by));
        for (int by = by0; by <= by1; ++by) {
            for (int bx = bx0; bx <= bx1; ++bx) {
                visit(static_cast<std::size_t>(bx) + static_cast<std::size_t>(by) * bucketsX_);
            }
        }
    };
    for (std::uint32_t s = 0; s < segments_.size(); ++s) {
        const Segment& segment = segments_[s];
        if (!finite(segment.ax, segment.ay, segment.bx, segment.by)) {
            unbounded_.push_back(s);
            continue;
        }
        forEachBucket(segment, [&counts](std::size_t b) { ++counts[b + 1]; });
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        counts[b + 1] += counts[b];
    }
    // Copied before the fill, which advances counts as write cursors and so destroys the starts.
    bucketStart_ = counts;
    bucketSegments_.resize(counts[buckets]);
    for (std::uint32_t s = 0; s < segments_.size(); ++s) {
        const Segment& segment = segments_[s];
        // Must skip the same segments as the counting pass, or entries would run past their
        // bucket's range.
        if (!finite(segment.ax, segment.ay, segment.bx, segment.by)) {
            continue;
        }
        forEachBucket(segment, [&](std::size_t b) { bucketSegments_[counts[b]++] = s; });
    }
}

// Bucket of a coordinate: monotone in the coordinate, so two boxes that share a point share the
// bucket of that point.
int FaultSegmentIndex::bucketX(double x) const {
    const double t = (x - x0_) * scaleX_;
    if (!(t > 0.0)) {
        return 0;
    }
    // Compared before the cast, since converting an out-of-range double to int is undefined. With
    // origin 0 and 12 buckets over 10 units, x = 4 gives 4 and x = 10 gives 11.
    return t >= bucketsX_ ? bucketsX_ - 1 : static_cast<int>(t);
}

int FaultSegmentIndex::bucketY(double y) const {
    const double t = (y - y0_) * scaleY_;
    if (!(t > 0.0)) {
        return 0;
    }
    return t >= bucketsY_ ? bucketsY_ - 1 : static_cast<int>(t);
}

inline bool FaultSegmentIndex::segmentCrosses(const Segment& s, double px, double py, double qx,
                                              double qy) const {
    // The fault's own quick rejection on its stored rectangle comes first, as in IsCross.
    const Rectangle& r = rectangles_[s.fault];
    // Strict comparisons let a segment that just touches the rectangle through to the exact test.
    if ((px < r.xmin && qx < r.xmin) || (px > r.xmax && qx > r.xmax) ||
        (py < r.ymin && qy < r.ymin) || (py > r.ymax && qy > r.ymax)) {
        return false;
    }
    return segmentsMeet(s.ax, s.ay, s.bx, s.by, px, py, qx, qy);
}

bool FaultSegmentIndex::Crosses(double px, double py, double qx, double qy) const {
    // Also covers a default-constructed index, whose bucketStart_ is empty and must not be read.
    if (segments_.empty()) {
        return false;
    }
    if (!finite(px, py, qx, qy)) {
        // Not indexable: ask every fault as the definition does.
        for (const CVFault* fault : faults_) {
            if (fault != nullptr && fault->IsCross(px, py, qx, qy)) {
                return true;
            }
        }
        return false;
    }
    // These segments are in no bucket, so each finite query has to test them separately.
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
        // A segment spanning several buckets may be tested more than once, which costs time but
        // cannot change the result.
        for (std::size_t b = row + bx0; b <= row + bx1; ++b) {
            for (std::uint32_t e = bucketStart_[b]; e < bucketStart_[b + 1]; ++e) {
                if (segmentCrosses(segments_[bucketSegments_[e]], px, py, qx, qy)) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace NVaro::detail
