// Kriging benchmarks: the decomposition of the largest system the gridder accepts (3000 samples,
// order 3001) and the model build with it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "varo/kriging/kriging_model.h"

namespace {

using Sample = NKGrid::TPoint3D<double>;
using Samples = std::vector<Sample>;

Samples RandomSamples(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(0.0, 10000.0);
    Samples samples;
    for (int k = 0; k < n; ++k) {
        const double x = coordinate(random);
        const double y = coordinate(random) * 0.8;
        samples.push_back({x, y, 2000.0 + 0.09 * x - 0.075 * y});
    }
    return samples;
}

// LUDecompose of the kriging system of N - 1 random samples; arg 0: N, arg 1: threads (0: all).
void BM_LUDecompose(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const Samples samples = RandomSamples(n - 1, 1u);
    NKGrid::TMatrix<double> system;
    system.Resize(n, n);
    for (int i = 0; i < n - 1; ++i) {
        for (int j = 0; j < n - 1; ++j) {
            system(i, j) = std::hypot(
                samples[static_cast<std::size_t>(j)].x - samples[static_cast<std::size_t>(i)].x,
                samples[static_cast<std::size_t>(j)].y - samples[static_cast<std::size_t>(i)].y);
        }
        system(i, n - 1) = 1.0;
        system(n - 1, i) = 1.0;
    }
    NKGrid::TMatrix<double> work;
    std::vector<int> pivots;
    for (auto _ : state) {
        state.PauseTiming();
        work = system;
        state.ResumeTiming();
        int parity = 0;
        work.LUDecompose(pivots, parity, threads);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["order"] = n;
}
BENCHMARK(BM_LUDecompose)
    ->Args({3001, 1})
    ->Args({3001, 0})
    ->Args({1001, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
