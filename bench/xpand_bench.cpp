// Speed of the octant-search gridder on synthetic faulted data sets (a horizon with three normal
// faults over x 0..10000, y 0..8000): 1,000 / 10,000 / 100,000 samples onto cell-centre grids of
// 1000 x 800 and 2000 x 1600 nodes, without and with the faults, on one thread and on all. Prints
// nodes per second, the speed-up of all threads over one and the cost of the faults, and fails
// loudly when the thread counts disagree on any node.
//
// Data: the directory in VARO_BENCH_DATA holding n1000/, n10000/, n100000/ (each with
// samples.csv and faults.txt as gen_dataset.py writes them); missing ones are generated there, or
// in a temporary directory when the variable is not set, with the generator named by
// VARO_GEN_DATASET (default /work/shared/peers/gen_dataset.py). With VARO_BENCH_GRID_OUT set,
// every run also writes its grid there as "x y z" lines (undefined nodes as NaN), for the side by
// side comparison with the peers (compare_gridding.sh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "faulted_data.h"
#include "varo/xpand/xpand.h"

namespace {

namespace fs = std::filesystem;

struct Grid {
    int nx, ny;
    double step;
};

// Key: samples, columns, faults; value per thread setting: best seconds and a checksum.
struct Measure {
    double seconds = 0.0;
    std::uint64_t checksum = 0;
    bool done = false;
};
std::map<std::tuple<int, int, bool, int>, Measure>& measures() {
    static std::map<std::tuple<int, int, bool, int>, Measure> m;
    return m;
}

void writeGrid(const NVaro::CVaroSurface& surface, const char* path) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path);
        std::exit(2);
    }
    for (int j = 0; j < surface.ynum(); ++j) {
        for (int i = 0; i < surface.xnum(); ++i) {
            const double z = surface.z(i, j);
            if (NVaro::IsUndefinedValue(z)) {
                std::fprintf(file, "%.3f %.3f NaN\n", surface.x(i), surface.y(j));
            } else {
                std::fprintf(file, "%.3f %.3f %.6f\n", surface.x(i), surface.y(j), z);
            }
        }
    }
    std::fclose(file);
}

void BM_Xpand(benchmark::State& state, int n, Grid grid, bool faults, int threads) {
    const fs::path dir = varo_bench::FaultedDataSet(n);
    NVaro::CVaroScatterData data;
    if (data.Read((dir / "samples.csv").string().c_str()) != n) {
        state.SkipWithError("cannot read samples.csv");
        return;
    }
    Measure& measure = measures()[{n, grid.nx, faults, threads}];
    for (auto _ : state) {
        NVaro::CVaroXpand gridder;
        gridder.SetThreadCount(threads);
        if (faults && gridder.AddFaultage((dir / "faults.txt").string().c_str()) != 3) {
            state.SkipWithError("cannot read faults.txt");
            return;
        }
        NVaro::CVaroSurface surface;
        surface.Create(grid.nx, grid.ny, grid.step / 2, grid.step / 2, grid.step, grid.step);
        double seconds = 0.0;
        if (!varo_bench::TimedGridding(
                state, [&] { return gridder.GenerateGrid(surface, data); }, seconds)) {
            state.SkipWithError("GenerateGrid failed");
            return;
        }
        if (!measure.done || seconds < measure.seconds) {
            measure.seconds = seconds;
        }
        const std::uint64_t sum = varo_bench::ChecksumOf(surface);
        if (measure.done && sum != measure.checksum) {
            std::fprintf(stderr, "repeated run gave another grid\n");
            std::abort();
        }
        measure.checksum = sum;
        measure.done = true;
        if (const char* out = std::getenv("VARO_BENCH_GRID_OUT"); out != nullptr) {
            writeGrid(surface, out);
        }
    }
    const double nodes = static_cast<double>(grid.nx) * grid.ny;
    state.counters["nodes_per_second"] = benchmark::Counter(
        nodes * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
}

void registerAll() {
    const Grid grids[] = {{1000, 800, 10.0}, {2000, 1600, 5.0}};
    for (int n : {1000, 10000, 100000}) {
        for (const Grid& grid : grids) {
            for (bool faults : {false, true}) {
                for (int threads : {1, varo_bench::AllThreads()}) {
                    char name[128];
                    std::snprintf(name, sizeof name,
                                  "Xpand/samples:%d/grid:%dx%d/faults:%d/threads:%d", n, grid.nx,
                                  grid.ny, faults ? 3 : 0, threads);
                    benchmark::RegisterBenchmark(name, BM_Xpand, n, grid, faults, threads)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond)
                        ->Iterations(1);
                }
            }
        }
    }
}

std::string gridName(int nx, int ny) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", nx, ny);
    return text;
}

void printSummary() {
    const int all = varo_bench::AllThreads();
    std::printf("\n%-8s %-10s %-7s %12s %12s %9s %14s\n", "samples", "grid", "faults", "1 thread s",
                "all s", "speed-up", "Mnodes/s all");
    bool mismatch = false;
    for (const auto& [key, one] : measures()) {
        const auto [n, nx, faults, threads] = key;
        if (threads != 1 || !one.done) {
            continue;
        }
        const auto it = measures().find({n, nx, faults, all});
        if (it == measures().end() || !it->second.done) {
            continue;
        }
        const Measure& many = it->second;
        if (many.checksum != one.checksum) {
            mismatch = true;
        }
        const int ny = nx * 4 / 5;
        std::printf("%-8d %-10s %-7s %12.3f %12.3f %9.2f %14.2f\n", n, gridName(nx, ny).c_str(),
                    faults ? "3" : "0", one.seconds, many.seconds, one.seconds / many.seconds,
                    nx * static_cast<double>(ny) / many.seconds / 1e6);
    }
    std::printf("\n%-8s %-10s %-8s %22s\n", "samples", "grid", "threads", "faults / no faults");
    for (const auto& [key, with] : measures()) {
        const auto [n, nx, faults, threads] = key;
        if (!faults || !with.done) {
            continue;
        }
        const auto it = measures().find({n, nx, false, threads});
        if (it == measures().end() || !it->second.done) {
            continue;
        }
        std::printf("%-8d %-10s %-8d %22.2f\n", n, gridName(nx, nx * 4 / 5).c_str(), threads,
                    with.seconds / it->second.seconds);
    }
    if (mismatch) {
        std::fprintf(stderr, "one thread and all threads gave different grids\n");
        std::abort();
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
