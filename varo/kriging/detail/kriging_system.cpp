#include "varo/kriging/detail/kriging_system.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "varo/base/detail/thread_runner.h"
#include "varo/kriging/detail/spd_solver.h"
#include "varo/kriging/kriging_engine.h"

namespace NKGrid::detail {
namespace {

// Systems of at least this order fill their covariances on the team.
constexpr int kTeamOrder = 256;
// Systems up to this order are factored in place as U^T U (see UpperCholesky), larger ones by
// the blocked factorisation; the choice depends on the order alone.
constexpr int kSmallOrder = 128;

int DriftCount(KrigingKind kind) {
    switch (kind) {
        case KrigingKind::kSimple:
            return 0;
        case KrigingKind::kOrdinary:
            return 1;
        case KrigingKind::kUniversal:
            return 3;
    }
    return 1;
}

// Cholesky of a p x p matrix (p <= 3) in place, row by row; false when not positive definite.
bool SmallCholesky(double* g, int p) {
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = g[i * p + j];
            for (int k = 0; k < j; ++k) {
                s -= g[i * p + k] * g[j * p + k];
            }
            if (i == j) {
                if (!(s > 0.0) || !std::isfinite(s)) {
                    return false;
                }
                g[i * p + i] = std::sqrt(s);
            } else {
                g[i * p + j] = s / g[j * p + j];
            }
        }
    }
    return true;
}

// x = G^-1 b with G's factor from SmallCholesky.
void SmallSolve(const double* l, int p, const double* b, double* x) {
    for (int i = 0; i < p; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) {
            s -= l[i * p + k] * x[k];
        }
        x[i] = s / l[i * p + i];
    }
    for (int i = p - 1; i >= 0; --i) {
        double s = x[i];
        for (int k = i + 1; k < p; ++k) {
            s -= l[k * p + i] * x[k];
        }
        x[i] = s / l[i * p + i];
    }
}

}  // namespace

bool NeighbourhoodSystem::Holds(std::span<const std::int32_t> set) const {
    return set.size() == set_.size() && std::equal(set.begin(), set.end(), set_.begin());
}

std::size_t NeighbourhoodSystem::Bytes() const {
    return (cov_.capacity() + l_.capacity() + v_.capacity() + alpha_.capacity() +
            pinGamma_.capacity() + inverse_.capacity()) *
               sizeof(double) +
           set_.capacity() * sizeof(std::int32_t);
}

bool NeighbourhoodSystem::Build(const KrigingModel& model, std::span<const std::int32_t> set,
                                const double* xs, const double* ys, const double* zs,
                                const NeighbourhoodSystem* reuse, bool keep,
                                NBase::detail::WorkerTeam* team) {
    const Variogram& variogram = *model.variogram;
    set_.assign(set.begin(), set.end());
    n_ = static_cast<int>(set.size());
    p_ = DriftCount(model.kind);
    const std::size_t n = set_.size();
    if (n == 0) {
        return false;
    }
    // The drift's origin and scale, and the pin, from the set alone.
    double sx = 0.0, sy = 0.0;
    double xlo = xs[set_[0]], xhi = xlo, ylo = ys[set_[0]], yhi = ylo;
    for (const std::int32_t s : set_) {
        sx += xs[s];
        sy += ys[s];
        xlo = std::min(xlo, xs[s]);
        xhi = std::max(xhi, xs[s]);
        ylo = std::min(ylo, ys[s]);
        yhi = std::max(yhi, ys[s]);
    }
    cx_ = sx / static_cast<double>(n);
    cy_ = sy / static_cast<double>(n);
    const double span = std::max(xhi - xlo, yhi - ylo);
    scale_ = span > 0.0 && std::isfinite(span) ? span : 1.0;
    pinGamma_.clear();
    if (!model.bounded) {
        // Off every sample of the set: the generalised covariance is then positive definite.
        px_ = cx_;
        py_ = cy_;
        for (int attempt = 0; attempt < 16; ++attempt) {
            bool clear = true;
            for (std::size_t k = 0; k < n && clear; ++k) {
                clear = std::hypot(xs[set_[k]] - px_, ys[set_[k]] - py_) > 1e-3 * scale_;
            }
            if (clear) {
                break;
            }
            px_ += 0.0123 * scale_;
            py_ += 0.0071 * scale_;
        }
        pinGamma_.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            pinGamma_[k] = variogram.Value(xs[set_[k]] - px_, ys[set_[k]] - py_);
        }
    }

    // Covariances: the lower triangle of l_, and all of cov_ when kept.
    l_.resize(n * n);
    const bool copy = reuse != nullptr && model.bounded && !reuse->cov_.empty();
    std::vector<int>& from = from_;
    if (copy) {
        from.assign(n, -1);
        std::size_t r = 0;
        for (std::size_t k = 0; k < n; ++k) {
            while (r < reuse->set_.size() && reuse->set_[r] < set_[k]) {
                ++r;
            }
            if (r < reuse->set_.size() && reuse->set_[r] == set_[k]) {
                from[k] = static_cast<int>(r);
            }
        }
    }
    const std::size_t rn = copy ? reuse->set_.size() : 0;
    // Row i: the covariances it shares with the reused system copied, the others computed in
    // one batch of variogram values (offsets from the lower index, as every system takes them).
    using RowScratch = RowBuffers;
    const auto fillRowWith = [&](std::int64_t row, RowScratch& b) {
        const std::size_t i = static_cast<std::size_t>(row);
        double* ui = l_.data() + i * n;
        const double xi = xs[set_[i]];
        const double yi = ys[set_[i]];
        const double* old = copy && from[i] >= 0
                                ? reuse->cov_.data() + static_cast<std::size_t>(from[i]) * rn
                                : nullptr;
        const std::size_t span = n - i;
        b.dx.resize(span);
        b.dy.resize(span);
        b.gamma.resize(span);
        b.at.resize(span);
        std::size_t count = 0;
        for (std::size_t j = i; j < n; ++j) {
            if (old != nullptr && from[j] >= 0) {
                ui[j] = old[from[j]];
                continue;
            }
            b.dx[count] = xi - xs[set_[j]];
            b.dy[count] = yi - ys[set_[j]];
            b.at[count] = static_cast<std::uint32_t>(j);
            ++count;
        }
        variogram.Values(b.dx.data(), b.dy.data(), count, b.gamma.data());
        if (model.bounded) {
            for (std::size_t k = 0; k < count; ++k) {
                ui[b.at[k]] = model.sill - b.gamma[k];
            }
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                ui[b.at[k]] = pinGamma_[i] + pinGamma_[b.at[k]] - b.gamma[k];
            }
        }
    };
    const auto fillRow = [&](std::int64_t row) {
        if (team != nullptr && n_ >= kTeamOrder) {
            RowScratch own;  // rows of a large system run on the team, each with its own
            fillRowWith(row, own);
        } else {
            fillRowWith(row, rowScratch_);
        }
    };
    if (team != nullptr && n_ >= kTeamOrder) {
        team->ForEach(n_, fillRow);
    } else {
        for (int i = 0; i < n_; ++i) {
            fillRow(i);
        }
    }
    // Only the upper triangle is read back: a sample's position in a later set is below that of
    // every sample after it in both sets.
    if (keep) {
        cov_.resize(n * n);
        for (std::size_t i = 0; i < n; ++i) {
            std::copy(l_.begin() + static_cast<std::ptrdiff_t>(i * n + i),
                      l_.begin() + static_cast<std::ptrdiff_t>(i * n + n),
                      cov_.begin() + static_cast<std::ptrdiff_t>(i * n + i));
        }
    } else {
        cov_.clear();
    }
    // Small systems are factored as U^T U in place; larger ones by the blocked factorisation of
    // the lower triangle, and turned over into the same layout.
    const auto turnOver = [&](bool toLower) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                if (toLower) {
                    l_[j * n + i] = l_[i * n + j];
                } else {
                    l_[i * n + j] = l_[j * n + i];
                }
            }
        }
    };
    const auto factor = [&]() {
        if (n_ <= kSmallOrder) {
            return UpperCholesky(l_.data(), n, n_);
        }
        turnOver(true);
        const bool done = team != nullptr ? CholeskyDecompose(l_.data(), n, n_, team)
                                          : CholeskyDecompose(l_.data(), n, n_, inverse_);
        if (done) {
            turnOver(false);
        }
        return done;
    };
    jitter_ = 0.0;
    bool factored = factor();
    // A system that is singular to rounding (a gaussian model without nugget, samples nearly on
    // one spot) is solved with a tiny nugget on its diagonal, the smallest of a few that works.
    if (!factored) {
        double scale = model.bounded ? model.sill : 0.0;
        if (!model.bounded) {
            for (std::size_t i = 0; i < n; ++i) {
                scale = std::max(scale, pinGamma_[i]);
            }
        }
        for (const double jitter : {1e-12, 1e-10, 1e-8}) {
            if (!(scale > 0.0) || !std::isfinite(scale)) {
                break;
            }
            if (keep) {
                std::copy(cov_.begin(), cov_.begin() + static_cast<std::ptrdiff_t>(n * n),
                          l_.begin());
            } else {
                for (int i = 0; i < n_; ++i) {
                    fillRow(i);
                }
            }
            for (std::size_t i = 0; i < n; ++i) {
                l_[i * n + i] += jitter * scale;
            }
            factored = factor();
            if (factored) {
                jitter_ = jitter;
                break;
            }
        }
    }
    if (!factored) {
        return false;
    }

    // V^T: the drift functions through L^-1.
    v_.resize(static_cast<std::size_t>(p_) * n);
    for (int k = 0; k < p_; ++k) {
        double* row = v_.data() + static_cast<std::size_t>(k) * n;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t s = set_[i];
            row[i] = k == 0 ? 1.0 : (k == 1 ? (xs[s] - cx_) / scale_ : (ys[s] - cy_) / scale_);
        }
        UpperForwardSubstitute(l_.data(), n, n_, row);
    }
    for (int i = 0; i < p_; ++i) {
        for (int j = 0; j <= i; ++j) {
            gl_[i * p_ + j] = DotProduct(v_.data() + static_cast<std::size_t>(i) * n,
                                         v_.data() + static_cast<std::size_t>(j) * n, n_);
        }
    }
    if (!SmallCholesky(gl_, p_)) {
        return false;
    }
    // y = L^-1 (z - mean), then the dual weights.
    alpha_.resize(n);
    const double mean = model.kind == KrigingKind::kSimple ? model.mean : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        alpha_[i] = zs[set_[i]] - mean;
    }
    UpperForwardSubstitute(l_.data(), n, n_, alpha_.data());
    double q[3] = {};
    for (int k = 0; k < p_; ++k) {
        q[k] = DotProduct(v_.data() + static_cast<std::size_t>(k) * n, alpha_.data(), n_);
    }
    SmallSolve(gl_, p_, q, beta_);
    for (int k = 0; k < p_; ++k) {
        const double* row = v_.data() + static_cast<std::size_t>(k) * n;
        for (std::size_t i = 0; i < n; ++i) {
            alpha_[i] -= row[i] * beta_[k];
        }
    }
    UpperBackSubstitute(l_.data(), n, n_, alpha_.data());
    for (const double a : alpha_) {
        if (!std::isfinite(a)) {
            return false;
        }
    }
    return std::isfinite(beta_[0]) && std::isfinite(beta_[1]) && std::isfinite(beta_[2]);
}

bool NeighbourhoodSystem::Evaluate(const KrigingModel& model, double x, double y, const double* xs,
                                   const double* ys, std::vector<double>& scratch, double& value,
                                   double* variance) const {
    const std::size_t n = set_.size();
    scratch.resize(3 * n);
    double* c = scratch.data();
    double* dx = c + n;
    double* dy = dx + n;
    const double pinGamma = model.bounded ? 0.0 : model.variogram->Value(x - px_, y - py_);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t s = set_[i];
        dx[i] = xs[s] - x;
        dy[i] = ys[s] - y;
    }
    model.variogram->Values(dx, dy, n, c);
    if (model.bounded) {
        for (std::size_t i = 0; i < n; ++i) {
            c[i] = model.sill - c[i];
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            c[i] = pinGamma_[i] + pinGamma - c[i];
        }
    }
    const double f[3] = {1.0, (x - cx_) / scale_, (y - cy_) / scale_};
    double estimate = DotProduct(c, alpha_.data(), n_);
    for (int k = 0; k < p_; ++k) {
        estimate += f[k] * beta_[k];
    }
    if (model.kind == KrigingKind::kSimple) {
        estimate += model.mean;
    }
    value = estimate;
    if (variance != nullptr) {
        UpperForwardSubstitute(l_.data(), n, n_, c);
        double s2 = (model.bounded ? model.sill : 2.0 * pinGamma) - DotProduct(c, c, n_);
        double r[3] = {};
        for (int k = 0; k < p_; ++k) {
            r[k] = f[k] - DotProduct(v_.data() + static_cast<std::size_t>(k) * n, c, n_);
        }
        double t[3] = {};
        SmallSolve(gl_, p_, r, t);
        for (int k = 0; k < p_; ++k) {
            s2 += r[k] * t[k];
        }
        *variance = std::max(s2, 0.0);
        if (!std::isfinite(s2)) {
            return false;
        }
    }
    return std::isfinite(estimate);
}

void NeighbourhoodSystem::LeaveOneOut(const double* zs, std::span<double> out,
                                      NBase::detail::WorkerTeam* team) const {
    const std::size_t n = set_.size();
    // C^-1 f for each drift function: V^T's rows through U^-1.
    std::vector<double> cinvF(static_cast<std::size_t>(p_) * n);
    for (int k = 0; k < p_; ++k) {
        double* row = cinvF.data() + static_cast<std::size_t>(k) * n;
        std::copy_n(v_.data() + static_cast<std::size_t>(k) * n, n, row);
        UpperBackSubstitute(l_.data(), n, n_, row);
    }
    // alpha solves the system for z less the known mean in simple kriging, which that mean
    // leaves as it is: z_k - estimate = alpha_k / Q_kk for every kind.
    const auto one = [&](std::int64_t index, std::vector<double>& y) {
        const std::size_t k = static_cast<std::size_t>(index);
        // Row k of U^-1 is zero before k: solve the trailing block's U^T y = e_0.
        const std::size_t m = n - k;
        y.assign(m, 0.0);
        y[0] = 1.0;
        UpperForwardSubstitute(l_.data() + k * n + k, n, static_cast<int>(m), y.data());
        double q = DotProduct(y.data(), y.data(), static_cast<int>(m));
        double f[3] = {};
        for (int d = 0; d < p_; ++d) {
            f[d] = cinvF[static_cast<std::size_t>(d) * n + k];
        }
        double t[3] = {};
        SmallSolve(gl_, p_, f, t);
        for (int d = 0; d < p_; ++d) {
            q -= f[d] * t[d];
        }
        const double residual = alpha_[k] / q;
        out[k] = q > 0.0 && std::isfinite(residual) ? zs[set_[k]] - residual
                                                    : std::numeric_limits<double>::quiet_NaN();
    };
    if (team != nullptr && team->size() > 1) {
        std::vector<std::vector<double>> scratch(static_cast<std::size_t>(team->size()));
        team->ForEachOnMember(static_cast<std::int64_t>(n), [&](std::int64_t k, int member) {
            one(k, scratch[static_cast<std::size_t>(member)]);
        });
    } else {
        std::vector<double> y;
        for (std::size_t k = 0; k < n; ++k) {
            one(static_cast<std::int64_t>(k), y);
        }
    }
}

}  // namespace NKGrid::detail
