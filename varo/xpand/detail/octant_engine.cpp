#include "varo/xpand/detail/octant_engine.h"

#include <algorithm>
#include <cmath>

#include "varo/grid/surface.h"
#include "varo/xpand/detail/rescaled_mean.h"

namespace NVaro::detail {

namespace {

// The search state of one node in locals the compiler can keep in registers (a reference to the
// caller's scratch would have to be reloaded after every store through a double pointer).
struct NodeSearch {
    double nodeX;
    double nodeY;
    int samples[8];
    double distances[8];
    double nearest;
    int found;
    int filled;
    std::int64_t examined;
    // Squared side distance beyond which a side stops without scanning: the scan limit, or
    // nearest distance x scan stop ratio once a sample was found, whichever test fires first.
    double stopBeyond;

    void scan(const double* xs, const double* ys, const std::int32_t* ids, std::uint32_t begin,
              std::uint32_t end, double scanLimit, double stopRatio) {
        if (begin == end) {
            return;
        }
        for (std::uint32_t r = begin; r != end; ++r) {
            const double dx = xs[r] - nodeX;
            const double dy = ys[r] - nodeY;
            const int octant = 4 * static_cast<int>(dy < 0.0) + 2 * static_cast<int>(dx < 0.0) +
                               static_cast<int>(std::fabs(dy) > std::fabs(dx));
            const double d2 = dy * dy + dx * dx;
            if (found == 0 || d2 < nearest) {
                nearest = d2;
            }
            ++found;
            if (samples[octant] == -1) {
                samples[octant] = ids[r];
                distances[octant] = d2;
                ++filled;
            } else if (d2 < distances[octant]) {
                samples[octant] = ids[r];
                distances[octant] = d2;
            }
        }
        examined += end - begin;
        // d2 > scanLimit || d2 > nearest * ratio, as one threshold (both comparisons are of the
        // same d2, and nearest * ratio is formed exactly as the separate test forms it).
        stopBeyond = std::min(scanLimit, nearest * stopRatio);
    }
};

}  // namespace

OctantEngine::OctantEngine(const CVaroXType& index, const OctantSearchParameters& parameters)
    : p_(parameters) {
    const std::size_t columns = static_cast<std::size_t>(p_.columns);
    const std::size_t rows = static_cast<std::size_t>(p_.rows);
    const std::size_t nodes = columns * rows;
    const auto count = static_cast<std::size_t>(index.count());

    // The sorted index is column-major already; count per node, then place.
    for (Order* order : {&byColumn_, &byRow_}) {
        order->x.resize(count);
        order->y.resize(count);
        order->sample.resize(count);
        order->start.assign(nodes + 1, 0);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const auto column = static_cast<std::size_t>(index.x(static_cast<long>(k)));
        const auto row = static_cast<std::size_t>(index.y(static_cast<long>(k)));
        ++byColumn_.start[column * rows + row + 1];
        ++byRow_.start[row * columns + column + 1];
    }
    for (std::size_t n = 0; n < nodes; ++n) {
        byColumn_.start[n + 1] += byColumn_.start[n];
        byRow_.start[n + 1] += byRow_.start[n];
    }
    std::vector<std::uint32_t> rowFill(byRow_.start.begin(), byRow_.start.end() - 1);
    for (std::size_t k = 0; k < count; ++k) {
        const auto column = static_cast<std::size_t>(index.x(static_cast<long>(k)));
        const auto row = static_cast<std::size_t>(index.y(static_cast<long>(k)));
        const auto sample = static_cast<std::int32_t>(index.location(static_cast<long>(k)));
        byColumn_.x[k] = p_.sampleX[sample];
        byColumn_.y[k] = p_.sampleY[sample];
        byColumn_.sample[k] = sample;
        // Records arrive column-major; a stable placement keeps the index order inside a node.
        const std::uint32_t at = rowFill[row * columns + column]++;
        byRow_.x[at] = p_.sampleX[sample];
        byRow_.y[at] = p_.sampleY[sample];
        byRow_.sample[at] = sample;
    }
}

double OctantEngine::Estimate(int i, int j, OctantScratch& s) const {
    const int columns = p_.columns;
    const int rows = p_.rows;
    const double* X = p_.nodeX;
    const double* Y = p_.nodeY;
    const double scanLimit = p_.scanLimit;
    const double densityLimit = p_.densityLimit;
    const double stopRatio = p_.scanStopRatio;
    const double* cx = byColumn_.x.data();
    const double* cy = byColumn_.y.data();
    const std::int32_t* cid = byColumn_.sample.data();
    const std::uint32_t* columnStart = byColumn_.start.data();
    const double* rx = byRow_.x.data();
    const double* ry = byRow_.y.data();
    const std::int32_t* rid = byRow_.sample.data();
    const std::uint32_t* rowStart = byRow_.start.data();

    NodeSearch n;
    n.nodeX = X[i];
    n.nodeY = Y[j];
    for (int o = 0; o < 8; ++o) {
        n.samples[o] = -1;
        n.distances[o] = 0.0;
    }
    n.nearest = s.nearest;
    n.found = 0;
    n.filled = 0;
    n.examined = 0;
    n.stopBeyond = scanLimit;

    {
        const std::size_t node = static_cast<std::size_t>(i) * rows + j;
        n.scan(cx, cy, cid, columnStart[node], columnStart[node + 1], scanLimit, stopRatio);
    }
    // One ring side at squared distance d2 over the records [begin, end): the stop rules in
    // their order, the scan when the side goes on, then the density rule.
    const auto side = [&](double d2, const double* xs, const double* ys, const std::int32_t* ids,
                          std::uint32_t begin, std::uint32_t end, bool& done) {
        if (d2 > n.stopBeyond) {
            done = true;
            return;
        }
        n.scan(xs, ys, ids, begin, end, scanLimit, stopRatio);
        if (d2 > densityLimit && n.filled >= 2) {
            done = true;
        }
    };

    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    const double nodeXi = X[i];
    const double nodeYj = Y[j];
    for (int f = 1; !(up && down && left && right); ++f) {
        const int columnFrom = std::max(i - f, 0);
        const int columnTo = std::min(i + f, columns - 1) + 1;
        const int rowFrom = std::max(j - f + 1, 0);
        const int rowTo = std::min(j + f - 1, rows - 1) + 1;
        if (!up) {
            const int row = j + f;
            if (row >= rows) {
                up = true;
            } else {
                const double d = Y[row] - nodeYj;
                const std::size_t base = static_cast<std::size_t>(row) * columns;
                side(d * d, rx, ry, rid, rowStart[base + columnFrom], rowStart[base + columnTo],
                     up);
            }
        }
        if (!down) {
            const int row = j - f;
            if (row < 0) {
                down = true;
            } else {
                const double d = nodeYj - Y[row];
                const std::size_t base = static_cast<std::size_t>(row) * columns;
                side(d * d, rx, ry, rid, rowStart[base + columnFrom], rowStart[base + columnTo],
                     down);
            }
        }
        if (!left) {
            const int column = i - f;
            if (column < 0) {
                left = true;
            } else {
                const double d = nodeXi - X[column];
                const std::size_t base = static_cast<std::size_t>(column) * rows;
                side(d * d, cx, cy, cid, columnStart[base + rowFrom], columnStart[base + rowTo],
                     left);
            }
        }
        if (!right) {
            const int column = i + f;
            if (column >= columns) {
                right = true;
            } else {
                const double d = X[column] - nodeXi;
                const std::size_t base = static_cast<std::size_t>(column) * rows;
                side(d * d, cx, cy, cid, columnStart[base + rowFrom], columnStart[base + rowTo],
                     right);
            }
        }
    }

    for (int o = 0; o < 8; ++o) {
        s.samples[o] = n.samples[o];
        s.distances[o] = n.distances[o];
    }
    s.nearest = n.nearest;
    s.found = n.found;
    s.filled = n.filled;
    s.examined += n.examined;

    if (s.found == 0) {
        return kUndefinedValue;
    }
    const double* Z = p_.sampleZ;
    double weightSum = 0.0;
    double valueSum = 0.0;
    if (p_.faults == nullptr) {
        for (int o = 0; o < 8; ++o) {
            const int k = s.samples[o];
            if (k == -1) {
                continue;
            }
            const double d2 = s.distances[o];
            if (d2 == 0.0) {
                return Z[k];
            }
            const double w = 1.0 / d2;
            weightSum += w;
            valueSum += w * Z[k];
        }
        // Only reachable with weights that underflow to zero (squared distances beyond the
        // double range): no estimate rather than 0 / 0.
        if (!(weightSum > 0.0)) {
            return kUndefinedValue;
        }
        if (!std::isfinite(weightSum) || !std::isfinite(valueSum)) {
            return RescaledInverseSquareMean(
                s.samples, s.distances, [](int) { return true; }, [Z](int k) { return Z[k]; },
                kUndefinedValue);
        }
        return valueSum / weightSum;
    }
    for (int o = 0; o < 8; ++o) {
        const int k = s.samples[o];
        if (k == -1) {
            continue;
        }
        if (p_.faults->Crosses(nodeXi, nodeYj, p_.sampleX[k], p_.sampleY[k])) {
            continue;
        }
        const double d2 = s.distances[o];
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
        const auto kept = [&](int o) {
            const int k = s.samples[o];
            return !p_.faults->Crosses(nodeXi, nodeYj, p_.sampleX[k], p_.sampleY[k]);
        };
        return RescaledInverseSquareMean(
            s.samples, s.distances, kept, [Z](int k) { return Z[k]; }, kUndefinedValue);
    }
    return valueSum / weightSum;
}

}  // namespace NVaro::detail
