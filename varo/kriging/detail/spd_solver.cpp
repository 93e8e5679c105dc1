#include "varo/kriging/detail/spd_solver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARO_KRIGING_X86 1
#endif

#include "varo/base/detail/thread_runner.h"
#include "varo/kriging/detail/tile_kernel.h"

namespace NKGrid::detail {

using NBase::detail::WorkerTeam;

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

// Systems up to this order are factored four rows at a time (dot products over contiguous
// rows), larger ones in blocks; the choice depends on the order alone, so results never depend
// on threads.
constexpr int kRowByRowLimit = 1024;
constexpr int kLanes = 8;

double Reduce(double* sums) {
    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) +
           ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

#ifdef VARO_KRIGING_X86
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// sum over k < count of a[k] * b[k], in kLanes interleaved partial sums (element k into sum
// k mod kLanes) added pairwise. The body is compiled twice, for the baseline and with AVX2 (where
// the compiler vectorises the lanes), and the copy is chosen at run time: both form the same
// sums, element by element in the same order. (A dispatch by the loader, as target_clones makes,
// would run before ThreadSanitizer is set up.)
[[gnu::always_inline]] inline double dotBody(const double* a, const double* b, int count) {
    double sums[kLanes] = {};
    int k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            sums[lane] += a[k + lane] * b[k + lane];
        }
    }
    for (int lane = 0; k + lane < count; ++lane) {
        sums[lane] += a[k + lane] * b[k + lane];
    }
    return Reduce(sums);
}

double DotPlain(const double* a, const double* b, int count) {
    return dotBody(a, b, count);
}

#ifdef VARO_KRIGING_X86
__attribute__((target("avx2"))) double DotAvx2(const double* a, const double* b, int count) {
    return dotBody(a, b, count);
}
#endif

double Dot(const double* a, const double* b, int count) {
#ifdef VARO_KRIGING_X86
    if (HaveAvx2()) {
        return DotAvx2(a, b, count);
    }
#endif
    return DotPlain(a, b, count);
}

// Dot(rows[r], b, count) for the four rows at once, sharing the loads of b; the same partial
// sums per row as Dot, so out[r] == Dot(rows[r], b, count).
void Dot4Plain(const double* const* rows, const double* b, int count, double* out) {
    for (int q = 0; q < 4; ++q) {
        out[q] = Dot(rows[q], b, count);
    }
}

#ifdef VARO_KRIGING_X86
__attribute__((target("avx2"))) void Dot4Avx2(const double* const* rows, const double* b, int count,
                                              double* out) {
    __m256d lo[4], hi[4];
    for (int q = 0; q < 4; ++q) {
        lo[q] = _mm256_setzero_pd();
        hi[q] = _mm256_setzero_pd();
    }
    int k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        const __m256d b0 = _mm256_loadu_pd(b + k);
        const __m256d b1 = _mm256_loadu_pd(b + k + 4);
        for (int q = 0; q < 4; ++q) {
            lo[q] = _mm256_add_pd(lo[q], _mm256_mul_pd(_mm256_loadu_pd(rows[q] + k), b0));
            hi[q] = _mm256_add_pd(hi[q], _mm256_mul_pd(_mm256_loadu_pd(rows[q] + k + 4), b1));
        }
    }
    for (int q = 0; q < 4; ++q) {
        alignas(32) double sums[kLanes];
        _mm256_store_pd(sums, lo[q]);
        _mm256_store_pd(sums + 4, hi[q]);
        for (int lane = 0; k + lane < count; ++lane) {
            sums[lane] += rows[q][k + lane] * b[k + lane];
        }
        out[q] = Reduce(sums);
    }
}
#endif

void Dot4(const double* const* rows, const double* b, int count, double* out) {
#ifdef VARO_KRIGING_X86
    if (HaveAvx2()) {
        Dot4Avx2(rows, b, count, out);
        return;
    }
#endif
    Dot4Plain(rows, b, count, out);
}

// Row-oriented Cholesky: l(i, j) = (a(i, j) - sum_{k<j} l(i, k) l(j, k)) / l(j, j), four rows
// i at a time against each earlier row j.
bool CholeskyRowByRow(const Rows& m, int n, std::vector<double>& inverse) {
    inverse.resize(static_cast<std::size_t>(n));
    int i0 = 0;
    for (; i0 + 4 <= n; i0 += 4) {
        double* r[4] = {m.row(i0), m.row(i0 + 1), m.row(i0 + 2), m.row(i0 + 3)};
        double dots[4];
        for (int j = 0; j < i0; ++j) {
            Dot4(r, m.row(j), j, dots);
            const double inv = inverse[static_cast<std::size_t>(j)];
            for (int q = 0; q < 4; ++q) {
                r[q][j] = (r[q][j] - dots[q]) * inv;
            }
        }
        for (int q = 0; q < 4; ++q) {
            const int i = i0 + q;
            double* ri = r[q];
            for (int j = i0; j < i; ++j) {
                ri[j] = (ri[j] - Dot(ri, m.row(j), j)) * inverse[static_cast<std::size_t>(j)];
            }
            const double d = ri[i] - Dot(ri, ri, i);
            if (!(d > 0.0) || !std::isfinite(d)) {
                return false;
            }
            ri[i] = std::sqrt(d);
            inverse[static_cast<std::size_t>(i)] = 1.0 / ri[i];
        }
    }
    for (int i = i0; i < n; ++i) {
        double* ri = m.row(i);
        for (int j = 0; j < i; ++j) {
            ri[j] = (ri[j] - Dot(ri, m.row(j), j)) * inverse[static_cast<std::size_t>(j)];
        }
        const double d = ri[i] - Dot(ri, ri, i);
        if (!(d > 0.0) || !std::isfinite(d)) {
            return false;
        }
        ri[i] = std::sqrt(d);
        inverse[static_cast<std::size_t>(i)] = 1.0 / ri[i];
    }
    return true;
}

}  // namespace

#ifdef VARO_KRIGING_X86
// The trailing update of one of UpperCholesky's panels (rows k0 .. k0 + 3) over the rows below
// it, four columns at a time from the multiple of four at or below the diagonal (the columns
// below it are the lower triangle, which the upper layout never reads); the same operations per
// element as the plain loop.
__attribute__((target("avx2"))) void PanelTrailingAvx2(double* a, std::size_t ld, int n, int k0) {
    const auto row = [a, ld](int i) { return a + static_cast<std::size_t>(i) * ld; };
    const double* u0 = row(k0);
    const double* u1 = row(k0 + 1);
    const double* u2 = row(k0 + 2);
    const double* u3 = row(k0 + 3);
    for (int i = k0 + 4; i < n; ++i) {
        double* ui = row(i);
        const double l0 = u0[i], l1 = u1[i], l2 = u2[i], l3 = u3[i];
        const __m256d v0 = _mm256_set1_pd(l0);
        const __m256d v1 = _mm256_set1_pd(l1);
        const __m256d v2 = _mm256_set1_pd(l2);
        const __m256d v3 = _mm256_set1_pd(l3);
        int j = i & ~3;
        for (; j + 4 <= n; j += 4) {
            __m256d v = _mm256_loadu_pd(ui + j);
            v = _mm256_sub_pd(v, _mm256_mul_pd(v0, _mm256_loadu_pd(u0 + j)));
            v = _mm256_sub_pd(v, _mm256_mul_pd(v1, _mm256_loadu_pd(u1 + j)));
            v = _mm256_sub_pd(v, _mm256_mul_pd(v2, _mm256_loadu_pd(u2 + j)));
            v = _mm256_sub_pd(v, _mm256_mul_pd(v3, _mm256_loadu_pd(u3 + j)));
            _mm256_storeu_pd(ui + j, v);
        }
        for (j = std::max(j, i); j < n; ++j) {
            ui[j] = (((ui[j] - l0 * u0[j]) - l1 * u1[j]) - l2 * u2[j]) - l3 * u3[j];
        }
    }
}
#endif

namespace {

// Panels of four rows: the panel's rows first, then the trailing triangle takes the panel's four
// updates in one pass, each element in row order; every loop runs along a row. Compiled twice,
// as dotBody is: the AVX2 copy vectorises the loops along the rows, with the same operations per
// element.
[[gnu::always_inline]] inline bool upperCholeskyBody(double* a, std::size_t ld, int n) {
    constexpr int kPanel = 4;
    const auto row = [a, ld](int i) { return a + static_cast<std::size_t>(i) * ld; };
    for (int k0 = 0; k0 < n; k0 += kPanel) {
        const int width = std::min(kPanel, n - k0);
        const int panelEnd = k0 + width;
        for (int k = k0; k < panelEnd; ++k) {
            double* uk = row(k);
            const double d = uk[k];
            if (!(d > 0.0) || !std::isfinite(d)) {
                return false;
            }
            const double ukk = std::sqrt(d);
            uk[k] = ukk;
            const double inv = 1.0 / ukk;
            for (int j = k + 1; j < n; ++j) {
                uk[j] *= inv;
            }
            for (int i = k + 1; i < panelEnd; ++i) {
                double* ui = row(i);
                const double uki = uk[i];
                for (int j = i; j < n; ++j) {
                    ui[j] -= uki * uk[j];
                }
            }
        }
#ifdef VARO_KRIGING_X86
        if (width == kPanel && HaveAvx2()) {
            PanelTrailingAvx2(a, ld, n, k0);
            continue;
        }
#endif
        if (width == kPanel) {
            const double* u0 = row(k0);
            const double* u1 = row(k0 + 1);
            const double* u2 = row(k0 + 2);
            const double* u3 = row(k0 + 3);
            for (int i = panelEnd; i < n; ++i) {
                double* ui = row(i);
                const double l0 = u0[i], l1 = u1[i], l2 = u2[i], l3 = u3[i];
                for (int j = i; j < n; ++j) {
                    ui[j] = (((ui[j] - l0 * u0[j]) - l1 * u1[j]) - l2 * u2[j]) - l3 * u3[j];
                }
            }
        } else {
            for (int k = k0; k < panelEnd; ++k) {
                const double* uk = row(k);
                for (int i = panelEnd; i < n; ++i) {
                    double* ui = row(i);
                    const double l = uk[i];
                    for (int j = i; j < n; ++j) {
                        ui[j] -= l * uk[j];
                    }
                }
            }
        }
    }
    return true;
}

bool UpperCholeskyPlain(double* a, std::size_t ld, int n) {
    return upperCholeskyBody(a, ld, n);
}

#ifdef VARO_KRIGING_X86
__attribute__((target("avx2"))) bool UpperCholeskyAvx2(double* a, std::size_t ld, int n) {
    return upperCholeskyBody(a, ld, n);
}
#endif

}  // namespace

bool UpperCholesky(double* a, std::size_t ld, int n) {
#ifdef VARO_KRIGING_X86
    if (HaveAvx2()) {
        return UpperCholeskyAvx2(a, ld, n);
    }
#endif
    return UpperCholeskyPlain(a, ld, n);
}

#ifdef VARO_KRIGING_X86
__attribute__((target("avx2"))) void UpperForwardAvx2(const double* u, std::size_t ld, int n,
                                                      double* b) {
    for (int k = 0; k < n; ++k) {
        const double* uk = u + static_cast<std::size_t>(k) * ld;
        // The reciprocal does not wait for b: only a multiplication stays on the chain.
        const double y = b[k] * (1.0 / uk[k]);
        b[k] = y;
        const __m256d vy = _mm256_set1_pd(y);
        int j = k + 1;
        for (; j + 4 <= n; j += 4) {
            _mm256_storeu_pd(b + j, _mm256_sub_pd(_mm256_loadu_pd(b + j),
                                                  _mm256_mul_pd(_mm256_loadu_pd(uk + j), vy)));
        }
        for (; j < n; ++j) {
            b[j] -= uk[j] * y;
        }
    }
}
#endif

void UpperForwardSubstitute(const double* u, std::size_t ld, int n, double* b) {
#ifdef VARO_KRIGING_X86
    if (HaveAvx2()) {
        UpperForwardAvx2(u, ld, n, b);
        return;
    }
#endif
    for (int k = 0; k < n; ++k) {
        const double* uk = u + static_cast<std::size_t>(k) * ld;
        // The reciprocal does not wait for b: only a multiplication stays on the chain.
        const double y = b[k] * (1.0 / uk[k]);
        b[k] = y;
        for (int j = k + 1; j < n; ++j) {
            b[j] -= uk[j] * y;
        }
    }
}

void UpperBackSubstitute(const double* u, std::size_t ld, int n, double* b) {
    for (int i = n - 1; i >= 0; --i) {
        const double* ui = u + static_cast<std::size_t>(i) * ld;
        b[i] = (b[i] - Dot(ui + i + 1, b + i + 1, n - i - 1)) * (1.0 / ui[i]);
    }
}

bool CholeskyDecompose(double* a, std::size_t ld, int n, std::vector<double>& inverse) {
    if (n > kRowByRowLimit) {
        return CholeskyDecompose(a, ld, n, nullptr);
    }
    return CholeskyRowByRow(Rows{a, ld}, n, inverse);
}

bool CholeskyDecompose(double* a, std::size_t ld, int n, WorkerTeam* team) {
    const Rows m{a, ld};
    if (n <= kRowByRowLimit) {
        std::vector<double> inverse;
        return CholeskyRowByRow(m, n, inverse);
    }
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

void ForwardSubstitute(const double* l, std::size_t ld, int n, double* b) {
    for (int i = 0; i < n; ++i) {
        const double* ri = l + static_cast<std::size_t>(i) * ld;
        b[i] = (b[i] - Dot(ri, b, i)) / ri[i];
    }
}

void BackSubstitute(const double* l, std::size_t ld, int n, double* b) {
    for (int i = n - 1; i >= 0; --i) {
        const double* ri = l + static_cast<std::size_t>(i) * ld;
        const double x = b[i] / ri[i];
        b[i] = x;
        for (int k = 0; k < i; ++k) {
            b[k] -= ri[k] * x;
        }
    }
}

void CholeskySolve(const double* l, std::size_t ld, int n, double* b) {
    ForwardSubstitute(l, ld, n, b);
    BackSubstitute(l, ld, n, b);
}

double DotProduct(const double* a, const double* b, int count) {
    return Dot(a, b, count);
}

}  // namespace NKGrid::detail
