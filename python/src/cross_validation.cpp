// Cross-validation from Python: the samples' folds planned by the library, one gridder
// cross-validated with the options varo.grid takes, or the library's fixed set of gridders
// compared on the same folds. Runs go through the progress bridge with the GIL released; the
// library's refusals become ValueError with its text.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "array_input.h"
#include "bindings.h"
#include "kriging_options.h"
#include "mincurv_options.h"
#include "progress_bridge.h"
#include "varo/grid/grid_geometry.h"
#include "varo/validation/cross_validation.h"

namespace py = pybind11;

namespace varo_python {
namespace {

// Runs a call into the library, its CrossValidationError raised as ValueError with its text.
template <class Call>
auto refusalsAsValueError(Call&& call) {
    // The deduced return type lets the same wrapper serve calls that return a value, as in
    // planFolds, and calls that return nothing, as in the runs below. Exceptions of other types
    // pass through unchanged.
    try {
        return call();
    } catch (const NVaro::CrossValidationError& error) {
        throw py::value_error(error.what());
    }
}

// Accepts objects that implement __index__, such as NumPy integers, as well as int. bool is turned
// away explicitly because it is a subclass of int and would otherwise count as 0 or 1; a float
// such as 1.0 has no __index__ and is refused too.
std::uint64_t toSeed(const py::handle& object) {
    if (py::isinstance<py::bool_>(object) || PyIndex_Check(object.ptr()) == 0) {
        throw py::value_error("seed must be an integer from 0 to 2**64 - 1, got " +
                              std::string(py::repr(object)));
    }
    // PyNumber_Index returns a new reference, which the steal takes over. A null result means that
    // the object's own __index__ failed, and that Python error is passed on as it is.
    const py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(object.ptr()));
    if (!value) {
        throw py::error_already_set();
    }
    // On failure this call returns the largest unsigned value, which is also the legal seed 2**64
    // - 1, so only the Python error state tells the two apart. Both -1 and 2**64 set that error.
    const unsigned long long seed = PyLong_AsUnsignedLongLong(value.ptr());
    if (PyErr_Occurred() != nullptr) {
        // The pending OverflowError is cleared first, since the repr below calls back into Python
        // and must not run with an error set.
        PyErr_Clear();
        throw py::value_error("seed must be an integer from 0 to 2**64 - 1, got " +
                              std::string(py::repr(object)));
    }
    return seed;
}

// scheme: "loo", "random" or "block", as varo.cross_validate reads its folds argument.
NVaro::FoldSettings toFoldSettings(const std::string& scheme, int folds,
                                   const py::object& blockSize, const py::object& seed) {
    NVaro::FoldSettings settings;
    if (scheme == "loo") {
        settings.scheme = NVaro::FoldScheme::kLeaveOneOut;
    } else if (scheme == "random") {
        settings.scheme = NVaro::FoldScheme::kRandom;
    } else if (scheme == "block") {
        settings.scheme = NVaro::FoldScheme::kBlock;
    } else {
        throw py::value_error("fold scheme must be 'loo', 'random' or 'block', got '" + scheme +
                              "'");
    }
    // The count is taken over unexamined for each scheme. If PlanFolds refuses it, planFolds turns
    // the refusal into ValueError.
    settings.folds = folds;
    if (!blockSize.is_none()) {
        // A block size given with another scheme is refused rather than silently ignored. The
        // message repeats the caller's choice: scheme "random" with 5 folds ends in "folds=5".
        if (settings.scheme != NVaro::FoldScheme::kBlock) {
            throw py::value_error(
                "block_size applies to block folds (folds='block' or ('block', K)), not to " +
                (scheme == "loo" ? std::string("folds='loo'") : "folds=" + std::to_string(folds)));
        }
        // 0 would ask the library for its default side, so it is refused here with the rest.
        settings.blockSize = ToReal(blockSize, "block_size");
        // Written as a negated comparison so that NaN, for which each ordering test is false, is
        // refused together with 0 and negative lengths.
        if (!(settings.blockSize > 0.0)) {
            throw py::value_error("block_size must be a positive length in map units, got " +
                                  std::string(py::repr(blockSize)) + " (None: the default side)");
        }
    }
    settings.seed = toSeed(seed);
    return settings;
}

// What every cross-validation run takes: the samples as arrays, the job's grid, faults, border
// and threads, and the folds.
struct RunInputs {
    std::vector<double> x, y, z;
    // Kept in the same object as job.faults, which ToFaults builds from these lines, so both last
    // equally long.
    std::vector<Polyline> faultLines;
    NVaro::CrossValidationJob job;
    // Stays default-constructed until planFolds fills it; toRunInputs does not touch it.
    NVaro::FoldPlan plan;
};

// step: None or (dx, dy); None leaves the job without nodes, which the grid-based gridders
// refuse and kriging does not need.
RunInputs toRunInputs(const py::object& x, const py::object& y, const py::object& z,
                      const py::object& step, const py::object& extentObject,
                      const py::object& borderPoints, const py::object& faultLines,
                      const py::object& threadsObject) {
    RunInputs inputs;
    // ToSamples refuses unequal lengths, non-finite numbers and fewer than 3 samples, so the loop
    // below can index the three coordinates with one count. They are copied out because planning
    // and validation take separate vectors.
    const NVaro::CVaroScatterData samples = ToSamples(x, y, z, 3);
    const auto count = static_cast<std::size_t>(samples.Size());
    inputs.x.resize(count);
    inputs.y.resize(count);
    inputs.z.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        inputs.x[k] = samples.x(static_cast<long>(k));
        inputs.y[k] = samples.y(static_cast<long>(k));
        inputs.z[k] = samples.z(static_cast<long>(k));
    }
    if (!borderPoints.is_none()) {
        inputs.job.border = ToCurve(borderPoints, "border");
    }
    inputs.faultLines = ToPolylines(faultLines, "faults");
    inputs.job.faults = ToFaults(inputs.faultLines);
    inputs.job.threads = ToThreadCount(threadsObject);
    if (!step.is_none()) {
        // reinterpret_borrow does no type check, so the caller has to pass a real tuple of two
        // numbers here, dx before dy.
        const py::tuple steps = py::reinterpret_borrow<py::tuple>(step);
        const double dx = CheckStep(steps[0].cast<double>(), "step in x");
        const double dy = CheckStep(steps[1].cast<double>(), "step in y");
        // The border must already be converted at this point: when no extent is given, its
        // bounding box is used before that of the samples. The optional is turned into a pointer,
        // null when there is no border.
        const NVaro::CGridExtent extent =
            ToGridExtent(extentObject, samples, inputs.job.border ? &*inputs.job.border : nullptr);
        // Checked before the geometry is built, so a grid that is too large or has too few nodes
        // along an axis ends in a Python exception here.
        CheckGridSize(extent.xmin, extent.xmax, extent.ymin, extent.ymax, dx, dy);
        inputs.job.grid = NVaro::CGridGeometry::FromExtent(extent.xmin, extent.xmax, extent.ymin,
                                                           extent.ymax, dx, dy);
    } else if (!extentObject.is_none()) {
        // Without a step there is no grid to place, so the extent is converted only for the
        // ValueError a malformed one raises, and the result is dropped. No border is needed
        // because the fallback applies only when the extent is None.
        ToGridExtent(extentObject, samples, nullptr);
    }
    return inputs;
}

// Needs the coordinates that toRunInputs fills. The z values are not passed, so the split into
// folds depends on sample positions and settings alone.
void planFolds(RunInputs& inputs, const NVaro::FoldSettings& settings) {
    inputs.plan =
        refusalsAsValueError([&] { return NVaro::PlanFolds(inputs.x, inputs.y, settings); });
}

// Copies into memory owned by NumPy, so the returned array does not depend on the vector, which
// dies with the local result.
py::array_t<double> toArray(const std::vector<double>& values) {
    py::array_t<double> array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// Shared by both entry points: crossValidate extends this dict into its result, while
// compareGridders copies its items into a row. A key added here therefore shows up in both.
py::dict scoresDict(const NVaro::CrossValidationScores& scores) {
    py::dict result;
    result["rmse"] = scores.rmse;
    result["mae"] = scores.mae;
    result["me"] = scores.me;
    result["n"] = scores.n;
    result["undefined"] = scores.undefined;
    return result;
}

py::dict crossValidate(const py::object& x, const py::object& y, const py::object& z,
                       const std::string& method, const std::string& scheme, int folds,
                       const py::object& blockSize, const py::object& seed, const py::object& step,
                       const py::object& extent, const py::object& border, const py::object& faults,
                       const py::object& threads, const py::object& progress,
                       const py::object& divisor, const py::object& tension,
                       const py::object& convergence, const py::object& maxIterations,
                       const py::object& limits, const py::object& blank,
                       const py::object& variogram, const py::object& neighbours,
                       const py::object& octants, const py::object& maxDistance,
                       const py::object& minNeighbours, const std::string& kind,
                       const py::object& mean) {
    // kXpand is the starting value, so "xpand" needs no branch of its own and the last test only
    // has to reject unknown names.
    NVaro::ValidatedGridder gridder = NVaro::ValidatedGridder::kXpand;
    if (method == "kriging") {
        gridder = NVaro::ValidatedGridder::kKriging;
    } else if (method == "mincurv") {
        gridder = NVaro::ValidatedGridder::kMinCurvature;
    } else if (method != "xpand") {
        throw py::value_error("method must be 'xpand', 'kriging' or 'mincurv', got '" + method +
                              "'");
    }
    RunInputs inputs = toRunInputs(x, y, z, step, extent, border, faults, threads);
    NVaro::CrossValidationJob& job = inputs.job;
    job.method = gridder;
    // For minimum curvature the same argument goes to ToMinCurvatureSettings instead. With None
    // the job keeps its own blankRadius.
    if (gridder != NVaro::ValidatedGridder::kMinCurvature && !blank.is_none()) {
        job.blankRadius = ToReal(blank, "blank");
        // Unlike the block size, 0 is a valid value here. The negated test also refuses NaN.
        if (!(job.blankRadius >= 0.0)) {
            throw py::value_error("blank must be 0 (keep every node) or a positive radius");
        }
    }
    // Only the options of the chosen gridder are read. A divisor passed along with method
    // "kriging" is neither checked nor used.
    if (gridder == NVaro::ValidatedGridder::kXpand) {
        job.divisor = ToCount(divisor, "divisor", 1);
    } else if (gridder == NVaro::ValidatedGridder::kMinCurvature) {
        job.minCurvature =
            ToMinCurvatureSettings(tension, convergence, maxIterations, limits, blank);
    } else {
        const KrigingRequest request = ToKrigingRequest(variogram, neighbours, octants, maxDistance,
                                                        minNeighbours, kind, mean, false);
        // The merged samples serve only to derive the kriging settings. CrossValidate below still
        // receives the full inputs, so its results line up with the arrays the caller passed. This
        // step runs before the GIL is released.
        const NKGrid::CKrigingSamples merged = MergeWithWarning(inputs.x, inputs.y, inputs.z);
        std::vector<const NVaro::CVFault*> views;
        for (const NVaro::CVFault& fault : job.faults) {
            // These pointers refer to elements of job.faults, so that vector must not be resized
            // or replaced while they are in use.
            views.push_back(&fault);
        }
        job.kriging = ToKrigingSettings(request, merged, job.threads, views);
    }
    // Comes after the gridder's options, so a bad option is reported before a bad fold setting or
    // seed.
    planFolds(inputs, toFoldSettings(scheme, folds, blockSize, seed));

    ProgressBridge bridge(progress);
    // The job stores the address of this local, which therefore has to live until CrossValidate
    // has returned.
    job.observer = &bridge;
    NVaro::CrossValidationResult result;
    // The order of nesting matters: a refusal first leaves RunWithoutGil and only then becomes a
    // ValueError, outside the GIL-free section.
    refusalsAsValueError([&] {
        RunWithoutGil(bridge, [&] {
            result = NVaro::CrossValidate(inputs.x, inputs.y, inputs.z, inputs.plan, job);
        });
    });

    py::dict out = scoresDict(result.scores);
    out["predicted"] = toArray(result.predicted);
    // Made by hand because toArray handles doubles only; fold numbers go out as 32-bit integers.
    py::array_t<std::int32_t> fold(static_cast<py::ssize_t>(result.fold.size()));
    std::copy(result.fold.begin(), result.fold.end(), fold.mutable_data());
    out["fold"] = fold;
    out["folds"] = inputs.plan.count;
    // Reports the side the plan holds rather than the argument, so a caller who passed None learns
    // which default was chosen. For "loo" and "random" it is None. Both branches are wrapped in
    // py::object to give the conditional one type.
    out["block_size"] =
        scheme == "block" ? py::object(py::float_(inputs.plan.blockSize)) : py::object(py::none());
    out["closed_form"] = result.closedForm;
    return out;
}

py::list compareGridders(const py::object& x, const py::object& y, const py::object& z,
                         const py::object& step, const py::object& extent, const py::object& border,
                         const py::object& faults, const std::string& scheme, int folds,
                         const py::object& blockSize, const py::object& seed,
                         const py::object& threads, const py::object& progress) {
    RunInputs inputs = toRunInputs(x, y, z, step, extent, border, faults, threads);
    planFolds(inputs, toFoldSettings(scheme, folds, blockSize, seed));

    ProgressBridge bridge(progress);
    // Has to be set before StandardCandidates is called, because CompareCandidates receives the
    // candidates but not the job. What the job carries, including grid, faults, threads and
    // observer, can reach the runs only through them.
    inputs.job.observer = &bridge;
    // Outcomes refer to their candidate through a pointer, so the set is declared outside the
    // lambda and outlives the loop that reads names and options.
    NVaro::CandidateSet set;
    NVaro::Comparison comparison;
    refusalsAsValueError([&] {
        RunWithoutGil(bridge, [&] {
            std::optional<NKGrid::Variogram> variogram;
            std::string problem;
            // A variogram that cannot be fitted must not end the comparison. The refusal is caught
            // here, before the outer wrapper would make it a ValueError, and StandardCandidates
            // gets an empty variogram together with the text of the problem.
            try {
                variogram = NVaro::FitCandidateVariogram(inputs.x, inputs.y, inputs.z,
                                                         inputs.job.faults, inputs.job.threads);
            } catch (const NVaro::CrossValidationError& error) {
                problem = error.what();
            }
            set = NVaro::StandardCandidates(inputs.job, variogram, problem);
            comparison =
                NVaro::CompareCandidates(inputs.x, inputs.y, inputs.z, inputs.plan, set.candidates);
        });
    });

    py::list rows;
    // Rows keep the library's ranking, so the order of the list carries meaning.
    for (const NVaro::CandidateOutcome& outcome : comparison.ranked) {
        py::dict row;
        row["name"] = outcome.candidate->name;
        row["options"] = outcome.candidate->options;
        // The scores are flattened into the row, so rmse or mae sits beside name and options
        // instead of in a nested dict.
        for (const auto& item : scoresDict(outcome.scores)) {
            row[item.first] = item.second;
        }
        row["seconds"] = outcome.seconds;
        // An empty text stands for success and becomes None, which lets Python code test the entry
        // with "is None".
        row["failure"] =
            outcome.failure.empty() ? py::object(py::none()) : py::object(py::str(outcome.failure));
        rows.append(std::move(row));
    }
    return rows;
}

}  // namespace

void RegisterCrossValidation(py::module_& module) {
    // The names are matched to the parameters of crossValidate by position, so both lists must be
    // changed together. Since many parameters are plain py::object, two swapped names would still
    // compile and only mix up the values. No defaults are given, so a caller has to pass each
    // argument.
    module.def("cross_validate", &crossValidate, py::arg("x"), py::arg("y"), py::arg("z"),
               py::arg("method"), py::arg("scheme"), py::arg("folds"), py::arg("block_size"),
               py::arg("seed"), py::arg("step"), py::arg("extent"), py::arg("border"),
               py::arg("faults"), py::arg("threads"), py::arg("progress"), py::arg("divisor"),
               py::arg("tension"), py::arg("convergence"), py::arg("max_iterations"),
               py::arg("limits"), py::arg("blank"), py::arg("variogram"), py::arg("neighbours"),
               py::arg("octants"), py::arg("max_distance"), py::arg("min_neighbours"),
               py::arg("kind"), py::arg("mean"),
               "Cross-validates one gridder: a dict of the per-sample predictions and folds and "
               "the scores. See varo.cross_validate.");
    // The order differs from cross_validate: step, extent, border and faults come before the fold
    // arguments here, and after them there. Passing arguments by keyword avoids mixing up the two.
    module.def("compare_gridders", &compareGridders, py::arg("x"), py::arg("y"), py::arg("z"),
               py::arg("step"), py::arg("extent"), py::arg("border"), py::arg("faults"),
               py::arg("scheme"), py::arg("folds"), py::arg("block_size"), py::arg("seed"),
               py::arg("threads"), py::arg("progress"),
               "Cross-validates the library's standard gridders on the same folds: a list of "
               "dicts, ranked. See varo.compare_gridders.");
}

}  // namespace varo_python
