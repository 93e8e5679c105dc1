// The tile update at the heart of the blocked factorisations: a tile of kTileRows x kTileCols
// elements receives `depth` updates c -= a * b, each element in ascending k, one multiply and
// one subtraction at a time (no fused operation), so that every lane rounds as the plain loop.
#pragma once

#include <cstddef>

namespace NKGrid::detail {

inline constexpr int kTileRows = 6;
inline constexpr int kTileCols = 8;

// c(r, cc) -= a(r, k) * b(k, cc) for k = 0 .. depth - 1 in order, for r < rows <= kTileRows
// and cc < cols <= kTileCols. a(r, k) = arow[r * lda + k]; b is packed as depth rows of
// kTileCols values (zeros past the last real column); c(r, cc) = c[r * ldc + cc].
void TileUpdate(const double* arow, std::size_t lda, const double* b, int depth, double* c,
                std::size_t ldc, int rows, int cols);

}  // namespace NKGrid::detail
