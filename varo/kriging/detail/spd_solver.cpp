#include "varo/kriging/detail/spd_solver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "varo/kriging/detail/tile_kernel.h"
#include "varo/kriging/detail/worker_team.h"

namespace NKGrid::detail {
namespace {

constexpr int kBlock = 64;

struct Rows {
    double* a;
    std::size_t ld;
    double* row(int r) const { return a + static_cast<std::size_t>(r) * ld; }
};

template <class Body>
void ForEachIndex(WorkerTeam* team, int count, Body&& body) {
    if (team == nullptr || team->size() == 1) {
        for (int index = 0; index < count; ++index) {
            body(index);
        }
    } else {
        team->ForEach(count, [&](std::int64_t index) { body(static_cast<int>(index)); });
    }
}

}  // namespace

bool CholeskyDecompose(double* a, std::size_t ld, int n, WorkerTeam* team) {
    const Rows m{a, ld};
    std::vector<double> transposed(static_cast<std::size_t>(kBlock) * kBlock);
    std::vector<double> inverse(kBlock);
    std::vector<double> pack;
    for (int kb = 0; kb < n; kb += kBlock) {
        const int w = std::min(kBlock, n - kb);
        const int end = kb + w;
        // Diagonal block, column by column.
        for (int j = kb; j < end; ++j) {
            double* rj = m.row(j);
            const double d = rj[j];
            if (!(d > 0.0) || !std::isfinite(d)) {
                return false;
            }
            const double ljj = std::sqrt(d);
            rj[j] = ljj;
            const double inv = 1.0 / ljj;
            inverse[static_cast<std::size_t>(j - kb)] = inv;
            for (int i = j + 1; i < end; ++i) {
                m.row(i)[j] *= inv;
            }
            for (int i = j + 1; i < end; ++i) {
                double* ri = m.row(i);
                const double lij = ri[j];
                for (int c = j + 1; c <= i; ++c) {
                    ri[c] -= lij * m.row(c)[j];
                }
            }
        }
        if (end >= n) {
            break;
        }
        // The block's columns of L as rows, for contiguous access below.
        for (int j = 0; j < w; ++j) {
            for (int c = j; c < w; ++c) {
                transposed[static_cast<std::size_t>(j) * kBlock + static_cast<std::size_t>(c)] =
                    m.row(kb + c)[kb + j];
            }
        }
        // Rows below the block: a solve with the block's L^T.
        const int below = n - end;
        const int rowChunk = 32;
        ForEachIndex(team, (below + rowChunk - 1) / rowChunk, [&](int chunk) {
            const int r1 = std::min(n, end + (chunk + 1) * rowChunk);
            for (int i = end + chunk * rowChunk; i < r1; ++i) {
                double* ri = m.row(i) + kb;
                for (int j = 0; j < w; ++j) {
                    const double lij = ri[j] * inverse[static_cast<std::size_t>(j)];
                    ri[j] = lij;
                    const double* tj = transposed.data() + static_cast<std::size_t>(j) * kBlock;
                    for (int c = j + 1; c < w; ++c) {
                        ri[c] -= lij * tj[c];
                    }
                }
            }
        });
        // Trailing lower triangle: a(i, c) -= sum over the block of l(i, k) l(c, k).
        const int strips = (below + kTileCols - 1) / kTileCols;
        const std::size_t stripSize = static_cast<std::size_t>(w) * kTileCols;
        pack.resize(static_cast<std::size_t>(strips) * stripSize);
        ForEachIndex(team, strips, [&](int s) {
            double* dst = pack.data() + static_cast<std::size_t>(s) * stripSize;
            const int first = end + s * kTileCols;
            for (int cc = 0; cc < kTileCols; ++cc) {
                const int c = first + cc;
                const double* src = c < n ? m.row(c) + kb : nullptr;
                for (int k = 0; k < w; ++k) {
                    dst[static_cast<std::size_t>(k) * kTileCols + static_cast<std::size_t>(cc)] =
                        src ? src[k] : 0.0;
                }
            }
        });
        const int tiles = (below + kTileRows - 1) / kTileRows;
        ForEachIndex(team, tiles, [&](int t) {
            const int i = end + t * kTileRows;
            const int rows = std::min(kTileRows, n - i);
            const int lastColumn = i + rows - 1;  // the lower triangle ends at the diagonal
            for (int s = 0; s < strips; ++s) {
                const int first = end + s * kTileCols;
                if (first > lastColumn) {
                    break;
                }
                TileUpdate(m.row(i) + kb, m.ld,
                           pack.data() + static_cast<std::size_t>(s) * stripSize, w,
                           m.row(i) + first, m.ld, rows, std::min(kTileCols, n - first));
            }
        });
    }
    return true;
}

void CholeskySolve(const double* l, std::size_t ld, int n, double* b) {
    for (int i = 0; i < n; ++i) {
        const double* ri = l + static_cast<std::size_t>(i) * ld;
        double s = b[i];
        for (int k = 0; k < i; ++k) {
            s -= ri[k] * b[k];
        }
        b[i] = s / ri[i];
    }
    for (int i = n - 1; i >= 0; --i) {
        const double* ri = l + static_cast<std::size_t>(i) * ld;
        const double x = b[i] / ri[i];
        b[i] = x;
        for (int k = 0; k < i; ++k) {
            b[k] -= ri[k] * x;
        }
    }
}

}  // namespace NKGrid::detail
