#include "varo/grid/surface.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "varo/grid/detail/outside_nodes.h"
#include "varo/base/cancellation.h"

namespace NVaro {
namespace {

// The node counts of the parameter block are writable references; a loop over xnum * ynum
// nodes runs only when the value array really holds that many.
bool HasValuesForAllNodes(const CVaroSurface& surface) {
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    return surface.data() != nullptr && nx > 0 && ny > 0 &&
           static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny) <= surface.nodeCount();
}

}  // namespace

void CVaroSurface::operator=(const CVaroSurface& other) {
    if (this == &other || other.dimensionCount() <= 0) {
        return;
    }
    std::unique_ptr<double[]> copy;
    if (other.nodeCount_ > 0) {
        copy.reset(new double[other.nodeCount_]);
        std::copy(other.values_.get(), other.values_.get() + other.nodeCount_, copy.get());
    }
    Empty();
    CGrid::CreateDimension(other.dimensionCount());
    for (int axis = 0; axis < other.dimensionCount(); ++axis) {
        SetAxis(axis, other.num(axis), other.origin(axis), other.step(axis));
    }
    SetRange(other.vmin(), other.vmax());
    values_ = std::move(copy);
    nodeCount_ = other.nodeCount_;
}

void CVaroSurface::Empty() {
    values_.reset();
    nodeCount_ = 0;
    CGrid::Empty();
}

int CVaroSurface::Create(int nx, int ny, double x0, double y0, double stepX, double stepY) {
    if (nx < 0 || ny < 0) {
        return 0;
    }
    const std::uint64_t total = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny);
    if (total > static_cast<std::uint64_t>(kMaxGridNodes)) {
        return 0;
    }
    std::unique_ptr<double[]> values;
    if (total > 0) {
        values.reset(new (std::nothrow) double[static_cast<std::size_t>(total)]());
        if (!values) {
            return 0;
        }
    }
    adopt(nx, ny, x0, y0, stepX, stepY, std::move(values), static_cast<std::size_t>(total));
    return 1;
}

void CVaroSurface::adopt(int nx, int ny, double x0, double y0, double stepX, double stepY,
                         std::unique_ptr<double[]> values, std::size_t count) {
    CGrid::Create(nx, ny, x0, y0, stepX, stepY);
    values_ = std::move(values);
    nodeCount_ = count;
}

int CVaroSurface::Create(double x0, double y0, double x1, double y1, double stepX, double stepY) {
    // A refused geometry has no nodes; an accepted one has at least one along each axis.
    const CGridGeometry nodes = CGridGeometry::FromExtent(x0, x1, y0, y1, stepX, stepY);
    if (nodes.columns == 0) {
        return 0;
    }
    // The virtual Create, as a derived grid may add to it.
    return Create(nodes.columns, nodes.rows, x0, y0, stepX, stepY) != 0 ? 1 : 0;
}

int CVaroSurface::Create(NBase::CCurve& curve, double stepX, double stepY) {
    if (curve.Count() < 3) {
        return 0;
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    curve.GetRange(x0, y0, x1, y1);
    if (y1 == y0 || x1 == x0) {
        return 0;
    }
    return Create(x0, y0, x1, y1, stepX, stepY);
}

int CVaroSurface::Create(NBase::CCurve& curve, int nx, int ny) {
    if (curve.Count() < 3 || nx < 2 || ny < 2) {
        return 0;
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    curve.GetRange(x0, y0, x1, y1);
    if (y1 == y0 || x1 == x0) {
        return 0;
    }
    const double stepX = (x1 - x0) / (nx - 1);
    const double stepY = (y1 - y0) / (ny - 1);
    return Create(x0, y0, x1, y1, stepX, stepY);
}

// Rule of the cache: a cached range of two different values (by more than 1e-10) is returned
// as it is; otherwise every node is scanned, columns outer, rows inner, skipping undefined
// values, and the result is cached. Without any defined node the caller's values stay and are
// cached.
//
// The scan itself runs along the value array (rows), which is many times faster on a large grid
// than striding down the columns, and gives the same bits: the first defined value in column
// order starts the range, and a NaN there stays the answer (no comparison replaces it); later
// NaNs fail every comparison; and of two equal values the one earlier in column order is kept,
// which only tells apart zeros of different sign.
void CVaroSurface::GetZRange(double& zmin, double& zmax) {
    if (std::fabs(vmin() - vmax()) > 1e-10) {
        zmin = vmin();
        zmax = vmax();
        return;
    }
    const int nx = HasValuesForAllNodes(*this) ? xnum() : 0;
    const int ny = nx > 0 ? ynum() : 0;
    const auto rows = static_cast<std::uint64_t>(ny);
    constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::uint64_t firstRank = kNone;  // position in column order: i * ny + j
    double first = 0.0;
    std::uint64_t lowRank = kNone;
    std::uint64_t highRank = kNone;
    double low = 0.0;
    double high = 0.0;
    for (int j = 0; j < ny; ++j) {
        const double* row =
            values_.get() + static_cast<std::size_t>(j) * static_cast<std::size_t>(nx);
        for (int i = 0; i < nx; ++i) {
            const double v = row[i];
            if (IsUndefinedValue(v)) {
                continue;
            }
            const std::uint64_t rank =
                static_cast<std::uint64_t>(i) * rows + static_cast<std::uint64_t>(j);
            if (rank < firstRank) {
                firstRank = rank;
                first = v;
            }
            if (std::isnan(v)) {
                continue;
            }
            if (lowRank == kNone || v < low || (v == low && rank < lowRank)) {
                low = v;
                lowRank = rank;
            }
            if (highRank == kNone || v > high || (v == high && rank < highRank)) {
                high = v;
                highRank = rank;
            }
        }
    }
    if (firstRank != kNone) {
        if (std::isnan(first)) {
            zmin = zmax = first;
        } else {
            zmin = low;
            zmax = high;
        }
    }
    SetRange(zmin, zmax);
}

int CVaroSurface::CutOff(NBase::CCurve& border) {
    if (border.Count() < 3) {
        return 0;
    }
    if (NProgress::CancellationRequested()) {
        return 1;
    }
    if (HasValuesForAllNodes(*this)) {
        detail::MarkOutsideNodes(border, *this, detail::OutsideNodes::kEvery, 0);
    }
    return 1;
}

}  // namespace NVaro
