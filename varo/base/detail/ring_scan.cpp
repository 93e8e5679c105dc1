#include "varo/base/detail/ring_scan.h"

#include <cmath>
#include <limits>

#include "varo/base/predicates.h"

namespace NBase::detail {
namespace {

constexpr unsigned char kFlip = 1;    // an exact test found the crossing right of the node
constexpr unsigned char kOnRing = 2;  // an exact test found the node on an edge

// Bound of the error of the crossing abscissa x = ax + ((y - ay) / (by - ay)) * (bx - ax) over
// its exact value, as a multiple of |ax| + |bx - ax| (computed): six roundings of relative error
// u = 2^-53 each, with the quotient in [0, 1], put x within 6.1 u of it (7.1 u when the quotient
// falls below the normal range); 16 u leaves room for the roundings of the bound and of x -/+
// the bound. The absolute term covers the absolute error of a product below the normal range
// (2^-1075). Any larger bound gives the same answers, only with more exact tests.
constexpr double kCrossingRelativeSlack = 0x1p-49;  // 16 u
constexpr double kCrossingAbsoluteSlack = 0x1p-1022;

bool allFinite(const double* values, int count) {
    for (int k = 0; k < count; ++k) {
        if (!std::isfinite(values[k])) {
            return false;
        }
    }
    return true;
}

bool finiteAscending(std::span<const double> values) {
    return allFinite(values.data(), static_cast<int>(values.size())) &&
           std::is_sorted(values.begin(), values.end());
}

int firstAtOrAbove(std::span<const double> values, double v) {
    return static_cast<int>(std::lower_bound(values.begin(), values.end(), v) - values.begin());
}

int firstAbove(std::span<const double> values, double v) {
    return static_cast<int>(std::upper_bound(values.begin(), values.end(), v) - values.begin());
}

}  // namespace

RingScan::RingScan(const double* xs, const double* ys, int count, std::span<const double> nodeX,
                   std::span<const double> nodeY)
    : xs_(xs),
      ys_(ys),
      count_(xs != nullptr && ys != nullptr ? std::max(count, 0) : 0),
      nodeX_(nodeX),
      nodeY_(nodeY) {
    byCrossings_ = allFinite(xs_, count_) && allFinite(ys_, count_) && finiteAscending(nodeX) &&
                   finiteAscending(nodeY);
    const int rows = Rows();
    if (!byCrossings_ || rows == 0 || Columns() == 0) {
        return;
    }
    const double width = nodeX_.back() - nodeX_.front();
    columnsPerUnit_ = width > 0.0 && std::isfinite(width) ? (Columns() - 1) / width : 0.0;
    // The rows each edge meets: those whose y lies in the edge's closed y range. An edge meets
    // no row when it lies between two rows; then it cannot decide any node.
    std::vector<EdgeRows> meeting;
    meeting.reserve(static_cast<std::size_t>(count_));
    std::int64_t rowSpan = 0;
    for (int k = 0; k < count_; ++k) {
        const int next = k + 1 == count_ ? 0 : k + 1;
        const double low = std::min(ys_[k], ys_[next]);
        const double high = std::max(ys_[k], ys_[next]);
        const int firstRow = firstAtOrAbove(nodeY_, low);
        const int lastRow = firstAbove(nodeY_, high) - 1;
        if (firstRow <= lastRow) {
            meeting.push_back({k, firstRow, lastRow});
            rowSpan += lastRow - firstRow + 1;
        }
    }
    // Bands of one row list each edge once per row it meets. When edges meet many rows each,
    // taller bands keep the lists near the number of edges (at most about 5 entries an edge
    // plus 2 a row) while a row still reads no more than about 1.25 entries per edge it meets.
    const auto kept = static_cast<std::int64_t>(meeting.size());
    const std::int64_t listLimit = 4 * kept + rows;
    if (rowSpan > listLimit) {
        bandRows_ =
            static_cast<int>(std::min<std::int64_t>((rowSpan + listLimit - 1) / listLimit, rows));
    }
    const int bands = (rows + bandRows_ - 1) / bandRows_;
    bandStart_.assign(static_cast<std::size_t>(bands) + 1, 0);
    for (const EdgeRows& e : meeting) {
        for (int band = e.firstRow / bandRows_; band <= e.lastRow / bandRows_; ++band) {
            ++bandStart_[static_cast<std::size_t>(band) + 1];
        }
    }
    for (std::size_t band = 1; band < bandStart_.size(); ++band) {
        bandStart_[band] += bandStart_[band - 1];
    }
    edges_.resize(static_cast<std::size_t>(bandStart_.back()));
    std::vector<std::int64_t> fill(bandStart_.begin(), bandStart_.end() - 1);
    for (const EdgeRows& e : meeting) {
        for (int band = e.firstRow / bandRows_; band <= e.lastRow / bandRows_; ++band) {
            edges_[static_cast<std::size_t>(fill[static_cast<std::size_t>(band)]++)] = e;
        }
    }
}

int RingScan::firstColumn(double v, bool strictlyAbove) const {
    // The guess from even spacing is exact or one off for a grid's nodes; the steps from it
    // compare with the nodes themselves, and a binary search takes over when they do not reach
    // the answer at once: the answer is lower_bound's (upper_bound's) for any nodes.
    const int columns = Columns();
    const double* x = nodeX_.data();
    const auto before = [v, strictlyAbove](double node) {
        return strictlyAbove ? node <= v : node < v;
    };
    const double t = std::ceil((v - x[0]) * columnsPerUnit_);
    int column = !(t > 0.0) ? 0 : (t >= columns ? columns : static_cast<int>(t));  // NaN: 0
    for (int step = 0; step < 3; ++step) {
        if (column > 0 && !before(x[column - 1])) {
            --column;
        } else if (column < columns && before(x[column])) {
            ++column;
        } else {
            return column;
        }
    }
    return strictlyAbove ? firstAbove(nodeX_, v) : firstAtOrAbove(nodeX_, v);
}

RingScan::Scratch::Scratch(const RingScan& scan)
    : toggles_(static_cast<std::size_t>(scan.Columns()) + 1),
      marks_(static_cast<std::size_t>(scan.Columns())),
      runs_(static_cast<std::size_t>(scan.Columns()) + 1) {}

void RingScan::rowByPointTests(double y, std::span<unsigned char> inside) const {
    for (std::size_t i = 0; i < nodeX_.size(); ++i) {
        inside[i] = LocatePoint(xs_, ys_, count_, nodeX_[i], y) != PointLocation::Outside ? 1 : 0;
    }
}

// LocatePoint counts, for a node p, the edges with one end above p.y and the other not (the
// half-open rule) whose crossing with the row lies strictly right of p, and answers Boundary when
// p lies on any edge. Along a row those edges are the ones spanning the row, and their crossings
// split the row: a node clearly left of a crossing counts it, a node clearly right does not, and
// neither lies on that edge. A node within the rounding bound of a crossing is tested exactly,
// with LocatePoint's own orientation test. The edges that touch the row without spanning it end
// on the row from below or lie along it; a node lies on such an edge exactly when it lies on the
// edge's points on the row, a closed run of x that plain comparisons decide.
void RingScan::Row(int row, Scratch& scratch, std::span<unsigned char> inside) const {
    const double y = nodeY_[static_cast<std::size_t>(row)];
    if (!byCrossings_) {
        rowByPointTests(y, inside);
        return;
    }
    const int columns = Columns();
    if (columns == 0) {
        return;
    }
    const double* nodeX = nodeX_.data();
    unsigned char* toggles = scratch.toggles_.data();
    unsigned char* marks = scratch.marks_.data();
    std::int32_t* runs = scratch.runs_.data();
    std::fill(scratch.toggles_.begin(), scratch.toggles_.end(), 0);
    std::fill(scratch.marks_.begin(), scratch.marks_.end(), 0);
    std::fill(scratch.runs_.begin(), scratch.runs_.end(), 0);

    unsigned crossings = 0;  // of the row by spanning edges, mod 2
    const auto band = static_cast<std::size_t>(row / bandRows_);
    for (std::int64_t k = bandStart_[band]; k < bandStart_[band + 1]; ++k) {
        const EdgeRows& entry = edges_[static_cast<std::size_t>(k)];
        if (row < entry.firstRow || row > entry.lastRow) {
            continue;
        }
        const int a = entry.edge;
        const int b = a + 1 == count_ ? 0 : a + 1;
        const double ax = xs_[a];
        const double ay = ys_[a];
        const double bx = xs_[b];
        const double by = ys_[b];
        const bool aAbove = ay > y;
        const bool bAbove = by > y;
        if (aAbove != bAbove) {
            crossings ^= 1u;
            const double dx = bx - ax;
            const double dy = by - ay;
            const double crossing = ax + ((y - ay) / dy) * dx;
            const double slack =
                kCrossingRelativeSlack * (std::fabs(ax) + std::fabs(dx)) + kCrossingAbsoluteSlack;
            double low = crossing - slack;
            double high = crossing + slack;
            constexpr double kMax = std::numeric_limits<double>::max();
            if (!std::isfinite(dx) || !std::isfinite(dy) || !(low >= -kMax && high <= kMax)) {
                // Overflow (coordinates near the largest double): every node is tested exactly.
                low = -std::numeric_limits<double>::infinity();
                high = std::numeric_limits<double>::infinity();
            }
            // Nodes before `first` lie left of the crossing, nodes from `last` on right of it;
            // between them are the few within the rounding bound.
            const int first = firstColumn(low, false);
            int last = first;
            while (last < columns && nodeX[last] <= high) {
                ++last;
            }
            toggles[first] ^= 1u;
            for (int i = first; i < last; ++i) {
                const int side = Orient2D(ax, ay, bx, by, nodeX[i], y);
                if (side == 0) {
                    marks[i] |= kOnRing;
                } else if (bAbove ? side > 0 : side < 0) {
                    marks[i] ^= kFlip;
                }
            }
        } else {
            // Both ends at or below the row and one on it: the edge's points on the row are the
            // whole edge when it lies along the row, else its end on the row.
            double low = 0.0;
            double high = 0.0;
            if (ay == by) {
                low = std::min(ax, bx);
                high = std::max(ax, bx);
            } else {
                low = high = ay == y ? ax : bx;
            }
            const int first = firstColumn(low, false);
            const int last = firstColumn(high, true);
            if (first < last) {
                ++runs[first];
                --runs[last];
            }
        }
    }

    // A ring of fewer than 3 vertices has no inside: only its edges count.
    const bool hasInside = count_ >= 3;
    unsigned right = crossings;  // crossings right of node i, mod 2, not counting exact tests
    std::int32_t onRuns = 0;
    for (int i = 0; i < columns; ++i) {
        right ^= toggles[i];
        onRuns += runs[i];
        const bool onRing = onRuns > 0 || (marks[i] & kOnRing) != 0;
        const bool odd = ((right ^ marks[i]) & 1u) != 0;
        inside[static_cast<std::size_t>(i)] = onRing || (hasInside && odd) ? 1 : 0;
    }
}

}  // namespace NBase::detail
