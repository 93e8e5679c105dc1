// Kriging benchmarks: the decomposition of the largest system the gridder accepts (order 3001),
// gridding 300 / 1,000 / 3,000 samples onto 500 x 400 nodes without faults, 1,000 samples with
// 4 faults (reporting the number of node groups), and 3,000 samples onto the peers' 200 x 160
// cell-centre grid.
//
// Samples are synthetic (fixed seed) unless VARO_KRIGING_DATA names a directory holding a
// samples.csv (as written by the peers' gen_dataset.py): then the 200 x 160 case grids those
// samples, and with VARO_KRIGING_OUT it writes the grid as little-endian doubles, row by row
// (x fastest), for bench/compare_kriging.sh to check against the peers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "varo/kriging/kriging_gridder.h"

namespace {

using Sample = NKGrid::TPoint3D<double>;

// A dipping horizon with two domes over 0..10000 x 0..8000: 60 % uniform, 40 % in clusters.
NVaro::CVaroScatterData SyntheticSamples(int n, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> ux(0.0, 10000.0);
    std::uniform_real_distribution<double> uy(0.0, 8000.0);
    std::normal_distribution<double> spread(0.0, 350.0);
    NVaro::CVaroScatterData data(n);
    for (int k = 0; k < n; ++k) {
        double x = ux(random);
        double y = uy(random);
        if (k % 5 >= 3) {
            const int cluster = k % 7;
            x = std::clamp(1200.0 + 1200.0 * cluster + spread(random), 0.0, 10000.0);
            y = std::clamp(1000.0 + 1000.0 * ((cluster * 3) % 7) + spread(random), 0.0, 8000.0);
        }
        const double z =
            2000.0 + 0.09 * x - 0.075 * y -
            800.0 * std::exp(-std::pow((x - 7000) / 1600, 2) - std::pow((y - 5600) / 1300, 2)) -
            500.0 * std::exp(-std::pow((x - 2200) / 1100, 2) - std::pow((y - 2400) / 1500, 2));
        data.SetNext(x, y, z);
    }
    return data;
}

const char kFourFaults[] =
    "PLINE\n1500,7600\n2600,5600\n3300,3500\n3900,1200\n"
    "PLINE\n5200,7000\n6400,5200\n7900,3900\n"
    "PLINE\n5600,2600\n7200,1800\n9300,1500\n"
    "PLINE\n4500,600\n5100,2000\n";

void AddFourFaults(NKGrid::CKGridXpand& gridder) {
    std::string text = kFourFaults;
    gridder.AddFaultage(reinterpret_cast<unsigned char*>(text.data()),
                        static_cast<unsigned long>(text.size()));
}

// LUDecompose of the kriging system of N - 1 samples; args: N, threads (0: all).
void BM_LUDecompose(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const NVaro::CVaroScatterData data = SyntheticSamples(n - 1, 1u);
    NKGrid::TMatrix<double> system;
    system.Resize(n, n);
    for (int i = 0; i < n - 1; ++i) {
        for (int j = 0; j < n - 1; ++j) {
            system(i, j) = std::hypot(data.x(j) - data.x(i), data.y(j) - data.y(i));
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
        work.LUDecompose(pivots, parity, static_cast<int>(state.range(1)));
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_LUDecompose)
    ->ArgNames({"order", "threads"})
    ->Args({3001, 1})
    ->Args({3001, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// GenerateGrid of N samples onto 500 x 400 nodes; args: N, faults (0 or 4), threads (0: all).
void BM_GenerateGrid(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const NVaro::CVaroScatterData source = SyntheticSamples(n, 2u);
    std::size_t groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NVaro::CVaroScatterData data = source;
        NVaro::CVaroSurface surface;
        surface.Create(500, 400, 10.0, 10.0, 20.0, 20.0);
        NKGrid::CKGridXpand gridder;
        gridder.SetThreadCount(static_cast<int>(state.range(2)));
        if (state.range(1) != 0) {
            AddFourFaults(gridder);
        }
        state.ResumeTiming();
        if (!gridder.GenerateGrid(surface, data)) {
            state.SkipWithError("GenerateGrid failed");
            break;
        }
        groups = gridder.GetGroupMap().size();
        benchmark::DoNotOptimize(surface.data());
    }
    state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_GenerateGrid)
    ->ArgNames({"samples", "faults", "threads"})
    ->Args({300, 0, 0})
    ->Args({1000, 0, 0})
    ->Args({3000, 0, 0})
    ->Args({3000, 0, 1})
    ->Args({1000, 4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 3,000 samples (or those of VARO_KRIGING_DATA) onto the peers' grid: 200 x 160 cell centres
// over 0..10000 x 0..8000. Arg: threads (0: all).
void BM_PeerGrid(benchmark::State& state) {
    NVaro::CVaroScatterData source;
    const char* dir = std::getenv("VARO_KRIGING_DATA");
    if (dir != nullptr && *dir != '\0') {
        const std::string path = std::string(dir) + "/samples.csv";
        if (source.Read(path.c_str()) < 3) {
            state.SkipWithError(("cannot read " + path).c_str());
            return;
        }
    } else {
        source = SyntheticSamples(3000, 3u);
    }
    NVaro::CVaroSurface surface;
    for (auto _ : state) {
        state.PauseTiming();
        NVaro::CVaroScatterData data = source;
        surface.Create(200, 160, 25.0, 25.0, 50.0, 50.0);
        NKGrid::CKGridXpand gridder;
        gridder.SetThreadCount(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        if (!gridder.GenerateGrid(surface, data)) {
            state.SkipWithError("GenerateGrid failed");
            return;
        }
        benchmark::DoNotOptimize(surface.data());
    }
    state.counters["samples"] = static_cast<double>(source.Size());
    const char* out = std::getenv("VARO_KRIGING_OUT");
    if (out != nullptr && *out != '\0' && state.range(0) == 0) {
        if (std::FILE* file = std::fopen(out, "wb")) {
            std::fwrite(surface.data(), sizeof(double), surface.nodeCount(), file);
            std::fclose(file);
        }
    }
}
BENCHMARK(BM_PeerGrid)
    ->ArgNames({"threads"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
