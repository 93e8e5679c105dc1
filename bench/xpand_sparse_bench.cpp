// Cost per node of the octant-search gridder where nodes search far: the demo data with one
// northing missing its last digit (612391 for 6123913 stretches the grid to 123 x 20061 nodes)
// and synthetic sets of sparse, clustered or lopsided samples, on one thread and on all. Reports
// nanoseconds per node beside the samples examined per node, which the search rules fix (a node
// examines every sample of every ring side it scans), and fails loudly when the thread counts
// disagree on any node.
//
// The demo data: data/samples.csv of the source tree, or the file VARO_DEMO_SAMPLES names.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "varo/xpand/xpand.h"

namespace {

struct Point {
    double x, y, z;
};

// A data set and its grid: the samples' bounding box at steps dx and dy, as `varo grid` makes it.
struct Case {
    const char* name;
    std::function<std::vector<Point>()> samples;
    double dx, dy;
};

// The demo samples, the 100th with its northing's last digit before the point dropped.
std::vector<Point> stretchedDemo() {
    const char* given = std::getenv("VARO_DEMO_SAMPLES");
    const std::string path = given != nullptr ? given : VARO_DEMO_SAMPLES;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read the demo samples %s (set VARO_DEMO_SAMPLES)\n",
                     path.c_str());
        std::exit(2);
    }
    std::vector<Point> points;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number == 100) {
            const std::size_t comma = line.find(',');
            const std::size_t point = line.find('.', comma);
            if (comma == std::string::npos || point == std::string::npos || point < comma + 3) {
                std::fprintf(stderr, "%s line 100: expected x,y.f,z\n", path.c_str());
                std::exit(2);
            }
            line.erase(point - 1, 1);
        }
        Point p{};
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &p.x, &p.y, &p.z) == 3) {
            points.push_back(p);
        }
    }
    return points;
}

// n samples uniform over [x0, x1] x [y0, y1], z smooth, from a fixed seed.
std::vector<Point> uniform(int n, double x0, double y0, double x1, double y1, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(x0, x1);
    std::uniform_real_distribution<double> uy(y0, y1);
    std::vector<Point> points;
    for (int k = 0; k < n; ++k) {
        const double x = ux(random);
        const double y = uy(random);
        points.push_back({x, y, 1000.0 + 0.01 * x - 0.02 * y + 20.0 * std::sin(x * 0.003)});
    }
    return points;
}

std::vector<Point> withCorners(std::vector<Point> points, double x1, double y1) {
    points.push_back({0.0, 0.0, 1000.0});
    points.push_back({x1, y1, 1100.0});
    return points;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"stretched_demo", stretchedDemo, 95.0, 301.55},
        // Twelve samples over 2001 x 2001 nodes: every node searches hundreds of rings.
        {"sparse_square",
         [] { return withCorners(uniform(10, 0.0, 0.0, 20000.0, 20000.0, 5), 20000.0, 20000.0); },
         10.0, 10.0},
        // A cluster in one corner of a tenth of the grid and one sample at the far corner.
        {"cluster_far_outlier",
         [] {
             std::vector<Point> p = uniform(1000, 0.0, 0.0, 1500.0, 1500.0, 6);
             p.push_back({15000.0, 15000.0, 1100.0});
             return p;
         },
         10.0, 10.0},
        // The same with rows fifty times as far apart as columns.
        {"cluster_far_outlier_uneven_steps",
         [] {
             std::vector<Point> p = uniform(300, 0.0, 0.0, 200.0, 10000.0, 7);
             p.push_back({2000.0, 100000.0, 1100.0});
             return p;
         },
         1.0, 50.0},
    };
    return all;
}

struct Measure {
    double seconds = 0.0;
    double nodes = 0.0;
    int examinedPerNode = 0;
    std::uint64_t checksum = 0;
    bool done = false;
};
std::map<std::pair<std::string, int>, Measure>& measures() {
    static std::map<std::pair<std::string, int>, Measure> m;
    return m;
}

void BM_SparseXpand(benchmark::State& state, const Case& c, int threads) {
    const std::vector<Point> points = c.samples();
    NVaro::CVaroScatterData data(static_cast<long>(points.size()));
    for (const Point& p : points) {
        data.SetNext(p.x, p.y, p.z);
    }
    Measure& measure = measures()[{c.name, threads}];
    double nodes = 0.0;
    for (auto _ : state) {
        NVaro::CVaroXpand gridder;
        gridder.SetThreadCount(threads);
        NVaro::CVaroSurface surface;
        if (surface.Create(data.xMin(), data.yMin(), data.xMax(), data.yMax(), c.dx, c.dy) != 1) {
            state.SkipWithError("cannot create the surface");
            return;
        }
        nodes = static_cast<double>(surface.nodeCount());
        double seconds = 0.0;
        if (!varo_bench::TimedGridding(
                state, [&] { return gridder.GenerateGrid(surface, data); }, seconds)) {
            state.SkipWithError("GenerateGrid failed");
            return;
        }
        const std::uint64_t sum = varo_bench::ChecksumOf(surface);
        if (measure.done && sum != measure.checksum) {
            std::fprintf(stderr, "%s: a repeated run gave another grid\n", c.name);
            std::abort();
        }
        if (!measure.done || seconds < measure.seconds) {
            measure.seconds = seconds;
        }
        measure.checksum = sum;
        measure.nodes = nodes;
        measure.examinedPerNode = gridder.XpandBandWidth();
        measure.done = true;
        state.counters["columns"] = surface.xnum();
        state.counters["rows"] = surface.ynum();
    }
    state.counters["ns_per_node"] = measure.seconds * 1e9 / nodes;
    state.counters["examined_per_node"] = measure.examinedPerNode;
    state.counters["threads"] = threads;
}

void printSummary() {
    const int all = varo_bench::AllThreads();
    std::printf("\n%-34s %14s %14s %14s %10s\n", "case", "nodes", "ns/node 1 thr", "ns/node all",
                "examined");
    bool mismatch = false;
    for (const Case& c : cases()) {
        const auto one = measures().find({c.name, 1});
        const auto many = measures().find({c.name, all});
        if (one == measures().end() || many == measures().end() || !one->second.done ||
            !many->second.done) {
            continue;
        }
        mismatch = mismatch || one->second.checksum != many->second.checksum;
        std::printf("%-34s %14.0f %14.1f %14.1f %10d\n", c.name, one->second.nodes,
                    one->second.seconds * 1e9 / one->second.nodes,
                    many->second.seconds * 1e9 / many->second.nodes, one->second.examinedPerNode);
    }
    if (mismatch) {
        std::fprintf(stderr, "one thread and all threads gave different grids\n");
        std::abort();
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : cases()) {
        for (int threads : {1, varo_bench::AllThreads()}) {
            const std::string name =
                std::string("SparseXpand/") + c.name + "/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), BM_SparseXpand, c, threads)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
