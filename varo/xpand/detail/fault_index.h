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

    // True exactly when some fault's IsCross(p, q) is true.
    bool Crosses(double px, double py, double qx, double qy) const;

    std::size_t segmentCount() const { return segments_.size(); }

  private:
    struct Segment {
        double ax, ay, bx, by;
        std::uint32_t fault;
    };
    struct Rectangle {
        double xmin, ymin, xmax, ymax;
    };

    int bucketX(double x) const;
    int bucketY(double y) const;
    bool segmentCrosses(const Segment& s, double px, double py, double qx, double qy) const;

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
