// Scattered samples to a grid, as the varo tool's grid command does it: the surface over the
// extent (the given one, else the border's bounding box, else the samples'), the gridder with
// the faults and the border, the run as a progress job, then the smoothing passes.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "array_input.h"
#include "bindings.h"
#include "kriging_options.h"
#include "mincurv_options.h"
#include "progress_bridge.h"
#include "varo/base/detail/segment_index.h"
#include "varo/grid/blanking.h"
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

// Faults first, then their range rectangles, then the border: the order of the library's own
// fault-file road, which the crossing test relies on.
void addFaultsAndBorder(CXPand& gridder, const std::vector<Polyline>& faults,
                        NBase::CCurve* border) {
    // release() hands the raw pointer over, so the unique_ptr covers the fault only while its
    // points are being added.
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

// Works in two phases. First the arguments are converted and checked with the GIL held, so a bad
// value raises before any gridding starts; then one of four runs fills surface inside a lambda and
// sets finished. The method picks the run, except that kriging has two: CKrigingGridder when
// krigingSettings was built, CKGridXpand when it stayed empty. The result is the tuple of
// SurfaceTuple, or a pair of such tuples for the CKrigingGridder run with returnStd.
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
    // Checked for each method, though only the xpand run passes it on to GenerateGrid.
    const int divisor = ToCount(divisorObject, "divisor", 1);
    const int smooth = ToCount(smoothObject, "smooth", 0);
    const int threads = ToThreadCount(threadsObject);
    NVaro::CMinCurvatureSettings minCurvatureSettings;
    // tension, convergence, max_iterations and limits are read only here; for the other methods
    // their values are neither checked nor used.
    if (minCurvature) {
        minCurvatureSettings =
            ToMinCurvatureSettings(tension, convergence, maxIterations, limits, blank);
    }
    std::optional<KrigingRequest> krigingRequest;
    // Stays empty when Specified returns true for the merged sample count, and that emptiness
    // later selects the CKGridXpand run.
    std::optional<NKGrid::CKrigingSettings> krigingSettings;
    if (kriging) {
        krigingRequest = ToKrigingRequest(variogram, neighbours, octants, maxDistance,
                                          minNeighbours, kind, mean, returnStd);
        std::vector<double> xs(static_cast<std::size_t>(samples.Size()));
        std::vector<double> ys(xs.size());
        std::vector<double> zs(xs.size());
        for (long k = 0; k < samples.Size(); ++k) {
            xs[static_cast<std::size_t>(k)] = samples.x(k);
            ys[static_cast<std::size_t>(k)] = samples.y(k);
            zs[static_cast<std::size_t>(k)] = samples.z(k);
        }
        // Merging serves the choice of settings and the warning about shared positions; the
        // gridder itself is later given the unmerged samples. Specified is asked with the number
        // of distinct positions, so 100 samples of which 3 share one position count as 98.
        const NKGrid::CKrigingSamples merged = MergeWithWarning(xs, ys, zs);
        if (!krigingRequest->Specified(merged.size())) {
            // The faults as the gridder will hold them, for the variogram's pairs.
            const std::vector<NVaro::CVFault> lines = ToFaults(faults);
            // views points into lines, so lines must stay alive and unchanged in size until
            // ToKrigingSettings returns.
            std::vector<const NVaro::CVFault*> views;
            for (const NVaro::CVFault& line : lines) {
                views.push_back(&line);
            }
            krigingSettings = ToKrigingSettings(*krigingRequest, merged, threads, views);
        }
    } else if (returnStd) {
        // Only kriging computes a standard deviation surface here; refusing the flag avoids
        // silently returning a single grid.
        throw py::value_error("return_std needs method='kriging'");
    }

    const NVaro::CGridExtent extent =
        ToGridExtent(extentObject, samples, border ? &*border : nullptr);
    NVaro::CVaroSurface surface;
    CreateSurface(surface, extent.xmin, extent.xmax, extent.ymin, extent.ymax, dx, dy);

    // Blanking: mincurv blanks through its settings, the other gridders after their run and
    // before smoothing, as the tool does.
    const double blankRadius = blank.is_none() ? 0.0 : ToReal(blank, "blank");
    // ToReal has already refused NaN and infinities, so this catches negative radii; 0, also the
    // value for None, turns blanking off.
    if (!(blankRadius >= 0.0)) {
        throw py::value_error("blank must be 0 (keep every node) or a positive radius");
    }
    const std::vector<NVaro::CVFault> blankFaults =
        blankRadius > 0.0 && !minCurvature ? ToFaults(faults) : std::vector<NVaro::CVFault>{};
    const auto blankFarNodes = [&](NVaro::CVaroSurface& grid) {
        if (blankRadius <= 0.0 || minCurvature) {
            return;
        }
        // The box for the fault segments runs from the first to the last node: with xnum() 5 from
        // x(0) to x(4).
        const auto index = NVaro::IndexFaultSegments(
            blankFaults, grid.x(0), grid.y(0), grid.x(grid.xnum() - 1), grid.y(grid.ynum() - 1));
        NVaro::BlankFarNodes(grid, std::span<const double>(samples.xData(), samples.Size()),
                             std::span<const double>(samples.yData(), samples.Size()), index.get(),
                             blankRadius, threads);
    };

    // The bridge serves as observer and as cancel flag for the whole run, so it is built once and
    // outlives whichever gridder points to it.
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
            // A cancel request that arrives during gridding is honoured here too, so no smoothing
            // starts after it.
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
            // A refused run skips both steps, and the cancel state is asked again before each, so
            // a request made during blanking still prevents the smoothing.
            if (finished && !bridge.CancelRequested()) {
                blankFarNodes(surface);
            }
            if (finished && smooth > 0 && !bridge.CancelRequested()) {
                surface.Smooth5(smooth);
            }
        });
    } else if (!krigingSettings) {
        // CKGridXpand is given no kriging settings: it gets the faults, the border, the thread
        // count and the observer only.
        RunWithoutGil(bridge, [&] {
            NKGrid::CKGridXpand gridder;
            addFaultsAndBorder(gridder, faults, borderCurve);
            gridder.SetThreadCount(threads);
            gridder.SetObserver(&bridge);
            finished = gridder.GenerateGrid(surface, samples);
            if (finished && !bridge.CancelRequested()) {
                blankFarNodes(surface);
            }
            if (finished && smooth > 0 && !bridge.CancelRequested()) {
                surface.Smooth5(smooth);
            }
        });
    } else {
        // Declared outside the lambda because the gridder is given a pointer to stddev, and both
        // objects are read after the gridder is gone.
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
            // The reason and the report are copied out while the gridder still exists; it is
            // destroyed at the end of the lambda.
            refusal = gridder.GetLastError();
            report = gridder.GetReport();
            if (finished && !bridge.CancelRequested()) {
                blankFarNodes(surface);
                blankFarNodes(stddev);
            }
            // Only the values are smoothed; the standard deviations stay as the gridder and the
            // blanking left them, so with smooth > 0 they belong to the estimate before smoothing.
            if (finished && smooth > 0 && !bridge.CancelRequested()) {
                surface.Smooth5(smooth);
            }
        });
        if (!finished) {
            throw py::value_error("the kriging gridder refused the run: " + refusal);
        }
        // Warnings come only now because Warn runs Python code and needs the GIL. When the
        // caller's filters turn warnings into errors, Warn throws and the finished grid is not
        // returned.
        if (report.nodesSingular > 0) {
            Warn("kriging: " + std::to_string(report.nodesSingular) +
                 " nodes are NaN where the kriging system could not be solved (samples on one "
                 "line, or a gaussian model without nugget: add a nugget)");
        }
        if (report.nodesBeyondReach > 0) {
            Warn("kriging: " + std::to_string(report.nodesBeyondReach) +
                 " nodes lie beyond the samples' z range by more than that range; the variogram "
                 "model is ill-conditioned (add a nugget)");
        }
        if (returnStd) {
            return py::make_tuple(SurfaceTuple(surface), SurfaceTuple(stddev));
        }
    }
    // Only the xpand and CKGridXpand runs can arrive here unfinished, since the other two have
    // thrown already; pybind11 turns std::runtime_error into RuntimeError, unlike their
    // ValueError.
    if (!finished) {
        throw std::runtime_error("the " + method + " gridder refused the run");
    }
    return SurfaceTuple(surface);
}

}  // namespace

void RegisterGridding(py::module_& module) {
    // The py::arg names bind by position, so their order must follow the parameters of
    // gridSurface. None of them has a default, so the Python caller passes each one.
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
