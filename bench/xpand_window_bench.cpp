// Speed of the octant-search gridder's window runs, the road of the Dask path: the job of the
// whole run, the block occupancy and the halo plan, then the grid tiled into windows of 256 x 256
// nodes, each run on one thread with the halo the plan gives and only the samples it needs.
// Data as for xpand_bench (VARO_BENCH_DATA, VARO_GEN_DATASET). Every tiling is checked node for
// node against CVaroXpand's run over the whole grid and fails loudly where they differ.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "faulted_data.h"
#include "varo/xpand/xpand.h"
#include "varo/xpand/xpand_window.h"

namespace {

namespace fs = std::filesystem;

// One spacing serves both axes. The two grids in registerAll cover the same area, 1000 * 10 = 2000
// * 5 = 10000 by 800 * 10 = 1600 * 5 = 8000, so the finer one has four times the nodes.
struct Grid {
    int nx, ny;
    double step;
};

void BM_Windows(benchmark::State& state, int n, Grid grid, bool faults) {
    constexpr int kTile = 256;
    const fs::path dir = varo_bench::FaultedDataSet(n);
    NVaro::CVaroScatterData data;
    if (data.Read((dir / "samples.csv").string().c_str()) != n) {
        state.SkipWithError("cannot read samples.csv");
        return;
    }
    NVaro::CVaroXpand gridder;
    if (faults && gridder.AddFaultage((dir / "faults.txt").string().c_str()) != 3) {
        state.SkipWithError("cannot read faults.txt");
        return;
    }
    // The reference: the run over the whole grid.
    NVaro::CVaroSurface whole;
    // The first node lies half a step in, so with step 10 the x values run from 5 to 5 + 999 * 10
    // = 9995. The geometry built in the loop must repeat these six values, or the comparison at
    // the end would set two different grids against each other.
    whole.Create(grid.nx, grid.ny, grid.step / 2, grid.step / 2, grid.step, grid.step);
    gridder.GenerateGrid(whole, data);

    // Taking n values from each array relies on the check above that Read returned exactly n.
    std::vector<double> xs(data.xData(), data.xData() + n);
    std::vector<double> ys(data.yData(), data.yData() + n);
    std::vector<double> zs(data.zData(), data.zData() + n);
    std::vector<std::int64_t> ids(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        ids[static_cast<std::size_t>(k)] = k;
    }
    const NVaro::CXpandSamples samples{xs, ys, zs, ids};
    std::int64_t windows = 0;
    for (auto _ : state) {
        // The clock starts before the preparation, so the reported time covers it as well as the
        // windows. Each step feeds the next: the filled summary goes into the job, the job into
        // the occupancy, and both into the plan.
        const auto start = std::chrono::steady_clock::now();
        NVaro::CXpandSampleSummary summary;
        summary.Add(xs, ys, zs, 0);
        const NVaro::CXpandGrid geometry{grid.nx,       grid.ny,   grid.step / 2,
                                         grid.step / 2, grid.step, grid.step};
        const NVaro::CXpandJob job(gridder, geometry, summary);
        NVaro::CXpandOccupancy occupancy(geometry,
                                         NVaro::CXpandOccupancy::DefaultBlockSize(geometry));
        occupancy.Add(job, samples);
        const NVaro::CXpandHaloPlan plan(job, occupancy);
        std::vector<double> values(static_cast<std::size_t>(grid.nx) * grid.ny);
        windows = 0;
        for (int row0 = 0; row0 < grid.ny; row0 += kTile) {
            for (int column0 = 0; column0 < grid.nx; column0 += kTile) {
                // Window bounds are inclusive, hence the - 1, and std::min cuts the last tile at
                // the grid's edge. With 1000 columns the fourth tile starts at 768 and ends at
                // min(1024, 1000) - 1 = 999, so it is 232 nodes wide.
                const NVaro::CXpandWindow window{column0, std::min(column0 + kTile, grid.nx) - 1,
                                                 row0, std::min(row0 + kTile, grid.ny) - 1};
                const int halo = plan.Halo(window);
                // The callback ignores the window it is asked for and hands over all n samples, so
                // these copies are part of the timed work.
                const NVaro::CXpandSampleSource source =
                    [&](const NVaro::CXpandWindow&, std::vector<double>& x, std::vector<double>& y,
                        std::vector<double>& z, std::vector<std::int64_t>& id) {
                        x = xs;
                        y = ys;
                        z = zs;
                        id = ids;
                    };
                NVaro::CXpandWindowResult result =
                    NVaro::GridXpandWindow(job, window, halo, source, 1, nullptr, halo);
                for (int j = window.row0; j <= window.row1; ++j) {
                    for (int i = window.column0; i <= window.column1; ++i) {
                        // The result is addressed with whole-grid indices, and values is row by
                        // row: node (3, 2) of a 1000-column grid goes to 2 * 1000 + 3 = 2003.
                        // memcmp below needs this same layout in both arrays.
                        values[static_cast<std::size_t>(j) * grid.nx + i] = result.at(i, j);
                    }
                }
                ++windows;
            }
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // A comparison of bytes, with no tolerance: even 0.0 against -0.0 counts as a difference.
        // It runs after SetIterationTime and so costs no measured time.
        if (std::memcmp(values.data(), whole.data(), values.size() * sizeof(double)) != 0) {
            std::fprintf(stderr, "the windows differ from the whole-grid run\n");
            std::abort();
        }
    }
    // The count restarts in each iteration, so this is one tiling: 4 x 4 = 16 windows for 1000 x
    // 800 nodes, 8 x 7 = 56 for 2000 x 1600.
    state.counters["windows"] = static_cast<double>(windows);
}

void registerAll() {
    const Grid grids[] = {{1000, 800, 10.0}, {2000, 1600, 5.0}};
    for (int n : {1000, 10000, 100000}) {
        for (const Grid& grid : grids) {
            for (bool faults : {false, true}) {
                char name[96];
                std::snprintf(name, sizeof name, "Windows/samples:%d/grid:%dx%d/faults:%d", n,
                              grid.nx, grid.ny, faults ? 3 : 0);
                // Manual time makes the library report what SetIterationTime was given; its own
                // clock would also count the comparison inside the loop.
                benchmark::RegisterBenchmark(name, BM_Windows, n, grid, faults)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
            }
        }
    }
}

}  // namespace

// Registration has to precede the run. Initialize removes the flags it knows from argv, so
// whatever is left over is reported and ends the program with status 1.
int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
