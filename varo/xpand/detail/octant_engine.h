// The node estimate of the octant-search gridder over flat arrays: the same ring search, octant
// selection and weighted mean as the gridder's own SelectPoints and WeightedAverage, with the
// samples of a ring side found as one contiguous range (column-major and row-major copies of the
// node-location index with offsets per node) instead of node by node, runs of rings in which
// nothing can happen passed over at once, and the fault test through a bucket index. Const after
// construction (but for the tables of far rings, which the first search that needs them makes,
// once): any number of threads may estimate nodes at once, each with its own scratch.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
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
    int buildThreads = 1;  // threads that make the search tables (the estimates are the same)
};

// The nodes a record index covers: the whole grid, or a window of it widened by a halo. Node
// coordinates and ring spans are always those of the whole grid.
struct OctantRegion {
    int column0 = 0;
    int row0 = 0;
    int columns = 0;
    int rows = 0;
};

// A sample attached to a node of the region: the node's whole-grid column and row, and the
// sample's position in the parameters' sample arrays.
struct OctantRecord {
    int column = 0;
    int row = 0;
    std::int32_t sample = 0;
};

// A gap table of the event search made exact for rings of any length, in groups of 16 entries
// along each line: per group the greatest of entry - gap and the least of entry + gap, then per
// 16 of those groups the greatest and the least of them, and so on up to a level of at most 16
// groups per line. Ring g of a side whose node lies at entry p reaches records at entry p + g
// where that entry's gap is at most g, that is where entry - gap >= p, and at entry p - g where
// entry + gap <= p; so no ring of a group whose key fails reaches any, and the next group that
// passes is found in at most 16 steps up and 16 down per level, however far away it lies.
struct GapKeys {
    static constexpr int kMaxLevels = 8;  // 16^8 groups: more than any line's 2^31 entries
    std::vector<std::int32_t> most;       // the levels one after another, each line-major
    std::vector<std::int32_t> least;
    std::size_t levelStart[kMaxLevels] = {};
    std::int64_t levelGroups[kMaxLevels] = {};  // groups per line at each level
    int levels = 0;
    std::int64_t entries = 0;  // per line

    // Sized for lines of lineEntries entries, the greatest keys below and the least above every
    // key; the caller fills the first level, Complete forms the levels above it.
    void Reset(std::size_t lines, std::int64_t lineEntries);
    void Complete(std::size_t lines);
    std::int32_t* MostAt(std::size_t line) {
        return most.data() + line * static_cast<std::size_t>(levelGroups[0]);
    }
    std::int32_t* LeastAt(std::size_t line) {
        return least.data() + line * static_cast<std::size_t>(levelGroups[0]);
    }
    const std::int32_t* MostAt(std::size_t line) const {
        return most.data() + line * static_cast<std::size_t>(levelGroups[0]);
    }
    const std::int32_t* LeastAt(std::size_t line) const {
        return least.data() + line * static_cast<std::size_t>(levelGroups[0]);
    }
    // The first entry from `from` on in a group whose greatest key is at least `key` (`from`
    // itself when its own group passes), or -1 where none is; and the last entry from `from` down
    // in a group whose least key is at most `key`, or -1. Any `from` may be given.
    std::int64_t FirstAtLeast(std::size_t line, std::int64_t from, std::int32_t key) const;
    std::int64_t LastAtMost(std::size_t line, std::int64_t from, std::int32_t key) const;
};

class OctantEngine {
  public:
    // Over the whole grid, from the gridder's sorted index.
    OctantEngine(const CVaroXType& index, const OctantSearchParameters& parameters);
    // Over a region of the grid, from records given in any node order; the records of one node
    // keep their order (which decides between equally distant samples). Every record must lie
    // in the region. Without event tables every node is searched ring by ring: the tables cost
    // a few passes over the region's nodes, which only pays where many of its nodes are
    // estimated. Either way the estimates are the same.
    OctantEngine(const OctantSearchParameters& parameters, const OctantRegion& region,
                 std::span<const OctantRecord> records, bool eventTables = true);

    // The estimate of node (i, j), whose value is not undefined: the weighted mean of the octant
    // samples, or -999999 when none is found (or, with faults, every one is hidden). Leaves the
    // node's search state in scratch and adds the samples examined to scratch.examined. Over a
    // region, false when the search would scan a ring side that leaves the region (its samples
    // are not all indexed): value and scratch are then not meaningful. Over the whole grid the
    // answer is always true.
    bool Estimate(int i, int j, OctantScratch& scratch, double& value) const;
    // Over the whole grid.
    double Estimate(int i, int j, OctantScratch& scratch) const {
        double value = 0.0;
        Estimate(i, j, scratch, value);
        return value;
    }

  private:
    struct NodeSearch;
    // Count, then fill: the two orders from records in their order, record(k) giving column,
    // row and sample of record k.
    template <class RecordAt>
    void build(std::size_t count, const RecordAt& record, bool eventTables);
    // Estimate with node coordinates that may not be finite (kAnyDistance), or that are finite
    // and monotone.
    template <bool kAnyDistance, bool kWhole>
    bool estimate(int i, int j, OctantScratch& scratch, double& value) const;
    // The ring search of one node after its own samples: ring by ring, every side of every ring
    // tested (any node coordinates). False where a side to be scanned leaves the region.
    template <bool kAnyDistance, bool kWhole>
    bool searchRings(NodeSearch& n, int i, int j) const;
    // The same search from event to event: only the rings in which some side holds samples or
    // stops are handled, the others are passed over (node coordinates finite and monotone).
    template <bool kWhole>
    bool searchEvents(NodeSearch& n, int i, int j, int first) const;
    // The inverse-squared-distance mean of the octant samples the search left in n (and s),
    // without faults or with the fault index dropping the hidden ones.
    template <bool kAnyDistance>
    [[gnu::always_inline]] inline double mean(const NodeSearch& n, const OctantScratch& s) const;
    // Node offsets in the two orders, from whole-grid column and row.
    std::size_t columnNode(int i, int j) const {
        return static_cast<std::size_t>(i - region_.column0) *
                   static_cast<std::size_t>(region_.rows) +
               static_cast<std::size_t>(j - region_.row0);
    }
    std::size_t rowNode(int i, int j) const {
        return static_cast<std::size_t>(j - region_.row0) *
                   static_cast<std::size_t>(region_.columns) +
               static_cast<std::size_t>(i - region_.column0);
    }

    OctantSearchParameters p_;
    OctantRegion region_;
    bool wholeGrid_ = false;  // the region is the whole grid: no side can leave it
    // The records in two orders, as separate arrays of x, y and sample.
    struct Order {
        std::vector<double> x;
        std::vector<double> y;
        std::vector<std::int32_t> sample;
        std::vector<std::uint32_t> start;  // first record per node, node count + 1 entries
    };
    // Nodes of the region: column-major (column, then row, then record order) and row-major.
    Order byColumn_;
    Order byRow_;

    // The ring from which a side first reaches a node holding records, for the event search, in
    // region columns and rows. rowGap_[i * rows + r]: distance in columns from column i to the
    // nearest node of row r holding records, so ring g of the row side through row r reaches one
    // when the value is at most g. columnGap_[r * columns + c]: one more than the distance in rows
    // from row r to the nearest node of column c holding records (column sides span rows j - g + 1
    // ... j + g - 1). Both saturate at 255, which may only claim records where there are none: such
    // a ring is then scanned and found empty. Rings from 240 on are told apart by the far tables.
    std::vector<std::uint8_t> rowGap_;
    std::vector<std::uint8_t> columnGap_;
    // For the rings beyond the saturated gaps: the same gaps exact (GapKeys), and per region row
    // and column 1 where some node of it holds records (padded with zeros like the gap tables),
    // so that only rings on such lines are scanned there. Made by the first search that gets that
    // far, once (the searches of dense grids never do).
    struct FarTables {
        GapKeys rowKeys;     // lines are region columns, entries rows
        GapKeys columnKeys;  // lines are region rows, entries columns
        std::vector<std::uint8_t> rowHolds;
        std::vector<std::uint8_t> columnHolds;
    };
    const FarTables& farTables() const;
    mutable std::once_flag farTablesMade_;
    mutable std::atomic<bool> farTablesReady_{false};
    mutable FarTables far_;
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
