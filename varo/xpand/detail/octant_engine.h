// The node estimate of the octant-search gridder over flat arrays: the same ring search, octant
// selection and weighted mean as the gridder's own SelectPoints and WeightedAverage, with the
// samples of a ring side found as one contiguous range (column-major and row-major copies of the
// node-location index with offsets per node) instead of node by node, runs of rings in which
// nothing can happen passed over at once, and the fault test through a bucket index. Const after
// construction: any number of threads may estimate nodes at once, each with its own scratch.
#pragma once

#include <cstdint>
#include <vector>

#include "varo/base/detail/segment_index.h"
#include "varo/xpand/node_index.h"

namespace NVaro::detail {

// The per-node search state: the gridder's octant samples and distances, nearest distance and
// found count, plus the samples examined.
struct OctantScratch {
    int samples[8];
    double distances[8];
    double nearest = 0.0;
    int found = 0;
    int filled = 0;  // octants holding a sample
    std::int64_t examined = 0;

    void reset() {
        for (int o = 0; o < 8; ++o) {
            samples[o] = -1;
            distances[o] = 0.0;
        }
        found = 0;
        filled = 0;
    }
};

struct OctantSearchParameters {
    int columns = 0;
    int rows = 0;
    const double* nodeX = nullptr;  // columns values, x(i) of the surface
    const double* nodeY = nullptr;  // rows values
    const double* sampleX = nullptr;
    const double* sampleY = nullptr;
    const double* sampleZ = nullptr;
    double scanLimit = 0.0;
    double densityLimit = 0.0;
    double scanStopRatio = 0.0;
    const FaultSegmentIndex* faults = nullptr;  // null: the mean without faults
};

class OctantEngine {
  public:
    // Copies the records of the sorted index into the two orders.
    OctantEngine(const CVaroXType& index, const OctantSearchParameters& parameters);

    // The estimate of node (i, j), whose value is not undefined: the weighted mean of the octant
    // samples, or -999999 when none is found (or, with faults, every one is hidden). Leaves the
    // node's search state in scratch and adds the samples examined to scratch.examined.
    double Estimate(int i, int j, OctantScratch& scratch) const;

  private:
    struct NodeSearch;
    // Estimate with node coordinates that may not be finite (kAnyDistance), or that are finite
    // and monotone.
    template <bool kAnyDistance>
    double estimate(int i, int j, OctantScratch& scratch) const;
    // The ring search of one node after its own samples: ring by ring, every side of every ring
    // tested (any node coordinates).
    template <bool kAnyDistance>
    void searchRings(NodeSearch& n, int i, int j) const;
    // The same search from event to event: only the rings in which some side holds samples or
    // stops are handled, the others are passed over (node coordinates finite and monotone).
    void searchEvents(NodeSearch& n, int i, int j, int first) const;

    OctantSearchParameters p_;
    // The records in two orders, as separate arrays of x, y and sample.
    struct Order {
        std::vector<double> x;
        std::vector<double> y;
        std::vector<std::int32_t> sample;
        std::vector<std::uint32_t> start;  // first record per node, node count + 1 entries
    };
    Order byColumn_;  // column-major: column, then row, then index order; node column * rows + row
    Order byRow_;     // row-major: row, then column, then index order; node row * columns + column

    // The ring from which a side first reaches a node holding records, for the event search.
    // rowGap_[i * rows + r]: distance in columns from column i to the nearest node of row r
    // holding records, so ring g of the row side through row r reaches one when the value is at
    // most g. columnGap_[r * columns + c]: one more than the distance in rows from row r to the
    // nearest node of column c holding records (column sides span rows j - g + 1 ... j + g - 1).
    // Both saturate at 255, which may only claim records where there are none: such a ring is
    // then scanned and found empty.
    std::vector<std::uint8_t> rowGap_;
    std::vector<std::uint8_t> columnGap_;
    // Per node (row * columns + column), a ring no nearer than the first at which any side
    // reaches records (saturating at 255).
    std::vector<std::uint8_t> nearestCone_;
    bool eventSearch_ = false;
    std::int32_t anyIndexedSample_ = 0;  // a sample in the index (its z is finite)
    double columnInverseSpacing_ = 0.0;  // 1 / mean distance between neighbouring columns
    double rowInverseSpacing_ = 0.0;
    double scanLimitRoot_ = 0.0;
};

}  // namespace NVaro::detail
