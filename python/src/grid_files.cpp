// DFG and Surfer ASCII grid files from Python. A file is written beside its target and renamed
// into place when complete, so a failed write (a full disk, a file size limit, Ctrl-C) raises
// OSError (or KeyboardInterrupt) and leaves an existing file as it was; the reader refuses files
// that are not grids.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <string>

#include "array_input.h"
#include "bindings.h"
#include "file_output.h"
#include "progress_bridge.h"
#include "varo/grid/surface.h"
#include "varo/grid/surfer_grid.h"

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

void writeDfg(const py::object& path, const py::object& values, double xmin, double ymin, double dx,
              double dy) {
    const std::string name = ToPath(path);
    NVaro::CVaroSurface surface;
    FillSurface(surface, values, xmin, ymin, dx, dy);
    if (surface.xnum() < 2 || surface.ynum() < 2) {
        throw py::value_error("a DFG file needs a grid of at least 2 x 2 nodes");
    }
    WriteReplacing(name, [&surface](const char* temporary) {
        int error = 0;
        ProgressBridge silent{py::none()};
        RunWithDefaultObserver(silent, [&] {
            error = surface.WriteDfg(temporary) == 1 ? 0 : (errno != 0 ? errno : EIO);
        });
        return error;
    });
}

// The bytes of WriteGrd (undefined nodes as -999999), with the outcome WriteGrd keeps to itself.
void writeDsaa(const py::object& path, const py::object& values, double xmin, double ymin,
               double dx, double dy) {
    const std::string name = ToPath(path);
    NVaro::CVaroSurface surface;
    FillSurface(surface, values, xmin, ymin, dx, dy);
    if (surface.xnum() < 1 || surface.ynum() < 1) {
        throw py::value_error("a Surfer grid needs at least one node");
    }
    WriteReplacing(name, [&surface](const char* temporary) {
        int error = 0;
        ProgressBridge silent{py::none()};
        RunWithDefaultObserver(silent, [&] {
            error = NVaro::WriteSurferGrid(surface, temporary) ? 0 : (errno != 0 ? errno : EIO);
        });
        return error;
    });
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
