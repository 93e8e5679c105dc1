// Speed of the border pass (CXPand::NullOutsideNodes) with a 1,000,000-vertex border onto
// 1000 x 800 nodes, on one thread and on every core, beside the per-node point test it replaced
// (CCurve::IsInside at every node, timed over one row of 1000 nodes and scaled to the grid's 800
// rows). Two borders: an outline like a densely digitized licence (a wavy ring, each row crossed
// a few dozen times), and a comb of 250,000 teeth over the whole height (every row crossed by
// 500,000 edges, the pass's worst case). Before timing, the pass's answers are checked against
// the point test on a whole row and on random nodes; the run aborts if they disagree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "varo/grid/surface.h"
#include "varo/xpand/xpand_base.h"

namespace {

constexpr int kColumns = 1000;
constexpr int kRows = 800;
constexpr double kStep = 10.0;  // nodes over [0, 9990] x [0, 7990]

// The gridder base alone, its border pass on a chosen number of threads.
class BorderOnly : public CXPand {
  public:
    explicit BorderOnly(int threads) : threads_(threads) {}
    bool GenerateGrid(NVaro::CVaroSurface&, NVaro::CVaroScatterData&) override { return false; }
    using CXPand::GenerateGrid;

  protected:
    int NodePassThreads() const override { return threads_; }

  private:
    int threads_;
};

NBase::CCurve wavyOutline() {
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    constexpr int kVertices = 1000000;
    NBase::CCurve ring;
    for (int k = 0; k < kVertices; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / kVertices;
        const double f =
            1.0 + 0.08 * std::sin(23.0 * angle) + 0.03 * std::sin(301.0 * angle) + jitter(random);
        ring.AddPoint(5000.0 + 4600.0 * f * std::cos(angle), 4000.0 + 3600.0 * f * std::sin(angle));
    }
    return ring;
}

NBase::CCurve comb() {
    constexpr int kTeeth = 250000;
    constexpr double kWidth = 9990.0 / kTeeth;
    NBase::CCurve ring;
    for (int t = 0; t < kTeeth; ++t) {
        const double x = t * kWidth;
        ring.AddPoint(x, -5.0);
        ring.AddPoint(x, 7995.0);
        ring.AddPoint(x + 0.5 * kWidth, 7995.0);
        ring.AddPoint(x + 0.5 * kWidth, -5.0);
    }
    return ring;
}

struct Workload {
    const char* name;
    BorderOnly gridder{1};
};

NVaro::CVaroSurface freshSurface() {
    NVaro::CVaroSurface surface;
    surface.Create(kColumns, kRows, 0.0, 0.0, kStep, kStep);
    return surface;
}

std::vector<Workload>& workloads() {
    static std::vector<Workload> all = [] {
        std::vector<Workload> out(2);
        out[0].name = "wavy outline";
        NBase::CCurve outline = wavyOutline();
        out[0].gridder.SetBorder(outline);
        out[1].name = "comb";
        NBase::CCurve teeth = comb();
        out[1].gridder.SetBorder(teeth);
        return out;
    }();
    return all;
}

// The pass against the point test on row 400 and on 200 random nodes, nodes shared among
// threads; aborts on any difference or when the checked nodes are all on one side.
void checkAgreement() {
    for (Workload& w : workloads()) {
        BorderOnly pass(0);
        NBase::CCurve border = *w.gridder.GetBorder();
        pass.SetBorder(border);
        NVaro::CVaroSurface surface = freshSurface();
        pass.NullOutsideNodes(surface);
        std::vector<std::pair<int, int>> nodes;
        for (int i = 0; i < kColumns; ++i) {
            nodes.push_back({i, 400});
        }
        std::mt19937 random(5);
        for (int k = 0; k < 200; ++k) {
            nodes.push_back(
                {static_cast<int>(random() % kColumns), static_cast<int>(random() % kRows)});
        }
        std::vector<int> wrong(nodes.size()), outside(nodes.size());
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> team;
        for (unsigned t = 0; t < threads; ++t) {
            team.emplace_back([&, t] {
                for (std::size_t k = t; k < nodes.size(); k += threads) {
                    const auto [i, j] = nodes[k];
                    const bool out = border.IsInside(surface.x(i), surface.y(j)) == 0;
                    outside[k] = out ? 1 : 0;
                    wrong[k] = out != (surface.z(i, j) == NVaro::kUndefinedValue) ? 1 : 0;
                }
            });
        }
        for (std::thread& thread : team) {
            thread.join();
        }
        const long wrongCount = std::count(wrong.begin(), wrong.end(), 1);
        const long outsideCount = std::count(outside.begin(), outside.end(), 1);
        if (wrongCount != 0 || outsideCount == 0 ||
            outsideCount == static_cast<long>(nodes.size())) {
            std::fprintf(stderr,
                         "%s: the border pass disagrees with IsInside at %ld of %zu nodes "
                         "(%ld outside)\n",
                         w.name, wrongCount, nodes.size(), outsideCount);
            std::abort();
        }
    }
}

// state.range(0): the workload; state.range(1): threads (0: every core).
void BM_BorderPass(benchmark::State& state) {
    Workload& w = workloads()[static_cast<std::size_t>(state.range(0))];
    BorderOnly pass(static_cast<int>(state.range(1)));
    NBase::CCurve border = *w.gridder.GetBorder();
    pass.SetBorder(border);
    NVaro::CVaroSurface surface = freshSurface();
    for (auto _ : state) {
        std::fill(surface.data(), surface.data() + surface.nodeCount(), 0.0);
        pass.NullOutsideNodes(surface);
        benchmark::DoNotOptimize(surface.data());
    }
    state.SetLabel(w.name);
    state.counters["nodes"] = static_cast<double>(surface.nodeCount());
}

// The per-node loop over row 400; the counter scales it to the whole grid.
void BM_PointTestPerNode(benchmark::State& state) {
    Workload& w = workloads()[static_cast<std::size_t>(state.range(0))];
    const NBase::CCurve& border = *w.gridder.GetBorder();
    const NVaro::CVaroSurface surface = freshSurface();
    for (auto _ : state) {
        int outside = 0;
        for (int i = 0; i < kColumns; ++i) {
            outside += border.IsInside(surface.x(i), surface.y(400)) == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(outside);
    }
    state.SetLabel(std::string(w.name) + ", one row of 1000 nodes");
    state.counters["whole_grid_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / kRows,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BorderPass)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"border", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PointTestPerNode)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("border")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    checkAgreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
