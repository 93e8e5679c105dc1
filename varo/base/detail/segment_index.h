// Buckets of polyline segments for the crossing tests of the gridders and the kriging sample
// locator: a node-sample segment is tested only against the polyline segments whose bounding
// boxes share a bucket with its own, with the same answer as asking every polyline's crossing
// test in turn (NVaro::CVFault::IsCross, range-rectangle rejection included).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <ranges>
#include <type_traits>
#include <vector>

namespace NBase::detail {

// What the index reads of a polyline: its vertices (Count(), x(k), y(k), as NBase::CCurve gives
// them) and the range rectangle its crossing test rejects segments by, as the members xmin,
// ymin, xmax, ymax (NVaro::CVFault).
template <class Line>
concept PolylineWithRange = requires(const Line& line, int k) {
    { line.Count() } -> std::convertible_to<int>;
    { line.x(k) } -> std::convertible_to<double>;
    { line.y(k) } -> std::convertible_to<double>;
    { line.xmin } -> std::convertible_to<double>;
    { line.ymin } -> std::convertible_to<double>;
    { line.xmax } -> std::convertible_to<double>;
    { line.ymax } -> std::convertible_to<double>;
};

class SegmentIndex {
  public:
    SegmentIndex() = default;
    // Indexes the segments of the polylines that `lines` points to (null entries and polylines
    // without segments add none); vertices and range rectangles are copied. The buckets cover
    // [x0, x1] x [y0, y1]; segments beyond it fall into the edge buckets. The answers are those
    // of the polylines as they were when the index was made.
    template <std::ranges::input_range Lines>
    requires PolylineWithRange<
        std::remove_cvref_t<std::remove_pointer_t<std::ranges::range_value_t<Lines>>>>
    SegmentIndex(const Lines& lines, double x0, double y0, double x1, double y1) {
        lineStart_.push_back(0);
        for (const auto* line : lines) {
            if (line == nullptr) {
                rectangles_.push_back({0.0, 0.0, 0.0, 0.0});
            } else {
                rectangles_.push_back({line->xmin, line->ymin, line->xmax, line->ymax});
                const auto lineIndex = static_cast<std::uint32_t>(rectangles_.size() - 1);
                for (int k = 0; k + 1 < line->Count(); ++k) {
                    segments_.push_back(
                        {line->x(k), line->y(k), line->x(k + 1), line->y(k + 1), lineIndex});
                }
            }
            lineStart_.push_back(static_cast<std::uint32_t>(segments_.size()));
        }
        build(x0, y0, x1, y1);
    }

    // Segment entries over all buckets; a segment is stored at most once per bucket.
    std::size_t EntryCount() const { return bucketSegments_.size(); }

    // True exactly when some polyline's crossing test IsCross(p, q) is true. The bucket walk is
    // inline: most node-sample segments meet only empty buckets.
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
        std::uint32_t line;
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
    bool crossesEveryLine(double px, double py, double qx, double qy) const;
    // Buckets the copied segments.
    void build(double x0, double y0, double x1, double y1);

    std::vector<Rectangle> rectangles_;     // each polyline's range rectangle, as IsCross reads it
    std::vector<Segment> segments_;         // polyline by polyline, in vertex order
    std::vector<std::uint32_t> lineStart_;  // polyline f holds segments lineStart_[f] .. [f + 1]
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

}  // namespace NBase::detail

namespace NVaro::detail {

// The gridders' name for the index over their faults.
using FaultSegmentIndex = NBase::detail::SegmentIndex;

}  // namespace NVaro::detail
