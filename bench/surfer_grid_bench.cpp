// Speed of the Surfer ASCII grid writer: a 4001 x 3201 grid of depths (about 156 MB of DSAA
// text, one node in a hundred undefined) written with one thread and with every core, in bytes
// of text per second, beside the plain C route the writer replaced (snprintf "%lf " per value
// into a stdio file), whose bytes must be the same: the benchmark stops when they differ. The
// ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "varo/grid/surface.h"
#include "varo/grid/surfer_grid.h"

namespace {

std::filesystem::path scratchPath(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string("varo_surfer_grid_bench_") + std::to_string(::getpid()) + "_" + name);
}

// The grid, made once: a smooth surface of depths in the thousands, as gridders leave them.
NVaro::CVaroSurface& grid() {
    static NVaro::CVaroSurface surface = [] {
        NVaro::CVaroSurface s;
        s.Create(4001, 3201, 0.0, 0.0, 2.5, 2.5);
        for (int j = 0; j < s.ynum(); ++j) {
            for (int i = 0; i < s.xnum(); ++i) {
                const double x = s.x(i);
                const double y = s.y(j);
                const bool undefined = (i * 7 + j * 13) % 100 == 0;
                s.SetValue(i, j,
                           undefined ? NVaro::kUndefinedValue
                                     : 2000.0 + 0.09 * x - 0.075 * y +
                                           80.0 * std::sin(x / 700.0) * std::cos(y / 900.0));
            }
        }
        return s;
    }();
    return surface;
}

std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The writer before: the same layout through snprintf into a stdio file, one value at a time.
void writeWithSnprintf(NVaro::CVaroSurface& s, const std::filesystem::path& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    double zmin = NVaro::kUndefinedValue;
    double zmax = NVaro::kUndefinedValue;
    s.GetZRange(zmin, zmax);
    std::fprintf(out, "DSAA\r\n%d %d\r\n%lf %lf\r\n%lf %lf\r\n%lf %lf\r\n", s.xnum(), s.ynum(),
                 s.x(0), s.x(s.xnum() - 1), s.y(0), s.y(s.ynum() - 1), zmin, zmax);
    char text[400];
    for (int j = 0; j < s.ynum(); ++j) {
        for (int i = 0; i < s.xnum(); ++i) {
            if (i > 0 && i % 10 == 0) {
                std::fputs("\r\n", out);
            }
            const double v = s.z(i, j);
            const int n = std::snprintf(text, sizeof text, "%lf ",
                                        NVaro::IsUndefinedValue(v) ? NVaro::kUndefinedValue : v);
            std::fwrite(text, 1, static_cast<std::size_t>(n), out);
        }
        std::fputs("\r\n", out);
    }
    if (std::fclose(out) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// Checks once that the writer gives the plain route's bytes.
void checkAgainstSnprintf() {
    static const bool checked = [] {
        const std::filesystem::path ours = scratchPath("ours.grd");
        const std::filesystem::path plain = scratchPath("plain.grd");
        NVaro::SurferGridOptions options;
        if (!NVaro::WriteSurferGrid(grid(), ours.c_str(), options)) {
            std::perror(ours.c_str());
            std::abort();
        }
        writeWithSnprintf(grid(), plain);
        const bool same = bytesOf(ours) == bytesOf(plain);
        std::filesystem::remove(ours);
        std::filesystem::remove(plain);
        if (!same) {
            std::fprintf(stderr, "the Surfer grid writer and snprintf disagree\n");
            std::abort();
        }
        return true;
    }();
    (void)checked;
}

void BM_WriteSurferGrid(benchmark::State& state) {
    checkAgainstSnprintf();
    const std::filesystem::path path = scratchPath("grid.grd");
    NVaro::SurferGridOptions options;
    options.threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!NVaro::WriteSurferGrid(grid(), path.c_str(), options)) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

void BM_SnprintfSurferGrid(benchmark::State& state) {
    const std::filesystem::path path = scratchPath("plain.grd");
    for (auto _ : state) {
        writeWithSnprintf(grid(), path);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

const int kAllThreads = varo_bench::AllThreads();

BENCHMARK(BM_WriteSurferGrid)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kAllThreads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_SnprintfSurferGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    varo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::optional<double> plain = reporter.Seconds("BM_SnprintfSurferGrid");
    if (plain) {
        for (const int threads : {1, kAllThreads}) {
            const std::optional<double> ours =
                reporter.Seconds("BM_WriteSurferGrid", "threads:" + std::to_string(threads));
            if (ours) {
                std::printf("WriteSurferGrid, %d thread%s: %.1f times as fast as snprintf\n",
                            threads, threads == 1 ? "" : "s", *plain / *ours);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
