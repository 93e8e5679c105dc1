// Sampling a grid at points from Python: the library's bilinear and nearest-node sampling over
// one-dimensional coordinate arrays, NaN where the grid has no value.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <limits>
#include <string>

#include "array_input.h"
#include "bindings.h"
#include "varo/grid/grid_sampling.h"
#include "varo/grid/surface.h"

namespace py = pybind11;

namespace varo_python {
namespace {

NVaro::SamplingMethod methodFrom(const std::string& name) {
    if (name == "bilinear") {
        return NVaro::SamplingMethod::kBilinear;
    }
    if (name == "nearest") {
        return NVaro::SamplingMethod::kNearest;
    }
    throw py::value_error("method must be 'bilinear' or 'nearest', got '" + name + "'");
}

// Coordinates may hold NaN or infinities: such points lie on no grid and sample to NaN.
DoubleArray coordinates(const py::handle& object, const char* name) {
    RequireNumbers(object, name);
    DoubleArray array = DoubleArray::ensure(object);
    // ensure() returns an empty array object and clears the Python error when the conversion
    // fails, so this test is what turns a failure into a ValueError that names the argument.
    if (!array) {
        throw py::value_error(std::string(name) + " must be an array of numbers");
    }
    if (array.ndim() != 1) {
        throw py::value_error(std::string(name) + " must be one-dimensional");
    }
    return array;
}

py::array_t<double> sampleGrid(const py::object& values, double xmin, double ymin, double dx,
                               double dy, const py::object& x, const py::object& y,
                               const std::string& method) {
    // The method name is resolved before any array is converted, so a misspelt name is reported
    // first, whatever the coordinates hold.
    const NVaro::SamplingMethod sampling = methodFrom(method);
    const DoubleArray xs = coordinates(x, "x");
    const DoubleArray ys = coordinates(y, "y");
    // One count serves both coordinate spans and the output below, so unequal lengths have to stop
    // here; otherwise the longer count would read past the end of the shorter array.
    if (xs.shape(0) != ys.shape(0)) {
        throw py::value_error("x and y must be equally long, got " + std::to_string(xs.shape(0)) +
                              " and " + std::to_string(ys.shape(0)));
    }
    NVaro::CVaroSurface surface;
    FillSurface(surface, values, xmin, ymin, dx, dy);
    const auto count = static_cast<std::size_t>(xs.shape(0));
    py::array_t<double> result(static_cast<py::ssize_t>(count));
    const std::span<double> out(result.mutable_data(), count);
    {
        // From here to the end of the block only raw buffers are touched. xs, ys and result stay
        // alive as locals of this function, which keeps the spans valid while other Python threads
        // run.
        py::gil_scoped_release release;
        NVaro::SampleSurface(surface, {xs.data(), count}, {ys.data(), count}, sampling, out);
        // SampleSurface marks points without a value with the library's own undefined value.
        // Python callers expect NaN, so each marker is replaced in place and no second array is
        // needed.
        for (double& value : out) {
            if (NVaro::IsUndefinedValue(value)) {
                value = std::numeric_limits<double>::quiet_NaN();
            }
        }
    }
    return result;
}

}  // namespace

void RegisterSampling(py::module_& module) {
    module.def("sample_grid", &sampleGrid, py::arg("values"), py::arg("xmin"), py::arg("ymin"),
               py::arg("dx"), py::arg("dy"), py::arg("x"), py::arg("y"), py::arg("method"),
               "Samples a grid at the points (x[k], y[k]), bilinear or nearest node; NaN where "
               "the grid has no value.");
}

}  // namespace varo_python
