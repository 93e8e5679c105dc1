// The job of an octant-search run split into windows: the grid's node geometry, the summary of
// the sample set, the gridder's parameters, a rectangle of nodes, and the job parameters computed
// once from the whole sample set (search limits, the location rule, the nodes marked undefined),
// which every window run of the grid shares.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "varo/base/curve.h"
#include "varo/grid/grid_geometry.h"
#include "varo/xpand/fault.h"
#include "varo/xpand/xpand.h"

namespace NVaro {

// The geometry of the whole grid a window job runs over.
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
    // The closed copy of the border, or null.
    const NBase::CCurve* Border() const;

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

}  // namespace NVaro
