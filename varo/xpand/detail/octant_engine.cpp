#include "varo/xpand/detail/octant_engine.h"

#include <algorithm>
#include <cmath>

#include "varo/grid/surface.h"

namespace NVaro::detail {

OctantEngine::OctantEngine(const CVaroXType& index, const OctantSearchParameters& parameters)
    : p_(parameters) {
    const std::size_t columns = static_cast<std::size_t>(p_.columns);
    const std::size_t rows = static_cast<std::size_t>(p_.rows);
    const std::size_t nodes = columns * rows;
    const long count = index.count();

    // The sorted index is column-major already; count per node, then place.
    columnStart_.assign(nodes + 1, 0);
    rowStart_.assign(nodes + 1, 0);
    for (long k = 0; k < count; ++k) {
        const auto column = static_cast<std::size_t>(index.x(k));
        const auto row = static_cast<std::size_t>(index.y(k));
        ++columnStart_[column * rows + row + 1];
        ++rowStart_[row * columns + column + 1];
    }
    for (std::size_t n = 0; n < nodes; ++n) {
        columnStart_[n + 1] += columnStart_[n];
        rowStart_[n + 1] += rowStart_[n];
    }
    byColumn_.resize(static_cast<std::size_t>(count));
    byRow_.resize(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> rowFill(rowStart_.begin(), rowStart_.end() - 1);
    for (long k = 0; k < count; ++k) {
        const auto column = static_cast<std::size_t>(index.x(k));
        const auto row = static_cast<std::size_t>(index.y(k));
        const auto sample = static_cast<std::int32_t>(index.location(k));
        const Record record{p_.sampleX[sample], p_.sampleY[sample], sample};
        byColumn_[static_cast<std::size_t>(k)] = record;
        // Records arrive column-major; a stable placement keeps the index order inside a node.
        byRow_[rowFill[row * columns + column]++] = record;
    }
}

inline void OctantEngine::scan(const Record* begin, const Record* end, double nodeX, double nodeY,
                               OctantScratch& s) const {
    for (const Record* r = begin; r != end; ++r) {
        const double dx = r->x - nodeX;
        const double dy = r->y - nodeY;
        const int octant = 4 * static_cast<int>(dy < 0.0) + 2 * static_cast<int>(dx < 0.0) +
                           static_cast<int>(std::fabs(dy) > std::fabs(dx));
        const double d2 = dy * dy + dx * dx;
        if (s.found == 0 || d2 < s.nearest) {
            s.nearest = d2;
        }
        ++s.found;
        if (s.samples[octant] == -1) {
            s.samples[octant] = r->sample;
            s.distances[octant] = d2;
            ++s.filled;
        } else if (d2 < s.distances[octant]) {
            s.samples[octant] = r->sample;
            s.distances[octant] = d2;
        }
    }
    s.examined += end - begin;
}

inline void OctantEngine::side(double d2, const Record* begin, const Record* end, double nodeX,
                               double nodeY, OctantScratch& s, bool& done) const {
    if (d2 > p_.scanLimit) {
        done = true;
    } else if (s.found > 0 && d2 > s.nearest * p_.scanStopRatio) {
        done = true;
    } else {
        scan(begin, end, nodeX, nodeY, s);
    }
    if (d2 > p_.densityLimit && s.filled >= 2) {
        done = true;
    }
}

double OctantEngine::Estimate(int i, int j, OctantScratch& s) const {
    const int columns = p_.columns;
    const int rows = p_.rows;
    const double* X = p_.nodeX;
    const double* Y = p_.nodeY;
    const double nodeX = X[i];
    const double nodeY = Y[j];
    const Record* byColumn = byColumn_.data();
    const Record* byRow = byRow_.data();
    const std::uint32_t* columnStart = columnStart_.data();
    const std::uint32_t* rowStart = rowStart_.data();
    const auto columnRange = [&](int column, int rowFrom, int rowTo, const Record*& b,
                                 const Record*& e) {
        const std::size_t base = static_cast<std::size_t>(column) * rows;
        b = byColumn + columnStart[base + rowFrom];
        e = byColumn + columnStart[base + rowTo + 1];
    };
    const auto rowRange = [&](int row, int columnFrom, int columnTo, const Record*& b,
                              const Record*& e) {
        const std::size_t base = static_cast<std::size_t>(row) * columns;
        b = byRow + rowStart[base + columnFrom];
        e = byRow + rowStart[base + columnTo + 1];
    };

    s.reset();
    const Record* b = nullptr;
    const Record* e = nullptr;
    columnRange(i, j, j, b, e);
    scan(b, e, nodeX, nodeY, s);

    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    for (int f = 1; !(up && down && left && right); ++f) {
        if (!up) {
            const int row = j + f;
            if (row >= rows) {
                up = true;
            } else {
                const double d = Y[row] - Y[j];
                rowRange(row, std::max(i - f, 0), std::min(i + f, columns - 1), b, e);
                side(d * d, b, e, nodeX, nodeY, s, up);
            }
        }
        if (!down) {
            const int row = j - f;
            if (row < 0) {
                down = true;
            } else {
                const double d = Y[j] - Y[row];
                rowRange(row, std::max(i - f, 0), std::min(i + f, columns - 1), b, e);
                side(d * d, b, e, nodeX, nodeY, s, down);
            }
        }
        if (!left) {
            const int column = i - f;
            if (column < 0) {
                left = true;
            } else {
                const double d = X[i] - X[column];
                columnRange(column, std::max(j - f + 1, 0), std::min(j + f - 1, rows - 1), b, e);
                side(d * d, b, e, nodeX, nodeY, s, left);
            }
        }
        if (!right) {
            const int column = i + f;
            if (column >= columns) {
                right = true;
            } else {
                const double d = X[column] - X[i];
                columnRange(column, std::max(j - f + 1, 0), std::min(j + f - 1, rows - 1), b, e);
                side(d * d, b, e, nodeX, nodeY, s, right);
            }
        }
    }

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
        return valueSum / weightSum;
    }
    for (int o = 0; o < 8; ++o) {
        const int k = s.samples[o];
        if (k == -1) {
            continue;
        }
        if (p_.faults->Crosses(nodeX, nodeY, p_.sampleX[k], p_.sampleY[k])) {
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
    return valueSum / weightSum;
}

}  // namespace NVaro::detail
