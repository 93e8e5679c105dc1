#include "array_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "varo/grid/grid_geometry.h"

namespace py = pybind11;

namespace varo_python {
namespace {

// Bytes a node costs while a grid is made and handed over: the surface's value, the smoothing
// copy, the gridder's node index and the NumPy array returned.
constexpr double kBytesPerNode = 48.0;

// Writes the shape as Python prints a tuple: (3, 2) for two dimensions, () for none.
std::string describeShape(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t k = 0; k < array.ndim(); ++k) {
        text += (k > 0 ? ", " : "") + std::to_string(array.shape(k));
    }
    // A one-element tuple needs its trailing comma, so a vector of five reads (5,) and not (5).
    if (array.ndim() == 1) {
        text += ",";
    }
    return text + ")";
}

// The error of an array that does not hold numbers: a TypeError that is also a ValueError, so
// that callers catching either see it.
PyObject* nonNumericErrorType = nullptr;

// Creates the exception type on the first call and returns the same one afterwards. The pointer
// returned is borrowed: the static keeps the owning reference for the life of the process.
PyObject* nonNumericError() {
    if (nonNumericErrorType == nullptr) {
        PyObject* bases = PyTuple_Pack(2, PyExc_TypeError, PyExc_ValueError);
        if (bases == nullptr) {
            throw py::error_already_set();
        }
        nonNumericErrorType = PyErr_NewExceptionWithDoc(
            "varo._varo.NonNumericArrayError",
            "An argument that must hold numbers holds text, booleans, complex numbers or objects.",
            bases, nullptr);
        // The new type holds its own reference to the bases, so this one is released whether or
        // not the creation succeeded.
        Py_DECREF(bases);
        if (nonNumericErrorType == nullptr) {
            throw py::error_already_set();
        }
    }
    return nonNumericErrorType;
}

// Names a NumPy dtype kind letter for the error message. RequireNumbers calls it only for kinds it
// has refused, so integers and reals need no case here; the object kind falls to the default.
const char* kindWords(char kind) {
    switch (kind) {
        case 'b':
            return "booleans";
        case 'c':
            return "complex numbers";
        case 'U':
        case 'S':
            return "text";
        case 'M':
        case 'm':
            return "dates or times";
        case 'V':
            return "records";
        default:
            return "Python objects";
    }
}

}  // namespace

// Looks at the dtype NumPy picks by itself, before any conversion to double could hide the
// original kind. Throws the combined TypeError and ValueError for a refused kind.
void RequireNumbers(const py::handle& object, const char* name) {
    // Integers and reals only: NumPy would turn booleans into 0 and 1, text of digits into
    // numbers and complex numbers into their real parts.
    if (const py::array raw = py::array::ensure(object)) {
        const char kind = raw.dtype().kind();
        if (kind != 'i' && kind != 'u' && kind != 'f') {
            PyErr_SetString(nonNumericError(),
                            (std::string(name) + " must be an array of numbers, got an array of " +
                             kindWords(kind))
                                .c_str());
            throw py::error_already_set();
        }
    } else {
        PyErr_Clear();
    }
}

namespace {

// The common entry for array arguments. It leaves shape and finiteness to the caller, because
// FillSurface accepts NaN where ToVector and ToPointArray do not.
DoubleArray toDoubleArray(const py::handle& object, const char* name) {
    if (object.is_none()) {
        throw py::value_error(std::string(name) + " is None; an array of numbers is expected");
    }
    RequireNumbers(object, name);
    // ensure returns an empty handle instead of throwing when the conversion fails, so the result
    // has to be tested before use.
    DoubleArray array = DoubleArray::ensure(object);
    if (!array) {
        throw py::value_error(std::string(name) + " must be an array of numbers");
    }
    return array;
}

// Fails with the first index that holds NaN or an infinity.
void requireFinite(const DoubleArray& array, const char* name) {
    const double* data = array.data();
    const py::ssize_t size = array.size();
    for (py::ssize_t k = 0; k < size; ++k) {
        if (!std::isfinite(data[k])) {
            std::string where;
            // The scan runs over the flat data, so in a table the row is the flat index divided by
            // the column count: with 2 columns, index 5 is in row 2.
            if (array.ndim() == 2) {
                const py::ssize_t columns = array.shape(1);
                where = "row " + std::to_string(k / columns);
            } else {
                where = "index " + std::to_string(k);
            }
            throw py::value_error(std::string(name) + " holds " +
                                  (std::isnan(data[k]) ? "NaN" : "an infinity") + " at " + where);
        }
    }
}

// Prints a node count held as a double without an exponent or decimals. Counts too large for an
// integer type still print, and snprintf cuts off digits beyond the buffer.
std::string formatCount(double n) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", n);
    return text;
}

}  // namespace

// Accepts exactly one dimension: a column of shape (n, 1) is refused, not flattened.
DoubleArray ToVector(const py::handle& object, const char* name) {
    DoubleArray array = toDoubleArray(object, name);
    if (array.ndim() != 1) {
        throw py::value_error(std::string(name) + " must be one-dimensional, got shape " +
                              describeShape(array));
    }
    requireFinite(array, name);
    return array;
}

DoubleArray ToPointArray(const py::handle& object, const char* name, int columns, int minRows) {
    DoubleArray array = toDoubleArray(object, name);
    // The dimension count is tested first, since shape(1) exists only for arrays of two or more
    // dimensions.
    if (array.ndim() != 2 || array.shape(1) != columns) {
        throw py::value_error(std::string(name) + " must have shape (n, " +
                              std::to_string(columns) + "), got " + describeShape(array));
    }
    if (array.shape(0) < minRows) {
        throw py::value_error(std::string(name) + " needs at least " + std::to_string(minRows) +
                              " points, got " + std::to_string(array.shape(0)));
    }
    // The library counts points in int, so a longer array could not be indexed.
    if (array.shape(0) > INT_MAX) {
        throw py::value_error(std::string(name) + " has more points than the library addresses");
    }
    requireFinite(array, name);
    return array;
}

// Requires three points, the fewest that can enclose an area.
NBase::CCurve ToCurve(const py::handle& object, const char* name) {
    const DoubleArray points = ToPointArray(object, name, 2, 3);
    const auto view = points.unchecked<2>();
    NBase::CCurve curve;
    for (py::ssize_t k = 0; k < view.shape(0); ++k) {
        curve.AddPoint(view(k, 0), view(k, 1));
    }
    return curve;
}

// None gives an empty list, so an optional argument needs no separate handling by the caller.
std::vector<Polyline> ToPolylines(const py::handle& object, const char* name) {
    std::vector<Polyline> lines;
    if (object.is_none()) {
        return lines;
    }
    // Arrays and strings also behave as sequences. Without this test a single (n, 2) array would
    // be taken apart row by row, and the error would speak of a row's shape instead of the missing
    // list.
    if (py::isinstance<py::array>(object) || !py::isinstance<py::sequence>(object) ||
        py::isinstance<py::str>(object)) {
        throw py::value_error(std::string(name) + " must be a list of (n, 2) arrays, one per line");
    }
    const py::sequence items = py::reinterpret_borrow<py::sequence>(object);
    for (py::ssize_t k = 0; k < static_cast<py::ssize_t>(items.size()); ++k) {
        // The index goes into the name, so an error in the third line of "lines" is reported for
        // lines[2].
        const std::string itemName = std::string(name) + "[" + std::to_string(k) + "]";
        const DoubleArray points = ToPointArray(items[k], itemName.c_str(), 2, 2);
        const auto view = points.unchecked<2>();
        Polyline line;
        line.x.reserve(static_cast<std::size_t>(view.shape(0)));
        line.y.reserve(static_cast<std::size_t>(view.shape(0)));
        for (py::ssize_t p = 0; p < view.shape(0); ++p) {
            line.x.push_back(view(p, 0));
            line.y.push_back(view(p, 1));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

NVaro::CVaroScatterData ToSamples(const py::handle& x, const py::handle& y, const py::handle& z,
                                  int minCount) {
    const DoubleArray xs = ToVector(x, "x");
    const DoubleArray ys = ToVector(y, "y");
    const DoubleArray zs = ToVector(z, "z");
    // The copy loop below takes its count from xs and indexes all three arrays with it, so the
    // lengths must agree first.
    if (xs.size() != ys.size() || xs.size() != zs.size()) {
        throw py::value_error("x, y and z must have the same length, got " +
                              std::to_string(xs.size()) + ", " + std::to_string(ys.size()) +
                              " and " + std::to_string(zs.size()));
    }
    if (xs.size() < minCount) {
        throw py::value_error("at least " + std::to_string(minCount) + " samples are needed, got " +
                              std::to_string(xs.size()));
    }
    if (xs.size() > INT_MAX) {
        throw py::value_error("more samples than the library addresses");
    }
    const int count = static_cast<int>(xs.size());
    NVaro::CVaroScatterData samples;
    // The full capacity is reserved up front; any other result means the block could not be had.
    if (samples.Create(count) != count) {
        throw std::bad_alloc();
    }
    for (int k = 0; k < count; ++k) {
        samples.SetNext(xs.data()[k], ys.data()[k], zs.data()[k]);
    }
    return samples;
}

// Returns the step unchanged so that the check can stand inside an expression. Zero, negative, NaN
// and infinite steps all raise ValueError.
double CheckStep(double step, const char* name) {
    if (!std::isfinite(step) || !(step > 0.0)) {
        throw py::value_error(std::string(name) + " must be a positive finite number, got " +
                              py::repr(py::float_(step)).cast<std::string>());
    }
    return step;
}

// Uses the given extent, or derives one from the samples and the border when it is None. A null
// border means that there is none, which also decides the wording of the error.
NVaro::CGridExtent ToGridExtent(const py::handle& extent, const NVaro::CVaroScatterData& samples,
                                const NBase::CCurve* border) {
    if (extent.is_none()) {
        const NVaro::CGridExtent fallback = NVaro::DefaultGridExtent(samples, border);
        if (!fallback.HasArea()) {
            throw py::value_error(border != nullptr
                                      ? "the border spans no area; give extent"
                                      : "the samples span no area (all on one line); give extent");
        }
        return fallback;
    }
    const DoubleArray values = ToVector(extent, "extent");
    if (values.size() != 4) {
        throw py::value_error("extent must be (xmin, xmax, ymin, ymax), got " +
                              std::to_string(values.size()) + " numbers");
    }
    const NVaro::CGridExtent given{values.data()[0], values.data()[1], values.data()[2],
                                   values.data()[3]};
    // ToVector has already refused NaN and infinities, so only the order of the bounds is left to
    // check.
    if (!(given.xmax > given.xmin) || !(given.ymax > given.ymin)) {
        throw py::value_error(
            "extent (xmin, xmax, ymin, ymax) must have xmax > xmin and "
            "ymax > ymin");
    }
    return given;
}

void FillSurface(NVaro::CVaroSurface& surface, const py::handle& values, double xmin, double ymin,
                 double dx, double dy) {
    const DoubleArray array = toDoubleArray(values, "values");
    if (array.ndim() != 2) {
        throw py::value_error("values must be two-dimensional (ny, nx), got shape " +
                              describeShape(array));
    }
    if (!std::isfinite(xmin) || !std::isfinite(ymin)) {
        throw py::value_error("the grid origin must be finite");
    }
    CheckStep(dx, "dx");
    CheckStep(dy, "dy");
    const py::ssize_t rows = array.shape(0);
    const py::ssize_t columns = array.shape(1);
    // The product is taken in double because it can exceed the integer range: 65536 x 65536 is
    // 4294967296, above INT_MAX, though each side fits.
    if (rows > INT_MAX || columns > INT_MAX ||
        static_cast<double>(rows) * static_cast<double>(columns) > INT_MAX) {
        throw py::value_error("a grid of " + describeShape(array) +
                              " nodes is more than the library addresses");
    }
    // Create takes columns before rows, the reverse of the array's (ny, nx) shape: an array of
    // shape (2, 3) makes a surface of 3 by 2.
    if (surface.Create(static_cast<int>(columns), static_cast<int>(rows), xmin, ymin, dx, dy) !=
        1) {
        throw std::bad_alloc();
    }
    double* target = surface.data();
    const double* source = array.data();
    const py::ssize_t size = array.size();
    for (py::ssize_t k = 0; k < size; ++k) {
        target[k] = std::isnan(source[k]) ? NVaro::kUndefinedValue : source[k];
    }
}

// Tests the size before anything is allocated. Too many or too few nodes raise ValueError, as the
// step is at fault; a grid that is addressable but too big for the machine raises MemoryError.
void CheckGridSize(double xmin, double xmax, double ymin, double ymax, double dx, double dy) {
    const NVaro::CGridNodeCounts nodes =
        NVaro::CGridGeometry::NodeCountsOver(xmin, xmax, ymin, ymax, dx, dy);
    const double total = nodes.Total();
    const std::string size = formatCount(nodes.columns) + " x " + formatCount(nodes.rows);
    if (!std::isfinite(total) || total > NVaro::kMaxGridNodes) {
        throw py::value_error("the step makes a grid of " + size +
                              " nodes, more than the library addresses (" +
                              std::to_string(NVaro::kMaxGridNodes) + "); use a larger step");
    }
    if (nodes.columns < NVaro::kMinGridNodes || nodes.rows < NVaro::kMinGridNodes) {
        const std::string minimum = std::to_string(NVaro::kMinGridNodes);
        throw py::value_error("the step makes a grid of only " + size + " nodes, at least " +
                              minimum + " x " + minimum + " are needed; use a smaller step");
    }
    // The limit counts the working copies too, not just the surface: at 48 bytes a node, a million
    // nodes are reckoned as 48 MB.
    if (total > NVaro::GridNodeLimit(kBytesPerNode)) {
        PyErr_SetString(
            PyExc_MemoryError,
            ("a grid of " + size + " nodes does not fit into this machine's memory").c_str());
        throw py::error_already_set();
    }
}

void CreateSurface(NVaro::CVaroSurface& surface, double xmin, double xmax, double ymin, double ymax,
                   double dx, double dy) {
    CheckGridSize(xmin, xmax, ymin, ymax, dx, dy);
    // This overload takes the two corners, (xmin, ymin) then (xmax, ymax), while the parameters
    // here come in pairs by axis; keep the order when editing.
    if (surface.Create(xmin, ymin, xmax, ymax, dx, dy) != 1) {
        throw std::bad_alloc();
    }
}

// Copies the nodes into a new (ny, nx) array, so the result does not depend on the surface's
// lifetime.
py::array_t<double> SurfaceValues(const NVaro::CVaroSurface& surface) {
    const py::ssize_t rows = surface.ynum();
    const py::ssize_t columns = surface.xnum();
    py::array_t<double> values({rows, columns});
    double* target = values.mutable_data();
    const double* source = surface.data();
    const py::ssize_t size = rows * columns;
    for (py::ssize_t k = 0; k < size; ++k) {
        target[k] = NVaro::IsUndefinedValue(source[k]) ? std::nan("") : source[k];
    }
    return values;
}

// Gives one fault per line, in the same order.
std::vector<NVaro::CVFault> ToFaults(const std::vector<Polyline>& lines) {
    std::vector<NVaro::CVFault> faults(lines.size());
    for (std::size_t f = 0; f < lines.size(); ++f) {
        for (std::size_t k = 0; k < lines[f].x.size(); ++k) {
            faults[f].AddPoint(lines[f].x[k], lines[f].y[k]);
        }
        // The range is computed once, after the last point is in; a line of fewer than two points
        // has no segment and is left without one.
        if (faults[f].Size() >= 2) {
            faults[f].GetRange();
        }
    }
    return faults;
}

// The order after the values, xmin, ymin, dx, dy, is the one FillSurface takes, so a surface can
// make the round trip.
py::tuple SurfaceTuple(const NVaro::CVaroSurface& surface) {
    return py::make_tuple(SurfaceValues(surface), surface.xmin(), surface.ymin(), surface.dx(),
                          surface.dy());
}

// os.fsencode accepts str, bytes and path objects and applies Python's own file system encoding,
// so names that are not valid text keep their bytes. Other types raise its TypeError.
std::string ToPath(const py::handle& path) {
    const py::object encoded = py::module_::import("os").attr("fsencode")(path);
    return encoded.cast<std::string>();
}

void RegisterArrayErrors(py::module_& module) {
    // Borrowing adds a reference for the module and leaves the static's own in place.
    module.add_object("NonNumericArrayError",
                      py::reinterpret_borrow<py::object>(nonNumericError()));
}

}  // namespace varo_python
