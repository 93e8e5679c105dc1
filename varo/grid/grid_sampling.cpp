#include "varo/grid/grid_sampling.h"

#include <cmath>
#include <stdexcept>

namespace NVaro {
namespace {

// Points this close to a node line, in steps, lie on it; the same margin lets points just beyond
// the first or last node in. Reversing x = xmin + i * dx costs a few ulps of i, far below it.
constexpr double kNodeLineTolerance = 1e-9;

// Where a coordinate falls along one axis of nodes origin + k * step, k in [0, count).
struct AxisPosition {
    bool inside = false;
    int node = 0;         // the node line the point lies on, or the lower node of its interval
    bool onNode = true;   // on the node line `node`; otherwise strictly between node and node + 1
    double weight = 0.0;  // of node + 1 when between: (v - v(node)) / step, in (0, 1)
};

AxisPosition locate(double v, double origin, double step, int count) {
    AxisPosition position;
    if (count < 1 || !(step > 0.0) || !std::isfinite(step)) {
        return position;
    }
    const double last = static_cast<double>(count - 1);
    const double u = (v - origin) / step;
    if (!(u >= -kNodeLineTolerance && u <= last + kNodeLineTolerance)) {
        return position;
    }
    position.inside = true;
    const double nearest = std::round(u);
    const int nearestNode = static_cast<int>(std::fmin(std::fmax(nearest, 0.0), last));
    // A coordinate equal to the node's own coordinate lies on it whatever the division gave.
    if (std::fabs(u - nearest) <= kNodeLineTolerance ||
        v == origin + static_cast<double>(nearestNode) * step) {
        position.node = nearestNode;
        return position;
    }
    const int lower = static_cast<int>(std::fmin(std::floor(u), last - 1.0));
    position.node = lower;
    position.onNode = false;
    position.weight = (v - (origin + static_cast<double>(lower) * step)) / step;
    return position;
}

// The nearest node along one axis: round half up, within [0, count).
int nearestNodeIndex(double v, double origin, double step, int count) {
    const double u = (v - origin) / step;
    const double nearest = std::floor(u + 0.5);
    return static_cast<int>(std::fmin(std::fmax(nearest, 0.0), static_cast<double>(count - 1)));
}

double interpolate(double a, double b, double weight) {
    return (1.0 - weight) * a + weight * b;
}

double bilinear(const CVaroSurface& surface, const AxisPosition& px, const AxisPosition& py) {
    const int i = px.node;
    const int j = py.node;
    const double z00 = surface.z(i, j);
    if (px.onNode && py.onNode) {
        return IsUndefinedValue(z00) ? kUndefinedValue : z00;
    }
    if (px.onNode) {
        const double z01 = surface.z(i, j + 1);
        if (IsUndefinedValue(z00) || IsUndefinedValue(z01)) {
            return kUndefinedValue;
        }
        return interpolate(z00, z01, py.weight);
    }
    const double z10 = surface.z(i + 1, j);
    if (py.onNode) {
        if (IsUndefinedValue(z00) || IsUndefinedValue(z10)) {
            return kUndefinedValue;
        }
        return interpolate(z00, z10, px.weight);
    }
    const double z01 = surface.z(i, j + 1);
    const double z11 = surface.z(i + 1, j + 1);
    if (IsUndefinedValue(z00) || IsUndefinedValue(z10) || IsUndefinedValue(z01) ||
        IsUndefinedValue(z11)) {
        return kUndefinedValue;
    }
    return interpolate(interpolate(z00, z10, px.weight), interpolate(z01, z11, px.weight),
                       py.weight);
}

}  // namespace

bool IsWithinSurface(const CVaroSurface& surface, double x, double y) {
    if (surface.data() == nullptr) {
        return false;
    }
    return locate(x, surface.xmin(), surface.dx(), surface.xnum()).inside &&
           locate(y, surface.ymin(), surface.dy(), surface.ynum()).inside;
}

double SampleSurface(const CVaroSurface& surface, double x, double y, SamplingMethod method) {
    if (surface.data() == nullptr) {
        return kUndefinedValue;
    }
    const AxisPosition px = locate(x, surface.xmin(), surface.dx(), surface.xnum());
    const AxisPosition py = locate(y, surface.ymin(), surface.dy(), surface.ynum());
    if (!px.inside || !py.inside) {
        return kUndefinedValue;
    }
    if (method == SamplingMethod::kBilinear) {
        return bilinear(surface, px, py);
    }
    // Snapped node lines first, so that a point on a node (within the margin) takes that node.
    const int i =
        px.onNode ? px.node : nearestNodeIndex(x, surface.xmin(), surface.dx(), surface.xnum());
    const int j =
        py.onNode ? py.node : nearestNodeIndex(y, surface.ymin(), surface.dy(), surface.ynum());
    const double z = surface.z(i, j);
    return IsUndefinedValue(z) ? kUndefinedValue : z;
}

void SampleSurface(const CVaroSurface& surface, std::span<const double> x,
                   std::span<const double> y, SamplingMethod method, std::span<double> values) {
    if (x.size() != y.size() || x.size() != values.size()) {
        throw std::invalid_argument("SampleSurface: x, y and values must be equally long");
    }
    for (std::size_t k = 0; k < x.size(); ++k) {
        values[k] = SampleSurface(surface, x[k], y[k], method);
    }
}

}  // namespace NVaro
