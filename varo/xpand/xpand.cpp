/*
 * Estimates the undecided nodes of a surface from scattered samples: for a node it finds the
 * nearest sample in each of eight octants and takes their mean weighted by inverse squared
 * distance. GenerateGrid keeps the surface and the samples by address, and DoThreadWork then runs
 * XpandInit, which derives the search limits and attaches the samples to their nearest nodes in
 * index_. After that the nodes are estimated either one at a time by XpandPoint or by rows on
 * several threads in runParallel, which leaves the same counters, node position and octant state
 * behind. The search reads the limits, the index and the position column_, row_ from members, so
 * XpandInit has to come first.
 */
#include "varo/xpand/xpand.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "varo/base/cancellation.h"
#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/xpand/detail/nearest_node.h"
#include "varo/xpand/detail/octant_engine.h"
#include "varo/xpand/detail/octant_setup.h"
#include "varo/xpand/detail/rescaled_mean.h"

namespace NVaro {
namespace {

// The node loop's undefined test: |v + 999999| < 1e-10.
bool undefinedNode(double v) {
    return IsUndefinedValue(v, 1e-10);
}

// 0.01 as a single-precision constant widened to double: 0.009999999776482582.
constexpr double kHundredth = static_cast<double>(0.01f);

// Clamps a 64-bit count to the int range, so that a counter of a huge grid sticks at INT_MAX
// instead of wrapping to a negative number.
int saturatedInt(std::int64_t v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

}  // namespace

CVaroXpand::CVaroXpand() : CXPand(), NProgress::CProgressThreadBase(nullptr) {}

// Takes over the parameters, limits and figures of the last search, but not index_ or runReady_: a
// copy has to go through XpandInit before it can estimate nodes.
CVaroXpand::CVaroXpand(const CVaroXpand& other)
    : CXPand(other),
      NProgress::CProgressThreadBase(other),
      edgeFactor_(other.edgeFactor_),
      densityRatio_(other.densityRatio_),
      scanStopRatio_(other.scanStopRatio_),
      densityScale_(other.densityScale_),
      edgeScale_(other.edgeScale_),
      nearestDistance_(other.nearestDistance_),
      densityLimit_(other.densityLimit_),
      scanLimit_(other.scanLimit_),
      scanDivisor_(other.scanDivisor_),
      examinedTotal_(other.examinedTotal_),
      shellTotal_(other.shellTotal_),
      foundCount_(other.foundCount_),
      sampleStep_(other.sampleStep_),
      threadCount_(other.threadCount_),
      literalLoop_(other.literalLoop_) {
    std::copy(std::begin(other.octantDistances_), std::end(other.octantDistances_),
              std::begin(octantDistances_));
    std::copy(std::begin(other.octantSamples_), std::end(other.octantSamples_),
              std::begin(octantSamples_));
}

CVaroXpand& CVaroXpand::operator=(const CVaroXpand& other) {
    // Without this test a self-assignment would go on to drop the object's own index below.
    if (this == &other) {
        return *this;
    }
    CXPand::operator=(other);
    NProgress::CProgressThreadBase::operator=(other);
    edgeFactor_ = other.edgeFactor_;
    densityRatio_ = other.densityRatio_;
    scanStopRatio_ = other.scanStopRatio_;
    densityScale_ = other.densityScale_;
    edgeScale_ = other.edgeScale_;
    std::copy(std::begin(other.octantDistances_), std::end(other.octantDistances_),
              std::begin(octantDistances_));
    nearestDistance_ = other.nearestDistance_;
    densityLimit_ = other.densityLimit_;
    scanLimit_ = other.scanLimit_;
    scanDivisor_ = other.scanDivisor_;
    std::copy(std::begin(other.octantSamples_), std::end(other.octantSamples_),
              std::begin(octantSamples_));
    examinedTotal_ = other.examinedTotal_;
    shellTotal_ = other.shellTotal_;
    foundCount_ = other.foundCount_;
    sampleStep_ = other.sampleStep_;
    threadCount_ = other.threadCount_;
    literalLoop_ = other.literalLoop_;
    // The index describes the samples and the grid it was built from, so the target drops its own
    // and is not ready until XpandInit builds another.
    runReady_ = false;
    index_ = CVaroXType();
    return *this;
}

CVaroXpand::~CVaroXpand() = default;

// Clamps the factor to 1..10000 and returns the previous one. The scale uses the widened
// single-precision hundredth, so a factor of 100 gives 0.9999999776482582 rather than exactly 1.
int CVaroXpand::SetEdgeFactor(int factor) {
    const int previous = edgeFactor_;
    edgeFactor_ = std::clamp(factor, 1, 10000);
    edgeScale_ = edgeFactor_ * kHundredth;
    return previous;
}

int CVaroXpand::GetEdgeFactor() {
    return edgeFactor_;
}

// Works as SetEdgeFactor does; the scale computed here is what XpandInit hands to OctantSetUp, so
// a change takes effect at the next XpandInit.
int CVaroXpand::SetDensityRatio(int ratio) {
    const int previous = densityRatio_;
    densityRatio_ = std::clamp(ratio, 1, 10000);
    densityScale_ = densityRatio_ * kHundredth;
    return previous;
}

int CVaroXpand::GetDensityRatio() {
    return densityRatio_;
}

// The ratio, kept within 1..100, multiplies a squared distance in SelectPoints: with 4, a side of
// the search stops once its line of nodes is more than twice as far away as the nearest sample
// found.
int CVaroXpand::SetScanStopRatio(int ratio) {
    const int previous = static_cast<int>(scanStopRatio_);
    scanStopRatio_ = std::clamp(static_cast<double>(ratio), 1.0, 100.0);
    return previous;
}

int CVaroXpand::GetScanStopRatio() {
    return static_cast<int>(scanStopRatio_);
}

// Sets the stride through the samples: with 3, LocateInit looks at positions 0, 3, 6 and so on.
// The clamp keeps it at 1 or more, since a stride of 0 would not advance, and within 32 bits.
long CVaroXpand::SetSample(long step) {
    const long previous = sampleStep_;
    sampleStep_ = static_cast<std::int32_t>(std::clamp<long>(step, 1, INT32_MAX));
    return previous;
}

long CVaroXpand::GetSample() {
    return sampleStep_;
}

// The argument is ignored: the undefined value is fixed, because the node tests compare against
// that constant.
double CVaroXpand::SetUndefinedZ(double) {
    return kUndefinedValue;
}

double CVaroXpand::GetUndefinedZ() {
    return kUndefinedValue;
}

// The count is widened before it is multiplied by 100, which would overflow an int beyond about 21
// million nodes. It gives 25 for 250 of 1000 nodes, and 0 before a run has set the total.
int CVaroXpand::XpandPercentDone() {
    if (nodeTotal_ == 0) {
        return 0;
    }
    return saturatedInt(std::int64_t{visitedCount_} * 100 / nodeTotal_);
}

// The mean number of samples examined per visited node, rounded down; 0 while no node has been
// visited.
int CVaroXpand::XpandBandWidth() {
    return visitedCount_ == 0 ? 0 : examinedTotal_ / visitedCount_;
}

int CVaroXpand::XpandPercentShell() {
    return visitedCount_ == 0 ? 0 : shellTotal_ / visitedCount_;
}

CXpandSettings CVaroXpand::Settings(int scanDivisor) const {
    CXpandSettings s;
    s.densityScale = densityScale_;
    s.scanStopRatio = scanStopRatio_;
    // The divisor comes from the caller, not from scanDivisor_, and gets the same lower bound of 1
    // as in GenerateGrid.
    s.scanDivisor = std::max(scanDivisor, 1);
    s.sampleStep = sampleStep_;
    return s;
}

// Every count below 1 is stored as 0, and GetThreadCount leaves it to ResolveThreadCount to turn
// the stored value into a number of threads.
void CVaroXpand::SetThreadCount(int count) {
    threadCount_ = count > 0 ? count : 0;
}

int CVaroXpand::GetThreadCount() const {
    return NBase::detail::ResolveThreadCount(threadCount_);
}

void CVaroXpand::addExamined(std::int64_t count) {
    examinedTotal_ = saturatedInt(std::int64_t{examinedTotal_} + count);
}

bool CVaroXpand::GenerateGrid(CVaroSurface& surface, CVaroScatterData& data) {
    return GenerateGrid(surface, data, 8);
}

// Only the addresses of the surface and the data are kept for DoThreadWork, so both objects must
// stay alive until the run has ended.
bool CVaroXpand::GenerateGrid(CVaroSurface& surface, CVaroScatterData& data, int divisor) {
    scanDivisor_ = std::max(divisor, 1);
    SetProgressInfo("Generate Grid...", true);
    surface_ = &surface;
    samples_ = &data;
    return DoModal();
}

// Prepares a run and returns true only when the limits and the index are set. The flag is cleared
// first, so that each early return leaves the object marked as not ready; DoThreadWork goes by
// that flag, not by the return value.
bool CVaroXpand::XpandInit(CVaroSurface& surface, CVaroScatterData& data) {
    runReady_ = false;
    // Must run before LocateInit: the base marks nodes undefined here, and LocateGridX turns away
    // samples whose nearest node carries that mark.
    CXPand::XpandInit(surface, data);
    if (NodePassStopped()) {
        return false;  // cancelled during the border pass
    }
    xnum_ = surface.xnum();
    ynum_ = surface.ynum();
    sampleCount_ = static_cast<int>(data.Size());
    if (xnum_ <= 0 || ynum_ <= 0 || sampleCount_ <= 0) {
        return false;
    }
    // A surface whose parameter block promises nodes it holds no values for cannot be gridded.
    const std::int64_t total = std::int64_t{xnum_} * ynum_;
    if (surface.data() == nullptr || surface.nodeCount() != static_cast<std::size_t>(total)) {
        return false;
    }
    // The position and the counters are reset before the test for 3 samples, so that a run refused
    // there does not show the figures of an earlier one.
    column_ = 0;
    row_ = 0;
    examinedTotal_ = 0;
    shellTotal_ = 0;
    visitedCount_ = 0;
    nodeTotal_ = saturatedInt(total);
    if (sampleCount_ < 3) {
        return false;
    }
    xmin_ = surface.x(0);
    xmax_ = surface.x(xnum_ - 1);
    ymin_ = surface.y(0);
    ymax_ = surface.y(ynum_ - 1);

    // The density distance comes from the samples that can reach a node: one that is not a
    // finite point with a finite z is never located (LocateInit), and must not stretch the
    // ranges or, as a first sample, leave them NaN.
    double xlo = data.xMin(), xhi = data.xMax(), ylo = data.yMin(), yhi = data.yMax();
    // When all ranges are finite, every sample counts as usable and the pass over the data below
    // is spared.
    std::int64_t usable = sampleCount_;
    // A difference is finite only when both of its ends are, so one test per axis catches a NaN or
    // an infinity at either end.
    if (!(std::isfinite(xhi - xlo) && std::isfinite(yhi - ylo) &&
          std::isfinite(data.zMax() - data.zMin()))) {
        usable = 0;
        for (long k = 0; k < data.Size(); ++k) {
            const double x = data.x(k), y = data.y(k);
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(data.z(k))) {
                continue;
            }
            // The first usable sample replaces the ranges instead of being merged into them: they
            // may hold NaN or infinity at this point, and a minimum taken with those would keep
            // them.
            xlo = usable == 0 ? x : std::min(xlo, x);
            xhi = usable == 0 ? x : std::max(xhi, x);
            ylo = usable == 0 ? y : std::min(ylo, y);
            yhi = usable == 0 ? y : std::max(yhi, y);
            ++usable;
        }
    }
    // The inputs are the area covered by the usable samples, the number of samples expected in the
    // index, and the extent of the grid. The division by the step is one of doubles: 10 samples at
    // a step of 4 count as 2.5, although positions 0, 4 and 8 are visited.
    const detail::OctantLimits limits = detail::OctantSetUp(
        (yhi - ylo) * (xhi - xlo), static_cast<double>(usable) / static_cast<double>(sampleStep_),
        densityScale_, surface.xmax() - surface.xmin(), surface.ymax() - surface.ymin(),
        scanDivisor_);
    densityLimit_ = limits.densityLimit;
    scanLimit_ = limits.scanLimit;

    // Comes after the limits and the corner coordinates, since LocateGridX reads densityLimit_ and
    // xmin_ to ymax_. A cancel can leave the index incomplete although true is returned;
    // DoThreadWork therefore asks for cancellation again before it uses the index.
    LocateInit(data, surface);
    runReady_ = true;
    return true;
}

// Builds the index in a fixed order: New sizes it for the samples and the grid, setnext attaches
// each sample taken to one node, and Sort finishes it before Search is used.
void CVaroXpand::LocateInit(CVaroScatterData& data, CVaroSurface& surface) {
    index_.New(sampleCount_, xnum_, ynum_);
    const std::int64_t step = std::max<std::int64_t>(sampleStep_, 1);
    std::int64_t visited = 0;
    // The position is 64 bits wide because the step may be as large as INT32_MAX, and adding it to
    // an int position could overflow.
    for (std::int64_t k = 0; k < sampleCount_; k += step) {
        // 65536 samples are located in a few milliseconds; a cancelled run grids nothing, so
        // the index may stay incomplete.
        if (++visited % 65536 == 0 && NProgress::CancellationRequested()) {
            return;
        }
        int column = 0;
        int row = 0;
        const auto sample = static_cast<long>(k);
        // A sample whose z is not a number would spread NaN into every node that sees it.
        if (!std::isfinite(data.z(sample))) {
            continue;
        }
        if (LocateGridX(column, row, data.x(sample), data.y(sample), surface) != 0) {
            index_.setnext(sample, column, row);
        }
    }
    index_.Sort();
}

// Finds the node a sample attaches to and returns 1, or 0 when the sample takes no part. The
// column and row are written before the last test, so they may have changed even when 0 is
// returned; callers must go by the result.
int CVaroXpand::LocateGridX(int& column, int& row, double x, double y, CVaroSurface& surface) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return 0;
    }
    if (!detail::WithinDensityReach(x, y, xmin_, xmax_, ymin_, ymax_, densityLimit_)) {
        return 0;
    }
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    if (nx <= 0 || ny <= 0 || surface.data() == nullptr) {
        return 0;
    }
    // The two axes are searched independently, each through the node coordinates of the surface.
    column = detail::nearestNodeIndex(x, nx, [&surface](int k) { return surface.x(k); });
    row = detail::nearestNodeIndex(y, ny, [&surface](int k) { return surface.y(k); });
    // A sample whose nearest node is undefined is left out altogether: it does not move to a
    // neighbour, so defined nodes close by do not see it either.
    return undefinedNode(surface.Value(column, row)) ? 0 : 1;
}

// Handles the node at column_, row_ and moves on, columns first. It returns 1 while nodes remain,
// and 0 after the last node or when the grid, the sample count or the position does not allow a
// step.
int CVaroXpand::XpandPoint(CVaroSurface& surface, CVaroScatterData& data) {
    if (sampleCount_ < 3 || surface.xnum() < kMinGridNodes || surface.ynum() < kMinGridNodes ||
        row_ >= ynum_ || surface.data() == nullptr || column_ < 0 || row_ < 0 ||
        column_ >= surface.xnum() || row_ >= surface.ynum()) {
        return 0;
    }
    const int i = column_;
    const int j = row_;
    // A node already undefined keeps its mark and costs no search, but still counts as visited.
    if (!undefinedNode(surface.Value(i, j))) {
        SelectPoints(data, surface);
        double value = kUndefinedValue;
        if (IncludeGridPoint() != 0) {
            // The overload with the surface also tests each sample against the faults. The two
            // differ in their lower bound too: without faults only a weight sum of zero gives an
            // undefined node, with faults any sum below 1e-8 does.
            value = faults_.empty() ? WeightedAverage(data) : WeightedAverage(data, surface);
        }
        surface.SetValue(i, j, value);
    }
    ++column_;
    if (column_ >= xnum_) {
        column_ = 0;
        ++row_;
    }
    // The step that finishes the grid returns 0 and is not counted: a grid of 4 x 4 nodes ends
    // with 15 visited. runParallel reproduces this count.
    if (row_ < ynum_) {
        ++visitedCount_;
        return 1;
    }
    // Empties the index once the last node is done; XpandInit has to build it again before another
    // pass.
    index_.New(0, xnum_, ynum_);
    return 0;
}

// Fills the octant arrays for the node at column_, row_. It scans the node itself, then square
// rings of nodes at growing distance f, whose four sides stop independently of each other. The
// loop ends because each side is finished at the edge of the grid at the latest.
void CVaroXpand::SelectPoints(CVaroScatterData& data, CVaroSurface& surface) {
    for (int o = 0; o < 8; ++o) {
        // The value -1 marks an empty octant; the distance stored beside it has no meaning then.
        octantSamples_[o] = -1;
        octantDistances_[o] = 0.0;
    }
    foundCount_ = 0;
    const int i = column_;
    const int j = row_;
    ScanOneGrid(i, j, data, surface);

    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    // The stop rules of one side at squared distance d2; scan() visits the side's nodes.
    const auto side = [this](double d2, bool& done, auto&& scan) {
        if (d2 > scanLimit_) {
            done = true;
        } else if (foundCount_ > 0 && d2 > nearestDistance_ * scanStopRatio_) {
            done = true;
        } else {
            scan();
        }
        if (d2 > densityLimit_ && OctantPointsNum() >= 2) {
            done = true;
        }
    };
    for (int f = 1; !(up && down && left && right); ++f) {
        // The upper and lower lines include the corners and the left and right ones leave them
        // out, so no node is scanned twice. Away from the edges, ring 2 has 5 + 5 + 3 + 3 = 16
        // nodes. When the upper or lower side has stopped, its corners are not scanned in later
        // rings.
        const int columnFrom = std::max(i - f, 0);
        const int columnTo = std::min(i + f, xnum_ - 1);
        const int rowFrom = std::max(j - f + 1, 0);
        const int rowTo = std::min(j + f - 1, ynum_ - 1);
        if (!up) {
            if (j + f >= ynum_) {
                up = true;
            } else {
                // The distance to a line is measured between nodes along one axis, not to the
                // samples attached there.
                const double d = surface.y(j + f) - surface.y(j);
                side(d * d, up, [&] {
                    for (int c = columnFrom; c <= columnTo; ++c) {
                        ScanOneGrid(c, j + f, data, surface);
                    }
                });
            }
        }
        if (!down) {
            if (j - f < 0) {
                down = true;
            } else {
                const double d = surface.y(j) - surface.y(j - f);
                side(d * d, down, [&] {
                    for (int c = columnFrom; c <= columnTo; ++c) {
                        ScanOneGrid(c, j - f, data, surface);
                    }
                });
            }
        }
        if (!left) {
            if (i - f < 0) {
                left = true;
            } else {
                const double d = surface.x(i) - surface.x(i - f);
                side(d * d, left, [&] {
                    for (int r = rowFrom; r <= rowTo; ++r) {
                        ScanOneGrid(i - f, r, data, surface);
                    }
                });
            }
        }
        if (!right) {
            if (i + f >= xnum_) {
                right = true;
            } else {
                const double d = surface.x(i + f) - surface.x(i);
                side(d * d, right, [&] {
                    for (int r = rowFrom; r <= rowTo; ++r) {
                        ScanOneGrid(i + f, r, data, surface);
                    }
                });
            }
        }
    }
}

// Offers every sample attached to the node (column, row) to the octants; -1 from Search ends the
// list. Distances are taken from the node being estimated, at column_, row_, not from the node
// scanned.
void CVaroXpand::ScanOneGrid(int column, int row, CVaroScatterData& data, CVaroSurface& surface) {
    const double x = surface.x(column_);
    const double y = surface.y(row_);
    for (int k = 0;; ++k) {
        const long location = index_.Search(column, row, k);
        if (location == -1) {
            return;
        }
        PutInOctant(x, y, data, location);
        addExamined(1);
    }
}

void CVaroXpand::PutInOctant(double x, double y, CVaroScatterData& data, long k) {
    const double dx = data.x(k) - x;
    const double dy = data.y(k) - y;
    const int octant = detail::OctantOf(dx, dy);
    const double d2 = dy * dy + dx * dx;
    // The first sample of a search overwrites the nearest distance, which SelectPoints does not
    // reset and which still belongs to the previous node.
    if (foundCount_ == 0) {
        nearestDistance_ = d2;
    } else if (d2 < nearestDistance_) {
        nearestDistance_ = d2;
    }
    ++foundCount_;
    // The comparison is strict, so of two equally distant samples in one octant the first one
    // scanned stays. The order of the sides and of the samples within a node thus decides ties,
    // and changing it can change results.
    if (octantSamples_[octant] == -1 || d2 < octantDistances_[octant]) {
        octantSamples_[octant] = static_cast<int>(k);
        octantDistances_[octant] = d2;
    }
}

// Counts the filled octants, 0 to 8, not the samples: ten samples in one octant count as 1 here
// and as 10 in foundCount_.
int CVaroXpand::OctantPointsNum() {
    int count = 0;
    for (const int sample : octantSamples_) {
        count += sample != -1 ? 1 : 0;
    }
    return count;
}

int CVaroXpand::IncludeGridPoint() {
    return foundCount_ != 0 ? 1 : 0;
}

// The mean over the filled octants with weights 1 / d2. A value of 10 at squared distance 1 and
// one of 20 at squared distance 4 have weights 1 and 0.25, which gives 15 / 1.25 = 12.
double CVaroXpand::WeightedAverage(CVaroScatterData& data) {
    double weightSum = 0.0;
    double valueSum = 0.0;
    for (int o = 0; o < 8; ++o) {
        const int k = octantSamples_[o];
        if (k == -1) {
            continue;
        }
        const double d2 = octantDistances_[o];
        // A sample exactly on the node gives its own value; its weight would be infinite.
        if (d2 == 0.0) {
            return data.z(k);
        }
        const double w = 1.0 / d2;
        weightSum += w;
        valueSum += w * data.z(k);
    }
    // Only reachable with weights that underflow to zero (squared distances beyond the double
    // range): no estimate rather than 0 / 0.
    if (!(weightSum > 0.0)) {
        return kUndefinedValue;
    }
    // A tiny squared distance such as 1e-310 makes the weight overflow to infinity, and the
    // quotient would be NaN. The mean is then computed again in rescaled form from the same
    // octants.
    if (!std::isfinite(weightSum) || !std::isfinite(valueSum)) {
        return detail::RescaledInverseSquareMean(
            octantSamples_, octantDistances_, [](int) { return true; },
            [&data](int k) { return data.z(k); }, kUndefinedValue);
    }
    return valueSum / weightSum;
}

// The same mean without the samples whose segment to the node crosses a fault. A dropped sample is
// not replaced by the next one of its octant, because SelectPoints kept only the nearest.
double CVaroXpand::WeightedAverage(CVaroScatterData& data, CVaroSurface& surface) {
    const NBase::CPoint3D node(surface.x(column_), surface.y(row_), 0.0);
    double weightSum = 0.0;
    double valueSum = 0.0;
    for (int o = 0; o < 8; ++o) {
        const int k = octantSamples_[o];
        if (k == -1) {
            continue;
        }
        const NBase::CPoint3D sample(data.x(k), data.y(k), data.z(k));
        if (IsSegCrossWithFaultage(node, sample)) {
            continue;
        }
        const double d2 = octantDistances_[o];
        if (d2 == 0.0) {
            return data.z(k);
        }
        const double w = 1.0 / d2;
        weightSum += w;
        valueSum += w * data.z(k);
    }
    // Covers the case where every sample was dropped, which leaves a sum of 0, and also samples
    // that are merely far away: a single one at distance 20000 weighs 2.5e-9 and leaves the node
    // undefined.
    if (std::fabs(weightSum) < 1e-8) {
        return kUndefinedValue;
    }
    if (!std::isfinite(weightSum) || !std::isfinite(valueSum)) {
        // The sums do not record which octants were dropped, so the fault test is repeated for
        // each octant the rescaled mean asks about.
        const auto kept = [&](int o) {
            const int k = octantSamples_[o];
            return !IsSegCrossWithFaultage(node, NBase::CPoint3D(data.x(k), data.y(k), data.z(k)));
        };
        return detail::RescaledInverseSquareMean(
            octantSamples_, octantDistances_, kept, [&data](int k) { return data.z(k); },
            kUndefinedValue);
    }
    return valueSum / weightSum;
}

// Runs the whole job on the stored surface and samples. False means only that these were not set;
// a cancelled run returns true as well.
bool CVaroXpand::DoThreadWork() {
    if (surface_ == nullptr || samples_ == nullptr) {
        return false;
    }
    XpandInit(*surface_, *samples_);
    if (NodePassStopped() || NProgress::CancellationRequested()) {
        return true;  // cancelled before the first node
    }
    // The parallel run commits from row 0 on, so it is taken only from the first node and with a
    // finished set-up; literalLoop_ forces the serial loop.
    if (!literalLoop_ && runReady_ && column_ == 0 && row_ == 0) {
        return runParallel();
    }
    int last = -1;
    while (XpandPoint(*surface_, *samples_) != 0) {
        // Reports once per change of row. Starting from -1 makes the first report follow node (0,
        // 0), and a false result stops the loop with the later nodes untouched.
        if (row_ != last) {
            if (!SetProgressInfo(static_cast<std::int64_t>(row_),
                                 static_cast<std::int64_t>(ynum_))) {
                break;
            }
            last = row_;
        }
    }
    return true;
}

namespace {

// One row of estimates on its way from a worker to the committing thread.
struct RowSlot {
    // Meaningful only where the estimated flag of the same column is set: slots are reused, and
    // other entries may hold values of an earlier row.
    std::vector<double> values;
    std::vector<unsigned char> estimated;
    std::int64_t examined = 0;
    std::int64_t examinedFirst = 0;  // by the row's first node
    detail::OctantScratch first;     // search state after the first node, when estimated
    detail::OctantScratch last;      // after the row's last estimated node
    bool firstEstimated = false;
    bool anyEstimated = false;
};

}  // namespace

// The node loop on several threads. Each node's estimate depends only on the index, the samples
// and the node's own value, so rows are estimated by workers into a window of row slots, and this
// thread commits them in row order exactly as the serial loop would: SetValue for every estimated
// node, the visited count and examined total, progress once per row change (the first report
// after node (0, 0), as XpandPoint's loop makes it) and the stop at a cancel, which leaves the
// rows not committed untouched.
bool CVaroXpand::runParallel() {
    CVaroSurface& surface = *surface_;
    CVaroScatterData& data = *samples_;
    if (sampleCount_ < 3 || surface.xnum() < kMinGridNodes || surface.ynum() < kMinGridNodes ||
        row_ >= ynum_) {
        return true;  // XpandPoint would end the loop at once
    }
    const int nx = xnum_;
    const int ny = ynum_;
    // The search parameters take raw pointers to these arrays and to the fault index, so all of
    // them are declared ahead of the engine and outlive it.
    std::vector<double> nodeX(static_cast<std::size_t>(nx));
    std::vector<double> nodeY(static_cast<std::size_t>(ny));
    for (int i = 0; i < nx; ++i) {
        nodeX[static_cast<std::size_t>(i)] = surface.x(i);
    }
    for (int j = 0; j < ny; ++j) {
        nodeY[static_cast<std::size_t>(j)] = surface.y(j);
    }
    std::unique_ptr<detail::FaultSegmentIndex> faultIndex;
    if (!faults_.empty()) {
        // The box spans the grid and the samples, since every segment tested runs from a node to a
        // sample. The grid's bound is the first argument of min and max, so a NaN from the data
        // leaves it in place.
        faultIndex = std::make_unique<detail::FaultSegmentIndex>(
            std::span<const CVFault* const>(faults_.data(), faults_.size()),
            std::min(xmin_, data.xMin()), std::min(ymin_, data.yMin()),
            std::max(xmax_, data.xMax()), std::max(ymax_, data.yMax()));
    }
    detail::OctantSearchParameters parameters;
    parameters.columns = nx;
    parameters.rows = ny;
    parameters.nodeX = nodeX.data();
    parameters.nodeY = nodeY.data();
    parameters.sampleX = data.xData();
    parameters.sampleY = data.yData();
    parameters.sampleZ = data.zData();
    parameters.scanLimit = scanLimit_;
    parameters.densityLimit = densityLimit_;
    parameters.scanStopRatio = scanStopRatio_;
    parameters.faults = faultIndex.get();
    // Rows are the unit of work, so more threads than rows would have nothing to do.
    const int threads = std::clamp(GetThreadCount(), 1, ny);
    parameters.buildThreads = threads;
    const detail::OctantEngine engine(index_, parameters);

    const double* values = surface.data();
    const auto computeRow = [&](int r, RowSlot& slot, detail::OctantScratch& scratch) {
        if (slot.values.empty()) {
            slot.values.resize(static_cast<std::size_t>(nx));
            slot.estimated.resize(static_cast<std::size_t>(nx));
        }
        slot.examined = 0;
        slot.examinedFirst = 0;
        slot.firstEstimated = false;
        slot.anyEstimated = false;
        // Workers read node values straight from the surface while the committing thread writes
        // others. A worker reads only the row it is estimating, and that row is written only after
        // its estimate is complete.
        const double* row = values + static_cast<std::size_t>(r) * static_cast<std::size_t>(nx);
        for (int i = 0; i < nx; ++i) {
            const auto at = static_cast<std::size_t>(i);
            slot.estimated[at] = 0;
            if (undefinedNode(row[at])) {
                continue;
            }
            // Cleared for each node, so that the count can be added to the row's total and also
            // kept apart for the first node.
            scratch.examined = 0;
            slot.values[at] = engine.Estimate(i, r, scratch);
            slot.estimated[at] = 1;
            slot.examined += scratch.examined;
            slot.anyEstimated = true;
            if (i == 0) {
                slot.examinedFirst = scratch.examined;
                slot.firstEstimated = true;
                slot.first = scratch;
            }
        }
        if (slot.anyEstimated) {
            slot.last = scratch;
        }
    };
    // Copies the state of a search into the members, so that they read after a commit as they
    // would after SelectPoints on that node. The nearest distance stays as it was when nothing was
    // found, as in the serial search.
    const auto adopt = [this](const detail::OctantScratch& s) {
        std::copy(std::begin(s.samples), std::end(s.samples), std::begin(octantSamples_));
        std::copy(std::begin(s.distances), std::end(s.distances), std::begin(octantDistances_));
        foundCount_ = s.found;
        if (s.found > 0) {
            nearestDistance_ = s.nearest;
        }
    };
    const auto commit = [&](int r, const RowSlot& slot, int from, int to) {
        for (int i = from; i < to; ++i) {
            const auto at = static_cast<std::size_t>(i);
            if (slot.estimated[at] != 0) {
                surface.SetValue(i, r, slot.values[at]);
            }
        }
    };

    // Rows may be estimated this far ahead of the commit. A wide window keeps the workers busy
    // when one of them is held up (a busy machine preempts threads); it is bounded to about
    // 32 MB of row buffers, or the whole grid when that is smaller.
    constexpr std::size_t kWindowBytes = std::size_t{32} << 20;
    // A row needs 8 bytes for each value and 1 for each flag: 1000 columns take 9000 bytes, and
    // 3728 such rows fit into the 32 MB.
    const std::size_t rowBytes = static_cast<std::size_t>(nx) * (sizeof(double) + 1);
    const int window = threads == 1
                           ? 1
                           : static_cast<int>(std::clamp<std::size_t>(
                                 kWindowBytes / rowBytes, static_cast<std::size_t>(4 * threads),
                                 static_cast<std::size_t>(ny)));
    // The slots' buffers are made by the worker that first fills them, so that their pages are
    // first touched on many threads at once rather than all here.
    std::vector<RowSlot> slots(static_cast<std::size_t>(window));

    // Workers estimate rows into the slots, row r into slot r % window, while this thread commits
    // them in row order; a cancel stops the commits and leaves the later rows untouched.
    // One scratch per worker, each on cache lines of its own: the estimates write them at every
    // node, and neighbours sharing a line would make the workers wait for each other.
    struct alignas(64) WorkerScratch {
        detail::OctantScratch scratch;
    };
    std::vector<WorkerScratch> scratches(static_cast<std::size_t>(threads));
    // Counts on in 64 bits, while visitedCount_ holds the saturated figure for the progress
    // queries.
    std::int64_t visited = visitedCount_;
    const auto slotOf = [&](std::int64_t r) -> RowSlot& {
        // With a window of 8, rows 3 and 11 share slot 3, so row 11 must not be started before row
        // 3 is committed; RunCommitted gets the window size for that reason.
        return slots[static_cast<std::size_t>(r % window)];
    };
    NBase::detail::RunCommitted(
        ny, threads, window,
        [&](std::int64_t r, int worker) {
            computeRow(static_cast<int>(r), slotOf(r),
                       scratches[static_cast<std::size_t>(worker)].scratch);
        },
        [&](std::int64_t item) {
            const int r = static_cast<int>(item);
            const RowSlot& slot = slotOf(item);
            int from = 0;
            std::int64_t examined = slot.examined;
            // Row 0 is committed in two parts because the serial loop reports progress right after
            // its first node. If that report asks to stop, only node (0, 0) has been handled and
            // the position is column 1 of row 0.
            if (r == 0) {
                commit(0, slot, 0, 1);
                addExamined(slot.examinedFirst);
                // The first node's samples have just been added to the total, so they are taken
                // out of what the rest of the row adds.
                examined -= slot.examinedFirst;
                if (slot.firstEstimated) {
                    adopt(slot.first);
                }
                visitedCount_ = saturatedInt(++visited);
                column_ = 1;
                if (!SetProgressInfo(std::int64_t{0}, static_cast<std::int64_t>(ny))) {
                    return false;
                }
                from = 1;
            }
            commit(r, slot, from, nx);
            addExamined(examined);
            if (slot.anyEstimated) {
                adopt(slot.last);
            }
            const bool lastRow = r + 1 == ny;
            // The last node is left out, as in XpandPoint. On a 4 x 4 grid the rows add 1 + 3, 4,
            // 4 and 3, which makes 15.
            visited += (nx - from) - (lastRow ? 1 : 0);
            visitedCount_ = saturatedInt(visited);
            column_ = 0;
            row_ = r + 1;
            if (lastRow) {
                index_.New(0, xnum_, ynum_);
                return true;
            }
            // Reports the row about to start, as the serial loop does once row_ has moved on. A
            // false result ends the commits; the last row makes no report because XpandPoint has
            // returned 0 by then.
            return SetProgressInfo(static_cast<std::int64_t>(r + 1), static_cast<std::int64_t>(ny));
        });
    return true;
}

}  // namespace NVaro
