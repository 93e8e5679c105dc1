// Cross-validation: leave-one-out of global ordinary kriging over 3000 samples of the faulted
// benchmark horizon (faulted_data.h) by the closed form, without and with the horizon's faults,
// on every core and on one thread; and the comparison of the nine standard candidates over 1000
// samples onto 500 x 400 nodes (step 20) with 10 spatial block folds and the faults, on every
// core. Reports the RMSE beside the time; a repeated run must give the same predictions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "faulted_data.h"
#include "varo/grid/scatter_data.h"
#include "varo/validation/cross_validation.h"
#include "varo/xpand/fault_text.h"

namespace {

namespace fs = std::filesystem;

// Loads a faulted data set into plain arrays, plans the folds once, and times the validation calls
// on them. The leave-one-out benchmark also keeps the first predictions of each fault setting and
// holds later runs against them. The comparison benchmark times the variogram fit together with
// the ranking of the candidates, and reports the winner.
struct DataSet {
    // Parallel arrays: index k is the same sample in all three.
    std::vector<double> x, y, z;
    std::vector<NVaro::CVFault> faults;
};

// Appends to set, so it must come in empty. False when the file does not give exactly n samples or
// the fault file does not give three faults.
bool Load(int n, DataSet& set) {
    const fs::path dir = varo_bench::FaultedDataSet(n);
    NVaro::CVaroScatterData data;
    if (data.Read((dir / "samples.csv").string().c_str()) != n) {
        return false;
    }
    for (long k = 0; k < data.Size(); ++k) {
        set.x.push_back(data.x(k));
        set.y.push_back(data.y(k));
        set.z.push_back(data.z(k));
    }
    set.faults = NVaro::ReadFaultText((dir / "faults.txt").string().c_str());
    return set.faults.size() == 3;
}

void BM_LeaveOneOutGlobalKriging(benchmark::State& state) {
    const bool faults = state.range(0) != 0;
    const int threads = static_cast<int>(state.range(1));
    DataSet set;
    if (!Load(3000, set)) {
        state.SkipWithError("cannot read the 3000-sample data set");
        return;
    }
    NVaro::CrossValidationJob job;
    job.method = NVaro::ValidatedGridder::kKriging;
    // A fixed model rather than a fitted one, so all cases solve with the same variogram and no
    // fitting time is included.
    job.kriging.variogram =
        NKGrid::Variogram(25.0, {{NKGrid::VariogramType::kSpherical, 150000.0, 3000.0}});
    if (faults) {
        job.faults = set.faults;
    }
    job.threads = threads;
    const NVaro::FoldPlan plan =
        NVaro::PlanFolds(set.x, set.y, {NVaro::FoldScheme::kLeaveOneOut, 0, 0.0, 0});
    // Static, to outlive one call: the library calls this function once per case and often again
    // while it settles the iteration count. The key leaves out the thread count, so one thread and
    // every core must agree too.
    static std::map<bool, std::vector<double>> first;
    NVaro::CrossValidationResult result;
    for (auto _ : state) {
        result = NVaro::CrossValidate(set.x, set.y, set.z, plan, job);
    }
    // emplace keeps an entry that is already there, so only the first run stores its predictions;
    // later ones are compared exactly, without a tolerance.
    const auto [at, inserted] = first.emplace(faults, result.predicted);
    if (!inserted && at->second != result.predicted) {
        state.SkipWithError("predictions differ between runs");
    }
    state.counters["rmse"] = result.scores.rmse;
    state.counters["closed_form"] = result.closedForm ? 1 : 0;
}
BENCHMARK(BM_LeaveOneOutGlobalKriging)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"faults", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CompareCandidates(benchmark::State& state) {
    DataSet set;
    if (!Load(1000, set)) {
        state.SkipWithError("cannot read the 1000-sample data set");
        return;
    }
    NVaro::CrossValidationJob base;
    // 9980 / 20 + 1 = 500 columns and 7980 / 20 + 1 = 400 rows.
    base.grid = NVaro::CGridGeometry::FromExtent(0.0, 9980.0, 0.0, 7980.0, 20.0, 20.0);
    base.faults = set.faults;
    const NVaro::FoldPlan plan =
        NVaro::PlanFolds(set.x, set.y, {NVaro::FoldScheme::kBlock, 10, 0.0, 0});
    std::string best;
    double rmse = 0.0;
    for (auto _ : state) {
        // Inside the loop on purpose: the reported time covers fitting, building the candidates
        // and comparing them.
        const NKGrid::Variogram model =
            NVaro::FitCandidateVariogram(set.x, set.y, set.z, set.faults, 0);
        const NVaro::CandidateSet candidates = NVaro::StandardCandidates(base, model);
        const NVaro::Comparison comparison =
            NVaro::CompareCandidates(set.x, set.y, set.z, plan, candidates.candidates);
        // Copied out because comparison and candidates end with the iteration, while the label is
        // set after the loop.
        best = comparison.ranked.front().candidate->name;
        rmse = comparison.ranked.front().scores.rmse;
    }
    state.SetLabel("best: " + best);
    state.counters["rmse"] = rmse;
    state.counters["nodes"] = static_cast<double>(base.grid.nodeCount());
}
BENCHMARK(BM_CompareCandidates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
