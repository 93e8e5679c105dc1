// The octant-search gridder split for runs over parts of a grid: the job parameters of a run,
// computed once from the whole sample set, and the run over a rectangular window of the grid's
// nodes, which needs only the samples attached to the window and to a halo of nodes around it and
// gives the same values, bit for bit, as CVaroXpand's run over the whole grid.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "varo/base/curve.h"
#include "varo/grid/grid_geometry.h"
#include "varo/xpand/fault.h"

namespace NVaro {

class CVaroXpand;

// The node geometry of a whole grid (see grid_geometry.h).
using CXpandGrid = CGridGeometry;

// The figures of a sample set that the set-up reads: counts and coordinate ranges, with what
// decides how the gridder treats samples that are not finite. Summaries of parts of a set, each
// fed its samples with their positions in the whole set, merge into the summary of the whole.
struct CXpandSampleSummary {
    static constexpr double kEmptyLow = std::numeric_limits<double>::infinity();
    static constexpr double kEmptyHigh = -std::numeric_limits<double>::infinity();

    std::int64_t count = 0;    // every sample
    bool holdsFirst = false;   // the sample at position 0 was added
    bool firstFinite = false;  // and its x, y and z are finite
    bool anyInfinite = false;  // some x, y or z is infinite
    // Ranges of the values that are not NaN.
    double xlo = kEmptyLow, xhi = kEmptyHigh;
    double ylo = kEmptyLow, yhi = kEmptyHigh;
    double zlo = kEmptyLow, zhi = kEmptyHigh;
    // Samples whose x, y and z are all finite, and their ranges of x and y.
    std::int64_t finiteCount = 0;
    double finiteXlo = kEmptyLow, finiteXhi = kEmptyHigh;
    double finiteYlo = kEmptyLow, finiteYhi = kEmptyHigh;

    // Adds the sample at position `position` of the whole set.
    void Add(std::int64_t position, double x, double y, double z);
    // Adds x.size() samples at positions firstPosition, firstPosition + 1, ...
    void Add(std::span<const double> x, std::span<const double> y, std::span<const double> z,
             std::int64_t firstPosition);
    void Merge(const CXpandSampleSummary& other);
};

// The gridder's parameters. The defaults are those of a fresh CVaroXpand.
struct CXpandSettings {
    double densityScale = 1.5;  // density ratio / 100
    double scanStopRatio = 16.0;
    int scanDivisor = 8;
    std::int32_t sampleStep = 1;
};

// A rectangle of nodes of the whole grid, both ends included; empty when an end lies before its
// start.
struct CXpandWindow {
    int column0 = 0;
    int column1 = -1;
    int row0 = 0;
    int row1 = -1;

    int columns() const { return column1 >= column0 ? column1 - column0 + 1 : 0; }
    int rows() const { return row1 >= row0 ? row1 - row0 + 1 : 0; }
    bool empty() const { return columns() == 0 || rows() == 0; }
    bool contains(int column, int row) const {
        return column >= column0 && column <= column1 && row >= row0 && row <= row1;
    }
    // The window widened by `halo` nodes on every side, clipped to the grid.
    CXpandWindow Widened(int halo, const CXpandGrid& grid) const;
};

// The parameters of one run over the whole grid, as CVaroXpand's set-up computes them from the
// whole sample set: sample radius, density limit and scan limit, the nodes the base marks
// undefined (along faults, outside the border) and the location rule that attaches a sample to
// its nearest node. Const after construction: any number of threads may use it.
class CXpandJob {
  public:
    // The faults are copied (null entries kept as entries); the border is copied and closed as
    // CXPand::SetBorder does (a border of fewer than 3 vertices is no border).
    CXpandJob(const CXpandGrid& grid, const CXpandSampleSummary& samples,
              const CXpandSettings& settings = {}, std::span<const CVFault* const> faults = {},
              const NBase::CCurve* border = nullptr);
    // The parameters, faults and border of a configured gridder, for its run over a grid of this
    // geometry with the scan divisor of GenerateGrid (values below 1 give 1).
    CXpandJob(const CVaroXpand& gridder, const CXpandGrid& grid, const CXpandSampleSummary& samples,
              int scanDivisor = 8);
    CXpandJob(CXpandJob&&) noexcept;
    CXpandJob& operator=(CXpandJob&&) noexcept;
    CXpandJob(const CXpandJob&) = delete;
    CXpandJob& operator=(const CXpandJob&) = delete;
    ~CXpandJob();

    const CXpandGrid& Grid() const;
    const CXpandSettings& Settings() const;
    const CXpandSampleSummary& Samples() const;
    // Samples that take part, divided by the sample step (a division of doubles).
    double IndexedCount() const;
    double SampleRadius() const;
    double DensityLimit() const;  // a squared distance
    double ScanLimit() const;     // a squared distance
    // At least 3 samples: the base marks nodes along faults and outside the border.
    bool MarksNodes() const;
    // Marks, and at least 4 x 4 nodes: the nodes are estimated. Otherwise the whole-grid run
    // leaves every node that is not marked at 0, and so does a window run.
    bool EstimatesNodes() const;
    // True when the fault set has entries (the mean then drops samples hidden by faults).
    bool HasFaults() const;

    // The location rule: the node a sample attaches to. False when the sample takes no part (not
    // at a step position, x, y or z not finite, farther outside the grid than the density
    // distance, or its nearest node undefined); column and row are then written only when the
    // nearest node was found.
    bool Locate(std::int64_t position, double x, double y, double z, int& column, int& row) const;
    // Undefined before any estimate: along a fault or outside the border (never when the base
    // marks nothing).
    bool IsUndefinedNode(int column, int row) const;
    // The nodes marked along the faults, as ascending node keys.
    std::span<const std::int64_t> FaultNodes() const;

    struct State;

  private:
    friend struct XpandJobAccess;
    std::unique_ptr<State> state_;
};

// Samples of a window run, as views; id holds each sample's position in the whole set (empty:
// the positions are 0, 1, 2 ...). The order does not matter.
struct CXpandSamples {
    std::span<const double> x;
    std::span<const double> y;
    std::span<const double> z;
    std::span<const std::int64_t> id;
};

// The values of a window's nodes, row by row with x fastest, -999999 where undefined; and the
// nodes whose ring search reached the edge of the halo before a stop rule ended it, as ascending
// node keys of the whole grid. The values of those nodes are not set (they hold -999999) until a
// run with a wider halo settles them.
struct CXpandWindowResult {
    CXpandWindow window;
    std::vector<double> values;
    std::vector<std::int64_t> unresolved;

    double& at(int column, int row) {
        return values[static_cast<std::size_t>(row - window.row0) *
                          static_cast<std::size_t>(window.columns()) +
                      static_cast<std::size_t>(column - window.column0)];
    }
};

// One run over the window with a halo of `halo` nodes (0 or more) on each side. The samples must
// include every sample that attaches to a node of the window widened by the halo; others are
// ignored. The node index is sized by the window and its halo. `threads` (at least 1) share the
// rows; the result does not depend on their number.
CXpandWindowResult RunXpandWindow(const CXpandJob& job, const CXpandWindow& window, int halo,
                                  const CXpandSamples& samples, int threads = 1);

// Runs the unresolved nodes of a result again with a halo of `halo` nodes around their bounding
// box; the samples must include every sample attached to a node of that box widened by the halo
// (see UnresolvedRegion). Nodes that reach the wider halo's edge stay unresolved.
void RerunXpandUnresolved(const CXpandJob& job, CXpandWindowResult& result, int halo,
                          const CXpandSamples& samples, int threads = 1);
// The same over an explicit region of nodes, which must hold every unresolved node; the samples
// must include every sample attached to a node of the region.
void RerunXpandUnresolved(const CXpandJob& job, CXpandWindowResult& result,
                          const CXpandWindow& region, const CXpandSamples& samples,
                          int threads = 1);
// The nodes whose samples RerunXpandUnresolved needs; empty when nothing is unresolved.
CXpandWindow UnresolvedRegion(const CXpandJob& job, const CXpandWindowResult& result, int halo);

// Samples for a rectangle of nodes: at least every sample attached to one of its nodes, appended
// to the four vectors (which arrive empty).
using CXpandSampleSource =
    std::function<void(const CXpandWindow& nodes, std::vector<double>& x, std::vector<double>& y,
                       std::vector<double>& z, std::vector<std::int64_t>& id)>;

struct CXpandWindowStatistics {
    int runs = 0;                 // window runs, the first one included
    int widestHalo = 0;           // halo of the last run
    std::int64_t rerunNodes = 0;  // nodes run again, over all widenings
};

// A window run that settles every node: the first run with `halo`, then the nodes left
// unresolved again with twice the halo each time until none is left (at the latest when the
// halo covers the whole grid, where no search can reach its edge). With a widest halo of 0 or
// more, the halo never grows beyond it (the source is never asked for more than the window
// widened by it, and the last widening runs the nodes left over that whole region) and nodes
// that its run leaves unresolved stay in the result's unresolved list.
CXpandWindowResult GridXpandWindow(const CXpandJob& job, const CXpandWindow& window, int halo,
                                   const CXpandSampleSource& source, int threads = 1,
                                   CXpandWindowStatistics* statistics = nullptr,
                                   int widestHalo = -1);

// Which blocks of blockSize x blockSize nodes hold at least one sample that attaches to one of
// their nodes. Built from parts of the sample set and merged; the halo plan reads it.
class CXpandOccupancy {
  public:
    // No block occupied. blockSize below 1 gives 1.
    CXpandOccupancy(const CXpandGrid& grid, int blockSize);
    // A block size that keeps the grid to about 4 million blocks (1 for grids up to that many
    // nodes).
    static int DefaultBlockSize(const CXpandGrid& grid);

    // Marks the blocks of the nodes the samples attach to (the job's location rule).
    void Add(const CXpandJob& job, const CXpandSamples& samples);
    void Mark(int column, int row);
    // Same grid and block size, else std::invalid_argument.
    void Merge(const CXpandOccupancy& other);

    int blockSize() const { return blockSize_; }
    int blockColumns() const { return blockColumns_; }
    int blockRows() const { return blockRows_; }
    // One byte per block, nonzero when occupied: block column + block row * blockColumns.
    std::vector<unsigned char>& blocks() { return blocks_; }
    const std::vector<unsigned char>& blocks() const { return blocks_; }

  private:
    CXpandGrid grid_;
    int blockSize_;
    int blockColumns_;
    int blockRows_;
    std::vector<unsigned char> blocks_;
};

// Halos wide enough that a window run settles every node of its window at once, from the block
// occupancy. For a node whose nearest node with an attached sample lies c nodes away (Chebyshev),
// the ring search has found a sample by ring c: before the first sample no stop rule but the
// scan limit ends a side, and a row side within the scan limit up to ring c reaches that node.
// The first sample found lies at most c steps plus its own offset from its node (half a step
// inside the grid, the density distance outside it) away on each axis; from then on a side is
// scanned only while its squared distance is at most that squared distance times the scan stop
// ratio. The occupancy gives c to within a block. Blocks wholly outside the border hold no node
// that is searched and set no halo.
class CXpandHaloPlan {
  public:
    // Keeps a reference to the job.
    CXpandHaloPlan(const CXpandJob& job, const CXpandOccupancy& occupancy);
    // The halo for the window, at most max(columns, rows) (which covers the grid).
    int Halo(const CXpandWindow& window) const;

  private:
    const CXpandJob& job_;
    int blockSize_;
    int blockColumns_;
    int blockRows_;
    std::vector<std::int32_t> distance_;   // Chebyshev block distance to an occupied block, or -1
    std::vector<unsigned char> searched_;  // 0: every node of the block lies outside the border
};

}  // namespace NVaro
