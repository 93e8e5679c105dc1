// DFG and Surfer ASCII grid files from Python. The package opens each file first in Python, so
// that a missing folder or a denied permission raises the OSError that Python itself would raise;
// what remains here is refusing files that are not grids.
#include <pybind11/pybind11.h>

#include <string>

#include "array_input.h"
#include "bindings.h"
#include "varo/grid/surface.h"

namespace py = pybind11;

namespace varo_python {
namespace {

// Converts the path first, reads without the GIL, and builds the Python tuple once the GIL is
// back.
py::tuple readDfg(const py::object& path) {
    const std::string name = ToPath(path);
    NVaro::CVaroSurface surface;
    int result = 0;
    {
        // Only name, surface and result are used in this block, all of them C++ values. The block
        // ends before the throw below, which leads to a Python exception.
        py::gil_scoped_release release;
        result = surface.ReadDfg(name.c_str());
    }
    // Only 1 counts as success; any other result is reported as a file that is not a grid.
    if (result != 1) {
        throw py::value_error(name +
                              ": not a DFG grid file (the header or the length does not "
                              "make a grid)");
    }
    return SurfaceTuple(surface);
}

// The values are copied into a surface before the file is touched, so input that cannot be
// converted raises without creating or changing a file.
void writeDfg(const py::object& path, const py::object& values, double xmin, double ymin, double dx,
              double dy) {
    const std::string name = ToPath(path);
    NVaro::CVaroSurface surface;
    FillSurface(surface, values, xmin, ymin, dx, dy);
    // A 1 x 5 grid is refused here, although writeDsaa accepts it.
    if (surface.xnum() < 2 || surface.ynum() < 2) {
        throw py::value_error("a DFG file needs a grid of at least 2 x 2 nodes");
    }
    int result = 0;
    {
        py::gil_scoped_release release;
        result = surface.WriteDfg(name.c_str());
    }
    if (result != 1) {
        // Sets the Python error from errno and the file name; error_already_set then carries that
        // error through the C++ frames.
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
        throw py::error_already_set();
    }
}

void writeDsaa(const py::object& path, const py::object& values, double xmin, double ymin,
               double dx, double dy) {
    const std::string name = ToPath(path);
    NVaro::CVaroSurface surface;
    FillSurface(surface, values, xmin, ymin, dx, dy);
    if (surface.xnum() < 1 || surface.ynum() < 1) {
        throw py::value_error("a Surfer grid needs at least one node");
    }
    // Declared last, so it is destroyed first on return: the GIL is held again before control goes
    // back to pybind11.
    py::gil_scoped_release release;
    surface.WriteGrd(name.c_str());
}

}  // namespace

void RegisterGridFiles(py::module_& module) {
    module.def("read_dfg", &readDfg, py::arg("path"),
               "Reads a DFG grid file: (values, xmin, ymin, dx, dy), NaN for undefined nodes.");
    module.def("write_dfg", &writeDfg, py::arg("path"), py::arg("values"), py::arg("xmin"),
               py::arg("ymin"), py::arg("dx"), py::arg("dy"),
               "Writes a grid as a DFG file; NaN is stored as the undefined value -999999.");
    module.def("write_dsaa", &writeDsaa, py::arg("path"), py::arg("values"), py::arg("xmin"),
               py::arg("ymin"), py::arg("dx"), py::arg("dy"),
               "Writes a grid as a Surfer ASCII grid (DSAA); NaN is written as -999999.");
}

}  // namespace varo_python
