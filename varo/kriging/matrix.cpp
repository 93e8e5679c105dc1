// The LU decomposition of double matrices, blocked for the cache.
//
// The plain Crout loop computes every factor as s = a(i, j) - a(i, 0) a(0, j) - a(i, 1) a(1, j)
// - ..., one product and one subtraction at a time in ascending k, and divides the lower part by
// the pivot (a multiplication by its reciprocal). A right-looking elimination performs exactly
// the same operations on every element in exactly the same order, only interleaved differently
// between elements: element (i, j) receives its k-th update once factor column k and factor row
// k are final, and the pivot of column j is chosen once the column holds every update below
// column j, as in the loop. So the factors here are the loop's, bit for bit, while the work runs
// over contiguous rows in panels of kPanel columns:
//   1. the panel (rows j.., kPanel columns) is copied into contiguous rows and factored there:
//      split recursively into column halves, down to leaves of 8 columns that run the loop's
//      pivot search (with its tie rule), row swap, pivot replacement, scaling and update; the
//      right half of each split receives the left half's updates as a block;
//   2. on every thread, for disjoint column ranges right of the panel: the panel's row swaps,
//      the rows of U beside the panel (a unit lower triangular solve) and the update of the
//      trailing block by the panel's columns of L and rows of U, in tiles of kRows x kCols
//      elements whose lanes each run their own ascending-k sequence of multiply and subtract.
//      Member 0 of the team first updates the next panel's columns and factors that panel
//      while the others update the columns beyond it (look-ahead).
// Row swaps left of the panel are applied in step 2 as well: swapping whole rows at once or in
// pieces at different times moves the same values.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "varo/base/detail/thread_runner.h"
#include "varo/kriging/detail/tile_kernel.h"
#include "varo/kriging/matrix.h"

namespace NKGrid::detail {
namespace {

constexpr int kPanel = 64;  // columns per panel: the depth of every trailing update
constexpr int kRows = kTileRows;
constexpr int kCols = kTileCols;
constexpr int kChunkMax = 256;

struct Matrix {
    double* a;
    std::size_t ld;
    double* row(int r) const { return a + static_cast<std::size_t>(r) * ld; }
    double& at(int r, int c) const { return row(r)[c]; }
};

// Row r -= factor * row k over columns [c0, c1).
inline void SubtractScaledRow(double* __restrict target, const double* __restrict source,
                              double factor, int c0, int c1) {
    for (int c = c0; c < c1; ++c) {
        target[c] -= factor * source[c];
    }
}

// Swaps rows j and pivots[j] over columns [c0, c1), for j = j0 .. j1 - 1 in order.
void ApplySwaps(const Matrix& m, const int* pivots, int j0, int j1, int c0, int c1) {
    for (int j = j0; j < j1; ++j) {
        if (pivots[j] != j) {
            std::swap_ranges(m.row(pivots[j]) + c0, m.row(pivots[j]) + c1, m.row(j) + c0);
        }
    }
}

// Rows k0 + 1 .. k0 + depth - 1 of columns [c0, c1) receive the updates of the factor columns
// k0 .. r - 1 (a solve with the unit lower triangle of those rows), in ascending k.
void SolveUnitLower(const Matrix& m, int k0, int depth, int c0, int c1) {
    for (int r = k0 + 1; r < k0 + depth; ++r) {
        double* row = m.row(r);
        for (int k = k0; k < r; ++k) {
            SubtractScaledRow(row, m.row(k), row[k], c0, c1);
        }
    }
}

// a(i, c) -= a(i, k) * a(k, c) for k = k0 .. k0 + depth - 1 in order, for rows [r0, r1) and
// columns [c0, c1): the update of a block by `depth` factor columns and rows.
void UpdateBlock(const Matrix& m, int r0, int r1, int k0, int depth, int c0, int c1,
                 std::vector<double>& pack) {
    if (r0 >= r1 || c0 >= c1 || depth <= 0) {
        return;
    }
    const int strips = (c1 - c0 + kCols - 1) / kCols;
    const std::size_t stripSize = static_cast<std::size_t>(depth) * kCols;
    pack.resize(static_cast<std::size_t>(strips) * stripSize);
    for (int s = 0; s < strips; ++s) {
        double* dst = pack.data() + static_cast<std::size_t>(s) * stripSize;
        const int first = c0 + s * kCols;
        const int count = std::min(kCols, c1 - first);
        for (int k = 0; k < depth; ++k) {
            const double* src = m.row(k0 + k) + first;
            for (int cc = 0; cc < kCols; ++cc) {
                dst[static_cast<std::size_t>(k) * kCols + static_cast<std::size_t>(cc)] =
                    cc < count ? src[cc] : 0.0;
            }
        }
    }
    for (int i = r0; i < r1; i += kRows) {
        const int rows = std::min(kRows, r1 - i);
        const double* arow = m.row(i) + k0;
        for (int s = 0; s < strips; ++s) {
            const int first = c0 + s * kCols;
            TileUpdate(arow, m.ld, pack.data() + static_cast<std::size_t>(s) * stripSize, depth,
                       m.row(i) + first, m.ld, rows, std::min(kCols, c1 - first));
        }
    }
}

// Factors columns [c0, c0 + width) of a panel held row by row (row r of the panel is row r of
// its column range, so the diagonal of column j is in row j) over rows [c0, rows). Rows are
// swapped over the whole panel width at once. The columns are split in two halves: the left
// half is factored, the right half receives its updates (a unit lower solve for the rows beside
// the left half, a block update below) and is factored in turn. Every element still receives
// its updates in ascending column order, as in the plain loop.
void FactorPanelColumns(const Matrix& p, int rows, int width, int c0, int count, int* pivots,
                        int& parity, double* scale, std::vector<double>& pack) {
    constexpr int kLeaf = 8;
    if (count > kLeaf) {
        const int left = std::max(kLeaf, (count / 2) / kLeaf * kLeaf);
        FactorPanelColumns(p, rows, width, c0, left, pivots, parity, scale, pack);
        SolveUnitLower(p, c0, left, c0 + left, c0 + count);
        UpdateBlock(p, c0 + left, rows, c0, left, c0 + left, c0 + count, pack);
        FactorPanelColumns(p, rows, width, c0 + left, count - left, pivots, parity, scale, pack);
        return;
    }
    const int end = c0 + count;
    for (int j = c0; j < end; ++j) {
        double big = 0.0;
        int best = j;
        for (int i = j; i < rows; ++i) {
            const double t = scale[i] * std::fabs(p.at(i, j));
            if (t >= big) {
                big = t;
                best = i;
            }
        }
        if (best != j) {
            std::swap_ranges(p.row(best), p.row(best) + width, p.row(j));
            parity = -parity;
            scale[best] = scale[j];
        }
        pivots[j] = best;
        double* pivotRow = p.row(j);
        if (std::fabs(pivotRow[j]) < kTinyPivot) {
            pivotRow[j] = kTinyPivot;
        }
        const double f = 1.0 / pivotRow[j];
        for (int i = j + 1; i < rows; ++i) {
            double* row = p.row(i);
            row[j] *= f;
            SubtractScaledRow(row, pivotRow, row[j], j + 1, end);
        }
    }
}

// Scratch of one panel factorisation: the panel copied into contiguous rows.
struct PanelScratch {
    std::vector<double> panel;
    std::vector<int> pivots;
    std::vector<double> pack;
};

// Factors the panel of columns [b, b + w) over rows [b, n): copies it out, factors the copy and
// copies it back; the row swaps are applied to the panel's columns only.
void FactorPanel(const Matrix& m, int n, int b, int w, int* pivots, int& parity, double* scale,
                 PanelScratch& scratch) {
    const int rows = n - b;
    scratch.panel.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(w));
    scratch.pivots.resize(static_cast<std::size_t>(w));
    const Matrix p{scratch.panel.data(), static_cast<std::size_t>(w)};
    for (int i = 0; i < rows; ++i) {
        std::memcpy(p.row(i), m.row(b + i) + b, static_cast<std::size_t>(w) * sizeof(double));
    }
    FactorPanelColumns(p, rows, w, 0, w, scratch.pivots.data(), parity, scale + b, scratch.pack);
    for (int i = 0; i < rows; ++i) {
        std::memcpy(m.row(b + i) + b, p.row(i), static_cast<std::size_t>(w) * sizeof(double));
    }
    for (int j = 0; j < w; ++j) {
        pivots[b + j] = b + scratch.pivots[static_cast<std::size_t>(j)];
    }
}

// The columns [c0, c1) right of the panel [b, b + w): its row swaps, its rows of U and the
// update of the rows below it.
void UpdateColumns(const Matrix& m, int n, int b, int w, const int* pivots, int c0, int c1,
                   std::vector<double>& pack) {
    ApplySwaps(m, pivots, b, b + w, c0, c1);
    SolveUnitLower(m, b, w, c0, c1);
    UpdateBlock(m, b + w, n, b, w, c0, c1, pack);
}

}  // namespace

void LuDecompose(double* a, std::size_t ld, int n, int* pivots, int& parity, int threads) {
    if (n <= 0) {
        return;
    }
    const Matrix m{a, ld};
    std::vector<double> scale(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        const double* row = m.row(r);
        double big = 0.0;
        for (int c = 0; c < n; ++c) {
            const double t = std::fabs(row[c]);
            if (t > big) {
                big = t;
            }
        }
        if (big < kTinyPivot) {
            throw NumericException();
        }
        scale[static_cast<std::size_t>(r)] = 1.0 / big;
    }

    // Small systems are not worth a thread; large ones give each thread a few chunks.
    const int useful = std::max(1, n / 128);
    NBase::detail::WorkerTeam team(std::min(NBase::detail::ResolveThreadCount(threads), useful));
    std::vector<std::vector<double>> packs(static_cast<std::size_t>(team.size()));

    PanelScratch panelScratch;
    FactorPanel(m, n, 0, std::min(kPanel, n), pivots, parity, scale.data(), panelScratch);
    for (int b = 0; b < n; b += kPanel) {
        const int w = std::min(kPanel, n - b);
        const int right = b + w;
        // Look-ahead: member 0 first brings the next panel up to date and factors it while the
        // others update the columns beyond it.
        const int nextWidth = std::min(kPanel, n - right);
        const int first = right + nextWidth;
        const int columns = n - first;
        int chunk = (columns + 4 * team.size() - 1) / (4 * team.size());
        chunk = std::clamp((chunk + kCols - 1) / kCols * kCols, 2 * kCols, kChunkMax);
        const int rightChunks = columns > 0 ? (columns + chunk - 1) / chunk : 0;
        const int leftChunks = b > 0 ? (b + kChunkMax - 1) / kChunkMax : 0;
        std::atomic<int> next{0};
        team.Run([&](int member) {
            std::vector<double>& pack = packs[static_cast<std::size_t>(member)];
            if (member == 0 && nextWidth > 0) {
                UpdateColumns(m, n, b, w, pivots, right, first, pack);
                FactorPanel(m, n, right, nextWidth, pivots, parity, scale.data(), panelScratch);
            }
            for (int task = next.fetch_add(1); task < rightChunks + leftChunks;
                 task = next.fetch_add(1)) {
                if (task < rightChunks) {
                    const int c0 = first + task * chunk;
                    UpdateColumns(m, n, b, w, pivots, c0, std::min(n, c0 + chunk), pack);
                } else {
                    const int c0 = (task - rightChunks) * kChunkMax;
                    ApplySwaps(m, pivots, b, right, c0, std::min(b, c0 + kChunkMax));
                }
            }
        });
    }
}

}  // namespace NKGrid::detail
