// The factored kriging system of one neighbourhood (a set of samples), and the estimate and
// variance at any point from it.
//
// With C the covariance of the samples, F their drift functions (none for simple kriging, 1 for
// ordinary, 1, x, y for universal), L L^T = C (L = U^T, stored as U), V = L^-1 F and G = V^T V, the
// system is solved once for the dual weights beta = G^-1 V^T L^-1 z and alpha = L^-T (L^-1 z - V
// beta), so that an estimate costs one covariance per sample: c^T alpha + f0^T beta. The variance
// needs one more forward substitution: with u = L^-1 c and r = f0 - V^T u, sigma^2 = C(x0, x0) -
// u^T u + r^T G^-1 r. Bounded variograms give C = sill - gamma; unbounded ones (power, linear) the
// generalised covariance gamma(u - p) + gamma(v - p) - gamma(u - v) about a point p near the
// neighbourhood, which gives the same ordinary and universal kriging weights and variances.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "varo/kriging/variogram.h"

namespace NBase::detail {
class WorkerTeam;
}  // namespace NBase::detail

namespace NKGrid {
enum class KrigingKind;
struct CKrigingSettings;
}  // namespace NKGrid

namespace NKGrid::detail {

struct KrigingModel {
    const Variogram* variogram = nullptr;
    KrigingKind kind{};
    double mean = 0.0;    // simple kriging
    bool bounded = true;  // variogram->IsBounded()
    double sill = 0.0;    // variogram->TotalSill() when bounded
};

// The model of the settings (which must outlive it: it points to their variogram).
KrigingModel ModelOf(const CKrigingSettings& settings);

class NeighbourhoodSystem {
  public:
    // Factors the system of the samples `set` (ascending indices into xs, ys, zs). With `reuse`
    // (a system of the same model and samples, bounded model) the covariances between samples
    // both sets hold are copied from it, which gives the same bits as computing them. keep: the
    // covariances stay for a later system's reuse. team (may be null) shares the work of large
    // systems; the result does not depend on it. False when the system is singular.
    bool Build(const KrigingModel& model, std::span<const std::int32_t> set, const double* xs,
               const double* ys, const double* zs, const NeighbourhoodSystem* reuse, bool keep,
               NBase::detail::WorkerTeam* team);

    // The estimate at (x, y) and, when variance is not null, the kriging variance (at least 0).
    // scratch grows to the set's size. False when the result is not finite.
    bool Evaluate(const KrigingModel& model, double x, double y, const double* xs, const double* ys,
                  std::vector<double>& scratch, double& value, double* variance) const;

    // Leave-one-out by the closed form: for every sample k of the set, out[k] becomes the
    // estimate at its position from the set without it, z_k - alpha_k / Q_kk, where Q is the
    // samples' block of the inverse of the kriging matrix (Q = C^-1 - C^-1 F G'^-1 F^T C^-1,
    // G' = F^T C^-1 F); NaN where Q_kk is not positive. zs as given to Build; out as long as
    // the set. team (may be null) shares the work; the result does not depend on it. The
    // diagonal of C^-1 costs n^3 / 6 multiply-adds: row k of U^-1 solves U^T y = e_k.
    void LeaveOneOut(const double* zs, std::span<double> out,
                     NBase::detail::WorkerTeam* team) const;

    std::span<const std::int32_t> Set() const { return set_; }
    // The nugget, relative to the sill, that a system singular to rounding was solved with; 0
    // for one solved as it is.
    double Jitter() const { return jitter_; }
    bool Holds(std::span<const std::int32_t> set) const;
    std::size_t Bytes() const;

  private:
    std::vector<std::int32_t> set_;
    int n_ = 0;
    int p_ = 0;                     // drift functions
    std::vector<double> cov_;       // n x n covariances, kept for reuse
    std::vector<double> l_;         // n x n, upper triangle: U of C = U^T U
    std::vector<double> v_;         // p rows of n: V^T
    std::vector<double> alpha_;     // n dual weights
    std::vector<double> pinGamma_;  // gamma(s_i - p), unbounded models
    std::vector<double> inverse_;   // factorisation scratch
    std::vector<int> from_;         // a reused system's position of each sample, or -1
    struct RowBuffers {
        std::vector<double> dx, dy, gamma;
        std::vector<std::uint32_t> at;
    };
    RowBuffers rowScratch_;  // the rows of systems filled on one thread
    double jitter_ = 0.0;
    double gl_[9] = {};  // Cholesky factor of G, p x p
    double beta_[3] = {};
    double cx_ = 0.0, cy_ = 0.0, scale_ = 1.0;  // drift origin and scale
    double px_ = 0.0, py_ = 0.0;                // pin of unbounded models
};

}  // namespace NKGrid::detail
