/*
 * Subtracts the product of up to 6 rows of a and a packed panel b from a tile of c. TileUpdate
 * chooses the path for each call: a full tile on a processor with AVX2 takes the vector version,
 * everything else the plain loops. Both load the tile of c once, apply the products in ascending k
 * and store it once at the end, so a must not overlap the tile.
 */
#include "varo/kriging/detail/tile_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARO_KRIGING_X86 1
#endif

namespace NKGrid::detail {
namespace {

// The vector version is written out by hand for 6 rows and 8 columns, so changing either constant
// means rewriting it.
constexpr int kRows = kTileRows;
constexpr int kCols = kTileCols;

void TileUpdatePlain(const double* arow, std::size_t lda, const double* b, int depth, double* c,
                     std::size_t ldc, int rows, int cols) {
    // Lanes past cols start at zero and are not copied back.
    double acc[kRows][kCols] = {};
    for (int r = 0; r < rows; ++r) {
        for (int cc = 0; cc < cols; ++cc) {
            acc[r][cc] = c[static_cast<std::size_t>(r) * ldc + static_cast<std::size_t>(cc)];
        }
    }
    for (int k = 0; k < depth; ++k) {
        const double* bk = b + static_cast<std::size_t>(k) * kCols;
        for (int r = 0; r < rows; ++r) {
            const double av = arow[static_cast<std::size_t>(r) * lda + static_cast<std::size_t>(k)];
            // This runs over the full width even for a narrow tile, so each packed row needs all 8
            // values. With cols = 3, lanes 3 to 7 are computed and then dropped.
            for (int cc = 0; cc < kCols; ++cc) {
                acc[r][cc] -= av * bk[cc];
            }
        }
    }
    // Only rows x cols elements are written, which keeps a tile at the matrix edge inside c.
    for (int r = 0; r < rows; ++r) {
        for (int cc = 0; cc < cols; ++cc) {
            c[static_cast<std::size_t>(r) * ldc + static_cast<std::size_t>(cc)] = acc[r][cc];
        }
    }
}

#ifdef VARO_KRIGING_X86
// The full tile with 4-lane vectors: separate multiply and subtract (no fused operation), so
// each lane rounds exactly as TileUpdatePlain does.
__attribute__((target("avx2"))) void TileUpdateAvx2(const double* arow, std::size_t lda,
                                                    const double* b, int depth, double* c,
                                                    std::size_t ldc) {
    const double* a0 = arow;
    const double* a1 = a0 + lda;
    const double* a2 = a1 + lda;
    const double* a3 = a2 + lda;
    const double* a4 = a3 + lda;
    const double* a5 = a4 + lda;
    double* c0 = c;
    double* c1 = c0 + ldc;
    double* c2 = c1 + ldc;
    double* c3 = c2 + ldc;
    double* c4 = c3 + ldc;
    double* c5 = c4 + ldc;
    // In each name the first digit is the row and the second the half: x20 holds columns 0 to 3 of
    // row 2, x21 columns 4 to 7. These twelve with b0, b1 and v make 15 vectors, within the 16
    // registers AVX2 has in 64-bit mode.
    __m256d x00 = _mm256_loadu_pd(c0), x01 = _mm256_loadu_pd(c0 + 4);
    __m256d x10 = _mm256_loadu_pd(c1), x11 = _mm256_loadu_pd(c1 + 4);
    __m256d x20 = _mm256_loadu_pd(c2), x21 = _mm256_loadu_pd(c2 + 4);
    __m256d x30 = _mm256_loadu_pd(c3), x31 = _mm256_loadu_pd(c3 + 4);
    __m256d x40 = _mm256_loadu_pd(c4), x41 = _mm256_loadu_pd(c4 + 4);
    __m256d x50 = _mm256_loadu_pd(c5), x51 = _mm256_loadu_pd(c5 + 4);
    for (int k = 0; k < depth; ++k) {
        // The unaligned loads matter: the Cholesky code packs b into a std::vector<double>, which
        // does not promise 32-byte alignment.
        const __m256d b0 = _mm256_loadu_pd(b);
        const __m256d b1 = _mm256_loadu_pd(b + 4);
        b += kCols;
        __m256d v = _mm256_broadcast_sd(a0 + k);
        x00 = _mm256_sub_pd(x00, _mm256_mul_pd(v, b0));
        x01 = _mm256_sub_pd(x01, _mm256_mul_pd(v, b1));
        v = _mm256_broadcast_sd(a1 + k);
        x10 = _mm256_sub_pd(x10, _mm256_mul_pd(v, b0));
        x11 = _mm256_sub_pd(x11, _mm256_mul_pd(v, b1));
        v = _mm256_broadcast_sd(a2 + k);
        x20 = _mm256_sub_pd(x20, _mm256_mul_pd(v, b0));
        x21 = _mm256_sub_pd(x21, _mm256_mul_pd(v, b1));
        v = _mm256_broadcast_sd(a3 + k);
        x30 = _mm256_sub_pd(x30, _mm256_mul_pd(v, b0));
        x31 = _mm256_sub_pd(x31, _mm256_mul_pd(v, b1));
        v = _mm256_broadcast_sd(a4 + k);
        x40 = _mm256_sub_pd(x40, _mm256_mul_pd(v, b0));
        x41 = _mm256_sub_pd(x41, _mm256_mul_pd(v, b1));
        v = _mm256_broadcast_sd(a5 + k);
        x50 = _mm256_sub_pd(x50, _mm256_mul_pd(v, b0));
        x51 = _mm256_sub_pd(x51, _mm256_mul_pd(v, b1));
    }
    _mm256_storeu_pd(c0, x00), _mm256_storeu_pd(c0 + 4, x01);
    _mm256_storeu_pd(c1, x10), _mm256_storeu_pd(c1 + 4, x11);
    _mm256_storeu_pd(c2, x20), _mm256_storeu_pd(c2 + 4, x21);
    _mm256_storeu_pd(c3, x30), _mm256_storeu_pd(c3 + 4, x31);
    _mm256_storeu_pd(c4, x40), _mm256_storeu_pd(c4 + 4, x41);
    _mm256_storeu_pd(c5, x50), _mm256_storeu_pd(c5 + 4, x51);
}

bool HaveAvx2() {
    // The processor is asked once; initialising a local static is thread-safe, and tiles may be
    // updated from several threads at once.
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

void TileUpdate(const double* arow, std::size_t lda, const double* b, int depth, double* c,
                std::size_t ldc, int rows, int cols) {
#ifdef VARO_KRIGING_X86
    // The vector version loads and stores 6 x 8 elements whatever the caller needs, so a partial
    // tile, say 4 x 8 at the bottom edge, would reach past the matrix.
    if (rows == kRows && cols == kCols && HaveAvx2()) {
        TileUpdateAvx2(arow, lda, b, depth, c, ldc);
        return;
    }
#endif
    TileUpdatePlain(arow, lda, b, depth, c, ldc, rows, cols);
}

}  // namespace NKGrid::detail
