// Speed of the multi-level contour tracer on a 4000 x 4000 smooth grid with 50 levels, on one
// thread and on every core; reports lines, points and seconds. Before timing, the two runs are
// compared line by line and point by point: they must be identical. The filled contours of the
// same levels (51 bands) are timed the same way, with nanoseconds per grid cell, after the same
// check of their polygons.
//
// The grid is the smooth depth surface of the contouring peer script (peers/contour_py.py),
// computed here, or read from a raw file so that the peer and this benchmark trace the same
// values: VARO_CONTOUR_GRID = raw little-endian float64 values, NX x NY, first row at the top
// (north-up, as gdal_translate -of ENVI writes a GeoTIFF), VARO_CONTOUR_LEVELS = a text file of
// comma-separated levels. VARO_CONTOUR_NX / VARO_CONTOUR_NY give the size (default 4000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "varo/contour/contour_bands.h"
#include "varo/contour/contour_tracer.h"
#include "varo/grid/surface.h"

namespace {

// Builds one grid and its level list on first use and hands that same pair to main's checks and to
// both benchmarks, so everything here traces the same input. main traces lines and then bands on
// one thread and on AllThreads(), and returns before a benchmark has run if the two results
// differ. Each benchmark then traces the shared workload anew in every iteration, counts the
// output while the clock is stopped, and reports the counts of its last iteration.
struct Workload {
    NVaro::CVaroSurface surface;
    std::vector<double> levels;
};

// An unset variable and an empty one both give the fallback; any other text goes through atoi.
int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The peer's surface: x = linspace(0, 10000, nx), y = linspace(0, 8000, ny).
double PeerSurface(double x, double y) {
    const double pi = 3.14159265358979323846;
    const double u = x / 10000.0;
    const double v = y / 8000.0;
    // A tilted plane: 2000 at the origin, 2900 at x = 10000 on the lower edge, 2300 at the far
    // corner (10000, 8000).
    double z = 2000.0 + 900.0 * u - 600.0 * v;
    // A Gaussian dip, 800 deep at (7000, 5600); 1600 away in x it has faded to 800 / e, about 294.
    z -= 800.0 *
         std::exp(-(std::pow((x - 7000.0) / 1600.0, 2) + std::pow((y - 5600.0) / 1300.0, 2)));
    z -= 500.0 *
         std::exp(-(std::pow((x - 2200.0) / 1100.0, 2) + std::pow((y - 2400.0) / 1500.0, 2)));
    z += 700.0 *
         std::exp(-(std::pow((x - 4800.0) / 2000.0, 2) + std::pow((y - 3600.0) / 1700.0, 2)));
    // Ripples of at most 80 either way. The sine makes 1.7 turns across the width and 0.4 over the
    // height, so the contours wind instead of running smoothly.
    z += 80.0 * std::sin(2 * pi * (1.7 * u + 0.4 * v)) * std::cos(2 * pi * 1.3 * v);
    return z;
}

Workload MakeWorkload() {
    Workload w;
    const int nx = EnvInt("VARO_CONTOUR_NX", 4000);
    const int ny = EnvInt("VARO_CONTOUR_NY", 4000);
    // nx nodes span nx - 1 steps, so the last node falls on 10000: with nx = 4000 the step is
    // 10000 / 3999, about 2.5006.
    w.surface.Create(nx, ny, 0.0, 0.0, 10000.0 / (nx - 1), 8000.0 / (ny - 1));
    double* values = w.surface.data();
    const auto stride = static_cast<std::size_t>(nx);
    if (const char* path = std::getenv("VARO_CONTOUR_GRID"); path != nullptr && *path != '\0') {
        std::ifstream in(path, std::ios::binary);
        std::vector<double> row(stride);
        for (int r = 0; r < ny; ++r) {  // first row of the file is the top row of the grid
            in.read(reinterpret_cast<char*>(row.data()),
                    static_cast<std::streamsize>(stride * sizeof(double)));
            // Checked after every row, because a short read sets the stream's fail state. Whatever
            // follows the ny-th row is not read.
            if (!in) {
                std::fprintf(stderr, "contour_bench: %s holds fewer than %d x %d values\n", path,
                             nx, ny);
                std::exit(2);
            }
            // Turns the rows over, since row j of the surface lies at y growing with j. With ny =
            // 4000 the file's row 0 goes to row 3999 and its last row to row 0.
            std::copy(row.begin(), row.end(),
                      values + static_cast<std::size_t>(ny - 1 - r) * stride);
        }
    } else {
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                values[static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(i)] =
                    PeerSurface(w.surface.x(i), w.surface.y(j));
            }
        }
    }
    if (const char* path = std::getenv("VARO_CONTOUR_LEVELS"); path != nullptr && *path != '\0') {
        std::ifstream in(path);
        std::string item;
        // strtod skips leading white space, so "1900, 1950" gives 1900 and 1950, and a line break
        // after a comma does no harm. The levels keep the file's order.
        while (std::getline(in, item, ',')) {
            w.levels.push_back(std::strtod(item.c_str(), nullptr));
        }
    } else {
        double* end = values + static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
        const double lo = *std::min_element(values, end);
        const double hi = *std::max_element(values, end);
        for (int k = 0; k < 50; ++k) {
            // The middles of 50 equal slices of the value range: for values from 1000 to 2000 the
            // levels are 1010, 1030, up to 1990. On a grid that is not flat, none of them falls on
            // the minimum or the maximum.
            w.levels.push_back(lo + (hi - lo) * (k + 0.5) / 50);
        }
    }
    return w;
}

Workload& TheWorkload() {
    // Built by the first call, which main makes before any benchmark starts, so neither reading
    // nor computing the grid is part of a timed run.
    static Workload w = MakeWorkload();
    return w;
}

long long PointCount(const NVaro::CVaroContour& tracer) {
    long long points = 0;
    for (const auto& line : tracer.GetContours()) {
        points += line.Size();
    }
    return points;
}

// The order counts: the same lines in another sequence are a difference. Equal line counts are
// established first, since the iterator into b is advanced without an end test of its own.
bool SameLines(const NVaro::CVaroContour& a, const NVaro::CVaroContour& b) {
    if (a.ContourNumber() != b.ContourNumber()) {
        return false;
    }
    auto ib = b.GetContours().begin();
    for (const auto& la : a.GetContours()) {
        const auto& lb = *ib++;
        if (la.GetValue() != lb.GetValue() || la.GetMark() != lb.GetMark() ||
            la.Size() != lb.Size()) {
            return false;
        }
        // The sizes were found equal above, so pb stays in range for each point of la.
        auto pb = lb.GetPoints().begin();
        for (const auto& pa : la.GetPoints()) {
            // Compares bits, with no tolerance: even 0.0 against -0.0 counts as a difference.
            if (std::memcmp(&pa.x, &pb->x, sizeof(double)) != 0 ||
                std::memcmp(&pa.y, &pb->y, sizeof(double)) != 0) {
                return false;
            }
            ++pb;
        }
    }
    return true;
}

void BM_TraceContours(benchmark::State& state) {
    Workload& w = TheWorkload();
    const int threads = static_cast<int>(state.range(0));
    long long lines = 0;
    long long points = 0;
    for (auto _ : state) {
        // Held by pointer so that the tracer can be destroyed at a chosen moment, inside the pause
        // below.
        auto tracer = std::make_unique<NVaro::CVaroContour>();
        tracer->SetThreadCount(threads);
        if (!tracer->Contour(w.surface, w.levels, nullptr)) {
            state.SkipWithError("Contour refused the grid");
            return;
        }
        state.PauseTiming();
        lines = tracer->ContourNumber();
        points = PointCount(*tracer);
        // Frees the traced lines before the clock restarts; left to the end of the scope, the
        // release would be timed as tracing.
        tracer.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["points"] = static_cast<double>(points);
    state.counters["threads"] = threads;
}

// Compares the polygons' rings, band by band and in order, so the same polygons listed differently
// are unequal. Each level of nesting checks its counts before it indexes both sides.
bool SameBands(const std::vector<NVaro::ContourBand>& a, const std::vector<NVaro::ContourBand>& b) {
    auto sameRing = [](const NVaro::BandRing& p, const NVaro::BandRing& q) {
        // The length test comes first because memcmp reads p's byte count from both rings.
        return p.size() == q.size() &&
               std::memcmp(p.data(), q.data(), p.size() * sizeof(NVaro::BandPoint)) == 0;
    };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        const auto& pa = a[k].polygons;
        const auto& pb = b[k].polygons;
        if (pa.size() != pb.size()) {
            return false;
        }
        for (std::size_t m = 0; m < pa.size(); ++m) {
            if (!sameRing(pa[m].outer, pb[m].outer) || pa[m].holes.size() != pb[m].holes.size()) {
                return false;
            }
            for (std::size_t h = 0; h < pa[m].holes.size(); ++h) {
                if (!sameRing(pa[m].holes[h], pb[m].holes[h])) {
                    return false;
                }
            }
        }
    }
    return true;
}

void BM_TraceBands(benchmark::State& state) {
    Workload& w = TheWorkload();
    NVaro::ContourBandOptions options;
    options.threads = static_cast<int>(state.range(0));
    long long polygons = 0;
    long long rings = 0;
    long long points = 0;
    for (auto _ : state) {
        std::vector<NVaro::ContourBand> bands =
            NVaro::TraceContourBands(w.surface, w.levels, options);
        state.PauseTiming();
        // The totals are built with +=, so they start from zero in each iteration; otherwise three
        // iterations would report three times the polygons.
        polygons = 0;
        rings = 0;
        points = 0;
        for (const NVaro::ContourBand& band : bands) {
            for (const NVaro::BandPolygon& polygon : band.polygons) {
                ++polygons;
                // One outer ring plus its holes: a polygon with two holes adds 3.
                rings += 1 + static_cast<long long>(polygon.holes.size());
                points += static_cast<long long>(polygon.outer.size());
                for (const NVaro::BandRing& hole : polygon.holes) {
                    points += static_cast<long long>(hole.size());
                }
            }
        }
        // Destroys the polygons while the clock is stopped, for the same reason as the tracer's
        // reset in BM_TraceContours.
        bands.clear();
        state.ResumeTiming();
    }
    // Cells lie between nodes: 4000 x 4000 nodes make 3999 x 3999 = 15,992,001 cells. The counter
    // below multiplies this by the iterations, divides by the time and inverts the result.
    const double cells =
        static_cast<double>(w.surface.xnum() - 1) * static_cast<double>(w.surface.ynum() - 1);
    state.counters["polygons"] = static_cast<double>(polygons);
    state.counters["rings"] = static_cast<double>(rings);
    state.counters["points"] = static_cast<double>(points);
    state.counters["threads"] = options.threads;
    // Seconds per cell (shown as 47.2n for 47.2 ns).
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// Wall time is what matters here, as work done on other threads does not show in the main thread's
// CPU time. On a one-core machine both cases run with one thread.
BENCHMARK(BM_TraceContours)
    ->Arg(1)
    ->Arg(varo_bench::AllThreads())
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK(BM_TraceBands)
    ->Arg(1)
    ->Arg(varo_bench::AllThreads())
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv before the workload is built.
    benchmark::Initialize(&argc, argv);
    Workload& w = TheWorkload();
    NVaro::CVaroContour serial;
    NVaro::CVaroContour parallel;
    serial.SetThreadCount(1);
    parallel.SetThreadCount(varo_bench::AllThreads());
    // Both tracers get the same surface and levels and differ only in their thread count, so a
    // mismatch can only come from how the work was divided.
    serial.Contour(w.surface, w.levels, nullptr);
    parallel.Contour(w.surface, w.levels, nullptr);
    if (!SameLines(serial, parallel)) {
        std::fprintf(stderr, "contour_bench: 1 thread and %d threads traced different lines\n",
                     varo_bench::AllThreads());
        return 1;
    }
    // Goes to stderr, which keeps the benchmark report on stdout free of other text.
    std::fprintf(stderr,
                 "contour_bench: %d x %d nodes, %zu levels: %d lines, %lld points, "
                 "identical on 1 and %d threads\n",
                 w.surface.xnum(), w.surface.ynum(), w.levels.size(), serial.ContourNumber(),
                 PointCount(serial), varo_bench::AllThreads());
    NVaro::ContourBandOptions one;
    one.threads = 1;
    NVaro::ContourBandOptions all;
    all.threads = varo_bench::AllThreads();
    // Both band sets are temporaries, released once the comparison is done and before the
    // benchmarks run.
    if (!SameBands(NVaro::TraceContourBands(w.surface, w.levels, one),
                   NVaro::TraceContourBands(w.surface, w.levels, all))) {
        std::fprintf(stderr, "contour_bench: 1 thread and %d threads gave different bands\n",
                     varo_bench::AllThreads());
        return 1;
    }
    std::fprintf(stderr, "contour_bench: bands identical on 1 and %d threads\n",
                 varo_bench::AllThreads());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
