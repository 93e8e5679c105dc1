/*
 * Interpolates scattered samples with a surface that is a constant plus one weight per sample
 * times slope times the distance to that sample. PinnedDualWeights solves for n + 1 numbers, the
 * sample weights followed by the constant, and DualForm copies them in that layout, so that each
 * estimate is a single pass over the samples. The slope given to both must be the same.
 * HasCoincidentPoints detects repeated positions, which give the solver two identical kernel rows
 * and so a singular system.
 */
#include "varo/kriging/detail/dual_form.h"

#include "varo/base/detail/thread_runner.h"
#include "varo/kriging/detail/spd_solver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARO_KRIGING_X86 1
#endif

namespace NKGrid::detail {

using NBase::detail::WorkerTeam;

namespace {

// Two AVX2 registers of four doubles. EvaluateAvx2 and Combine are written out for exactly eight
// lanes, so the three change together.
constexpr int kLanes = 8;

// Floating-point addition is not associative: both evaluators finish through this one fixed tree
// so that their rounding agrees.
double Combine(const double* s) {
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// Lane k % 8 collects sample k, which mirrors the register layout of the AVX2 path. padded must be
// a multiple of kLanes, as there is no loop for a remainder.
double EvaluatePlain(const double* xs, const double* ys, const double* ws, std::size_t padded,
                     double slope, double x, double y) {
    double sums[kLanes] = {};
    for (std::size_t k = 0; k < padded; k += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            const double dx = xs[k + lane] - x;
            const double dy = ys[k + lane] - y;
            const double b = slope * std::sqrt(dx * dx + dy * dy);
            sums[lane] += b * ws[k + lane];
        }
    }
    return Combine(sums);
}

#ifdef VARO_KRIGING_X86
// The same operations as EvaluatePlain, lane for lane (no fused multiply-add).
__attribute__((target("avx2"))) double EvaluateAvx2(const double* xs, const double* ys,
                                                    const double* ws, std::size_t padded,
                                                    double slope, double x, double y) {
    const __m256d vx = _mm256_set1_pd(x);
    const __m256d vy = _mm256_set1_pd(y);
    const __m256d vs = _mm256_set1_pd(slope);
    __m256d s0 = _mm256_setzero_pd();
    __m256d s1 = _mm256_setzero_pd();
    for (std::size_t k = 0; k < padded; k += kLanes) {
        // Unaligned loads, because the storage of a std::vector<double> need not start on a
        // 32-byte boundary.
        const __m256d dx0 = _mm256_sub_pd(_mm256_loadu_pd(xs + k), vx);
        const __m256d dy0 = _mm256_sub_pd(_mm256_loadu_pd(ys + k), vy);
        const __m256d dx1 = _mm256_sub_pd(_mm256_loadu_pd(xs + k + 4), vx);
        const __m256d dy1 = _mm256_sub_pd(_mm256_loadu_pd(ys + k + 4), vy);
        const __m256d d0 =
            _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx0, dx0), _mm256_mul_pd(dy0, dy0)));
        const __m256d d1 =
            _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx1, dx1), _mm256_mul_pd(dy1, dy1)));
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_mul_pd(vs, d0), _mm256_loadu_pd(ws + k)));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_mul_pd(vs, d1), _mm256_loadu_pd(ws + k + 4)));
    }
    alignas(32) double sums[kLanes];
    _mm256_store_pd(sums, s0);
    _mm256_store_pd(sums + 4, s1);
    return Combine(sums);
}

// The processor is queried on the first call only. EvaluateAvx2 may run only after this returned
// true; elsewhere its instructions would fault.
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

DualForm::DualForm(const double* xs, const double* ys, const double* weights, int sampleCount,
                   double slope)
    : slope_(slope), count_(sampleCount) {
    const std::size_t n = static_cast<std::size_t>(sampleCount);
    // Rounds up to whole groups of lanes: 10 samples give 17 / 8 * 8 = 16, and 0 samples give 0,
    // which leaves Evaluate with the constant alone.
    const std::size_t padded = (n + kLanes - 1) / kLanes * kLanes;
    // Padding samples sit on the first sample with weight 0: their terms are exactly 0.
    xs_.assign(padded, n > 0 ? xs[0] : 0.0);
    ys_.assign(padded, n > 0 ? ys[0] : 0.0);
    ws_.assign(padded, 0.0);
    std::copy(xs, xs + n, xs_.begin());
    std::copy(ys, ys + n, ys_.begin());
    std::copy(weights, weights + n, ws_.begin());
    // weights holds one element more than there are samples.
    constant_ = weights[n];
}

double DualForm::Evaluate(double x, double y) const {
    double sum = 0.0;
#ifdef VARO_KRIGING_X86
    if (HaveAvx2()) {
        sum = EvaluateAvx2(xs_.data(), ys_.data(), ws_.data(), xs_.size(), slope_, x, y);
    } else
#endif
    {
        sum = EvaluatePlain(xs_.data(), ys_.data(), ws_.data(), xs_.size(), slope_, x, y);
    }
    return sum + constant_;
}

// With p the distance to the pin, the kernel slope * (p_i + p_j - d_ij) is positive definite for
// distinct samples off the pin, which permits Cholesky. Example with slope 1, samples at x = 0 and
// 2 (y = 0), z = 1 and 3: the pin is x = 1, the kernel is diag(2, 2), c0 = 2, and the weights
// become 0.5, -0.5 and the constant 2. Evaluating at x = 0 gives -0.5 * 2 + 2 = 1, the sample's
// value.
bool PinnedDualWeights(const double* xs, const double* ys, const double* zs, int n, double slope,
                       std::vector<double>& weights, std::vector<double>& scratch,
                       WorkerTeam* team) {
    if (n < 1) {
        return false;
    }
    // The pin: the centroid, moved off any sample that lies (nearly) on it. Only the
    // conditioning depends on where it is; the estimates do not.
    double cx = 0.0;
    double cy = 0.0;
    double xmin = xs[0], xmax = xs[0], ymin = ys[0], ymax = ys[0];
    for (int k = 0; k < n; ++k) {
        cx += xs[k];
        cy += ys[k];
        xmin = std::min(xmin, xs[k]);
        xmax = std::max(xmax, xs[k]);
        ymin = std::min(ymin, ys[k]);
        ymax = std::max(ymax, ys[k]);
    }
    cx /= n;
    cy /= n;
    double span = std::max(xmax - xmin, ymax - ymin);
    // A single sample, or samples all in one place, have no extent; without a positive span the
    // shifts below would not move the pin.
    if (!(span > 0.0) || !std::isfinite(span)) {
        span = 1.0;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool clear = true;
        for (int k = 0; k < n && clear; ++k) {
            // A sample on the pin has p = 0 and so a kernel row of zeros. One shift is about
            // 0.0142 * span long, well beyond this radius, so it clears the sample that blocked
            // the pin.
            clear = std::hypot(xs[k] - cx, ys[k] - cy) > 1e-3 * span;
        }
        if (clear) {
            break;
        }
        cx += 0.0123 * span;
        cy += 0.0071 * span;
    }
    const std::size_t m = static_cast<std::size_t>(n);
    std::vector<double> pinned(m);
    for (std::size_t k = 0; k < m; ++k) {
        pinned[k] = std::sqrt((xs[k] - cx) * (xs[k] - cx) + (ys[k] - cy) * (ys[k] - cy));
    }
    scratch.resize(m * m);
    double* kernel = scratch.data();
    // Fills the lower triangle only; elements above the diagonal keep whatever scratch held. Each
    // call writes just its own row, so the rows can be filled in any order or in parallel.
    const auto fillRow = [&](std::int64_t i) {
        double* row = kernel + static_cast<std::size_t>(i) * m;
        for (std::int64_t j = 0; j <= i; ++j) {
            const double dx = xs[j] - xs[i];
            const double dy = ys[j] - ys[i];
            row[j] = slope *
                     ((pinned[static_cast<std::size_t>(i)] + pinned[static_cast<std::size_t>(j)]) -
                      std::sqrt(dx * dx + dy * dy));
        }
    };
    if (team != nullptr) {
        team->ForEach(n, fillRow);
    } else {
        for (int i = 0; i < n; ++i) {
            fillRow(i);
        }
    }
    if (!CholeskyDecompose(kernel, m, n, team)) {
        return false;
    }
    std::vector<double> a(zs, zs + n);
    std::vector<double> e(m, 1.0);
    // One factorisation serves two right-hand sides: a answers the sample values, e a column of
    // ones.
    CholeskySolve(kernel, m, n, a.data());
    CholeskySolve(kernel, m, n, e.data());
    double sumA = 0.0;
    double sumE = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        sumA += a[k];
        sumE += e[k];
    }
    // This c0 makes the w below sum to zero, which cancels the pin distance of the evaluated point
    // from the estimate.
    const double c0 = sumA / sumE;
    weights.resize(m + 1);
    double constant = c0;
    for (std::size_t k = 0; k < m; ++k) {
        const double w = a[k] - e[k] * c0;
        // The kernel contains the distance with a minus sign, whereas Evaluate adds slope *
        // distance, hence the flipped sign. The p_k terms do not depend on the evaluated point and
        // go into the constant.
        weights[k] = -w;
        constant += slope * (w * pinned[k]);
    }
    weights[m] = constant;
    // Also catches a sumE of zero, since the division then spoils c0. On this failure weights has
    // already been overwritten.
    for (double v : weights) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Only exactly equal coordinates count, not near ones. Sorting avoids comparing every pair.
bool HasCoincidentPoints(const double* xs, const double* ys, int n) {
    // Sorted by bit pattern (a strict order even with NaN; -0 taken as +0), so that equal
    // positions become neighbours.
    const auto key = [](double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
    keys.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int k = 0; k < n; ++k) {
        keys.emplace_back(key(xs[k]), key(ys[k]));
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 1; k < keys.size(); ++k) {
        // Equal NaN patterns would compare equal as integers, though NaN is no position, so such
        // pairs are passed over.
        if (keys[k] == keys[k - 1] && !std::isnan(std::bit_cast<double>(keys[k].first)) &&
            !std::isnan(std::bit_cast<double>(keys[k].second))) {
            return true;
        }
    }
    return false;
}

}  // namespace NKGrid::detail
