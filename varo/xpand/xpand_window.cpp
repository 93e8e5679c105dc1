/*
 * Grids a rectangular window of a large grid from only the samples near it. A CXpandJob fixes
 * limits, faults and border once; each run sorts the supplied samples into a RegionIndex, searches
 * outward from every defined node and averages the nearest sample of each octant. A search that
 * would leave the region is reported as unresolved, and GridXpandWindow repeats such nodes with a
 * wider halo. CXpandOccupancy and CXpandHaloPlan work out beforehand how wide the halo should be.
 * Lists of node keys, row * columns + column, are kept ascending because later steps rely on that
 * order.
 */
#include "varo/xpand/xpand_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "varo/base/detail/segment_index.h"
#include "varo/grid/surface.h"
#include "varo/xpand/detail/nearest_node.h"
#include "varo/xpand/detail/rescaled_mean.h"
#include "varo/xpand/xpand.h"
#include "varo/xpand/xpand_base.h"

namespace NVaro {

namespace {

// pi as the set-up takes it: the single-precision value widened to double, 3.141590118408203.
constexpr double kPi = static_cast<double>(3.14159f);

// A surface with the geometry of the whole grid that records the nodes set to a value instead of
// storing them: the gridder base's own fault walk marks it, so that a job marks exactly the nodes
// a whole-grid run marks, without a value array of the whole grid. It holds one value, so that
// the walk, which refuses surfaces without values, runs.
class MarkRecorder final : public CVaroSurface {
  public:
    // Create allocates a single value, which makes data() non-null, and the SetAxis calls then
    // give the axes the full column and row counts, so they have to come second. The recorder
    // keeps references: the grid and the key list must outlive it.
    MarkRecorder(const CXpandGrid& grid, std::vector<std::int64_t>& keys)
        : grid_(grid), keys_(keys) {
        CVaroSurface::Create(1, 1, grid.xmin, grid.ymin, grid.dx, grid.dy);
        SetAxis(0, grid.columns, grid.xmin, grid.dx);
        SetAxis(1, grid.rows, grid.ymin, grid.dy);
    }
    void SetValue(int i, int j, double) override { keys_.push_back(grid_.key(i, j)); }
    // Reports every node as holding 0, a defined value, because no array stands behind the node
    // indices.
    double Value(int, int) override { return 0.0; }
    using CVaroSurface::Value;

  private:
    const CXpandGrid& grid_;
    std::vector<std::int64_t>& keys_;
};

// The job's own gridder base: it owns the copies of the faults and the border, and runs the
// base's fault marking over a recording surface.
class MarkingBase final : public CXPand {
  public:
    // Present to make the class concrete; a job's nodes are estimated by RunXpandWindow, not
    // through this base.
    bool GenerateGrid(CVaroSurface&, CVaroScatterData&) override { return false; }
    using CXPand::GenerateGrid;

    // Copies every entry, null ones included: AddFault would refuse those, and an entry, even a
    // null one, turns the mean with faults on.
    void CopyFaults(std::span<const CVFault* const> faults) {
        // Reserved up front so that push_back cannot throw after release() has given up ownership
        // of the copy.
        faults_.reserve(faults.size());
        for (const CVFault* fault : faults) {
            auto copy = fault != nullptr ? std::make_unique<CVFault>(*fault) : nullptr;
            faults_.push_back(copy.release());
        }
    }

    // Returns the keys of the nodes along the faults, ascending and without repeats, as the binary
    // search in IsUndefinedNode needs. The recorder appends a key at each SetValue call, so a node
    // reached more than once is reduced to one entry by the sort and unique steps.
    std::vector<std::int64_t> FaultNodes(const CXpandGrid& grid) {
        std::vector<std::int64_t> keys;
        if (faults_.empty() || grid.columns <= 0 || grid.rows <= 0) {
            return keys;
        }
        xnum_ = grid.columns;
        ynum_ = grid.rows;
        xmin_ = grid.x(0);
        xmax_ = grid.x(grid.columns - 1);
        ymin_ = grid.y(0);
        ymax_ = grid.y(grid.rows - 1);
        MarkRecorder recorder(grid, keys);
        NullFaultRegion(recorder);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    }

    const std::vector<CVFault*>& Faults() const { return faults_; }
};

// Reads the parameters of a configured gridder through a copy of it.
class GridderSettings final : public CVaroXpand {
  public:
    // The copy lets this derived class read members such as densityScale_ through its own object;
    // protected members cannot be read through a reference to the base class.
    explicit GridderSettings(const CVaroXpand& gridder) : CVaroXpand(gridder) {}
    CXpandSettings Settings(int divisor) const {
        CXpandSettings s;
        s.densityScale = densityScale_;
        s.scanStopRatio = scanStopRatio_;
        s.scanDivisor = std::max(divisor, 1);
        s.sampleStep = sampleStep_;
        return s;
    }
};

// A NaN in b makes the comparison false, so a is kept. The range updates rely on this by passing
// the running bound first and the new value second.
double lowerOf(double a, double b) {
    return b < a ? b : a;
}
double higherOf(double a, double b) {
    return b > a ? b : a;
}

// The node count of CVaroSurface::Create over an extent; -1 when it does not fit an int.
int nodeCountFromExtent(double lo, double hi, double step) {
    const double span = hi - lo;
    const double steps = span / step;
    // Refuses a NaN or infinite quotient and a reversed extent. The bound of INT_MAX - 2 leaves
    // room for both increments: k + 1 and the possible extra node still fit an int.
    if (!std::isfinite(steps) || steps < 0.0 ||
        steps > static_cast<double>(std::numeric_limits<int>::max() - 2)) {
        return -1;
    }
    const int k = static_cast<int>(steps);
    int count = k + 1;
    // Adds a node for a remainder: a span of 10 at step 3 gives k = 3 and 4 nodes reaching 9, so a
    // fifth goes to 12, past the end. It also makes up for rounding: 0.3 / 0.1 falls just under 3,
    // k becomes 2, and the node at 0.3 is added back. The tolerance is absolute, in coordinate
    // units.
    if (std::fabs(static_cast<double>(k) * step - span) > 1e-6) {
        ++count;
    }
    return count;
}

}  // namespace

// The last node may lie beyond xmax or ymax, because a remainder adds a node. A step that is zero,
// negative or NaN, a non-finite origin or a count that does not fit yields the default-constructed
// grid instead of an exception.
CXpandGrid CXpandGrid::FromExtent(double xmin, double xmax, double ymin, double ymax, double dx,
                                  double dy) {
    CXpandGrid grid;
    if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(xmin) || !std::isfinite(ymin)) {
        return grid;
    }
    const int columns = nodeCountFromExtent(xmin, xmax, dx);
    const int rows = nodeCountFromExtent(ymin, ymax, dy);
    if (columns < 0 || rows < 0) {
        return grid;
    }
    return CXpandGrid{columns, rows, xmin, ymin, dx, dy};
}

// ---------------------------------------------------------------------------------------------
// Sample summary

void CXpandSampleSummary::Add(std::int64_t position, double x, double y, double z) {
    // Counts NaN and infinite samples too, because the job uses this total when the running ranges
    // are valid.
    ++count;
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    // Position 0 is the first sample of the whole set, not of the part being summarised; the job
    // uses the running ranges only if that sample is finite.
    if (position == 0) {
        holdsFirst = true;
        firstFinite = finite;
    }
    if (std::isinf(x) || std::isinf(y) || std::isinf(z)) {
        anyInfinite = true;
    }
    // Each axis ignores only its own NaN: a sample (5, NaN, 2) still widens the x and z ranges,
    // while the finite ranges further down need all three values to be finite.
    if (!std::isnan(x)) {
        xlo = lowerOf(xlo, x);
        xhi = higherOf(xhi, x);
    }
    if (!std::isnan(y)) {
        ylo = lowerOf(ylo, y);
        yhi = higherOf(yhi, y);
    }
    if (!std::isnan(z)) {
        zlo = lowerOf(zlo, z);
        zhi = higherOf(zhi, z);
    }
    if (finite) {
        ++finiteCount;
        finiteXlo = lowerOf(finiteXlo, x);
        finiteXhi = higherOf(finiteXhi, x);
        finiteYlo = lowerOf(finiteYlo, y);
        finiteYhi = higherOf(finiteYhi, y);
    }
}

// Positions run on from firstPosition, so a set read in pieces is summarised correctly when each
// piece passes the position of its first sample. The shortest of the three columns decides how
// many samples are read.
void CXpandSampleSummary::Add(std::span<const double> x, std::span<const double> y,
                              std::span<const double> z, std::int64_t firstPosition) {
    const std::size_t n = std::min({x.size(), y.size(), z.size()});
    for (std::size_t k = 0; k < n; ++k) {
        Add(firstPosition + static_cast<std::int64_t>(k), x[k], y[k], z[k]);
    }
}

// Parts may be merged in any order, as counts add up and ranges take the wider bound. firstFinite
// is copied only from a part that saw position 0, so a later part cannot overwrite it.
void CXpandSampleSummary::Merge(const CXpandSampleSummary& other) {
    count += other.count;
    if (other.holdsFirst) {
        holdsFirst = true;
        firstFinite = other.firstFinite;
    }
    anyInfinite = anyInfinite || other.anyInfinite;
    xlo = lowerOf(xlo, other.xlo);
    xhi = higherOf(xhi, other.xhi);
    ylo = lowerOf(ylo, other.ylo);
    yhi = higherOf(yhi, other.yhi);
    zlo = lowerOf(zlo, other.zlo);
    zhi = higherOf(zhi, other.zhi);
    finiteCount += other.finiteCount;
    finiteXlo = lowerOf(finiteXlo, other.finiteXlo);
    finiteXhi = higherOf(finiteXhi, other.finiteXhi);
    finiteYlo = lowerOf(finiteYlo, other.finiteYlo);
    finiteYhi = higherOf(finiteYhi, other.finiteYhi);
}

// Grows the window by halo nodes on each side and clips it to the grid; a negative halo counts as
// 0. With 22 columns, columns 10..19 and halo 5 become 5..21. The sums are formed in 64 bits so
// that a very large halo cannot overflow.
CXpandWindow CXpandWindow::Widened(int halo, const CXpandGrid& grid) const {
    const std::int64_t h = std::max(halo, 0);
    CXpandWindow w;
    w.column0 = static_cast<int>(std::max<std::int64_t>(column0 - h, 0));
    w.column1 = static_cast<int>(std::min<std::int64_t>(column1 + h, grid.columns - 1));
    w.row0 = static_cast<int>(std::max<std::int64_t>(row0 - h, 0));
    w.row1 = static_cast<int>(std::min<std::int64_t>(row1 + h, grid.rows - 1));
    return w;
}

// ---------------------------------------------------------------------------------------------
// Job

struct CXpandJob::State {
    CXpandGrid grid;
    CXpandSettings settings;
    CXpandSampleSummary samples;
    // Usable samples divided by the sample step, left unrounded: 10 samples at step 4 give 2.5.
    double indexedCount = 0.0;
    double sampleRadius = 0.0;
    // A squared distance, compared with squared ring distances and with squared overhangs beyond
    // the grid edge.
    double densityLimit = 0.0;
    // Squared as well; no ring side farther away than this is scanned.
    double scanLimit = 0.0;
    // Set when the grid has nodes and at least 3 samples were summarised; estimates also needs 4
    // columns and 4 rows.
    bool marks = false;
    bool estimates = false;
    MarkingBase base;  // owns the faults and the border
    // Null when the fault set has no entries, which is how weightedMean chooses its form. Declared
    // after base, so it is destroyed before the faults it was built from.
    std::unique_ptr<detail::FaultSegmentIndex> faultIndex;
    std::vector<std::int64_t> faultNodes;  // ascending keys
    std::vector<double> nodeX;             // x(i), columns values
    std::vector<double> nodeY;
};

// Lets the free functions and CXpandHaloPlan read a job's state. A moved-from job no longer has
// one and must not be passed.
struct XpandJobAccess {
    static const CXpandJob::State& Of(const CXpandJob& job) { return *job.state_; }
};

// Works out once what all window runs share, so that the runs only read it. The summary has to
// cover the whole sample set: the distance limits come from it, and a summary of just the samples
// near one window would change the limits and with them the node values. Faults and border are
// copied, so the caller's may go away afterwards.
CXpandJob::CXpandJob(const CXpandGrid& grid, const CXpandSampleSummary& samples,
                     const CXpandSettings& settings, std::span<const CVFault* const> faults,
                     const NBase::CCurve* border)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.grid = grid;
    s.settings = settings;
    // Both are raised to at least 1, since they are used as divisors and sampleStep also serves as
    // the modulus in Locate.
    s.settings.scanDivisor = std::max(settings.scanDivisor, 1);
    s.settings.sampleStep = std::max<std::int32_t>(settings.sampleStep, 1);
    s.samples = samples;
    s.base.CopyFaults(faults);
    if (border != nullptr) {
        // SetBorder takes a non-const curve, hence the local copy. It refuses a border of fewer
        // than 3 vertices, and the job then runs without one.
        NBase::CCurve copy = *border;
        s.base.SetBorder(copy);
    }

    // The set-up of CVaroXpand::XpandInit. Its sample ranges are running ones, seeded by the
    // first sample and deaf to NaN; when they are finite every sample counts, otherwise only the
    // samples with finite x, y and z count, with their own ranges.
    const CXpandSampleSummary& m = s.samples;
    const bool haveNodes = grid.columns > 0 && grid.rows > 0;
    s.marks = haveNodes && m.count >= 3;
    s.estimates = s.marks && grid.columns >= 4 && grid.rows >= 4;
    const bool runningRanges = m.holdsFirst && m.firstFinite && !m.anyInfinite &&
                               std::isfinite(m.xhi - m.xlo) && std::isfinite(m.yhi - m.ylo) &&
                               std::isfinite(m.zhi - m.zlo);
    // Stays NaN when no sample is finite. The radius and the density limit then become NaN too,
    // and greater-than tests against them are false.
    double area = std::nan("");
    std::int64_t usable = 0;
    if (runningRanges) {
        area = (m.yhi - m.ylo) * (m.xhi - m.xlo);
        // Includes samples with a NaN coordinate, although Locate later rejects them.
        usable = m.count;
    } else if (m.finiteCount > 0) {
        area = (m.finiteYhi - m.finiteYlo) * (m.finiteXhi - m.finiteXlo);
        usable = m.finiteCount;
    }
    s.indexedCount = static_cast<double>(usable) / static_cast<double>(s.settings.sampleStep);
    // Radius of the circle each indexed sample would get if the samples shared the area evenly.
    // For 100 x 50 with 200 indexed samples, 5000 / 200 / pi = 7.96, so the radius is 2.82 and the
    // squared diameter 31.8; a density scale of 2 makes the limit 31.8 * 4 = 127.3.
    s.sampleRadius = std::sqrt(area / s.indexedCount / kPi);
    const double diameter = 2.0 * s.sampleRadius;
    s.densityLimit = diameter * diameter * s.settings.densityScale * s.settings.densityScale;
    if (haveNodes) {
        const double width = grid.x(grid.columns - 1) - grid.xmin;
        const double height = grid.y(grid.rows - 1) - grid.ymin;
        // Squared in 64 bits: a divisor of 50000 gives 2.5e9, which an int cannot hold.
        const double divisor2 =
            static_cast<double>(std::int64_t{s.settings.scanDivisor} * s.settings.scanDivisor);
        s.scanLimit = width * width + height * height / divisor2;
    }

    if (s.marks) {
        s.faultNodes = s.base.FaultNodes(grid);
    }
    if (!s.base.Faults().empty()) {
        // The buckets cover the grid and the reach of the density distance around it; any box
        // gives the same answers.
        double reach = std::sqrt(s.densityLimit);
        // Samples may lie outside the grid by up to the density distance, hence the reach; when it
        // is NaN or infinite the box covers just the grid.
        if (!std::isfinite(reach)) {
            reach = 0.0;
        }
        const double x0 = haveNodes ? grid.x(0) : 0.0;
        const double y0 = haveNodes ? grid.y(0) : 0.0;
        const double x1 = haveNodes ? grid.x(grid.columns - 1) : 0.0;
        const double y1 = haveNodes ? grid.y(grid.rows - 1) : 0.0;
        const std::vector<CVFault*>& owned = s.base.Faults();
        s.faultIndex = std::make_unique<detail::FaultSegmentIndex>(
            std::span<const CVFault* const>(owned.data(), owned.size()), x0 - reach, y0 - reach,
            x1 + reach, y1 + reach);
    }
    // Locate, the border test and the ring search index these coordinates without bounds checks,
    // so the arrays must match the grid's counts.
    if (haveNodes) {
        s.nodeX.resize(static_cast<std::size_t>(grid.columns));
        s.nodeY.resize(static_cast<std::size_t>(grid.rows));
        for (int i = 0; i < grid.columns; ++i) {
            s.nodeX[static_cast<std::size_t>(i)] = grid.x(i);
        }
        for (int j = 0; j < grid.rows; ++j) {
            s.nodeY[static_cast<std::size_t>(j)] = grid.y(j);
        }
    }
}

// Takes the scales, sample step, faults and border from a configured gridder. They are copied, so
// later changes to the gridder do not reach the job.
CXpandJob::CXpandJob(const CVaroXpand& gridder, const CXpandGrid& grid,
                     const CXpandSampleSummary& samples, int scanDivisor)
    : CXpandJob(
          grid, samples, GridderSettings(gridder).Settings(scanDivisor),
          std::span<const CVFault* const>(gridder.GetFaults().data(), gridder.GetFaults().size()),
          gridder.GetBorder()) {}

// The moves and the destructor are defaulted at a point where State is a complete type, which
// deleting it requires.
CXpandJob::CXpandJob(CXpandJob&&) noexcept = default;
CXpandJob& CXpandJob::operator=(CXpandJob&&) noexcept = default;
CXpandJob::~CXpandJob() = default;

const CXpandGrid& CXpandJob::Grid() const {
    return state_->grid;
}
const CXpandSettings& CXpandJob::Settings() const {
    return state_->settings;
}
const CXpandSampleSummary& CXpandJob::Samples() const {
    return state_->samples;
}
double CXpandJob::IndexedCount() const {
    return state_->indexedCount;
}
double CXpandJob::SampleRadius() const {
    return state_->sampleRadius;
}
double CXpandJob::DensityLimit() const {
    return state_->densityLimit;
}
double CXpandJob::ScanLimit() const {
    return state_->scanLimit;
}
bool CXpandJob::MarksNodes() const {
    return state_->marks;
}
bool CXpandJob::EstimatesNodes() const {
    return state_->estimates;
}
// Counts entries, so a set holding only null faults answers true.
bool CXpandJob::HasFaults() const {
    return !state_->base.Faults().empty();
}
// A view into the job's state, ascending, that must not be used after the job is destroyed or
// assigned to. Empty when the job marks no nodes.
std::span<const std::int64_t> CXpandJob::FaultNodes() const {
    return state_->faultNodes;
}

// Answers for one node what the base's marking writes over a whole surface: the node lies along a
// fault or outside the border. Column and row must lie inside the grid, because the coordinates
// are looked up unchecked.
bool CXpandJob::IsUndefinedNode(int column, int row) const {
    const State& s = *state_;
    if (!s.marks) {
        return false;
    }
    if (std::binary_search(s.faultNodes.begin(), s.faultNodes.end(), s.grid.key(column, row))) {
        return true;
    }
    const NBase::CCurve* border = s.base.GetBorder();
    return border != nullptr && border->IsInside(s.nodeX[static_cast<std::size_t>(column)],
                                                 s.nodeY[static_cast<std::size_t>(row)]) == 0;
}

// LocateInit and LocateGridX of the whole-grid run.
bool CXpandJob::Locate(std::int64_t position, double x, double y, double z, int& column,
                       int& row) const {
    const State& s = *state_;
    // The sample step thins by position in the whole set: with step 3, positions 0, 3, 6 and so on
    // are used. A part that numbered its samples from 0 again would keep different ones.
    if (!s.marks || position < 0 || position % s.settings.sampleStep != 0 || !std::isfinite(z) ||
        !std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    const double xmin = s.nodeX.front();
    const double xmax = s.nodeX.back();
    const double ymin = s.nodeY.front();
    const double ymax = s.nodeY.back();
    const double limit = s.densityLimit;
    // Overhang is judged per side, so a sample off a corner passes when its x and y overhangs are
    // each within the limit. With a limit of 25, a sample 5 outside is kept and one 5.1 outside
    // (26.01) is dropped.
    if (x < xmin && (xmin - x) * (xmin - x) > limit) {
        return false;
    }
    if (x > xmax && (xmax - x) * (xmax - x) > limit) {
        return false;
    }
    if (y < ymin && (ymin - y) * (ymin - y) > limit) {
        return false;
    }
    if (y > ymax && (ymax - y) * (ymax - y) > limit) {
        return false;
    }
    const double* nodeX = s.nodeX.data();
    const double* nodeY = s.nodeY.data();
    // Column and row are written before the last test, so they hold the nearest node even when
    // false is returned for an undefined one. A sample whose nearest node is undefined is not
    // handed to a neighbour; it drops out of the search.
    column = detail::nearestNodeIndex(x, s.grid.columns, [nodeX](int k) { return nodeX[k]; });
    row = detail::nearestNodeIndex(y, s.grid.rows, [nodeY](int k) { return nodeY[k]; });
    return !IsUndefinedNode(column, row);
}

// ---------------------------------------------------------------------------------------------
// Window runs

namespace {

// The samples attached to the nodes of a region, in the two orders of the whole-grid node loop's
// engine: column-major (column, then row) and row-major (row, then column), the records of one
// node in the order of the samples' positions in the whole set (the order of the whole-grid index,
// which decides ties between equally distant samples), with a first record per node, so that the
// samples of a ring side are one contiguous range. Sized by the region, not by the grid.
class RegionIndex {
  public:
    // Keeps the samples attached to a node of the region and lays them out twice by a counting
    // sort. The coordinates are copied, so the caller's sample arrays are needed only during
    // construction.
    RegionIndex(const CXpandJob& job, const CXpandWindow& region, const CXpandSamples& samples)
        : region_(region), width_(region.columns()), height_(region.rows()) {
        struct Located {
            std::int64_t id;
            std::size_t node;  // column-major node of the region
            std::size_t input;
        };
        const std::size_t n = std::min({samples.x.size(), samples.y.size(), samples.z.size()});
        // Without ids the array index serves as the position, which is right only when the arrays
        // start at the first sample of the whole set.
        const bool haveIds = !samples.id.empty();
        if (haveIds && samples.id.size() < n) {
            throw std::invalid_argument("window run: fewer sample positions than samples");
        }
        std::vector<Located> located;
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t id = haveIds ? samples.id[k] : static_cast<std::int64_t>(k);
            int column = 0;
            int row = 0;
            if (job.Locate(id, samples.x[k], samples.y[k], samples.z[k], column, row) &&
                region.contains(column, row)) {
                located.push_back({id, columnNode(column, row), k});
            }
        }
        const auto byId = [](const Located& a, const Located& b) { return a.id < b.id; };
        // The check spares the sort when positions already ascend. The stable sort keeps entries
        // of equal position in input order, so unique keeps the one given first.
        if (!std::is_sorted(located.begin(), located.end(), byId)) {
            std::stable_sort(located.begin(), located.end(), byId);
        }
        // A sample given twice counts once.
        located.erase(std::unique(located.begin(), located.end(),
                                  [](const Located& a, const Located& b) { return a.id == b.id; }),
                      located.end());
        // Records are numbered with int in NodeSearch and with int32 in rowRecord_, where a
        // negative number means none, so the count must stay below this bound.
        if (located.size() >= static_cast<std::size_t>(INT32_MAX)) {
            throw std::length_error("window run: more than 2^31 - 1 samples in one region");
        }

        const std::size_t nodes = static_cast<std::size_t>(width_) * height_;
        const std::size_t count = located.size();
        columnStart_.assign(nodes + 1, 0);
        rowStart_.assign(nodes + 1, 0);
        for (const Located& l : located) {
            // Counts go one slot up so that the running sum turns slot k into the start of node k:
            // counts 2, 0, 3 give starts 0, 2, 2, 5, and node k owns records start[k] to start[k +
            // 1] - 1.
            ++columnStart_[l.node + 1];
            ++rowStart_[rowMajor(l.node) + 1];
        }
        for (std::size_t k = 0; k < nodes; ++k) {
            columnStart_[k + 1] += columnStart_[k];
            rowStart_[k + 1] += rowStart_[k];
        }
        x_.resize(count);
        y_.resize(count);
        z_.resize(count);
        rowX_.resize(count);
        rowY_.resize(count);
        rowRecord_.resize(count);
        // The cursors are copies because the start arrays must keep their values. Samples are
        // placed in ascending position and each cursor only moves forward, so the records of a
        // node keep that order in both layouts.
        std::vector<std::uint32_t> columnFill(columnStart_.begin(), columnStart_.end() - 1);
        std::vector<std::uint32_t> rowFill(rowStart_.begin(), rowStart_.end() - 1);
        for (const Located& l : located) {
            const std::uint32_t at = columnFill[l.node]++;
            x_[at] = samples.x[l.input];
            y_[at] = samples.y[l.input];
            z_[at] = samples.z[l.input];
            const std::uint32_t rowAt = rowFill[rowMajor(l.node)]++;
            rowX_[rowAt] = x_[at];
            rowY_[rowAt] = y_[at];
            // Leads from a row-major record back to its column-major one, so sample numbers found
            // by either scan direction index the same z() array.
            rowRecord_[rowAt] = static_cast<std::int32_t>(at);
        }
    }

    const CXpandWindow& region() const { return region_; }
    std::size_t size() const { return x_.size(); }

    // Column-major records of column `column`, rows from..to (inclusive), all inside the region.
    std::uint32_t columnBegin(int column, int row) const {
        // Rows of one column are adjacent in this layout, so columnBegin(c, 2) to columnEnd(c, 6)
        // covers rows 2..6 as one range.
        return columnStart_[columnNode(column, row)];
    }
    std::uint32_t columnEnd(int column, int row) const {
        return columnStart_[columnNode(column, row) + 1];
    }
    // Columns of one row are adjacent here, which makes a horizontal ring side a single range.
    std::uint32_t rowBegin(int column, int row) const { return rowStart_[rowNode(column, row)]; }
    std::uint32_t rowEnd(int column, int row) const { return rowStart_[rowNode(column, row) + 1]; }

    const double* x() const { return x_.data(); }
    const double* y() const { return y_.data(); }
    const double* z() const { return z_.data(); }
    const double* rowX() const { return rowX_.data(); }
    const double* rowY() const { return rowY_.data(); }
    const std::int32_t* rowRecords() const { return rowRecord_.data(); }

  private:
    // Offsets are relative to the region's corner and unchecked, so callers first test that the
    // node lies inside the region.
    std::size_t columnNode(int column, int row) const {
        return static_cast<std::size_t>(column - region_.column0) * height_ +
               static_cast<std::size_t>(row - region_.row0);
    }
    std::size_t rowNode(int column, int row) const {
        return static_cast<std::size_t>(row - region_.row0) * width_ +
               static_cast<std::size_t>(column - region_.column0);
    }
    // In a region 4 rows high and 3 columns wide, column-major node 9 is column 2, row 1, which is
    // row-major node 1 * 3 + 2 = 5.
    std::size_t rowMajor(std::size_t columnMajorNode) const {
        const std::size_t c = columnMajorNode / static_cast<std::size_t>(height_);
        const std::size_t r = columnMajorNode % static_cast<std::size_t>(height_);
        return r * width_ + c;
    }

    CXpandWindow region_;
    std::size_t width_;
    std::size_t height_;
    std::vector<double> x_;  // column-major records
    std::vector<double> y_;
    std::vector<double> z_;
    std::vector<std::uint32_t> columnStart_;
    std::vector<double> rowX_;  // row-major records
    std::vector<double> rowY_;
    std::vector<std::int32_t> rowRecord_;  // the column-major record of each row-major one
    std::vector<std::uint32_t> rowStart_;
};

// The search state of one node (the gridder's octant samples and distances, nearest distance and
// found count), kept in locals.
struct NodeSearch {
    double nodeX;
    double nodeY;
    int samples[8];  // column-major records, -1 for an empty octant
    double distances[8];
    // Smallest squared distance so far; it has a meaning only once found is above 0.
    double nearest;
    int found;
    // Octants that hold a sample, 0 to 8; the density rule needs at least 2.
    int filled;
    // Squared side distance beyond which a side stops without scanning: the scan limit, or
    // nearest distance x scan stop ratio once a sample was found, whichever test fires first
    // (d2 > a or d2 > b is d2 > min(a, b)).
    double stopBeyond;

    // PutInOctant over records [begin, end), in order; record r is sample ids[r] (identity when
    // ids is null).
    void scan(const double* xs, const double* ys, const std::int32_t* ids, std::uint32_t begin,
              std::uint32_t end, double scanLimit, double stopRatio) {
        // An empty range must not reach the last line: before the first sample nearest is still 0,
        // which would set stopBeyond to 0 and end every side at once.
        if (begin == end) {
            return;
        }
        for (std::uint32_t r = begin; r != end; ++r) {
            const double dx = xs[r] - nodeX;
            const double dy = ys[r] - nodeY;
            // Bit 4 is south, bit 2 is west, bit 1 is steeper than the diagonal. An offset of (-3,
            // 1) falls in octant 2, (2, -5) in octant 5, and a sample on the node itself in octant
            // 0.
            const int octant = 4 * static_cast<int>(dy < 0.0) + 2 * static_cast<int>(dx < 0.0) +
                               static_cast<int>(std::fabs(dy) > std::fabs(dx));
            const double d2 = dy * dy + dx * dx;
            // found is tested because nearest starts at 0, which no squared distance could
            // undercut.
            if (found == 0 || d2 < nearest) {
                nearest = d2;
            }
            ++found;
            const int sample = ids != nullptr ? ids[r] : static_cast<int>(r);
            if (samples[octant] == -1) {
                samples[octant] = sample;
                distances[octant] = d2;
                ++filled;
            } else if (d2 < distances[octant]) {
                // The comparison is strict, so of two equally distant samples the one scanned
                // first stays. Scan order is therefore part of the result.
                samples[octant] = sample;
                distances[octant] = d2;
            }
        }
        // A nearest squared distance of 4 with ratio 9 gives 36, so sides more than 6 away stop. A
        // sample exactly on the node gives 0 and ends each side at its next test.
        stopBeyond = std::min(scanLimit, nearest * stopRatio);
    }
};

// Holds references only, so the job state and the index must outlive the search. Both are just
// read, which lets all threads share one index.
struct SearchContext {
    const CXpandJob::State& job;
    const RegionIndex& index;
};

// The weighted mean of the octant samples, as WeightedAverage computes it without and with
// faults.
double weightedMean(const SearchContext& c, const NodeSearch& n) {
    const double* Z = c.index.z();
    const double* SX = c.index.x();
    const double* SY = c.index.y();
    double weightSum = 0.0;
    double valueSum = 0.0;
    const detail::FaultSegmentIndex* faults = c.job.faultIndex.get();
    // This form rejects only a weight sum that is not positive, while the form with faults rejects
    // a sum below 1e-8. A lone sample 20000 away has weight 1 / 4e8 = 2.5e-9: it gives its value
    // here and the undefined value there. Merging the two loops would change results.
    if (faults == nullptr) {
        for (int o = 0; o < 8; ++o) {
            const int k = n.samples[o];
            if (k == -1) {
                continue;
            }
            const double d2 = n.distances[o];
            // A sample on the node gives its value outright, which also keeps 1 / d2 from dividing
            // by zero.
            if (d2 == 0.0) {
                return Z[k];
            }
            // Value 10 at distance 1 and value 20 at distance 2 get weights 1 and 0.25, so the
            // mean is 15 / 1.25 = 12.
            const double w = 1.0 / d2;
            weightSum += w;
            valueSum += w * Z[k];
        }
        if (!(weightSum > 0.0)) {
            return kUndefinedValue;
        }
        // A tiny distance can overflow its weight, as 1 / 1e-310 is infinite in double, and the
        // plain quotient would then be useless. The helper computes the mean from the distances
        // again.
        if (!std::isfinite(weightSum) || !std::isfinite(valueSum)) {
            return detail::RescaledInverseSquareMean(
                n.samples, n.distances, [](int) { return true; }, [Z](int k) { return Z[k]; },
                kUndefinedValue);
        }
        return valueSum / weightSum;
    }
    for (int o = 0; o < 8; ++o) {
        const int k = n.samples[o];
        if (k == -1) {
            continue;
        }
        // Tested before the zero distance, so a sample on the node must pass too. A crossed sample
        // leaves its octant without a contribution: only one sample per octant was kept, so no
        // farther one can replace it.
        if (faults->Crosses(n.nodeX, n.nodeY, SX[k], SY[k])) {
            continue;
        }
        const double d2 = n.distances[o];
        if (d2 == 0.0) {
            return Z[k];
        }
        const double w = 1.0 / d2;
        weightSum += w;
        valueSum += w * Z[k];
    }
    if (std::fabs(weightSum) < 1e-8) {
        return kUndefinedValue;
    }
    if (!std::isfinite(weightSum) || !std::isfinite(valueSum)) {
        // The loop above does not record which octants it skipped, so the crossing test is
        // repeated for the helper.
        const auto kept = [&](int o) {
            const int k = n.samples[o];
            return !faults->Crosses(n.nodeX, n.nodeY, SX[k], SY[k]);
        };
        return detail::RescaledInverseSquareMean(
            n.samples, n.distances, kept, [Z](int k) { return Z[k]; }, kUndefinedValue);
    }
    return valueSum / weightSum;
}

// SelectPoints and the mean for node (i, j) of the whole grid, a node of the index's region. The
// ring sides are those of the whole grid; a side that the stop rules let the search scan but that
// leaves the region makes the node unresolved (false): its samples are not all in the index.
bool estimateNode(const SearchContext& c, int i, int j, double& value) {
    // Rings f = 1, 2 and so on are scanned as four sides, each of which ends on its own. The value
    // is written only when true is returned, so the caller has to fill in unresolved nodes.
    const CXpandJob::State& job = c.job;
    const RegionIndex& index = c.index;
    const CXpandWindow& region = index.region();
    const int columns = job.grid.columns;
    const int rows = job.grid.rows;
    const double* X = job.nodeX.data();
    const double* Y = job.nodeY.data();
    const double scanLimit = job.scanLimit;
    const double densityLimit = job.densityLimit;
    const double stopRatio = job.settings.scanStopRatio;
    const double* cx = index.x();
    const double* cy = index.y();
    const double* rx = index.rowX();
    const double* ry = index.rowY();
    const std::int32_t* rid = index.rowRecords();

    NodeSearch n;
    n.nodeX = X[i];
    n.nodeY = Y[j];
    for (int o = 0; o < 8; ++o) {
        n.samples[o] = -1;
        n.distances[o] = 0.0;
    }
    n.nearest = 0.0;
    n.found = 0;
    n.filled = 0;
    n.stopBeyond = scanLimit;
    // Ring 0, the samples attached to the node itself, can tighten stopBeyond before any side is
    // tested.
    n.scan(cx, cy, nullptr, index.columnBegin(i, j), index.columnEnd(i, j), scanLimit, stopRatio);

    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    const double nodeXi = X[i];
    const double nodeYj = Y[j];
    // Ends at the latest when each side has run past the grid edge, since f grows with every pass.
    for (int f = 1; !(up && down && left && right); ++f) {
        // Horizontal sides take the corners and vertical ones leave them out, so no node is
        // scanned twice. For node (5, 5) and f = 1, rows 4 and 6 cover columns 4..6, while columns
        // 4 and 6 cover row 5 only.
        const int columnFrom = std::max(i - f, 0);
        const int columnTo = std::min(i + f, columns - 1);
        const int rowFrom = std::max(j - f + 1, 0);
        const int rowTo = std::min(j + f - 1, rows - 1);
        // The spans are already clipped to the grid, so a region that ends at the grid edge counts
        // as complete on that side.
        const bool rowSpanInside = columnFrom >= region.column0 && columnTo <= region.column1;
        const bool columnSpanInside = rowFrom >= region.row0 && rowTo <= region.row1;
        // One side at squared distance d2: the stop rules in their order, the scan when the side
        // goes on, then the density rule. False when the scan would leave the region.
        const auto rowSide = [&](int row, double d2, bool& done) {
            if (d2 > n.stopBeyond) {
                done = true;
                return true;
            }
            // Checked after the stop rule: a side that ends by distance needs no samples, even
            // when its row lies outside the region. Checking earlier would leave such nodes
            // unresolved needlessly.
            if (!rowSpanInside || row < region.row0 || row > region.row1) {
                return false;
            }
            n.scan(rx, ry, rid, index.rowBegin(columnFrom, row), index.rowEnd(columnTo, row),
                   scanLimit, stopRatio);
            // Beyond the density distance a side ends once two octants are filled. The test
            // follows the scan, so the row at which the side ends has been counted.
            if (d2 > densityLimit && n.filled >= 2) {
                done = true;
            }
            return true;
        };
        const auto columnSide = [&](int column, double d2, bool& done) {
            if (d2 > n.stopBeyond) {
                done = true;
                return true;
            }
            if (!columnSpanInside || column < region.column0 || column > region.column1) {
                return false;
            }
            n.scan(cx, cy, nullptr, index.columnBegin(column, rowFrom),
                   index.columnEnd(column, rowTo), scanLimit, stopRatio);
            if (d2 > densityLimit && n.filled >= 2) {
                done = true;
            }
            return true;
        };
        // The sides share n, so samples found going up can stop the sides tested after it in the
        // same ring. Changing the order up, down, left, right could change which sides are scanned
        // and which sample wins a tie.
        if (!up) {
            const int row = j + f;
            // A side that runs off the grid is finished, not unresolved, because no node exists
            // there.
            if (row >= rows) {
                up = true;
            } else {
                const double d = Y[row] - nodeYj;
                if (!rowSide(row, d * d, up)) {
                    return false;
                }
            }
        }
        if (!down) {
            const int row = j - f;
            if (row < 0) {
                down = true;
            } else {
                const double d = nodeYj - Y[row];
                if (!rowSide(row, d * d, down)) {
                    return false;
                }
            }
        }
        if (!left) {
            const int column = i - f;
            if (column < 0) {
                left = true;
            } else {
                const double d = nodeXi - X[column];
                if (!columnSide(column, d * d, left)) {
                    return false;
                }
            }
        }
        if (!right) {
            const int column = i + f;
            if (column >= columns) {
                right = true;
            } else {
                const double d = X[column] - nodeXi;
                if (!columnSide(column, d * d, right)) {
                    return false;
                }
            }
        }
    }
    // Finding no sample within the limits is a final answer, so the node is undefined yet counts
    // as resolved.
    value = n.found == 0 ? kUndefinedValue : weightedMean(c, n);
    return true;
}

// Runs work(k) for k = 0 ... count - 1 on `threads` threads, each k once; the first exception is
// rethrown after every thread has stopped.
template <class Work>
void forEachIndex(std::int64_t count, int threads, const Work& work) {
    // A thread count below 1 becomes 1, and no more threads are used than there are items: 8
    // threads for 3 items make a team of 3, the calling thread included.
    const int team =
        static_cast<int>(std::clamp<std::int64_t>(threads, 1, std::max<std::int64_t>(count, 1)));
    if (team == 1) {
        for (std::int64_t k = 0; k < count; ++k) {
            work(k);
        }
        return;
    }
    // Members draw the next index from this counter, so a slow item holds up only its own thread.
    // Relaxed order is enough, as the counter only hands out numbers and results are read after
    // the join.
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto member = [&] {
        try {
            for (;;) {
                // Stops members from drawing new work after a failure; items already begun run to
                // their end.
                if (failed.load(std::memory_order_relaxed)) {
                    return;
                }
                const std::int64_t k = next.fetch_add(1, std::memory_order_relaxed);
                if (k >= count) {
                    return;
                }
                work(k);
            }
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure) {
                failure = std::current_exception();
            }
            failed = true;
        }
    };
    {
        // The end of this scope joins the threads, so failure is read below only after every
        // member has finished.
        std::vector<std::jthread> members;
        members.reserve(static_cast<std::size_t>(team - 1));
        for (int t = 1; t < team; ++t) {
            members.emplace_back(member);
        }
        member();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Throws instead of clipping, because callers size and index their results by the window exactly
// as given.
void checkWindow(const CXpandGrid& grid, const CXpandWindow& window) {
    if (window.empty() || window.column0 < 0 || window.row0 < 0 || window.column1 >= grid.columns ||
        window.row1 >= grid.rows) {
        throw std::invalid_argument(
            "window run: the window (columns " + std::to_string(window.column0) + ".." +
            std::to_string(window.column1) + ", rows " + std::to_string(window.row0) + ".." +
            std::to_string(window.row1) + ") is empty or not inside the " +
            std::to_string(grid.columns) + " x " + std::to_string(grid.rows) + " grid");
    }
}

}  // namespace

// The samples must include every one attached to a node of the window widened by halo. Extra
// samples are ignored, but an absent one cannot be noticed: its node would simply look empty and
// the value would differ.
CXpandWindowResult RunXpandWindow(const CXpandJob& job, const CXpandWindow& window, int halo,
                                  const CXpandSamples& samples, int threads) {
    const CXpandJob::State& state = XpandJobAccess::Of(job);
    checkWindow(state.grid, window);
    CXpandWindowResult result;
    result.window = window;
    const std::size_t width = static_cast<std::size_t>(window.columns());
    result.values.assign(width * static_cast<std::size_t>(window.rows()), 0.0);
    // One list per row lets the threads append without locking, and joining the lists in row order
    // gives ascending keys.
    std::vector<std::vector<std::int64_t>> unresolvedByRow(static_cast<std::size_t>(window.rows()));

    // Nodes the base marks hold the undefined value and are not estimated; without estimates
    // the other nodes keep the 0 of a fresh surface.
    std::unique_ptr<RegionIndex> index;
    if (state.estimates) {
        index = std::make_unique<RegionIndex>(job, window.Widened(halo, state.grid), samples);
    }
    forEachIndex(window.rows(), threads, [&](std::int64_t k) {
        const int j = window.row0 + static_cast<int>(k);
        // Each row is its own stretch of values, so no two threads write the same element.
        double* row = result.values.data() + static_cast<std::size_t>(k) * width;
        std::vector<std::int64_t>& unresolved = unresolvedByRow[static_cast<std::size_t>(k)];
        for (int i = window.column0; i <= window.column1; ++i) {
            double& value = row[i - window.column0];
            if (job.IsUndefinedNode(i, j)) {
                value = kUndefinedValue;
                continue;
            }
            if (!index) {
                continue;
            }
            if (!estimateNode(SearchContext{state, *index}, i, j, value)) {
                // The undefined value stands until a rerun resolves the node.
                value = kUndefinedValue;
                unresolved.push_back(state.grid.key(i, j));
            }
        }
    });
    for (const auto& row : unresolvedByRow) {
        result.unresolved.insert(result.unresolved.end(), row.begin(), row.end());
    }
    return result;
}

CXpandWindow UnresolvedRegion(const CXpandJob& job, const CXpandWindowResult& result, int halo) {
    CXpandWindow box;
    if (result.unresolved.empty()) {
        return box;
    }
    const CXpandGrid& grid = job.Grid();
    box.column0 = grid.columns;
    box.column1 = -1;
    // Keys ascend, so the first and last give the row range directly; columns are mixed within
    // that order and need the loop. With 100 columns, keys 205 and 309 give rows 2..3 and columns
    // 5..9 before widening.
    box.row0 = static_cast<int>(result.unresolved.front() / grid.columns);
    box.row1 = static_cast<int>(result.unresolved.back() / grid.columns);
    for (const std::int64_t key : result.unresolved) {
        const int column = static_cast<int>(key % grid.columns);
        box.column0 = std::min(box.column0, column);
        box.column1 = std::max(box.column1, column);
    }
    return box.Widened(halo, grid);
}

void RerunXpandUnresolved(const CXpandJob& job, CXpandWindowResult& result, int halo,
                          const CXpandSamples& samples, int threads) {
    if (result.unresolved.empty()) {
        return;
    }
    RerunXpandUnresolved(job, result, UnresolvedRegion(job, result, halo), samples, threads);
}

// Searches only the listed nodes again, over an index of region, and leaves all other values as
// they were. Nodes that still cannot be resolved stay listed with the undefined value. If a search
// throws, the list has not been cleared yet, so the call can be repeated.
void RerunXpandUnresolved(const CXpandJob& job, CXpandWindowResult& result,
                          const CXpandWindow& region, const CXpandSamples& samples, int threads) {
    if (result.unresolved.empty()) {
        return;
    }
    const CXpandJob::State& state = XpandJobAccess::Of(job);
    const CXpandGrid& grid = state.grid;
    // All keys are checked before any value changes, because the region index looks nodes up
    // without bounds checks.
    for (const std::int64_t key : result.unresolved) {
        if (key < 0 || key >= grid.nodeCount() ||
            !result.window.contains(static_cast<int>(key % grid.columns),
                                    static_cast<int>(key / grid.columns))) {
            throw std::invalid_argument("window rerun: an unresolved node lies outside the window");
        }
        if (!region.contains(static_cast<int>(key % grid.columns),
                             static_cast<int>(key / grid.columns))) {
            throw std::invalid_argument("window rerun: an unresolved node lies outside the region");
        }
    }
    checkWindow(grid, region);
    const RegionIndex index(job, region, samples);
    const SearchContext context{state, index};
    // Nodes in blocks, each block's leftovers in its own slot: the list stays ascending.
    constexpr std::size_t kBlock = 256;
    const std::size_t count = result.unresolved.size();
    // Rounds up: 1000 nodes make (1000 + 255) / 256 = 4 blocks, the last one holding 232.
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    std::vector<std::vector<std::int64_t>> left(blocks);
    forEachIndex(static_cast<std::int64_t>(blocks), threads, [&](std::int64_t b) {
        const std::size_t from = static_cast<std::size_t>(b) * kBlock;
        const std::size_t to = std::min(count, from + kBlock);
        for (std::size_t k = from; k < to; ++k) {
            const std::int64_t key = result.unresolved[k];
            const int i = static_cast<int>(key % grid.columns);
            const int j = static_cast<int>(key / grid.columns);
            double value = kUndefinedValue;
            if (estimateNode(context, i, j, value)) {
                result.at(i, j) = value;
            } else {
                left[static_cast<std::size_t>(b)].push_back(key);
            }
        }
    });
    result.unresolved.clear();
    for (const auto& block : left) {
        result.unresolved.insert(result.unresolved.end(), block.begin(), block.end());
    }
}

// Runs the window once with the given halo, then repeats unresolved nodes with a growing halo
// until none is left or widestHalo is reached. A negative widestHalo sets no cap. With a cap, the
// returned result may still list unresolved nodes, so the caller has to look.
CXpandWindowResult GridXpandWindow(const CXpandJob& job, const CXpandWindow& window, int halo,
                                   const CXpandSampleSource& source, int threads,
                                   CXpandWindowStatistics* statistics, int widestHalo) {
    const CXpandGrid& grid = job.Grid();
    checkWindow(grid, window);
    CXpandWindowStatistics stats;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    std::vector<std::int64_t> id;
    // Refills the same four buffers for each region. The samples of an earlier fetch are gone by
    // then, but RegionIndex has copied what it needed. The source must deliver a position for each
    // sample, since an id column of another length is refused.
    const auto fetch = [&](const CXpandWindow& nodes) {
        x.clear();
        y.clear();
        z.clear();
        id.clear();
        source(nodes, x, y, z, id);
        if (y.size() != x.size() || z.size() != x.size() || id.size() != x.size()) {
            throw std::invalid_argument(
                "window run: the sample source gave columns of unequal "
                "length");
        }
        return CXpandSamples{x, y, z, id};
    };
    int h = std::max(halo, 0);
    if (widestHalo >= 0) {
        h = std::min(h, widestHalo);
    }
    // The source is not called when the job estimates nothing.
    CXpandWindowResult result =
        job.EstimatesNodes()
            ? RunXpandWindow(job, window, h, fetch(window.Widened(h, grid)), threads)
            : RunXpandWindow(job, window, h, CXpandSamples{}, threads);
    stats.runs = 1;
    // Once the halo spans the grid, the region around any node set is the whole grid, whose edge
    // no search can reach; the loop ends there at the latest.
    const int whole = std::max(grid.columns, grid.rows);
    while (!result.unresolved.empty() && !(widestHalo >= 0 && h >= widestHalo)) {
        // On a grid 100 nodes long, halo 8 grows to 16, 32, 64 and then 100, since 64 is at least
        // half of 100. Jumping at the half also keeps 2 * h from overflowing, and max turns a halo
        // of 0 into 1, which doubling would leave at 0.
        h = h >= whole / 2 ? whole : std::max(2 * h, 1);
        if (widestHalo >= 0) {
            h = std::min(h, widestHalo);
        }
        // Counts a node once for each rerun it takes part in.
        stats.rerunNodes += static_cast<std::int64_t>(result.unresolved.size());
        // At the widest halo, the whole window widened by it: a node deep inside the window may
        // search farther than that halo around the nodes left, and the source reaches that far.
        const CXpandWindow region = widestHalo >= 0 && h == widestHalo
                                        ? window.Widened(h, grid)
                                        : UnresolvedRegion(job, result, h);
        RerunXpandUnresolved(job, result, region, fetch(region), threads);
        ++stats.runs;
    }
    stats.widestHalo = h;
    if (statistics != nullptr) {
        *statistics = stats;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Halo plan

CXpandOccupancy::CXpandOccupancy(const CXpandGrid& grid, int blockSize)
    : grid_(grid), blockSize_(std::max(blockSize, 1)) {
    // Rounds up without adding the block size to the count, which could overflow: 10 columns in
    // blocks of 4 give 9 / 4 + 1 = 3.
    blockColumns_ = grid.columns > 0 ? (grid.columns - 1) / blockSize_ + 1 : 0;
    blockRows_ = grid.rows > 0 ? (grid.rows - 1) / blockSize_ + 1 : 0;
    blocks_.assign(static_cast<std::size_t>(blockColumns_) * static_cast<std::size_t>(blockRows_),
                   0);
}

int CXpandOccupancy::DefaultBlockSize(const CXpandGrid& grid) {
    constexpr double kMostBlocks = 4194304.0;  // 2^22
    const double nodes = static_cast<double>(std::max<std::int64_t>(grid.nodeCount(), 0));
    // A grid of 10000 x 10000 nodes gives sqrt(1e8 / 4194304) = 4.88, rounded up to 5, and so 2000
    // x 2000 = 4 million blocks.
    int size = std::max(1, static_cast<int>(std::ceil(std::sqrt(nodes / kMostBlocks))));
    // The square root assumes that blocks save nodes in both directions, which thin grids do not
    // allow: 1 row of 1e8 columns starts at 5 with 20 million blocks and has to grow to 24.
    while (std::ceil(grid.columns / static_cast<double>(size)) *
               std::ceil(grid.rows / static_cast<double>(size)) >
           kMostBlocks) {
        ++size;
    }
    return size;
}

// Records the node's block only, so marking twice changes nothing; nodes outside the grid are
// ignored. Blocks are stored row by row, unlike the column-major records of RegionIndex.
void CXpandOccupancy::Mark(int column, int row) {
    if (column < 0 || row < 0 || column >= grid_.columns || row >= grid_.rows) {
        return;
    }
    blocks_[static_cast<std::size_t>(column / blockSize_) +
            static_cast<std::size_t>(row / blockSize_) * static_cast<std::size_t>(blockColumns_)] =
        1;
}

// Uses Locate, the same test that fills a RegionIndex, so the marked blocks are those where a
// search can find samples. A set may be added in pieces if each carries its positions; without ids
// every piece would count from 0 and the sample step would pick other samples.
void CXpandOccupancy::Add(const CXpandJob& job, const CXpandSamples& samples) {
    const std::size_t n = std::min({samples.x.size(), samples.y.size(), samples.z.size()});
    const bool haveIds = !samples.id.empty();
    if (haveIds && samples.id.size() < n) {
        throw std::invalid_argument("occupancy: fewer sample positions than samples");
    }
    for (std::size_t k = 0; k < n; ++k) {
        int column = 0;
        int row = 0;
        const std::int64_t id = haveIds ? samples.id[k] : static_cast<std::int64_t>(k);
        if (job.Locate(id, samples.x[k], samples.y[k], samples.z[k], column, row)) {
            Mark(column, row);
        }
    }
}

// Forms the union of two maps, for example of two parts of the sample set. The layouts are
// compared before the first write, so a mismatch throws with this map unchanged.
void CXpandOccupancy::Merge(const CXpandOccupancy& other) {
    if (other.blockSize_ != blockSize_ || other.blockColumns_ != blockColumns_ ||
        other.blockRows_ != blockRows_ || other.blocks_.size() != blocks_.size()) {
        throw std::invalid_argument("occupancy: merged occupancies differ in grid or block size");
    }
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
        blocks_[k] = (blocks_[k] != 0 || other.blocks_[k] != 0) ? 1 : 0;
    }
}

namespace {

// Per block: 0 when every node of the block lies outside the border (none is searched), else 1.
// Blocks that a border edge passes through or near are kept: points along every edge, less than
// half a block apart, mark the block of their nearest node and its eight neighbours, so a block
// left unmarked has no edge across its cells and lies wholly on one side. That side is the side
// of its centre, found by the crossings of the horizontal line through the centres of its row of
// blocks with the border (far from every edge, so rounding cannot change it).
std::vector<unsigned char> searchedBlocks(const CXpandJob::State& s, int blockSize,
                                          int blockColumns, int blockRows) {
    const std::size_t w = static_cast<std::size_t>(blockColumns);
    const std::size_t h = static_cast<std::size_t>(blockRows);
    // Every block starts as kept and is cleared only when found to lie outside, so each early
    // return below can make the halo wider but not narrower.
    std::vector<unsigned char> searched(w * h, 1);
    const NBase::CCurve* border = s.base.GetBorder();
    const CXpandGrid& grid = s.grid;
    if (border == nullptr || border->Count() < 3 || w == 0 || h == 0) {
        return searched;
    }
    const int n = border->Count();
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(border->x(k)) || !std::isfinite(border->y(k))) {
            return searched;
        }
    }
    std::vector<unsigned char> near(w * h, 0);
    const double b = static_cast<double>(blockSize);
    const auto blockX = [&](double x) {
        // Adding 0.5 picks the block of the nearest node: in blocks of 4, column position 3.4
        // gives 3.9 / 4, block 0, and 3.6 gives 4.1 / 4, block 1. Points beyond the grid are
        // clamped to the edge blocks.
        const double t = std::floor(((x - grid.xmin) / grid.dx + 0.5) / b);
        return static_cast<std::int64_t>(std::clamp(t, 0.0, static_cast<double>(w - 1)));
    };
    const auto blockY = [&](double y) {
        const double t = std::floor(((y - grid.ymin) / grid.dy + 0.5) / b);
        return static_cast<std::int64_t>(std::clamp(t, 0.0, static_cast<double>(h - 1)));
    };
    const auto markAround = [&](std::int64_t bx, std::int64_t by) {
        for (std::int64_t y = std::max<std::int64_t>(by - 1, 0);
             y <= std::min<std::int64_t>(by + 1, static_cast<std::int64_t>(h) - 1); ++y) {
            for (std::int64_t x = std::max<std::int64_t>(bx - 1, 0);
                 x <= std::min<std::int64_t>(bx + 1, static_cast<std::int64_t>(w) - 1); ++x) {
                near[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * w] = 1;
            }
        }
    };
    // Measured in the smaller step, so that neighbouring points are less than half a block apart
    // along both axes.
    const double spacing = 0.45 * b * std::min(grid.dx, grid.dy);
    for (int k = 0; k < n; ++k) {
        const double x0 = border->x(k);
        const double y0 = border->y(k);
        const double x1 = border->x((k + 1) % n);
        const double y1 = border->y((k + 1) % n);
        const double steps = std::ceil(std::hypot(x1 - x0, y1 - y0) / spacing);
        // Written as a negation so that a NaN step count also takes this exit, before the cast to
        // an integer.
        if (!(steps < 1e8)) {
            return searched;  // an edge far longer than the grid: keep every block
        }
        const auto count = static_cast<std::int64_t>(steps);
        for (std::int64_t t = 0; t <= count; ++t) {
            // A zero-length edge has count 0 and contributes its one point, without dividing by
            // zero.
            const double f = count == 0 ? 0.0 : static_cast<double>(t) / static_cast<double>(count);
            markAround(blockX(x0 + f * (x1 - x0)), blockY(y0 + f * (y1 - y0)));
        }
    }
    std::vector<double> crossings;
    for (std::size_t by = 0; by < h; ++by) {
        // Centre of the block row: halfway between its first and last node.
        const std::int64_t r0 = static_cast<std::int64_t>(by) * blockSize;
        // The last block row may be shorter: with 10 rows in blocks of 4, block row 2 holds nodes
        // 8 and 9, and its centre lies between them.
        const std::int64_t r1 = std::min<std::int64_t>(r0 + blockSize, grid.rows) - 1;
        const double yc = 0.5 * (grid.y(static_cast<int>(r0)) + grid.y(static_cast<int>(r1)));
        crossings.clear();
        for (int k = 0; k < n; ++k) {
            const double ax = border->x(k), ay = border->y(k);
            const double bx = border->x((k + 1) % n), byv = border->y((k + 1) % n);
            // A vertex exactly on the line counts as lying below it, so a border passing through
            // it is counted once. Horizontal edges are not counted, which also keeps byv - ay from
            // being 0 in the division.
            if ((ay <= yc) != (byv <= yc)) {
                crossings.push_back(ax + (yc - ay) / (byv - ay) * (bx - ax));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t bx = 0; bx < w; ++bx) {
            const std::size_t at = bx + by * w;
            if (near[at] != 0) {
                continue;
            }
            const std::int64_t c0 = static_cast<std::int64_t>(bx) * blockSize;
            const std::int64_t c1 = std::min<std::int64_t>(c0 + blockSize, grid.columns) - 1;
            const double xc = 0.5 * (grid.x(static_cast<int>(c0)) + grid.x(static_cast<int>(c1)));
            // An odd number of crossings to the left means inside. With crossings at 10 and 40, a
            // centre at 25 has one and is inside, while a centre at 50 has two and is outside.
            const auto left = std::lower_bound(crossings.begin(), crossings.end(), xc);
            const bool inside = ((left - crossings.begin()) % 2) == 1;
            searched[at] = inside ? 1 : 0;
        }
    }
    return searched;
}

}  // namespace

// The Chebyshev distance transform of the occupied blocks, by the two passes of the chamfer with
// unit weights over the eight neighbours, which is exact for that metric.
CXpandHaloPlan::CXpandHaloPlan(const CXpandJob& job, const CXpandOccupancy& occupancy)
    : job_(job),
      blockSize_(occupancy.blockSize()),
      blockColumns_(occupancy.blockColumns()),
      blockRows_(occupancy.blockRows()) {
    // Marks blocks from which no occupied block has been reached. What is left of it at the end
    // becomes -1, which happens only when no block is occupied.
    constexpr std::int32_t kFar = std::numeric_limits<std::int32_t>::max() - 1;
    const std::size_t w = static_cast<std::size_t>(blockColumns_);
    const std::size_t h = static_cast<std::size_t>(blockRows_);
    const std::vector<unsigned char>& blocks = occupancy.blocks();
    distance_.resize(w * h);
    for (std::size_t k = 0; k < distance_.size(); ++k) {
        // The occupancy is read only during construction, so all samples have to be added to it
        // before the plan is built.
        distance_[k] = blocks[k] != 0 ? 0 : kFar;
    }
    const auto relax = [&](std::size_t at, std::size_t from) {
        const std::int32_t via = distance_[from] == kFar ? kFar : distance_[from] + 1;
        distance_[at] = std::min(distance_[at], via);
    };
    // The first pass takes distances from the left neighbour and the three in the row before. For
    // a single row with only block 1 occupied it leaves kFar, 0, 1, 2, 3; the reverse pass then
    // sets block 0 to 1.
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t at = x + y * w;
            if (x > 0) {
                relax(at, at - 1);
            }
            if (y > 0) {
                relax(at, at - w);
                if (x > 0) {
                    relax(at, at - w - 1);
                }
                if (x + 1 < w) {
                    relax(at, at - w + 1);
                }
            }
        }
    }
    for (std::size_t y = h; y-- > 0;) {
        for (std::size_t x = w; x-- > 0;) {
            const std::size_t at = x + y * w;
            if (x + 1 < w) {
                relax(at, at + 1);
            }
            if (y + 1 < h) {
                relax(at, at + w);
                if (x + 1 < w) {
                    relax(at, at + w + 1);
                }
                if (x > 0) {
                    relax(at, at + w - 1);
                }
            }
        }
    }
    for (std::int32_t& d : distance_) {
        if (d == kFar) {
            d = -1;
        }
    }
    searched_ = searchedBlocks(XpandJobAccess::Of(job), blockSize_, blockColumns_, blockRows_);
}

// Bounds how far searches from the window's nodes may reach beyond it, block by block, and returns
// the largest need. The longer grid side as a result means that the region has to cover the grid.
int CXpandHaloPlan::Halo(const CXpandWindow& window) const {
    // The plan refers to the job instead of copying it, so the job must outlive the plan and must
    // not be moved from.
    const CXpandJob::State& s = XpandJobAccess::Of(job_);
    const CXpandGrid& grid = s.grid;
    checkWindow(grid, window);
    const int whole = std::max(grid.columns, grid.rows);
    if (!s.estimates) {
        return 0;  // no node is searched
    }
    // Margins against rounding: node coordinates are formed as origin + index * step, so
    // differences of them differ from index differences times the step by a few ulps.
    constexpr double kSlack = 1.0 + 1e-9;
    const double overhang = std::sqrt(s.densityLimit) * kSlack;
    const double reach = std::sqrt(s.scanLimit);
    const double smallerStep = std::min(grid.dx, grid.dy);
    // Limits that are NaN or infinite, as when no sample is finite, allow no bound, so the whole
    // grid is asked for.
    if (!std::isfinite(overhang) || !std::isfinite(reach) || !(smallerStep > 0.0)) {
        return whole;
    }
    const double ratio = s.settings.scanStopRatio;
    const std::int64_t b = blockSize_;
    double halo = 0.0;
    for (std::int64_t by = window.row0 / b; by <= window.row1 / b; ++by) {
        for (std::int64_t bx = window.column0 / b; bx <= window.column1 / b; ++bx) {
            const auto block = static_cast<std::size_t>(bx + by * blockColumns_);
            // Blocks wholly outside the border ask for nothing, so a window made up of such blocks
            // gets halo 0.
            if (searched_[block] == 0) {
                continue;
            }
            const std::int32_t d = distance_[block];
            if (d < 0) {
                return whole;  // no sample attaches anywhere
            }
            // Nodes of this block within the window, and the farthest Chebyshev distance from
            // one of them to a node with an attached sample.
            const std::int64_t c0 = std::max<std::int64_t>(bx * b, window.column0);
            const std::int64_t c1 = std::min<std::int64_t>(bx * b + b - 1, window.column1);
            const std::int64_t r0 = std::max<std::int64_t>(by * b, window.row0);
            const std::int64_t r1 = std::min<std::int64_t>(by * b + b - 1, window.row1);
            // Farthest a node of this block can be from a node of a block d blocks away. With
            // blocks of 4, d = 0 gives 3 and d = 2 gives 11.
            const double c = static_cast<double>((std::int64_t{d} + 1) * b - 1);
            if (c >= whole || c * grid.dy * kSlack > reach) {
                return whole;
            }
            // A sample lies within half a step of its node, except at the grid's edge, where
            // Locate accepts samples up to the density distance outside. The larger offset is
            // therefore used when the reach c touches an edge.
            const bool edgeX = c0 - c <= 0 || c1 + c >= grid.columns - 1;
            const bool edgeY = r0 - c <= 0 || r1 + c >= grid.rows - 1;
            const double offsetX = std::max(0.5 * grid.dx * kSlack, edgeX ? overhang : 0.0);
            const double offsetY = std::max(0.5 * grid.dy * kSlack, edgeY ? overhang : 0.0);
            const double ax = c * grid.dx * kSlack + offsetX;
            const double ay = c * grid.dy * kSlack + offsetY;
            const double first = ax * ax + ay * ay;
            // Number of rings after which the scan stop ratio ends every side. With c = 3, steps
            // of 1, ratio 4 and no edge near, ax = ay = 3.5, first = 24.5, and sqrt(98) = 9.9
            // gives 10 + 1 = 11 rings; farthest is then 12.
            const double rings = std::ceil(std::sqrt(first * ratio) * kSlack / smallerStep) + 1.0;
            const double farthest = std::max(c, rings) + 1.0;
            // Nodes that lie deep in the window have part of their reach inside it. If the block's
            // nodes stay at least 5 nodes from each window edge, a farthest reach of 12 needs a
            // halo of only 7.
            const double inside = static_cast<double>(std::min(
                {c0 - window.column0, window.column1 - c1, r0 - window.row0, window.row1 - r1}));
            halo = std::max(halo, farthest - inside);
            if (halo >= whole) {
                return whole;
            }
        }
    }
    return static_cast<int>(halo);
}

}  // namespace NVaro
