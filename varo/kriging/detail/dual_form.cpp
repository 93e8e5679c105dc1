#include "varo/kriging/detail/dual_form.h"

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
namespace {

constexpr int kLanes = 8;

double Combine(const double* s) {
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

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
    const std::size_t padded = (n + kLanes - 1) / kLanes * kLanes;
    // Padding samples sit on the first sample with weight 0: their terms are exactly 0.
    xs_.assign(padded, n > 0 ? xs[0] : 0.0);
    ys_.assign(padded, n > 0 ? ys[0] : 0.0);
    ws_.assign(padded, 0.0);
    std::copy(xs, xs + n, xs_.begin());
    std::copy(ys, ys + n, ys_.begin());
    std::copy(weights, weights + n, ws_.begin());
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
        if (keys[k] == keys[k - 1] && !std::isnan(std::bit_cast<double>(keys[k].first)) &&
            !std::isnan(std::bit_cast<double>(keys[k].second))) {
            return true;
        }
    }
    return false;
}

}  // namespace NKGrid::detail
