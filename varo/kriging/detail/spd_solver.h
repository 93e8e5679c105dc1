// Cholesky factorisation and solve of symmetric positive definite matrices stored row by row
// (lower triangle used), blocked for the cache with the tile update of tile_kernel.h and
// optionally shared by a team of threads (results do not depend on the team's size).
#pragma once

#include <cstddef>
#include <vector>

namespace NBase::detail {
class WorkerTeam;
}  // namespace NBase::detail

namespace NKGrid::detail {

// In place: the lower triangle of a becomes L with a = L L^T (the upper triangle is left
// undefined). False when a pivot is not positive and finite: the matrix is not (numerically)
// positive definite and a is then unusable. team may be null.
bool CholeskyDecompose(double* a, std::size_t ld, int n, NBase::detail::WorkerTeam* team);

// The same factors as the form above without a team, for any order; up to order 1024 it
// allocates nothing once `inverse` has grown to n.
bool CholeskyDecompose(double* a, std::size_t ld, int n, std::vector<double>& inverse);

// The other layout, for small systems: the upper triangle of a (row by row) becomes U with
// a = U^T U (the lower triangle is not read), in panels of four rows whose updates run along
// the rows. False as CholeskyDecompose. UpperForwardSubstitute solves U^T y = b and
// UpperBackSubstitute U x = y, in place.
bool UpperCholesky(double* a, std::size_t ld, int n);
void UpperForwardSubstitute(const double* u, std::size_t ld, int n, double* b);
void UpperBackSubstitute(const double* u, std::size_t ld, int n, double* b);

// L y = b and L^T x = b, in place; CholeskySolve is the one after the other.
void ForwardSubstitute(const double* l, std::size_t ld, int n, double* b);
void BackSubstitute(const double* l, std::size_t ld, int n, double* b);

// sum of a[k] b[k] over k < count, in the fixed order of the factorisation's dot products.
double DotProduct(const double* a, const double* b, int count);

// Replaces b by the solution of L L^T x = b, with L from CholeskyDecompose.
void CholeskySolve(const double* l, std::size_t ld, int n, double* b);

}  // namespace NKGrid::detail
