// The node estimate of the octant-search gridder over flat arrays: the same ring search, octant
// selection and weighted mean as the gridder's own SelectPoints and WeightedAverage, with the
// samples of a ring side found as one contiguous range (column-major and row-major copies of the
// node-location index with offsets per node) instead of node by node, and the fault test through
// a bucket index. Const after construction: any number of threads may estimate nodes at once,
// each with its own scratch.
#pragma once

#include <cstdint>
#include <vector>

#include "varo/xpand/detail/fault_index.h"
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
};

}  // namespace NVaro::detail
