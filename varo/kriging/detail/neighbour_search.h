// The neighbourhood of a kriging node: the samples nearest to it that it can see across the
// faults, optionally a share per octant, within a search distance. Samples sit in square
// buckets; a search walks rings of buckets outwards until no unexamined bucket can hold a
// nearer sample. The answer is a set of sample indices in ascending order, which depends only
// on the node's position and the samples (ties in distance go to the lower index).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace NBase::detail {
class SegmentIndex;
}  // namespace NBase::detail

namespace NKGrid::detail {

struct NeighbourQuery {
    int count = 0;               // the nearest this many; 0: every sample within reach
    bool octants = false;        // at most max(1, count / 8) per octant
    double maxDistance = 0.0;    // 0: no limit
    double octantReach = 3.0;    // octants are not filled beyond this times the count-th distance
    std::int32_t excluded = -1;  // a sample searched as if it were absent; -1: none
};

struct NeighbourScratch {
    struct Candidate {
        double d2;
        std::int32_t sample;
    };
    std::vector<Candidate> nearest;    // up to count, by (d2, sample)
    std::vector<Candidate> octant[8];  // up to the share, by (d2, sample)
    std::vector<Candidate> gathered;   // samples within the search radius
    // The radius the last search of the nearest ones needed, where the next one starts. Only
    // the cost of a search depends on it, never its answer.
    double radiusHint = 0.0;
    double lastX = 0.0;  // the node of that search
    double lastY = 0.0;
    std::int64_t visibilityTests = 0;
};

class SampleBuckets {
  public:
    // Buckets over the samples' bounding box, about perBucket samples to a bucket on average.
    SampleBuckets(std::span<const double> x, std::span<const double> y, double perBucket = 2.0);

    // The neighbourhood of (px, py) into `out` (ascending sample indices). faults may be null.
    void Search(double px, double py, const NeighbourQuery& query,
                const NBase::detail::SegmentIndex* faults, NeighbourScratch& scratch,
                std::vector<std::int32_t>& out) const;

    std::size_t SampleCount() const { return x_.size(); }

  private:
    // The nearest query.count visible samples within the maximum distance: every sample within
    // a radius is gathered, and the radius grows until the count-th nearest lies within it.
    void searchNearest(double px, double py, const NeighbourQuery& query,
                       const NBase::detail::SegmentIndex* faults, NeighbourScratch& scratch,
                       std::vector<std::int32_t>& out) const;
    template <bool kOctants>
    void search(double px, double py, const NeighbourQuery& query,
                const NBase::detail::SegmentIndex* faults, NeighbourScratch& scratch) const;
    void searchAll(double px, double py, double maxDistance, std::int32_t excluded,
                   const NBase::detail::SegmentIndex* faults, NeighbourScratch& scratch,
                   std::vector<std::int32_t>& out) const;

    std::vector<double> x_, y_;  // copies, for the walk
    double x0_ = 0.0, y0_ = 0.0;
    double size_ = 1.0;     // bucket side
    double density_ = 0.0;  // samples per unit of area over the bounding box
    double inverse_ = 1.0;
    int columns_ = 1, rows_ = 1;
    std::vector<std::uint32_t> start_;   // columns * rows + 1 offsets into samples_
    std::vector<std::int32_t> samples_;  // bucket by bucket, ascending within a bucket
    std::vector<double> bx_, by_;        // the sample coordinates in bucket order
};

}  // namespace NKGrid::detail
