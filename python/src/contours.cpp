// Contour lines of a grid from Python: the library's tracer over a surface made of the values,
// run as a progress job, optionally clipped to a border; the facade's choice of levels and the
// library's round levels.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "array_input.h"
#include "bindings.h"
#include "contour_lines.h"
#include "kriging_options.h"
#include "progress_bridge.h"
#include "varo/contour/contour_tracer.h"
#include "varo/contour/nice_levels.h"
#include "varo/mesh/mesh_generator.h"

namespace py = pybind11;

namespace varo_python {
namespace {

py::list traceContours(const py::object& values, double xmin, double ymin, double dx, double dy,
                       const py::object& levelsObject, const py::object& marksObject,
                       const py::object& borderPoints, const py::object& threadsObject,
                       const py::object& progress) {
    NVaro::CVaroSurface surface;
    FillSurface(surface, values, xmin, ymin, dx, dy);
    const DoubleArray levelArray = ToVector(levelsObject, "levels");
    std::vector<double> levels(levelArray.data(), levelArray.data() + levelArray.size());
    std::vector<std::string> marks;
    const bool useMarks = !marksObject.is_none();
    if (useMarks) {
        // A Python str is itself a sequence of str, so without the first test "AB" would pass as
        // the marks "A" and "B" of two levels.
        if (py::isinstance<py::str>(marksObject) || !py::isinstance<py::sequence>(marksObject)) {
            throw py::value_error("marks must be a list of strings, one per level");
        }
        for (const py::handle item : marksObject) {
            if (!py::isinstance<py::str>(item)) {
                throw py::value_error("marks must be a list of strings, one per level");
            }
            marks.push_back(item.cast<std::string>());
        }
        // Marks belong to levels by position, so a differing count is refused before the tracer
        // starts. Three levels with two marks raise ValueError naming both counts.
        if (marks.size() != levels.size()) {
            throw py::value_error(
                "marks must have one entry per level: " + std::to_string(levels.size()) +
                " levels, " + std::to_string(marks.size()) + " marks");
        }
    }
    NBase::CCurve border;
    const bool clip = !borderPoints.is_none();
    if (clip) {
        border = ToCurve(borderPoints, "border");
    }
    const int threads = ToThreadCount(threadsObject);

    NVaro::CVaroContour tracer;
    tracer.SetThreadCount(threads);
    ProgressBridge bridge(progress);
    // The tracer is handed the address of the local bridge, so the bridge must exist for the whole
    // run below.
    tracer.SetObserver(&bridge);
    // A surface with a single row or column has no cell for a line to cross, and without levels
    // there is nothing to trace. In these cases ContourList reads a tracer that was never run.
    if (surface.xnum() >= 2 && surface.ynum() >= 2 && !levels.empty()) {
        RunWithoutGil(bridge, [&] {
            tracer.Contour(surface, levels, useMarks ? &marks : nullptr);
            // Clipping works on the lines Contour has just made, so it must come second. It stays
            // inside the same GIL-free job, and lines it leaves with fewer than 2 vertices are
            // dropped later by ContourList.
            if (clip) {
                tracer.Cutoff(border);
            }
        });
    }
    return ContourList(tracer);
}

}  // namespace

void RegisterContours(py::module_& module) {
    module.def("trace_contours", &traceContours, py::arg("values"), py::arg("xmin"),
               py::arg("ymin"), py::arg("dx"), py::arg("dy"), py::arg("levels"), py::arg("marks"),
               py::arg("border"), py::arg("threads"), py::arg("progress"),
               "Traces contour lines: a list of (level, mark, points (n, 2)). See "
               "varo.Grid.contours.");
    module.def(
        "contour_levels",
        [](double zmin, double zmax) { return GridLib::CMeshGenerator::ContourLevels(zmin, zmax); },
        py::arg("zmin"), py::arg("zmax"),
        "Levels of one significant digit over [zmin, zmax], about 20 of them, as the mesh "
        "generator chooses them.");
    // Only the levels member of the library's result is handed to Python. This is a separate rule
    // from contour_levels above, so the two may give different levels for the same range.
    module.def(
        "nice_levels",
        [](double zmin, double zmax) { return NVaro::ChooseNiceLevels(zmin, zmax).levels; },
        py::arg("zmin"), py::arg("zmax"),
        "Round levels over [zmin, zmax]: 10 to 20 multiples of 1, 2, 2.5 or 5 x 10^k. See "
        "varo.nice_levels.");
}

}  // namespace varo_python
