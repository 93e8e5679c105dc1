// varo.MeshGenerator: the library's one-object road (GridLib::CMeshGenerator) with Python names.
// Settings are checked when they are given; a run refuses settings that would leave it without
// a grid (no step, a border without area, fewer than 3 samples) instead of producing nothing.
// The generator makes its gridder and tracer itself, so its runs report to the process-wide
// progress observer, which the bridge takes over for the length of a run.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "array_input.h"
#include "bindings.h"
#include "contour_lines.h"
#include "file_output.h"
#include "progress_bridge.h"
#include "varo/mesh/mesh_generator.h"

namespace py = pybind11;

using GridLib::CMeshGenerator;

namespace varo_python {
namespace {

// Raises the OSError that Python's open() would raise for the path.
void requireFile(const std::string& path, const char* mode) {
    // The error below is built from errno, so it starts at zero instead of at a value some earlier
    // call left behind.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        // Python picks the OSError subclass from errno, FileNotFoundError for a missing file for
        // instance, so no call that might change errno may come between fopen and this line.
        // error_already_set then takes over the Python error just set.
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    // The file is opened only as a probe and closed at once. Mode "rb" leaves it untouched, while
    // a "w" mode would empty it.
    std::fclose(file);
}

// Points as an (n, columns) array; None or an empty sequence give no points.
DoubleArray toPointsOrEmpty(const py::object& points, const char* name, int columns) {
    // None is tested first because py::len would raise on it. Arrays skip the shortcut even when
    // empty, so ToPointArray still judges their shape.
    if (points.is_none() || (py::isinstance<py::sequence>(points) &&
                             !py::isinstance<py::array>(points) && py::len(points) == 0)) {
        // The shape (0, columns) keeps two dimensions, so callers can take unchecked<2>() and loop
        // over shape(0) without a special case for no points.
        return DoubleArray(std::vector<py::ssize_t>{0, static_cast<py::ssize_t>(columns)});
    }
    return ToPointArray(points, name, columns, 0);
}

// Fewer than 3 points are accepted here. The count and the extent are judged only when a run
// starts, in requireRunnable.
void setBorder(CMeshGenerator& generator, const py::object& points) {
    const DoubleArray array = toPointsOrEmpty(points, "border", 2);
    const auto view = array.unchecked<2>();
    std::vector<GridLib::DPoint> border(static_cast<std::size_t>(view.shape(0)));
    for (py::ssize_t k = 0; k < view.shape(0); ++k) {
        border[static_cast<std::size_t>(k)] = {view(k, 0), view(k, 1)};
    }
    generator.SetBorderPoints(border.data(), static_cast<int>(border.size()));
}

// Two call forms share this function, and both end in one vector of x, y, z triples handed over by
// pointer and count.
void setSamples(CMeshGenerator& generator, const py::object& x, const py::object& y,
                const py::object& z) {
    std::vector<GridLib::MDPoint> samples;
    // Only when y and z are both missing is x read as an (n, 3) table. With just one of them
    // given, as in set_samples(x, y), all three go to ToSamples, which takes them as separate
    // columns.
    if (y.is_none() && z.is_none()) {
        const DoubleArray array = toPointsOrEmpty(x, "samples", 3);
        const auto view = array.unchecked<2>();
        samples.resize(static_cast<std::size_t>(view.shape(0)));
        for (py::ssize_t k = 0; k < view.shape(0); ++k) {
            samples[static_cast<std::size_t>(k)] = {view(k, 0), view(k, 1), view(k, 2)};
        }
    } else {
        const NVaro::CVaroScatterData data = ToSamples(x, y, z, 0);
        samples.resize(static_cast<std::size_t>(data.Size()));
        for (long k = 0; k < data.Size(); ++k) {
            samples[static_cast<std::size_t>(k)] = {data.x(k), data.y(k), data.z(k)};
        }
    }
    generator.SetMPoints(samples.data(), static_cast<int>(samples.size()));
}

void setFaultLines(CMeshGenerator& generator, const py::object& lines) {
    std::vector<std::vector<GridLib::DPoint>> faults;
    for (const Polyline& line : ToPolylines(lines, "fault_lines")) {
        // The size comes from line.x and line.y is read with the same index, so a Polyline must
        // hold equally many of both.
        std::vector<GridLib::DPoint> points(line.x.size());
        for (std::size_t k = 0; k < points.size(); ++k) {
            points[k] = {line.x[k], line.y[k]};
        }
        faults.push_back(std::move(points));
    }
    generator.SetFaultLines(faults);
}

void setFaultFile(CMeshGenerator& generator, const py::object& path) {
    // None sets an empty file name, which is how an earlier fault file is cleared.
    if (path.is_none()) {
        generator.SetFaultFile(CString());
        return;
    }
    const std::string name = ToPath(path);
    // An empty path names nothing to probe and is passed on, leaving the same empty name as None.
    // For other paths the probe raises before SetFaultFile is reached, so a file that cannot be
    // opened leaves the earlier setting in place. The probe holds for this moment only; the file
    // can still disappear before a run.
    if (!name.empty()) {
        requireFile(name, "rb");
    }
    generator.SetFaultFile(CString(name.c_str()));
}

void setStep(CMeshGenerator& generator, double dx, const py::object& dyObject) {
    // set_step(5) gives a spacing of 5 by 5, and set_step(5, 2) gives 5 in x and 2 in y.
    const double dy = dyObject.is_none() ? dx : dyObject.cast<double>();
    // Both values go through CheckStep before SetStep is entered, so when either is refused the
    // generator keeps its former step in both directions.
    generator.SetStep(CheckStep(dx, "step in x"), CheckStep(dy, "step in y"));
}

// What a run needs to make a grid at all.
void requireRunnable(const CMeshGenerator& generator) {
    // Written as a negated comparison so that NaN fails as well as zero and negative steps.
    if (!(generator.GetStepX() > 0.0) || !(generator.GetStepY() > 0.0)) {
        throw py::value_error("no step: call set_step first");
    }
    const auto& border = generator.GetBorderPoints();
    // This must come before the box is measured, which reads border[0].
    if (border.size() < 3) {
        throw py::value_error(
            "the mesh covers the border's bounding box: set_border with at "
            "least 3 points first");
    }
    // The box starts at the first vertex, not at zero. Otherwise a border running from x = 100 to
    // x = 300 would be measured as 0 to 300.
    double xmin = border[0].x;
    double xmax = xmin;
    double ymin = border[0].y;
    double ymax = ymin;
    for (const GridLib::DPoint& p : border) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    // Vertices on one horizontal or vertical line end here: (0, 0), (5, 0), (9, 0) give ymin =
    // ymax = 0.
    if (!(xmax > xmin) || !(ymax > ymin)) {
        throw py::value_error("the border spans no area");
    }
    // The surface's node-count rule, checked before the generator allocates anything.
    CheckGridSize(xmin, xmax, ymin, ymax, generator.GetStepX(), generator.GetStepY());
    if (generator.GetMPoints().size() < 3) {
        throw py::value_error("at least 3 samples are needed: set_samples first");
    }
}

int toDivisor(const py::object& divisor) {
    // Python's bool is a subclass of int, so without the second test True would pass as a divisor
    // of 1. NumPy integers are not Python ints and are refused too.
    if (!py::isinstance<py::int_>(divisor) || py::isinstance<py::bool_>(divisor)) {
        throw py::value_error("divisor must be an integer");
    }
    // Read as long long so that the range test sees the value before it is narrowed: 5000000000 is
    // refused with its own number in the message instead of wrapping to some other int.
    const long long value = divisor.cast<long long>();
    if (value < 1 || value > 1000000) {
        throw py::value_error("divisor must be an integer from 1 to 1000000, got " +
                              std::to_string(value));
    }
    return static_cast<int>(value);
}

py::tuple gridCount(CMeshGenerator& generator) {
    int nx = 0;
    int ny = 0;
    generator.GetGridCount(nx, ny);
    return py::make_tuple(nx, ny);
}

// Mesh values as (nx * ny, 3) in the generator's order (node (i, j) at row i * ny + j).
py::array_t<double> meshArray(CMeshGenerator& generator) {
    // Undefined nodes keep the generator's marker value here, unlike in gridParts, which turns
    // them into NaN.
    const auto& mesh = generator.GetMeshValues();
    py::array_t<double> array({static_cast<py::ssize_t>(mesh.size()), py::ssize_t{3}});
    // A new array is contiguous in row order, so one running pointer fills x, y, z row after row.
    // An empty mesh gives shape (0, 3) and writes nothing.
    double* out = array.mutable_data();
    for (const GridLib::MDPoint& p : mesh) {
        *out++ = p.x;
        *out++ = p.y;
        *out++ = p.z;
    }
    return array;
}

// The mesh as a grid: values (ny, nx) with NaN for undefined nodes, origin at the first node.
py::tuple gridParts(CMeshGenerator& generator) {
    int nx = 0;
    int ny = 0;
    generator.GetGridCount(nx, ny);
    const auto& mesh = generator.GetMeshValues();
    // The loops index mesh by nx and ny and the return reads mesh.front(), so the counts must be
    // positive and match the mesh exactly. The product is taken in std::size_t because 50000 by
    // 50000 nodes would overflow a 32-bit int.
    if (nx < 1 || ny < 1 ||
        mesh.size() != static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny)) {
        throw py::value_error("the generator holds no mesh: call generate or create_contour");
    }
    py::array_t<double> values({static_cast<py::ssize_t>(ny), static_cast<py::ssize_t>(nx)});
    auto view = values.mutable_unchecked<2>();
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            // The mesh runs along y first, the result along x first, so the indices swap. With nx
            // = 3 and ny = 2, node (2, 1) is read at 2 * 2 + 1 = 5 and stored at row 1, column 2.
            const double z = mesh[static_cast<std::size_t>(i) * static_cast<std::size_t>(ny) +
                                  static_cast<std::size_t>(j)]
                                 .z;
            view(j, i) = NVaro::IsUndefinedValue(z) ? std::nan("") : z;
        }
    }
    // The first mesh entry is node (0, 0), so its x and y are the origin. toGrid passes these five
    // parts on by position, so their order matters.
    return py::make_tuple(values, mesh.front().x, mesh.front().y, generator.GetStepX(),
                          generator.GetStepY());
}

// The bound object: the generator and whether a run of it is under way. A run releases the GIL,
// so another Python thread could reach the generator meanwhile; every method refuses that.
struct MeshGeneratorObject {
    // Reached through idle(), except by the work of a run, which holds the object while the flag
    // is set.
    CMeshGenerator generator;
    bool running = false;  // read and written with the GIL held
};

// Callers hold the GIL, so the flag cannot change between this test and its use until something
// lets the GIL go.
CMeshGenerator& idle(MeshGeneratorObject& self) {
    if (self.running) {
        throw std::runtime_error("this MeshGenerator is running in another thread");
    }
    return self.generator;
}

// A method of the bound object from a function of the generator.
template <auto Function, class... Args>
auto onIdle(MeshGeneratorObject& self, Args... args) {
    // Function is a template argument, so each binding is a plain function pointer of its own.
    // idle(self) is evaluated before Function is entered, so a busy object is refused before any
    // argument is converted.
    return Function(idle(self), args...);
}

// Runs work with the GIL released, the object marked running meanwhile.
void runReleased(MeshGeneratorObject& self, ProgressBridge& bridge,
                 const std::function<void()>& work) {
    // Checked again although callers have checked already, because they build a bridge or prepare
    // a file in between. From here to the next line the GIL stays held, so no second run can slip
    // in.
    idle(self);
    self.running = true;
    // The destructor resets the flag on every way out, including a cancelled run, Ctrl-C or an
    // exception from the work. A plain assignment after the run would be skipped then, and the
    // object would refuse every later call.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{self.running};
    RunWithDefaultObserver(bridge, work);
}

void generate(MeshGeneratorObject& self, const py::object& divisor, const py::object& progress) {
    // The divisor becomes a plain int here, while the GIL is held, because the work below runs
    // without it and must not touch Python objects.
    const int value = toDivisor(divisor);
    requireRunnable(idle(self));
    ProgressBridge bridge(progress);
    runReleased(self, bridge, [&] { self.generator.Generate(value); });
}

void createContour(MeshGeneratorObject& self, const py::object& progress) {
    // Settings are checked before the bridge and the worker exist, so a refusal surfaces as a
    // plain ValueError with the generator untouched.
    requireRunnable(idle(self));
    ProgressBridge bridge(progress);
    runReleased(self, bridge, [&] { self.generator.CreateContour(); });
}

// Export with its outcome: written beside the target and renamed into place when complete.
void exportDrawing(MeshGeneratorObject& self, const py::object& path) {
    const std::string name = ToPath(path);
    // A busy generator is refused before WriteReplacing starts on any file.
    idle(self);
    WriteReplacing(name, [&self](const char* temporary) {
        int error = 0;
        // Without a callable nothing is reported, but the calling thread still polls for signals,
        // so Ctrl-C can stop an export.
        ProgressBridge silent{py::none()};
        runReleased(self, silent, [&] {
            // errno belongs to the thread that set it, so it is read inside the work, right after
            // WriteDrawing, and carried out in error. When a failure leaves errno at 0, EIO stands
            // in, since 0 would tell WriteReplacing that the file is complete.
            error = self.generator.WriteDrawing(temporary) ? 0 : (errno != 0 ? errno : EIO);
        });
        return error;
    });
}

py::list contours(CMeshGenerator& generator) {
    return ContourList(generator.GetContour());
}

py::object toGrid(CMeshGenerator& generator) {
    // varo is imported at call time, since that package itself builds on this extension module.
    return py::module_::import("varo").attr("Grid")(*gridParts(generator));
}

py::object meshValues(CMeshGenerator& generator) {
    // Goes through gridParts, so reading values without a mesh raises the same ValueError as
    // to_grid.
    return gridParts(generator)[0];
}

py::tuple zRange(CMeshGenerator& generator) {
    double zmax = 0.0;
    double zmin = 0.0;
    // GetMeshMValue fills the maximum first, while the tuple returned to Python has the minimum
    // first.
    generator.GetMeshMValue(zmax, zmin);
    return py::make_tuple(zmin, zmax);
}

py::tuple steps(CMeshGenerator& generator) {
    return py::make_tuple(generator.GetStepX(), generator.GetStepY());
}

}  // namespace

void RegisterMeshGenerator(py::module_& module) {
    using Self = MeshGeneratorObject;
    // Python owns the wrapper with its running flag, not the bare generator. Setters and readers
    // are bound through onIdle; generate, create_contour and export are bound directly because
    // they check and set the flag themselves. A new method needs one of these two routes.
    py::class_<Self>(module, "MeshGenerator", R"doc(
The library's one-object road from point arrays to a grid, contour lines and a drawing file.

Set the border (nodes cover its bounding box, those outside it are undefined), the samples,
the faults (lines, or a fault text file) and the step, then ``generate`` (grid and 10 smoothing
passes) or ``create_contour`` (grid, 5 smoothing passes, about 20 contour levels of one
significant digit, lines clipped to the border), then read ``values``, ``mesh``, ``z_range``,
``contours()``, or ``export`` everything into one drawing text file.
)doc")
        .def(py::init<>())
        .def("set_border", &onIdle<&setBorder, const py::object&>, py::arg("points"),
             "The border polygon, an (n, 2) array (not closed explicitly).")
        .def("set_samples",
             &onIdle<&setSamples, const py::object&, const py::object&, const py::object&>,
             py::arg("x"), py::arg("y") = py::none(), py::arg("z") = py::none(),
             "The samples: an (n, 3) array of x, y, z, or three 1-D arrays x, y, z.")
        .def("set_fault_lines", &onIdle<&setFaultLines, const py::object&>, py::arg("lines"),
             "Fault polylines, a list of (n, 2) arrays.")
        .def("set_fault_file", &onIdle<&setFaultFile, const py::object&>, py::arg("path"),
             "A fault text file (PLINE or CURVE blocks of x,y lines); when set it replaces the "
             "fault lines. None clears it.")
        .def("set_step", &onIdle<&setStep, double, const py::object&>, py::arg("dx"),
             py::arg("dy") = py::none(), "Node spacing in x and y (dy defaults to dx).")
        .def("generate", &generate, py::arg("divisor") = 8, py::kw_only(),
             py::arg("progress") = py::none(),
             "Grids the samples over the border's bounding box (octant search with the scan "
             "divisor), smooths with 10 five-point passes and marks the nodes outside the border "
             "undefined. A cancelled run raises and leaves what it had computed.")
        .def("create_contour", &createContour, py::kw_only(), py::arg("progress") = py::none(),
             "Grids (scan divisor 8), smooths with 5 passes, traces about 20 levels of one "
             "significant digit and clips the lines to the border; the lines add to those of "
             "earlier calls. A grid without spread in z gives no lines and keeps the mesh.")
        .def("export", &exportDrawing, py::arg("path"),
             "Writes mesh, samples inside the border, border and contour lines as one drawing "
             "text file. The file appears whole or not at all: a failed write raises OSError "
             "naming the path and the reason, and leaves an existing file as it was.")
        .def("contours", &onIdle<&contours>,
             "The lines of every create_contour call: a list of (level, mark, points (n, 2)).")
        .def("to_grid", &onIdle<&toGrid>, "The last mesh as a varo.Grid.")
        .def_property_readonly("grid_count", &onIdle<&gridCount>, "(nx, ny) of the last run.")
        .def_property_readonly("mesh", &onIdle<&meshArray>,
                               "(nx * ny, 3) array of x, y, z; node (i, j) at row i * ny + j; "
                               "undefined nodes hold -999999.")
        .def_property_readonly("values", &onIdle<&meshValues>,
                               "(ny, nx) array of the last mesh, NaN for undefined nodes.")
        .def_property_readonly("z_range", &onIdle<&zRange>,
                               "(zmin, zmax) of the defined nodes of the last run.")
        .def_property_readonly("step", &onIdle<&steps>, "(dx, dy).");
}

}  // namespace varo_python
