// Filled contours of a grid from Python: the library's bands of a surface made of the values,
// computed with the GIL released, optionally clipped to a border, as nested lists of arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <vector>

#include "array_input.h"
#include "bindings.h"
#include "progress_bridge.h"
#include "varo/contour/contour_bands.h"

namespace py = pybind11;

namespace varo_python {
namespace {

// Writes the vertices as consecutive x, y pairs through a raw pointer, which works because a
// freshly made array_t is contiguous and row by row. A ring of 4 vertices gives shape (4, 2) and 8
// doubles.
py::array_t<double> ringArray(const NVaro::BandRing& ring) {
    py::array_t<double> array({static_cast<py::ssize_t>(ring.size()), py::ssize_t{2}});
    double* out = array.mutable_data();
    for (const NVaro::BandPoint& p : ring) {
        *out++ = p.x;
        *out++ = p.y;
    }
    return array;
}

// Python objects are touched only while the GIL is held: inputs are converted before
// RunWithoutGil, and the nested lists are built after it returns.
py::list traceBands(const py::object& values, double xmin, double ymin, double dx, double dy,
                    const py::object& levelsObject, const py::object& borderPoints,
                    const py::object& threadsObject) {
    NVaro::CVaroSurface surface;
    FillSurface(surface, values, xmin, ymin, dx, dy);
    const DoubleArray levelArray = ToVector(levelsObject, "levels");
    // Copied into a vector so that the GIL-free call works on memory no Python object owns.
    const std::vector<double> levels(levelArray.data(), levelArray.data() + levelArray.size());
    NBase::CCurve border;
    NVaro::ContourBandOptions options;
    if (!borderPoints.is_none()) {
        border = ToCurve(borderPoints, "border");
        // options keeps only the address, so border has to stay alive until TraceContourBands
        // returns.
        options.border = &border;
    }
    if (!threadsObject.is_none()) {
        if (!py::isinstance<py::int_>(threadsObject) || threadsObject.cast<long long>() < 1 ||
            threadsObject.cast<long long>() > 4096) {
            throw py::value_error("threads must be an integer from 1 to 4096");
        }
        options.threads = threadsObject.cast<int>();
    }
    std::vector<NVaro::ContourBand> bands;
    // RunWithoutGil needs a bridge even though this function has no progress argument, so it gets
    // one built on None.
    ProgressBridge bridge{py::none()};
    try {
        RunWithoutGil(bridge, [&] { bands = NVaro::TraceContourBands(surface, levels, options); });
    } catch (const std::invalid_argument& refusal) {
        throw py::value_error(refusal.what());
    }
    py::list result;
    for (const NVaro::ContourBand& band : bands) {
        py::list polygons;
        for (const NVaro::BandPolygon& polygon : band.polygons) {
            py::list rings;
            // The outer ring goes first and the holes follow, so a polygon with two holes becomes
            // a list of three arrays and callers can tell them apart by position.
            rings.append(ringArray(polygon.outer));
            for (const NVaro::BandRing& hole : polygon.holes) {
                rings.append(ringArray(hole));
            }
            polygons.append(std::move(rings));
        }
        result.append(py::make_tuple(band.lower, band.upper, std::move(polygons)));
    }
    return result;
}

}  // namespace

void RegisterBands(py::module_& module) {
    module.def("trace_bands", &traceBands, py::arg("values"), py::arg("xmin"), py::arg("ymin"),
               py::arg("dx"), py::arg("dy"), py::arg("levels"), py::arg("border"),
               py::arg("threads"),
               "Filled contours: a list of (lower, upper, polygons), each polygon a list of "
               "rings (n, 2). See varo.Grid.bands.");
}

}  // namespace varo_python
