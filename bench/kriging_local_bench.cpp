// Local-neighbourhood kriging: CKrigingGridder with the 32 nearest samples, ordinary kriging
// with a spherical model plus nugget, 100,000 samples of the faulted benchmark horizon
// (faulted_data.h) onto the 1000 x 800 cell-centre nodes of step 10, with and without the
// standard deviation, on 1 thread and on every core; and the same with the horizon's three
// faults. Reports nodes per second and the systems factored per node. A repeated run must give
// the same grid.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "bench_support.h"
#include "faulted_data.h"
#include "varo/kriging/kriging_engine.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSamples = 100000;
constexpr int kColumns = 1000;
constexpr int kRows = 800;
constexpr double kStep = 10.0;

// The model of bench/compare_kriging_local.sh: gstat's vgm(150000, "Sph", 3000, 25).
NKGrid::CKrigingSettings LocalSettings() {
    NKGrid::CKrigingSettings settings;
    settings.variogram =
        NKGrid::Variogram(25.0, {{NKGrid::VariogramType::kSpherical, 150000.0, 3000.0}});
    settings.kind = NKGrid::KrigingKind::kOrdinary;
    settings.neighbours = 32;
    return settings;
}

// args: with the standard deviation (0/1), threads (0: every core), faults (0/1).
void BM_LocalKriging(benchmark::State& state) {
    const bool withStd = state.range(0) != 0;
    const int threads = static_cast<int>(state.range(1));
    const bool faults = state.range(2) != 0;
    const fs::path dir = varo_bench::FaultedDataSet(kSamples);
    NVaro::CVaroScatterData data;
    if (data.Read((dir / "samples.csv").string().c_str()) != kSamples) {
        state.SkipWithError("cannot read samples.csv");
        return;
    }
    static std::map<std::tuple<bool, bool>, std::uint64_t> checksums;
    std::int64_t systems = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        NKGrid::CKrigingGridder gridder;
        gridder.SetSettings(LocalSettings());
        gridder.SetThreadCount(threads);
        if (faults && gridder.AddFaultage((dir / "faults.txt").string().c_str()) != 3) {
            state.SkipWithError("cannot read faults.txt");
            return;
        }
        NVaro::CVaroSurface surface;
        surface.Create(kColumns, kRows, kStep / 2, kStep / 2, kStep, kStep);
        NVaro::CVaroSurface stddev;
        if (withStd) {
            gridder.SetStdSurface(&stddev);
        }
        double elapsed = 0.0;
        const bool ok = varo_bench::TimedGridding(
            state, [&] { return gridder.GenerateGrid(surface, data); }, elapsed);
        seconds += elapsed;
        if (!ok) {
            state.SkipWithError(gridder.GetLastError().c_str());
            return;
        }
        systems = gridder.GetReport().systemsFactored;
        // Every thread count gives the same bits: one checksum per data set and output.
        const std::uint64_t sum =
            varo_bench::ChecksumOf(surface) ^ (withStd ? varo_bench::ChecksumOf(stddev) : 0);
        const auto [at, fresh] = checksums.try_emplace({faults, withStd}, sum);
        if (!fresh && at->second != sum) {
            std::fprintf(stderr, "another run gave another grid\n");
            std::abort();
        }
    }
    const double nodes = static_cast<double>(kColumns) * kRows;
    state.counters["nodes_per_second"] = benchmark::Counter(
        nodes * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["us_per_node"] =
        1e6 * seconds / (nodes * static_cast<double>(state.iterations()));
    state.counters["systems_per_node"] = static_cast<double>(systems) / nodes;
}

}  // namespace

BENCHMARK(BM_LocalKriging)
    ->ArgNames({"std", "threads", "faults"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
