// Buckets of fault segments for the gridders' crossing tests: a node-sample segment is tested
// only against the fault segments whose bounding boxes share a bucket with its own, with the same
// answer as asking every fault's IsCross in turn (range-rectangle rejection included).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "varo/xpand/fault.h"

namespace NVaro::detail {

class FaultSegmentIndex {
  public:
    FaultSegmentIndex() = default;
    // Indexes the segments of the faults (null entries and faults without segments add none).
    // The buckets cover [x0, x1] x [y0, y1]; segments beyond it fall into the edge buckets. The
    // faults must not change while the index is used.
    FaultSegmentIndex(std::span<const CVFault* const> faults, double x0, double y0, double x1,
                      double y1);

    // Segment entries over all buckets; a segment is stored at most once per bucket.
    std::size_t EntryCount() const { return bucketSegments_.size(); }

    // True exactly when some fault's IsCross(p, q) is true. The bucket walk is inline: most
    // node-sample segments meet only empty buckets.
    bool Crosses(double px, double py, double qx, double qy) const {
        if (segments_.empty()) {
            return false;
        }
        // Written so that NaN fails every test and takes the general path.
        const double xlo = px < qx ? px : qx;
        const double xhi = px < qx ? qx : px;
        const double ylo = py < qy ? py : qy;
        const double yhi = py < qy ? qy : py;
        if (!unbounded_.empty() || !(xhi - xlo < 1e300) || !(yhi - ylo < 1e300)) {
            return crossesGeneral(px, py, qx, qy);
        }
        const int bx0 = bucketX(xlo);
        const int bx1 = bucketX(xhi);
        const int by0 = bucketY(ylo);
        const int by1 = bucketY(yhi);
        for (int by = by0; by <= by1; ++by) {
            const std::size_t row = static_cast<std::size_t>(by) * bucketsX_;
            for (std::size_t b = row + bx0; b <= row + bx1; ++b) {
                if (bucketStart_[b] != bucketStart_[b + 1] && bucketCrosses(b, px, py, qx, qy)) {
                    return true;
                }
            }
        }
        return false;
    }

    std::size_t segmentCount() const { return segments_.size(); }

  private:
    struct Segment {
        double ax, ay, bx, by;
        std::uint32_t fault;
    };
    struct Rectangle {
        double xmin, ymin, xmax, ymax;
    };

    // Bucket of a coordinate: monotone in the coordinate, so two boxes that share a point share
    // the bucket of that point.
    int bucketX(double x) const {
        const double t = (x - x0_) * scaleX_;
        if (!(t > 0.0)) {
            return 0;
        }
        return t >= bucketsX_ ? bucketsX_ - 1 : static_cast<int>(t);
    }
    int bucketY(double y) const {
        const double t = (y - y0_) * scaleY_;
        if (!(t > 0.0)) {
            return 0;
        }
        return t >= bucketsY_ ? bucketsY_ - 1 : static_cast<int>(t);
    }
    bool segmentCrosses(const Segment& s, double px, double py, double qx, double qy) const;
    bool bucketCrosses(std::size_t bucket, double px, double py, double qx, double qy) const;
    bool crossesGeneral(double px, double py, double qx, double qy) const;

    std::vector<const CVFault*> faults_;
    std::vector<Rectangle> rectangles_;  // each fault's range rectangle, as IsCross reads it
    std::vector<Segment> segments_;
    std::vector<std::uint32_t>
        bucketStart_;  // bucketsX * bucketsY + 1 offsets into bucketSegments_
    std::vector<std::uint32_t> bucketSegments_;
    std::vector<std::uint32_t> unbounded_;  // segments with a coordinate that is not finite
    int bucketsX_ = 1;
    int bucketsY_ = 1;
    double x0_ = 0.0;
    double y0_ = 0.0;
    double scaleX_ = 0.0;  // buckets per unit
    double scaleY_ = 0.0;
};

}  // namespace NVaro::detail
