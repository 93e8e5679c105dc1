/*
 * Condenses a sample set, a grid, faults and a border into one state that answers, for a node,
 * whether it stays undefined and, for a sample, which node it attaches to. Sample summaries are
 * gathered first, in parts if need be, and merged; the job's constructor then derives the search
 * limits, the sorted fault nodes and the border's inside runs from them. Locate and
 * IsUndefinedNode only read that state, and Locate relies on IsUndefinedNode for its last test.
 * The constructor's steps depend on their order, since the limits need the clamped settings and
 * the border scan needs the node coordinates.
 */
#include "varo/xpand/window_job.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "varo/base/detail/ring_scan.h"
#include "varo/xpand/detail/nearest_node.h"
#include "varo/xpand/detail/octant_setup.h"
#include "varo/xpand/detail/window_job_state.h"
#include "varo/xpand/fault_walk.h"

namespace NVaro {

namespace {

// The border's inside runs of every row (State's insideRowStart, insideFirst, insideLast), by
// the ring scan: one pass counts each row's runs, a second writes them into place.
void scanInsideRuns(CXpandJob::State& s) {
    const NBase::CCurve& border = *s.border;
    const NBase::detail::RingScan scan(border.xData(), border.yData(), border.Count(), s.nodeX,
                                       s.nodeY);
    // Calls visit with the first and last index, both inclusive, of each unbroken run of nonzero
    // bytes: 0 1 1 0 1 gives (1, 2) and (4, 4).
    const auto runStarts = [](std::span<const unsigned char> inside, auto&& visit) {
        const std::size_t n = inside.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (inside[i] != 0 && (i == 0 || inside[i - 1] == 0)) {
                std::size_t last = i;
                while (last + 1 < n && inside[last + 1] != 0) {
                    ++last;
                }
                visit(static_cast<std::int32_t>(i), static_cast<std::int32_t>(last));
            }
        }
    };
    const int rows = s.grid.rows;
    // One entry more than there are rows, so that the runs of row r are those from entry r up to,
    // but not including, entry r + 1, the last row included.
    s.insideRowStart.assign(static_cast<std::size_t>(rows) + 1, 0);
    const auto always = [] { return true; };
    NBase::detail::ForEachScannedRow(
        scan, 0,
        [&](int row, std::span<const unsigned char> inside) {
            std::int64_t count = 0;
            runStarts(inside, [&count](std::int32_t, std::int32_t) { ++count; });
            s.insideRowStart[static_cast<std::size_t>(row) + 1] = count;
        },
        always);
    // Turns counts into offsets: rows with 2, 0 and 1 runs are stored as 0 2 0 1 and become 0 2 2
    // 3, so the last entry is also the total that sizes the run arrays.
    for (std::size_t row = 1; row < s.insideRowStart.size(); ++row) {
        s.insideRowStart[row] += s.insideRowStart[row - 1];
    }
    s.insideFirst.resize(static_cast<std::size_t>(s.insideRowStart.back()));
    s.insideLast.resize(s.insideFirst.size());
    NBase::detail::ForEachScannedRow(
        scan, 0,
        [&](int row, std::span<const unsigned char> inside) {
            // Each row writes from its own offset, so the order in which rows arrive does not
            // matter. Both passes must see the same runs, because the room for each row was
            // counted by the first.
            auto at = static_cast<std::size_t>(s.insideRowStart[static_cast<std::size_t>(row)]);
            runStarts(inside, [&](std::int32_t first, std::int32_t last) {
                s.insideFirst[at] = first;
                s.insideLast[at] = last;
                ++at;
            });
        },
        always);
}

// A NaN in b fails the comparison and leaves a in place, as does a tie; higherOf behaves the same
// way.
double lowerOf(double a, double b) {
    return b < a ? b : a;
}
double higherOf(double a, double b) {
    return b > a ? b : a;
}

}  // namespace

// Keeps two sets of ranges. The plain ones take each coordinate that is not NaN, infinities
// included, whatever the sample's other coordinates are; the finite ones take only samples finite
// in x, y and z. A sample (5, NaN, 2) thus widens xlo..xhi and zlo..zhi but neither finiteCount
// nor the finite ranges. The position counts from the start of the whole sample set, not of the
// part being added, since position 0 decides firstFinite.
void CXpandSampleSummary::Add(std::int64_t position, double x, double y, double z) {
    ++count;
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
    if (position == 0) {
        holdsFirst = true;
        firstFinite = finite;
    }
    if (std::isinf(x) || std::isinf(y) || std::isinf(z)) {
        anyInfinite = true;
    }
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

void CXpandSampleSummary::Add(std::span<const double> x, std::span<const double> y,
                              std::span<const double> z, std::int64_t firstPosition) {
    // Spans of unequal length are read up to the shortest; the surplus values are not counted.
    const std::size_t n = std::min({x.size(), y.size(), z.size()});
    for (std::size_t k = 0; k < n; ++k) {
        Add(firstPosition + static_cast<std::int64_t>(k), x[k], y[k], z[k]);
    }
}

// The parts must not overlap, since the counts are added. The first-sample flags come from the
// part that holds position 0, so parts can be merged in any order.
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

// Works in 64 bits so that a large halo cannot overflow the sum, then cuts the result to the grid;
// a negative halo counts as 0. Columns 10..19 with a halo of 15 on a 30-column grid become 0..29.
CXpandWindow CXpandWindow::Widened(int halo, const CXpandGrid& grid) const {
    const std::int64_t h = std::max(halo, 0);
    CXpandWindow w;
    w.column0 = static_cast<int>(std::max<std::int64_t>(column0 - h, 0));
    w.column1 = static_cast<int>(std::min<std::int64_t>(column1 + h, grid.columns - 1));
    w.row0 = static_cast<int>(std::max<std::int64_t>(row0 - h, 0));
    w.row1 = static_cast<int>(std::min<std::int64_t>(row1 + h, grid.rows - 1));
    return w;
}

CXpandJob::CXpandJob(const CXpandGrid& grid, const CXpandSampleSummary& samples,
                     const CXpandSettings& settings, std::span<const CVFault* const> faults,
                     const NBase::CCurve* border)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.grid = grid;
    s.settings = settings;
    // Both figures are raised to at least 1 before use: sampleStep is a divisor below and the
    // modulus in Locate.
    s.settings.scanDivisor = std::max(settings.scanDivisor, 1);
    s.settings.sampleStep = std::max<std::int32_t>(settings.sampleStep, 1);
    s.samples = samples;
    // Every entry is copied, null ones included: an entry, even a null one, turns the mean with
    // faults on, as in the gridder's own run.
    s.faults.reserve(faults.size());
    for (const CVFault* fault : faults) {
        // Each copy has its own heap object, so the pointers in faultViews stay valid while the
        // vector grows and when the job is moved.
        s.faults.push_back(fault != nullptr ? std::make_unique<CVFault>(*fault) : nullptr);
        s.faultViews.push_back(s.faults.back().get());
    }
    // Closed as the gridder base stores a border; fewer than 3 vertices are no border.
    if (border != nullptr && border->Count() >= 3) {
        s.border.emplace(*border);
        if (!s.border->IsClosed()) {
            s.border->SetToClose();
        }
    }

    // The set-up of CVaroXpand::XpandInit. Its sample ranges are running ones, seeded by the
    // first sample and deaf to NaN; when they are finite every sample counts, otherwise only the
    // samples with finite x, y and z count, with their own ranges.
    const CXpandSampleSummary& m = s.samples;
    const bool haveNodes = grid.columns > 0 && grid.rows > 0;
    // The test uses the count of all samples, finite or not. A grid with too few nodes for
    // estimates can still have its undefined nodes marked.
    s.marks = haveNodes && m.count >= 3;
    s.estimates = s.marks && grid.columns >= kMinGridNodes && grid.rows >= kMinGridNodes;
    // Testing the differences also catches ranges with finite ends whose width overflows: -1e308
    // to 1e308 is infinitely wide and sends the set-up to the finite ranges.
    const bool runningRanges = m.holdsFirst && m.firstFinite && !m.anyInfinite &&
                               std::isfinite(m.xhi - m.xlo) && std::isfinite(m.yhi - m.ylo) &&
                               std::isfinite(m.zhi - m.zlo);
    // Stays NaN, with a usable count of 0, when no sample qualifies.
    double area = std::nan("");
    std::int64_t usable = 0;
    if (runningRanges) {
        area = (m.yhi - m.ylo) * (m.xhi - m.xlo);
        usable = m.count;
    } else if (m.finiteCount > 0) {
        area = (m.finiteYhi - m.finiteYlo) * (m.finiteXhi - m.finiteXlo);
        usable = m.finiteCount;
    }
    // The quotient is not rounded: 10 usable samples at step 4 give 2.5.
    s.indexedCount = static_cast<double>(usable) / static_cast<double>(s.settings.sampleStep);
    const detail::OctantLimits limits = detail::OctantSetUp(
        area, s.indexedCount, s.settings.densityScale,
        haveNodes ? grid.x(grid.columns - 1) - grid.xmin : 0.0,
        haveNodes ? grid.y(grid.rows - 1) - grid.ymin : 0.0, s.settings.scanDivisor);
    s.sampleRadius = limits.sampleRadius;
    s.densityLimit = limits.densityLimit;
    s.scanLimit = limits.scanLimit;

    if (s.marks && !s.faults.empty()) {
        // A cancellation request ends this walk early, so a job built during one may lack some
        // fault nodes.
        ForEachFaultNode(grid, s.faultViews, [&s](int column, int row) {
            s.faultNodes.push_back(s.grid.key(column, row));
        });
        // The walk can visit a node repeatedly and in any key order; IsUndefinedNode's binary
        // search needs the keys sorted.
        std::sort(s.faultNodes.begin(), s.faultNodes.end());
        s.faultNodes.erase(std::unique(s.faultNodes.begin(), s.faultNodes.end()),
                           s.faultNodes.end());
    }
    if (!s.faults.empty()) {
        // The buckets cover the grid and the reach of the density distance around it; any box
        // gives the same answers.
        double reach = std::sqrt(s.densityLimit);
        // densityLimit is a squared distance, hence the root. Without a finite root the box is
        // just the grid's extent.
        if (!std::isfinite(reach)) {
            reach = 0.0;
        }
        const double x0 = haveNodes ? grid.x(0) : 0.0;
        const double y0 = haveNodes ? grid.y(0) : 0.0;
        const double x1 = haveNodes ? grid.x(grid.columns - 1) : 0.0;
        const double y1 = haveNodes ? grid.y(grid.rows - 1) : 0.0;
        s.faultIndex = std::make_unique<detail::FaultSegmentIndex>(
            s.faultViews, x0 - reach, y0 - reach, x1 + reach, y1 + reach);
    }
    if (haveNodes) {
        s.nodeX.resize(static_cast<std::size_t>(grid.columns));
        s.nodeY.resize(static_cast<std::size_t>(grid.rows));
        for (int i = 0; i < grid.columns; ++i) {
            s.nodeX[static_cast<std::size_t>(i)] = grid.x(i);
        }
        for (int j = 0; j < grid.rows; ++j) {
            s.nodeY[static_cast<std::size_t>(j)] = grid.y(j);
        }
        // Must follow the filling of nodeX and nodeY, which the scan reads. Without marks the run
        // arrays stay empty, and IsUndefinedNode returns before reaching them.
        if (s.marks && s.border) {
            scanInsideRuns(s);
        }
    }
}

// Faults and border are copied by the other constructor, so later changes to the gridder do not
// reach the job.
CXpandJob::CXpandJob(const CVaroXpand& gridder, const CXpandGrid& grid,
                     const CXpandSampleSummary& samples, int scanDivisor)
    : CXpandJob(
          grid, samples, gridder.Settings(scanDivisor),
          std::span<const CVFault* const>(gridder.GetFaults().data(), gridder.GetFaults().size()),
          gridder.GetBorder()) {}

// These are defined here, where State is a complete type, as the owning pointer needs. A job that
// has been moved from holds no state and may only be assigned to or destroyed.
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
// True even if every entry is null, because null entries are kept in the list.
bool CXpandJob::HasFaults() const {
    return !state_->faults.empty();
}
// Points to the job's own closed copy, or is null when the given border was missing or had fewer
// than 3 vertices.
const NBase::CCurve* CXpandJob::Border() const {
    return state_->border ? &*state_->border : nullptr;
}
std::span<const std::int64_t> CXpandJob::FaultNodes() const {
    return state_->faultNodes;
}

// The node must lie inside the grid, as the row indexes the run table unchecked. Fault nodes are
// undefined on either side of the border, so they are tested first.
bool CXpandJob::IsUndefinedNode(int column, int row) const {
    const State& s = *state_;
    if (!s.marks) {
        return false;
    }
    if (std::binary_search(s.faultNodes.begin(), s.faultNodes.end(), s.grid.key(column, row))) {
        return true;
    }
    if (!s.border) {
        return false;
    }
    // Outside unless a run of the row holds the column: the last run starting at or before it.
    const auto begin = s.insideFirst.begin() + s.insideRowStart[static_cast<std::size_t>(row)];
    const auto end = s.insideFirst.begin() + s.insideRowStart[static_cast<std::size_t>(row) + 1];
    // The candidate is the run just before the first one that starts beyond the column. With runs
    // 2..4 and 8..9, column 3 falls in the first run, while column 6 finds that run ending at 4
    // and is outside.
    const auto after = std::upper_bound(begin, end, column);
    return after == begin ||
           s.insideLast[static_cast<std::size_t>(after - s.insideFirst.begin()) - 1] < column;
}

// LocateInit and LocateGridX of the whole-grid run.
bool CXpandJob::Locate(std::int64_t position, double x, double y, double z, int& column,
                       int& row) const {
    // The position is the one in the whole sample set, so that separately located parts keep the
    // same samples: step 3 keeps 0, 3, 6 and so on. The marks test also guarantees that nodeX and
    // nodeY are not empty.
    const State& s = *state_;
    if (!s.marks || position < 0 || position % s.settings.sampleStep != 0 || !std::isfinite(z) ||
        !std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    if (!detail::WithinDensityReach(x, y, s.nodeX.front(), s.nodeX.back(), s.nodeY.front(),
                                    s.nodeY.back(), s.densityLimit)) {
        return false;
    }
    const double* nodeX = s.nodeX.data();
    const double* nodeY = s.nodeY.data();
    // The outputs are written before the last test, so they mean nothing unless the result is
    // true. A sample whose nearest node is undefined is dropped, not moved to a neighbour.
    column = detail::nearestNodeIndex(x, s.grid.columns, [nodeX](int k) { return nodeX[k]; });
    row = detail::nearestNodeIndex(y, s.grid.rows, [nodeY](int k) { return nodeY[k]; });
    return !IsUndefinedNode(column, row);
}

namespace detail {

// Window bounds are inclusive: on a 10-column grid column1 may be 9, while 10 throws.
void CheckWindowInGrid(const CXpandGrid& grid, const CXpandWindow& window) {
    if (window.empty() || window.column0 < 0 || window.row0 < 0 || window.column1 >= grid.columns ||
        window.row1 >= grid.rows) {
        throw std::invalid_argument(
            "window run: the window (columns " + std::to_string(window.column0) + ".." +
            std::to_string(window.column1) + ", rows " + std::to_string(window.row0) + ".." +
            std::to_string(window.row1) + ") is empty or not inside the " +
            std::to_string(grid.columns) + " x " + std::to_string(grid.rows) + " grid");
    }
}

}  // namespace detail

}  // namespace NVaro
