// Cholesky factorisation and solve of symmetric positive definite matrices stored row by row
// (lower triangle used), blocked for the cache with the tile update of tile_kernel.h and
// optionally shared by a team of threads (results do not depend on the team's size).
#pragma once

#include <cstddef>

namespace NBase::detail {
class WorkerTeam;
}  // namespace NBase::detail

namespace NKGrid::detail {

// In place: the lower triangle of a becomes L with a = L L^T (the upper triangle is left
// undefined). False when a pivot is not positive and finite: the matrix is not (numerically)
// positive definite and a is then unusable. team may be null.
bool CholeskyDecompose(double* a, std::size_t ld, int n, NBase::detail::WorkerTeam* team);

// Replaces b by the solution of L L^T x = b, with L from CholeskyDecompose.
void CholeskySolve(const double* l, std::size_t ld, int n, double* b);

}  // namespace NKGrid::detail
