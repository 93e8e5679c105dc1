// Speed of the fault crossing test: a million node-sample segments against one fault of 50
// vertices, half of them rejected by the fault's range rectangle. Compared with the crossing
// test by its definition (a two-vertex curve and a crossing list per call); the two must agree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "varo/xpand/fault.h"

namespace {

struct Segment {
    double x1, y1, x2, y2;
};

struct Workload {
    NVaro::CVFault fault;
    std::vector<Segment> segments;
};

// A fault zigzagging across [100, 900] x [200, 800], and segments of length up to 40: the even
// ones lie wholly left of, right of, below or above its rectangle, the odd ones inside it.
const Workload& workload() {
    // Built on the first call and shared by the check and both benchmarks; the fixed seed gives
    // the same fault and segments on each run with a given standard library.
    static const Workload w = [] {
        Workload out;
        std::mt19937 random(7);
        std::uniform_real_distribution<double> jitter(-60.0, 60.0);
        for (int k = 0; k < 50; ++k) {
            // x runs evenly from 100 (k = 0) to 900 (k = 49). Even vertices get y in 690..810 and
            // odd ones 190..310, so each edge passes through y = 500.
            out.fault.AddPoint(100.0 + 800.0 * k / 49.0,
                               500.0 + (k % 2 == 0 ? 250 : -250) + jitter(random));
        }
        // Must follow the last AddPoint and precede the reads of xmin, xmax, ymin and ymax: the
        // segments are placed by these bounds, and definitionIsCross rejects by them.
        out.fault.GetRange();
        const NVaro::CVFault& f = out.fault;
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_real_distribution<double> offset(-40.0, 40.0);
        out.segments.reserve(1000000);
        for (int s = 0; s < 1000000; ++s) {
            double x = f.xmin + (f.xmax - f.xmin) * unit(random);
            double y = f.ymin + (f.ymax - f.ymin) * unit(random);
            if (s % 2 == 0) {
                // s is even here, so s / 2 is what cycles through all four sides: s = 0, 2, 4, 6
                // give left, right, below, above. The 41 exceeds the largest offset of 40, so a
                // start at xmin - 41 ends no further right than xmin - 1 and the whole segment
                // stays outside.
                switch ((s / 2) % 4) {
                    case 0:
                        x = f.xmin - 41.0 - 100.0 * unit(random);
                        break;
                    case 1:
                        x = f.xmax + 41.0 + 100.0 * unit(random);
                        break;
                    case 2:
                        y = f.ymin - 41.0 - 100.0 * unit(random);
                        break;
                    default:
                        y = f.ymax + 41.0 + 100.0 * unit(random);
                        break;
                }
            }
            // Braces evaluate their items from left to right, which fixes the order of the two
            // random draws. An odd segment starts within the rectangle, but its end may pass the
            // edge by up to 40.
            out.segments.push_back({x, y, x + offset(random), y + offset(random)});
        }
        return out;
    }();
    return w;
}

bool definitionIsCross(const NVaro::CVFault& f, const Segment& s) {
    // The comparisons are strict, so a segment that only touches the rectangle's edge still goes
    // to the full test, as does one that passes a corner diagonally outside.
    if ((s.x1 < f.xmin && s.x2 < f.xmin) || (s.x1 > f.xmax && s.x2 > f.xmax) ||
        (s.y1 < f.ymin && s.y2 < f.ymin) || (s.y1 > f.ymax && s.y2 > f.ymax)) {
        return false;
    }
    // The curve and the list are made anew for each call; their cost is part of what this route is
    // timed for.
    NBase::CCurve segment(2);
    segment.x(0) = s.x1;
    segment.y(0) = s.y1;
    segment.x(1) = s.x2;
    segment.y(1) = s.y2;
    CList<NBase::CCrossPoint> list;
    f.Cross(segment, list);
    return !list.IsEmpty();
}

void checkAgreement() {
    const Workload& w = workload();
    int crossings = 0;
    for (const Segment& s : w.segments) {
        const bool fast =
            w.fault.IsCross(NBase::CPoint3D(s.x1, s.y1, 0), NBase::CPoint3D(s.x2, s.y2, 0));
        if (fast != definitionIsCross(w.fault, s)) {
            std::fprintf(stderr, "IsCross disagrees with the definition\n");
            std::abort();
        }
        crossings += fast ? 1 : 0;
    }
    // If no segment crossed, two tests that both return false throughout would agree without
    // proving anything.
    if (crossings == 0) {
        std::fprintf(stderr, "workload has no crossing segment\n");
        std::abort();
    }
}

void BM_IsCross(benchmark::State& state) {
    const Workload& w = workload();
    for (auto _ : state) {
        int crossings = 0;
        for (const Segment& s : w.segments) {
            crossings +=
                w.fault.IsCross(NBase::CPoint3D(s.x1, s.y1, 0), NBase::CPoint3D(s.x2, s.y2, 0)) ? 1
                                                                                                : 0;
        }
        benchmark::DoNotOptimize(crossings);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.segments.size()));
    // kIsRate divides the call count by the elapsed time and kInvert turns that over, giving
    // seconds per call: 5 ms for a pass of 1,000,000 segments gives 5e-9.
    state.counters["ns_per_call"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(w.segments.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IsCrossByDefinition(benchmark::State& state) {
    const Workload& w = workload();
    for (auto _ : state) {
        int crossings = 0;
        for (const Segment& s : w.segments) {
            crossings += definitionIsCross(w.fault, s) ? 1 : 0;
        }
        benchmark::DoNotOptimize(crossings);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w.segments.size()));
    state.counters["ns_per_call"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(w.segments.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_IsCross)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsCrossByDefinition)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Runs ahead of the option parsing, so a disagreement aborts the program before anything is
    // timed, whatever benchmark filter is given. It also builds the shared workload outside the
    // timed loops.
    checkAgreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
