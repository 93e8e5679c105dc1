// The dual form of a kriging model: with the system A symmetric, the estimate at (x, y) is
// b(x, y)^T w with w = A^-1 [z; 0] and b = [slope * distances to the samples; 1], so that every
// point costs one pass over the samples instead of a solve. Points are independent, and each is
// summed in a fixed order, so results do not depend on which thread evaluates which point.
#pragma once

#include <cstddef>
#include <vector>

namespace NBase::detail {
class WorkerTeam;
}  // namespace NBase::detail

namespace NKGrid::detail {

class DualForm {
  public:
    // weights: the N + 1 entries of A^-1 [z; 0] for the N samples (xs[k], ys[k]).
    DualForm(const double* xs, const double* ys, const double* weights, int sampleCount,
             double slope);

    // sum over k of (slope * distance_k) * w_k, accumulated in 8 interleaved partial sums (sample
    // k into sum k mod 8) that are added pairwise, then + w_N.
    double Evaluate(double x, double y) const;

    int SampleCount() const { return count_; }

  private:
    std::vector<double> xs_;  // padded with zeros to a multiple of 8 samples (weight 0)
    std::vector<double> ys_;
    std::vector<double> ws_;
    double constant_ = 0.0;
    double slope_ = 1.0;
    int count_ = 0;
};

// The dual weights (N + 1 entries, as DualForm takes them) of the ordinary-kriging system of
// the linear semivariogram slope * h over the N samples, solved without the bordered system:
// the kernel k(u, v) = slope (|u - p| + |v - p| - |u - v|), pinned at a point p off the
// samples, is positive definite for distinct samples, and with K a = z, K e = 1 and
// w = a - e (1'a / 1'e) the estimate is c + sum_i (-w_i) slope |x - x_i|, where
// c = 1'a / 1'e + slope sum_i w_i |x_i - p|. So one Cholesky factorisation (half the work of
// an LU) serves. False when K is not numerically positive definite (coincident or nearly
// coincident samples); the caller then needs the direct form. scratch holds K.
bool PinnedDualWeights(const double* xs, const double* ys, const double* zs, int n, double slope,
                       std::vector<double>& weights, std::vector<double>& scratch,
                       NBase::detail::WorkerTeam* team);

// True when two of the n points share both coordinates.
bool HasCoincidentPoints(const double* xs, const double* ys, int n);

}  // namespace NKGrid::detail
