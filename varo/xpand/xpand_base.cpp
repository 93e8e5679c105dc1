#include "varo/xpand/xpand_base.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "varo/xpand/detail/nearest_node.h"

namespace {

constexpr double kExtentSlack = 1e-10;

// Most walk points one fault segment may place inside the grid. Only grids whose fault step is
// far below one of their node spacings (millions of steps across the grid) reach it.
constexpr std::int64_t kMaxWalkPoints = std::int64_t{1} << 22;

// Walk points worth placing on a segment of difference (ex, ey) over node spacings sx, sy: 16 in
// every spacing it advances along either axis, and never fewer than 4096. The walk places a
// point every fault step, the smaller spacing; where the spacings differ by orders of magnitude
// a long segment would otherwise place millions of points on each node it meets (a 9 x 7 grid of
// spacings 1e6 and 1e-3 costs 8e9 points for one segment across it). A straight segment meets
// at most nx + ny cells of the grid, so the count is also bounded by 16 for each of those (plus
// 65536): that bound holds where the segment runs beyond the grid within the extent's slack of
// 1e-10, which dwarfs a grid 1e-127 high and would count its spacings by the billion.
double usefulWalkPoints(double ex, double ey, double sx, double sy, const NVaro::CVaroSurface& s) {
    const double grid = 16.0 * (static_cast<double>(s.xnum()) + s.ynum()) + 65536.0;
    return std::min(16.0 * (std::fabs(ex) / sx + std::fabs(ey) / sy) + 4096.0, grid);
}

}  // namespace

CXPand::CXPand(const CXPand& other)
    : surface_(other.surface_),
      samples_(other.samples_),
      xnum_(other.xnum_),
      ynum_(other.ynum_),
      column_(other.column_),
      row_(other.row_),
      nodeTotal_(other.nodeTotal_),
      sampleCount_(other.sampleCount_),
      visitedCount_(other.visitedCount_),
      xmax_(other.xmax_),
      ymax_(other.ymax_),
      xmin_(other.xmin_),
      ymin_(other.ymin_) {
    copyOwned(other);
}

CXPand& CXPand::operator=(const CXPand& other) {
    if (this == &other) {
        return *this;
    }
    copyOwned(other);
    surface_ = other.surface_;
    samples_ = other.samples_;
    xnum_ = other.xnum_;
    ynum_ = other.ynum_;
    column_ = other.column_;
    row_ = other.row_;
    nodeTotal_ = other.nodeTotal_;
    sampleCount_ = other.sampleCount_;
    visitedCount_ = other.visitedCount_;
    xmax_ = other.xmax_;
    ymax_ = other.ymax_;
    xmin_ = other.xmin_;
    ymin_ = other.ymin_;
    return *this;
}

// Copies the other's faults and border first, so that a failed allocation leaves this object as
// it was; then releases this object's own and adopts the copies.
void CXPand::copyOwned(const CXPand& other) {
    std::vector<std::unique_ptr<NVaro::CVFault>> copies;
    copies.reserve(other.faults_.size());
    for (const NVaro::CVFault* fault : other.faults_) {
        copies.push_back(fault != nullptr ? std::make_unique<NVaro::CVFault>(*fault) : nullptr);
    }
    std::unique_ptr<NBase::CCurve> border =
        other.border_ != nullptr ? std::make_unique<NBase::CCurve>(*other.border_) : nullptr;

    DeleteFaultage();
    delete border_;
    border_ = border.release();
    faults_.reserve(copies.size());
    for (auto& copy : copies) {
        faults_.push_back(copy.release());  // capacity reserved: cannot throw
    }
}

CXPand::~CXPand() {
    DeleteFaultage();
    delete border_;
    border_ = nullptr;
    std::vector<NVaro::CVFault*>().swap(faults_);
}

bool CXPand::GenerateGrid(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data, int) {
    return GenerateGrid(surface, data);
}

bool CXPand::XpandInit(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) {
    xnum_ = surface.xnum();
    ynum_ = surface.ynum();
    if (xnum_ <= 0 || ynum_ <= 0 || data.Size() < 1) {
        return false;
    }
    const std::int64_t total = std::int64_t{xnum_} * std::int64_t{ynum_};
    nodeTotal_ = total > INT_MAX ? INT_MAX : static_cast<int>(total);
    sampleCount_ = static_cast<int>(data.Size());
    if (sampleCount_ < 3) {
        return false;
    }
    // A surface whose parameter block promises nodes it holds no values for cannot be marked.
    if (surface.data() == nullptr || surface.nodeCount() != static_cast<std::size_t>(total)) {
        return false;
    }
    xmin_ = surface.x(0);
    xmax_ = surface.x(xnum_ - 1);
    ymin_ = surface.y(0);
    ymax_ = surface.y(ynum_ - 1);
    NullFaultRegion(surface);
    NullOutsideNodes(surface);
    return true;
}

bool CXPand::AddFault(NVaro::CVFault* fault) {
    if (fault == nullptr) {
        return false;
    }
    faults_.push_back(fault);
    return true;
}

void CXPand::DeleteFaultage() {
    for (NVaro::CVFault*& fault : faults_) {
        delete fault;
        fault = nullptr;
    }
    faults_.clear();
}

void CXPand::CutFaultage(NBase::CCurve& border) {
    if (faults_.empty()) {
        return;
    }
    // Pieces are appended to the same set; only the entries present now are cut, by index,
    // because appending may move the set's storage.
    const std::size_t count = faults_.size();
    for (std::size_t k = 0; k < count; ++k) {
        NVaro::CVFault* fault = faults_[k];
        if (fault != nullptr) {
            fault->CutOff(border, faults_);
        }
    }
}

void CXPand::GetFaultRange() {
    for (NVaro::CVFault* fault : faults_) {
        if (fault != nullptr && fault->Size() >= 2) {
            fault->GetRange();
        }
    }
}

bool CXPand::IsFaultageEmpty() {
    return faults_.empty();
}

bool CXPand::IsSegCrossWithFaultage(const NBase::CPoint3D& p1, const NBase::CPoint3D& p2) {
    for (const NVaro::CVFault* fault : faults_) {
        if (fault != nullptr && fault->IsCross(p1, p2)) {
            return true;
        }
    }
    return false;
}

void CXPand::NullValPoint(int& i, int& j, double x, double y, NVaro::CVaroSurface& surface) {
    // Written so that NaN fails every comparison and is ignored.
    if (!(x >= xmin_ - kExtentSlack && x <= xmax_ + kExtentSlack && y >= ymin_ - kExtentSlack &&
          y <= ymax_ + kExtentSlack)) {
        return;
    }
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    if (nx <= 0 || ny <= 0 || surface.data() == nullptr) {
        return;
    }
    i = NVaro::detail::nearestNodeIndex(x, nx, [&surface](int k) { return surface.x(k); });
    j = NVaro::detail::nearestNodeIndex(y, ny, [&surface](int k) { return surface.y(k); });
    surface.SetValue(i, j, NVaro::kUndefinedValue);
}

// Every segment of every fault is walked in n = trunc(length / step) equal steps from its first
// vertex, marking the node nearest to the vertex and to each step's point.
//
// The walk is bounded by the grid, not by the segment: a segment of up to 2 * (width + height) /
// step + 64 steps (any segment that does not run far beyond the grid) is walked literally, by
// repeated addition of the step. A longer segment is walked only over the steps whose points can
// lie inside the grid extent: the first and last such step are found by solving for the
// extent's sides, and each point is computed directly as vertex + t * step. Those points agree
// with the accumulated ones up to rounding, so the same nodes are marked except where a point
// falls within rounding of the midpoint between two nodes; points outside the extent mark
// nothing in either form. A step that is zero or not finite (a grid whose first two columns or
// rows coincide) marks the vertices only.
//
// On a grid whose spacings differ by orders of magnitude, a segment of more steps than
// usefulWalkPoints takes the second form too, with its points spread evenly over at most that
// many: at least 16 points still fall in every spacing the segment advances, so only a node
// whose cell the segment clips at a corner, shorter than the spread, can be missed.
void CXPand::NullFaultRegion(NVaro::CVaroSurface& surface) {
    if (faults_.empty()) {
        return;
    }
    const double spacingX = std::fabs(surface.x(1) - surface.x(0));
    const double spacingY = std::fabs(surface.y(1) - surface.y(0));
    const double step = std::min(spacingX, spacingY);
    const bool canWalk = step > 0.0 && std::isfinite(step);
    const double literalLimit =
        canWalk ? 2.0 * ((xmax_ - xmin_) + (ymax_ - ymin_)) / step + 64.0 : 0.0;

    int i = 0;
    int j = 0;
    for (const NVaro::CVFault* fault : faults_) {
        if (fault == nullptr || fault->Size() < 2) {
            continue;
        }
        const int count = fault->Size();
        for (int k = 0; k + 1 < count; ++k) {
            const double x0 = fault->x(k);
            const double y0 = fault->y(k);
            const double x1 = fault->x(k + 1);
            const double y1 = fault->y(k + 1);
            NullValPoint(i, j, x0, y0, surface);
            if (!canWalk || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) ||
                !std::isfinite(y1)) {
                continue;
            }
            double ex = x1 - x0;
            double ey = y1 - y0;
            double steps = std::hypot(ex, ey) / step;
            bool halved = false;
            if (!std::isfinite(ex) || !std::isfinite(ey)) {
                // The difference overflows: work with half the difference.
                ex = x1 * 0.5 - x0 * 0.5;
                ey = y1 * 0.5 - y0 * 0.5;
                steps = (std::hypot(ex, ey) / step) * 2.0;
                halved = true;
            }
            if (!(steps >= 1.0)) {
                continue;  // n = 0: the walk marks nothing
            }
            if (!halved && steps <= literalLimit && steps < static_cast<double>(INT_MAX) &&
                steps <= usefulWalkPoints(ex, ey, spacingX, spacingY, surface)) {
                const int n = static_cast<int>(steps);
                const double dx = ex / n;
                const double dy = ey / n;
                double px = x0;
                double py = y0;
                for (int t = 0; t < n; ++t) {
                    px += dx;
                    py += dy;
                    NullValPoint(i, j, px, py, surface);
                }
                continue;
            }
            walkInsideExtent(x0, y0, ex, ey, halved, steps, surface);
        }
    }
}

void CXPand::walkInsideExtent(double x0, double y0, double ex, double ey, bool halved, double steps,
                              NVaro::CVaroSurface& surface) {
    const double n = std::floor(std::min(steps, 0x1p62));
    double dx = ex / n;
    double dy = ey / n;
    if (halved) {
        dx *= 2.0;
        dy *= 2.0;
    }
    // Steps t in [first, last] whose point origin + t * d can lie within [lo, hi] on both axes,
    // widened by one step each side against rounding; NullValPoint tests each point exactly.
    double first = 1.0;
    double last = n;
    const auto clip = [&first, &last](double origin, double d, double lo, double hi) {
        if (d == 0.0) {
            return origin >= lo && origin <= hi;
        }
        double a = (lo - origin) / d;
        double b = (hi - origin) / d;
        if (a > b) {
            std::swap(a, b);
        }
        first = std::max(first, std::floor(a) - 1.0);
        last = std::min(last, std::ceil(b) + 1.0);
        return true;
    };
    if (!clip(x0, dx, xmin_ - kExtentSlack, xmax_ + kExtentSlack) ||
        !clip(y0, dy, ymin_ - kExtentSlack, ymax_ + kExtentSlack) || !(first <= last)) {
        return;
    }
    const auto begin = static_cast<std::int64_t>(first);
    const auto end = static_cast<std::int64_t>(last);
    const std::int64_t span = end - begin + 1;
    const double factor = halved ? 2.0 : 1.0;
    const auto maxPoints = static_cast<std::int64_t>(
        std::min(static_cast<double>(kMaxWalkPoints),
                 usefulWalkPoints(ex * factor, ey * factor, std::fabs(surface.x(1) - surface.x(0)),
                                  std::fabs(surface.y(1) - surface.y(0)), surface)));
    const std::int64_t stride = span > maxPoints ? (span + maxPoints - 1) / maxPoints : 1;
    int i = 0;
    int j = 0;
    for (std::int64_t t = begin; t <= end; t += stride) {
        const double td = static_cast<double>(t);
        NullValPoint(i, j, x0 + td * dx, y0 + td * dy, surface);
    }
}

void CXPand::NullOutsideNodes(NVaro::CVaroSurface& surface) {
    if (border_ == nullptr || surface.data() == nullptr) {
        return;
    }
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    for (int i = 0; i < nx; ++i) {
        const double x = surface.x(i);
        for (int j = 0; j < ny; ++j) {
            if (!NVaro::IsUndefinedValue(surface.Value(i, j)) &&
                border_->IsInside(x, surface.y(j)) == 0) {
                surface.SetValue(i, j, NVaro::kUndefinedValue);
            }
        }
    }
}

int CXPand::SetBorder(NBase::CCurve& border) {
    if (border.Count() < 3) {
        return 0;
    }
    auto copy = std::make_unique<NBase::CCurve>();
    *copy = border;
    if (!copy->IsClosed()) {
        copy->SetToClose();
    }
    delete border_;
    border_ = copy.release();
    return 1;
}

int CXPand::DeleteBorder() {
    if (border_ == nullptr) {
        return 0;
    }
    delete border_;
    border_ = nullptr;
    return 1;
}

bool CXPand::IsBorderEmpty() {
    return border_ == nullptr;
}
