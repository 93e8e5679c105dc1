// Scattered samples to a grid, as the varo tool's grid command does it: the surface over the
// extent (the given one, else the border's bounding box, else the samples'), the gridder with
// the faults and the border, the run as a progress job, then the smoothing passes.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "array_input.h"
#include "bindings.h"
#include "progress_bridge.h"
#include "varo/grid/grid_geometry.h"
#include "varo/kriging/kriging_engine.h"
#include "varo/kriging/kriging_gridder.h"
#include "varo/kriging/variogram.h"
#include "varo/mincurv/min_curvature.h"
#include "varo/xpand/fault.h"
#include "varo/xpand/xpand.h"
#include "varo/xpand/xpand_base.h"

namespace py = pybind11;

namespace varo_python {
namespace {

using Extent = NVaro::CGridExtent;

Extent toExtent(const py::handle& object) {
    const DoubleArray values = ToVector(object, "extent");
    if (values.size() != 4) {
        throw py::value_error("extent must be (xmin, xmax, ymin, ymax), got " +
                              std::to_string(values.size()) + " numbers");
    }
    const Extent extent{values.data()[0], values.data()[1], values.data()[2], values.data()[3]};
    if (!(extent.xmax > extent.xmin) || !(extent.ymax > extent.ymin)) {
        throw py::value_error(
            "extent (xmin, xmax, ymin, ymax) must have xmax > xmin and "
            "ymax > ymin");
    }
    return extent;
}

// Faults first, then their range rectangles, then the border: the order of the library's own
// fault-file road, which the crossing test relies on.
void addFaultsAndBorder(CXPand& gridder, const std::vector<Polyline>& faults,
                        NBase::CCurve* border) {
    for (const Polyline& line : faults) {
        auto fault = std::make_unique<NVaro::CVFault>();
        for (std::size_t k = 0; k < line.x.size(); ++k) {
            fault->AddPoint(line.x[k], line.y[k]);
        }
        gridder.AddFault(fault.release());
    }
    if (!faults.empty()) {
        gridder.GetFaultRange();
    }
    if (border != nullptr) {
        gridder.SetBorder(*border);
    }
}

int toCount(const py::handle& object, const char* name, int minimum) {
    if (!py::isinstance<py::int_>(object) || py::isinstance<py::bool_>(object)) {
        throw py::value_error(std::string(name) + " must be an integer");
    }
    const long long value = object.cast<long long>();
    if (value < minimum || value > 1000000) {
        throw py::value_error(std::string(name) + " must be an integer from " +
                              std::to_string(minimum) + " to 1000000, got " +
                              std::to_string(value));
    }
    return static_cast<int>(value);
}

// A finite number: a Python or NumPy int or float, not a bool or a string.
double toReal(const py::handle& object, const std::string& name) {
    if (object.is_none() || py::isinstance<py::bool_>(object) || py::isinstance<py::str>(object) ||
        py::isinstance<py::bytes>(object)) {
        throw py::value_error(name + " must be a number, got " + std::string(py::repr(object)));
    }
    double value = 0.0;
    try {
        value = object.cast<double>();
    } catch (const py::cast_error&) {
        throw py::value_error(name + " must be a number, got " + std::string(py::repr(object)));
    }
    if (!std::isfinite(value)) {
        throw py::value_error(name + " must be a finite number, got " +
                              std::string(py::repr(object)));
    }
    return value;
}

bool isPair(const py::handle& object) {
    return py::isinstance<py::sequence>(object) && !py::isinstance<py::str>(object) &&
           !py::isinstance<py::bytes>(object);
}

// The minimum-curvature parameters of varo.grid. Types and shapes are checked here, the values
// by the library, whose message the ValueError carries.
NVaro::CMinCurvatureSettings toMinCurvatureSettings(const py::object& tension,
                                                    const py::object& convergence,
                                                    const py::object& maxIterations,
                                                    const py::object& limits,
                                                    const py::object& blank) {
    NVaro::CMinCurvatureSettings settings;
    if (isPair(tension)) {
        const py::sequence values = py::reinterpret_borrow<py::sequence>(tension);
        if (values.size() != 2) {
            throw py::value_error("tension must be a number or a pair (interior, edges), got " +
                                  std::to_string(values.size()) + " values");
        }
        settings.tension = toReal(values[0], "tension");
        settings.boundaryTension = toReal(values[1], "tension on the edges");
    } else {
        settings.tension = settings.boundaryTension = toReal(tension, "tension");
    }
    settings.convergenceLimit = convergence.is_none() ? 0.0 : toReal(convergence, "convergence");
    // Any integer, NumPy's included (operator.index); counts beyond an int are clamped to its
    // range, where the library's check judges them.
    if (py::isinstance<py::bool_>(maxIterations) || PyIndex_Check(maxIterations.ptr()) == 0) {
        throw py::value_error("max_iterations must be an integer, got " +
                              std::string(py::repr(maxIterations)));
    }
    const py::int_ iterations =
        py::reinterpret_steal<py::int_>(PyNumber_Index(maxIterations.ptr()));
    if (!iterations) {
        throw py::error_already_set();
    }
    const py::int_ most(std::numeric_limits<int>::max());
    const py::int_ least(std::numeric_limits<int>::min());
    settings.maxIterations = iterations > most    ? std::numeric_limits<int>::max()
                             : iterations < least ? std::numeric_limits<int>::min()
                                                  : iterations.cast<int>();
    if (!limits.is_none()) {
        if (!isPair(limits) || py::len(limits) != 2) {
            throw py::value_error(
                "limits must be a pair (lower, upper), either of them None, got " +
                std::string(py::repr(limits)));
        }
        const py::sequence bounds = py::reinterpret_borrow<py::sequence>(limits);
        settings.hasLower = !bounds[0].is_none();
        settings.lower = settings.hasLower ? toReal(bounds[0], "lower limit") : 0.0;
        settings.hasUpper = !bounds[1].is_none();
        settings.upper = settings.hasUpper ? toReal(bounds[1], "upper limit") : 0.0;
    }
    settings.blankRadius = toReal(blank, "blank");
    if (const std::string problem = NVaro::CheckMinCurvatureSettings(settings); !problem.empty()) {
        throw py::value_error(problem);
    }
    return settings;
}

void warn(const std::string& text) {
    py::module_::import("warnings")
        .attr("warn")(text, py::module_::import("builtins").attr("UserWarning"), 3);
}

// What varo.grid asks of kriging: the model ("linear", "auto" or a model's text), the
// neighbourhood and the kind. The tool's own global linear-variogram gridder serves a call
// that asks for nothing beyond it.
struct KrigingRequest {
    std::string variogram;
    int neighbours = 0;
    bool octants = false;
    double maxDistance = 0.0;
    int minNeighbours = 0;
    NKGrid::KrigingKind kind = NKGrid::KrigingKind::kOrdinary;
    double mean = 0.0;
    bool returnStd = false;

    bool Specified(std::size_t samples) const {
        return variogram == "linear" && neighbours == 0 && !octants && maxDistance == 0.0 &&
               minNeighbours == 0 && kind == NKGrid::KrigingKind::kOrdinary && !returnStd &&
               samples <= static_cast<std::size_t>(NKGrid::kMaxGlobalSamples);
    }
};

KrigingRequest toKrigingRequest(const py::object& variogram, const py::object& neighbours,
                                const py::object& octants, const py::object& maxDistance,
                                const py::object& minNeighbours, const std::string& kind,
                                const py::object& mean, bool returnStd) {
    KrigingRequest request;
    request.returnStd = returnStd;
    if (variogram.is_none()) {
        request.variogram = returnStd ? "auto" : "linear";
    } else if (py::isinstance<py::str>(variogram)) {
        request.variogram = variogram.cast<std::string>();
        if (request.variogram != "auto" && request.variogram != "linear") {
            try {
                request.variogram = NKGrid::Variogram::Parse(request.variogram).ToSpec();
            } catch (const std::invalid_argument& error) {
                throw py::value_error(std::string("variogram: ") + error.what());
            }
        }
    } else {
        throw py::value_error(
            "variogram must be 'auto', 'linear', a model's text or a "
            "varo.Variogram, got " +
            std::string(py::repr(variogram)));
    }
    if (!neighbours.is_none()) {
        request.neighbours = toCount(neighbours, "neighbours", 1);
    }
    if (!py::isinstance<py::bool_>(octants)) {
        throw py::value_error("octants must be True or False");
    }
    request.octants = octants.cast<bool>();
    if (!maxDistance.is_none()) {
        request.maxDistance = toReal(maxDistance, "max_distance");
        if (!(request.maxDistance > 0.0)) {
            throw py::value_error("max_distance must be positive (None: no limit)");
        }
    }
    if (!minNeighbours.is_none()) {
        request.minNeighbours = toCount(minNeighbours, "min_neighbours", 1);
    }
    if (kind == "ordinary") {
        request.kind = NKGrid::KrigingKind::kOrdinary;
    } else if (kind == "universal") {
        request.kind = NKGrid::KrigingKind::kUniversal;
    } else if (kind == "simple") {
        request.kind = NKGrid::KrigingKind::kSimple;
        if (mean.is_none()) {
            throw py::value_error("kind='simple' needs the known mean (mean=...)");
        }
        request.mean = toReal(mean, "mean");
    } else {
        throw py::value_error("kind must be 'ordinary', 'universal' or 'simple', got '" + kind +
                              "'");
    }
    return request;
}

// The engine's settings for the request over these samples; fits the model for "auto" and
// chooses the local neighbourhood above the global limit, with a warning.
NKGrid::CKrigingSettings toKrigingSettings(const KrigingRequest& request,
                                           const NKGrid::CKrigingSamples& merged, int threads) {
    NKGrid::CKrigingSettings settings;
    if (request.variogram == "auto") {
        const NKGrid::ExperimentalVariogram lags = NKGrid::ComputeExperimentalVariogram(
            merged.x, merged.y, merged.z, NKGrid::ExperimentalVariogramSettings{}, threads);
        if (lags.lags.size() < 4) {
            throw py::value_error("too few sample pairs to fit a variogram (" +
                                  std::to_string(lags.lags.size()) +
                                  " lags); give variogram=MODEL");
        }
        settings.variogram = NKGrid::FitVariogramAuto(lags).model;
    } else if (request.variogram != "linear") {
        settings.variogram = NKGrid::Variogram::Parse(request.variogram);
    }
    settings.kind = request.kind;
    settings.mean = request.mean;
    settings.neighbours = request.neighbours;
    if (settings.neighbours == 0 &&
        merged.size() > static_cast<std::size_t>(NKGrid::kMaxGlobalSamples)) {
        settings.neighbours = NKGrid::kDefaultLocalNeighbours;
        warn("kriging: " + std::to_string(merged.size()) + " samples, more than the " +
             std::to_string(NKGrid::kMaxGlobalSamples) +
             " of one global system: each node uses its " +
             std::to_string(NKGrid::kDefaultLocalNeighbours) +
             " nearest samples (choose with neighbours=K)");
    }
    settings.octants = request.octants;
    settings.maxDistance = request.maxDistance;
    settings.minNeighbours = request.minNeighbours > 0
                                 ? request.minNeighbours
                                 : (request.kind == NKGrid::KrigingKind::kUniversal ? 3 : 1);
    if (const std::string problem = NKGrid::CheckKrigingSettings(settings); !problem.empty()) {
        throw py::value_error("kriging: " + problem);
    }
    return settings;
}

py::tuple gridSurface(const py::object& x, const py::object& y, const py::object& z, double dx,
                      double dy, const py::object& borderPoints, const py::object& faultLines,
                      const std::string& method, const py::object& divisorObject,
                      const py::object& smoothObject, const py::object& threadsObject,
                      const py::object& extentObject, const py::object& progress,
                      const py::object& tension, const py::object& convergence,
                      const py::object& maxIterations, const py::object& limits,
                      const py::object& blank, const py::object& variogram,
                      const py::object& neighbours, const py::object& octants,
                      const py::object& maxDistance, const py::object& minNeighbours,
                      const std::string& kind, const py::object& mean, bool returnStd) {
    const bool kriging = method == "kriging";
    const bool minCurvature = method == "mincurv";
    if (!kriging && !minCurvature && method != "xpand") {
        throw py::value_error("method must be 'xpand', 'kriging' or 'mincurv', got '" + method +
                              "'");
    }
    NVaro::CVaroScatterData samples = ToSamples(x, y, z, 3);
    CheckStep(dx, "step in x");
    CheckStep(dy, "step in y");
    std::optional<NBase::CCurve> border;
    if (!borderPoints.is_none()) {
        border = ToCurve(borderPoints, "border");
    }
    const std::vector<Polyline> faults = ToPolylines(faultLines, "faults");
    const int divisor = toCount(divisorObject, "divisor", 1);
    const int smooth = toCount(smoothObject, "smooth", 0);
    const int threads = threadsObject.is_none() ? 0 : toCount(threadsObject, "threads", 1);
    NVaro::CMinCurvatureSettings minCurvatureSettings;
    if (minCurvature) {
        minCurvatureSettings =
            toMinCurvatureSettings(tension, convergence, maxIterations, limits, blank);
    }
    std::optional<KrigingRequest> krigingRequest;
    std::optional<NKGrid::CKrigingSettings> krigingSettings;
    if (kriging) {
        krigingRequest = toKrigingRequest(variogram, neighbours, octants, maxDistance,
                                          minNeighbours, kind, mean, returnStd);
        std::vector<double> xs(static_cast<std::size_t>(samples.Size()));
        std::vector<double> ys(xs.size());
        std::vector<double> zs(xs.size());
        for (long k = 0; k < samples.Size(); ++k) {
            xs[static_cast<std::size_t>(k)] = samples.x(k);
            ys[static_cast<std::size_t>(k)] = samples.y(k);
            zs[static_cast<std::size_t>(k)] = samples.z(k);
        }
        const NKGrid::CKrigingSamples merged = NKGrid::MergeCoincidentSamples(xs, ys, zs);
        if (merged.mergedAway > 0) {
            warn(std::to_string(merged.mergedAway + merged.sharedPositions) + " samples share " +
                 std::to_string(merged.sharedPositions) +
                 " positions with another; each position is kriged once with the mean z");
        }
        if (!krigingRequest->Specified(merged.size())) {
            krigingSettings = toKrigingSettings(*krigingRequest, merged, threads);
        }
    } else if (returnStd) {
        throw py::value_error("return_std needs method='kriging'");
    }

    Extent extent;
    if (!extentObject.is_none()) {
        extent = toExtent(extentObject);
    } else {
        extent = NVaro::DefaultGridExtent(samples, border ? &*border : nullptr);
        if (!extent.HasArea()) {
            throw py::value_error(border
                                      ? "the border spans no area; give extent"
                                      : "the samples span no area (all on one line); give extent");
        }
    }
    NVaro::CVaroSurface surface;
    CreateSurface(surface, extent.xmin, extent.xmax, extent.ymin, extent.ymax, dx, dy);

    ProgressBridge bridge(progress);
    bool finished = false;
    NBase::CCurve* borderCurve = border ? &*border : nullptr;
    std::string refusal;
    if (minCurvature) {
        RunWithoutGil(bridge, [&] {
            NVaro::CVaroMinCurvature gridder;
            addFaultsAndBorder(gridder, faults, borderCurve);
            gridder.SetThreadCount(threads);
            gridder.SetSettings(minCurvatureSettings);
            gridder.SetObserver(&bridge);
            finished = gridder.GenerateGrid(surface, samples);
            refusal = gridder.GetLastError();
            if (finished && smooth > 0 && !bridge.CancelRequested()) {
                surface.Smooth5(smooth);
            }
        });
        // Every refusal of the gridder is about the samples it was given.
        if (!finished) {
            throw py::value_error("the mincurv gridder refused the run: " +
                                  (refusal.empty() ? std::string("no reason given") : refusal));
        }
    } else if (!kriging) {
        RunWithoutGil(bridge, [&] {
            NVaro::CVaroXpand gridder;
            addFaultsAndBorder(gridder, faults, borderCurve);
            gridder.SetThreadCount(threads);
            gridder.SetObserver(&bridge);
            finished = gridder.GenerateGrid(surface, samples, divisor);
            if (finished && smooth > 0 && !bridge.CancelRequested()) {
                surface.Smooth5(smooth);
            }
        });
    } else if (!krigingSettings) {
        RunWithoutGil(bridge, [&] {
            NKGrid::CKGridXpand gridder;
            addFaultsAndBorder(gridder, faults, borderCurve);
            gridder.SetThreadCount(threads);
            gridder.SetObserver(&bridge);
            finished = gridder.GenerateGrid(surface, samples);
            if (finished && smooth > 0 && !bridge.CancelRequested()) {
                surface.Smooth5(smooth);
            }
        });
    } else {
        NVaro::CVaroSurface stddev;
        NKGrid::CKrigingReport report;
        RunWithoutGil(bridge, [&] {
            NKGrid::CKrigingGridder gridder;
            addFaultsAndBorder(gridder, faults, borderCurve);
            gridder.SetThreadCount(threads);
            gridder.SetSettings(*krigingSettings);
            gridder.SetStdSurface(returnStd ? &stddev : nullptr);
            gridder.SetObserver(&bridge);
            finished = gridder.GenerateGrid(surface, samples);
            refusal = gridder.GetLastError();
            report = gridder.GetReport();
            if (finished && smooth > 0 && !bridge.CancelRequested()) {
                surface.Smooth5(smooth);
            }
        });
        if (!finished) {
            throw py::value_error("the kriging gridder refused the run: " + refusal);
        }
        if (report.nodesSingular > 0) {
            warn("kriging: " + std::to_string(report.nodesSingular) +
                 " nodes are NaN where the kriging system could not be solved (samples on one "
                 "line, or a gaussian model without nugget: add a nugget)");
        }
        if (report.nodesBeyondReach > 0) {
            warn("kriging: " + std::to_string(report.nodesBeyondReach) +
                 " nodes lie beyond the samples' z range by more than that range; the variogram "
                 "model is ill-conditioned (add a nugget)");
        }
        if (returnStd) {
            return py::make_tuple(SurfaceTuple(surface), SurfaceTuple(stddev));
        }
    }
    if (!finished) {
        throw std::runtime_error("the " + method + " gridder refused the run");
    }
    return SurfaceTuple(surface);
}

}  // namespace

void RegisterGridding(py::module_& module) {
    module.def("grid_surface", &gridSurface, py::arg("x"), py::arg("y"), py::arg("z"),
               py::arg("dx"), py::arg("dy"), py::arg("border"), py::arg("faults"),
               py::arg("method"), py::arg("divisor"), py::arg("smooth"), py::arg("threads"),
               py::arg("extent"), py::arg("progress"), py::arg("tension"), py::arg("convergence"),
               py::arg("max_iterations"), py::arg("limits"), py::arg("blank"), py::arg("variogram"),
               py::arg("neighbours"), py::arg("octants"), py::arg("max_distance"),
               py::arg("min_neighbours"), py::arg("kind"), py::arg("mean"), py::arg("return_std"),
               "Grids scattered samples: (values, xmin, ymin, dx, dy), NaN for undefined "
               "nodes. See varo.grid.");
}

}  // namespace varo_python
