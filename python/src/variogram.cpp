// Variogram models and the experimental variogram from Python: the library's model as the class
// VariogramModel (made from its text form or from a nugget and structure tuples, evaluated over
// arrays), and one call that counts the lags of a sample set and fits a model to them. The
// package's varo.Variogram and varo.variogram are built on these.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "array_input.h"
#include "bindings.h"
#include "kriging_options.h"
#include "varo/kriging/kriging_engine.h"
#include "varo/kriging/variogram.h"

namespace py = pybind11;

namespace varo_python {
namespace {

using NKGrid::Variogram;
using NKGrid::VariogramStructure;
using NKGrid::VariogramType;

// An optional finite number: None, or a Python or NumPy int or float (not a bool or a string).
std::optional<double> optionalReal(const py::handle& object, const std::string& name) {
    // None and zero differ for the callers: None leaves the setting at its default, while 0 is a
    // value that replaces it or is refused by a later check.
    if (object.is_none()) {
        return std::nullopt;
    }
    return ToReal(object, name);
}

// A structure from (type, sill, range, smoothness, azimuth, ratio); None takes the text form's
// default (sill 1, range 1 or 0 for linear, smoothness 0.5, isotropic).
VariogramStructure toStructure(const py::handle& item, std::size_t index) {
    // Labels count from 1 for the reader of the message, so the tuple at index 0 is reported as
    // "structure 1".
    const std::string label = "structure " + std::to_string(index + 1);
    const py::tuple fields = py::reinterpret_borrow<py::tuple>(item);
    if (fields.size() != 6 || !py::isinstance<py::str>(fields[0])) {
        throw py::value_error(label + ": (type, sill, range, smoothness, azimuth, ratio) expected");
    }
    const std::string type = fields[0].cast<std::string>();
    // The name is handed to the parser of the text form, where these characters have a meaning.
    // Without this test a type such as 'spherical:sill=2' would pass as a name and bring in
    // parameters of its own, beside those of the tuple.
    if (type.find_first_of(":=+,") != std::string::npos) {
        throw py::value_error(label + ": '" + type + "' is not a type name");
    }
    // The type name through the text form, which knows every name and each type's defaults.
    VariogramStructure structure;
    try {
        structure = Variogram::Parse(type).structures.at(0);
    } catch (const std::invalid_argument&) {
        // The parser's own message speaks of the text form, which a caller with tuples never
        // wrote. It is replaced by one that gives the position of the structure and the accepted
        // names.
        throw py::value_error(label + ": unknown type '" + type +
                              "' (spherical, exponential, gaussian, matern, power, linear or "
                              "sph, exp, gau, mat, pow, lin)");
    }
    // From here on a field that is not None overwrites the parsed default. Signs and ranges are
    // not judged here: makeModel runs Check() once the whole model is assembled.
    if (const auto sill = optionalReal(fields[1], "sill")) {
        structure.sill = *sill;
    }
    if (const auto range = optionalReal(fields[2], "range")) {
        structure.range = *range;
    }
    if (const auto smoothness = optionalReal(fields[3], "smoothness")) {
        // A smoothness for another type is refused, not ignored, so a caller learns that it would
        // have no effect. Tuples of the other types must carry None in this field.
        if (structure.type != VariogramType::kMatern) {
            throw py::value_error(label + ": smoothness applies to matern structures only");
        }
        structure.smoothness = *smoothness;
    }
    if (const auto azimuth = optionalReal(fields[4], "azimuth")) {
        structure.azimuth = *azimuth;
    }
    if (const auto ratio = optionalReal(fields[5], "ratio")) {
        structure.ratio = *ratio;
    }
    return structure;
}

Variogram makeModel(double nugget, const py::list& structures) {
    std::vector<VariogramStructure> list;
    for (std::size_t k = 0; k < structures.size(); ++k) {
        list.push_back(toStructure(structures[k], k));
    }
    Variogram model(nugget, std::move(list));
    // Check() describes the problem as text, and an empty text means the model can be used. Since
    // this function serves as the Python constructor, a refused model never becomes a Python
    // object.
    const std::string problem = model.Check();
    if (!problem.empty()) {
        throw py::value_error("variogram model: " + problem);
    }
    return model;
}

// Turns the structures back into plain Python values, in model order. The optional keys appear
// only where they matter: an azimuth of 30 with ratio 1 gives no "anisotropy" entry, as an
// isotropic structure has no direction, while ratio 0.5 gives (30, 0.5). Readers must therefore
// allow for missing keys.
py::list structureDicts(const Variogram& model) {
    py::list out;
    for (const VariogramStructure& s : model.structures) {
        py::dict d;
        d["type"] = std::string(VariogramTypeName(s.type));
        d["sill"] = s.sill;
        d["range"] = s.range;
        if (s.type == VariogramType::kMatern) {
            d["smoothness"] = s.smoothness;
        }
        if (s.ratio != 1.0) {
            d["anisotropy"] = py::make_tuple(s.azimuth, s.ratio);
        }
        out.append(d);
    }
    return out;
}

// gamma at every element of h (any shape; a distance along the major axes), or at every (dx,
// dy) of two arrays of one shape.
py::array_t<double> evaluate(const Variogram& model, const py::object& first,
                             const py::object& second) {
    const DoubleArray a = DoubleArray::ensure(first);
    if (!a) {
        throw py::value_error("h must be a number or an array of numbers");
    }
    // The result takes the shape of the first argument. A plain number converts to an array of
    // zero dimensions, for which this vector is empty and the size is 1, so the loops below still
    // run once.
    std::vector<py::ssize_t> shape(a.shape(), a.shape() + a.ndim());
    py::array_t<double> out(shape);
    double* target = out.mutable_data();
    const double* h = a.data();
    const py::ssize_t size = a.size();
    if (second.is_none()) {
        py::gil_scoped_release release;
        for (py::ssize_t k = 0; k < size; ++k) {
            target[k] = model.ValueAt(h[k]);
        }
        return out;
    }
    const DoubleArray b = DoubleArray::ensure(second);
    if (!b) {
        throw py::value_error("dy must be a number or an array of numbers");
    }
    // The number of dimensions is compared first because std::equal reads as many entries of
    // b.shape() as a has dimensions. Shapes must match exactly, with no broadcasting: (3,) against
    // (3, 1) is refused, although both hold three numbers.
    if (b.ndim() != a.ndim() || !std::equal(shape.begin(), shape.end(), b.shape())) {
        throw py::value_error("dx and dy must have the same shape");
    }
    const double* dy = b.data();
    // The release object is declared after the arrays and so is destroyed before them. The GIL is
    // thus held again when a and b drop their references on return; declaring it earlier would
    // reverse that order.
    py::gil_scoped_release release;
    for (py::ssize_t k = 0; k < size; ++k) {
        target[k] = model.Value(h[k], dy[k]);
    }
    return out;
}

int toLagCount(const py::handle& object) {
    // In Python a bool is a kind of int, so True would pass the first test and count as one lag
    // without the second. NumPy integer scalars are not Python ints and are refused too.
    if (!py::isinstance<py::int_>(object) || py::isinstance<py::bool_>(object)) {
        throw py::value_error("lags must be an integer, got " + std::string(py::repr(object)));
    }
    const long long value = object.cast<long long>();
    // The range is tested on the wide type, so the narrowing to int at the end cannot change the
    // value.
    if (value < 1 || value > 10000) {
        throw py::value_error("lags must be an integer from 1 to 10000, got " +
                              std::to_string(value));
    }
    return static_cast<int>(value);
}

// The lags of the samples and, unless model is None, the fit: "auto" or a VariogramModel that
// holds the types and starting ranges. A dict of arrays and numbers for varo.variogram.
py::dict experimentalVariogram(const py::object& x, const py::object& y, const py::object& z,
                               const py::object& lags, const py::object& lagWidth,
                               const py::object& maxLag, const py::object& azimuth,
                               const py::object& tolerance, const py::object& model,
                               const py::object& threadsObject, const py::object& faultLines) {
    const NVaro::CVaroScatterData data = ToSamples(x, y, z, 3);
    // One sample per position (mean z), as the kriging gridders take them.
    const NKGrid::CKrigingSamples samples =
        NKGrid::MergeCoincidentSamples({data.xData(), static_cast<std::size_t>(data.Size())},
                                       {data.yData(), static_cast<std::size_t>(data.Size())},
                                       {data.zData(), static_cast<std::size_t>(data.Size())});
    if (samples.mergedAway > 0) {
        // The samples involved are those merged away plus the one kept at each shared position.
        // With 3 samples at one place and 2 at another, 3 are merged away and 2 positions are
        // shared, so the warning speaks of 5 samples sharing 2 positions.
        Warn(std::to_string(samples.mergedAway + samples.sharedPositions) + " samples share " +
             std::to_string(samples.sharedPositions) +
             (samples.sharedPositions == 1 ? " position" : " positions") +
             "; each position counts once, with the mean z of its samples");
    }
    // Pairs on either side of a fault are left out.
    const std::vector<NVaro::CVFault> faults = ToFaults(ToPolylines(faultLines, "faults"));
    NKGrid::ExperimentalVariogramSettings settings;
    for (const NVaro::CVFault& fault : faults) {
        // The settings hold pointers to the elements of faults. That vector must not grow or go
        // out of scope before the lags are computed, or the pointers would dangle.
        settings.faults.push_back(&fault);
    }
    settings.lags = toLagCount(lags);
    if (const auto width = optionalReal(lagWidth, "lag_width")) {
        // Written as a negated comparison so that NaN, which compares false with everything, would
        // be refused along with zero and negative widths. Without a width the settings keep their
        // default; the same pattern serves max_lag below.
        if (!(*width > 0.0)) {
            throw py::value_error("lag_width must be positive, got " +
                                  std::string(py::repr(lagWidth)));
        }
        settings.width = *width;
    }
    if (const auto cutoff = optionalReal(maxLag, "max_lag")) {
        if (!(*cutoff > 0.0)) {
            throw py::value_error("max_lag must be positive, got " + std::string(py::repr(maxLag)));
        }
        settings.cutoff = *cutoff;
    }
    // A missing tolerance means 90 degrees to either side of the direction, which takes in every
    // pair.
    const double halfAngle = optionalReal(tolerance, "tolerance").value_or(90.0);
    if (!(halfAngle >= 0.0 && halfAngle <= 90.0)) {
        throw py::value_error("tolerance must lie in 0 to 90 degrees, got " +
                              std::string(py::repr(tolerance)));
    }
    // Direction and tolerance are accepted only together. Azimuth 45 with tolerance 22.5 is
    // stored; azimuth 45 alone is refused because the tolerance is then 90, and tolerance 22.5
    // alone is refused because the wedge has no direction. With neither, the settings keep their
    // defaults, and the output below decides by settings.tolerance whether to report an azimuth.
    if (const auto direction = optionalReal(azimuth, "azimuth")) {
        if (halfAngle >= 90.0) {
            throw py::value_error(
                "azimuth needs a tolerance below 90 degrees, the half-angle of the direction's "
                "wedge (90 counts every direction)");
        }
        settings.azimuth = *direction;
        settings.tolerance = halfAngle;
    } else if (halfAngle < 90.0) {
        throw py::value_error(
            "tolerance below 90 needs azimuth, the direction in degrees clockwise from north");
    }
    // The type is tested before the cast, so a model object is never converted to text. A string
    // other than "auto" is not a model either and ends in the error below.
    const bool automatic = py::isinstance<py::str>(model) && model.cast<std::string>() == "auto";
    std::optional<Variogram> start;
    if (!automatic && !model.is_none()) {
        if (!py::isinstance<Variogram>(model)) {
            throw py::value_error("model must be 'auto', None or a variogram model");
        }
        // The cast to a value copies the model, so the fit later works on its own copy while the
        // GIL is released.
        start = model.cast<Variogram>();
    }
    const int threads = ToThreadCount(threadsObject);

    NKGrid::ExperimentalVariogram result;
    {
        py::gil_scoped_release release;
        result = NKGrid::ComputeExperimentalVariogram(samples.x, samples.y, samples.z, settings,
                                                      threads);
    }
    // An empty result is an error because there is nothing to return or to fit. The message quotes
    // the cutoff of the result, not the argument, since max_lag may have been None, and it
    // suggests a wider tolerance only when a direction was set.
    if (result.lags.empty()) {
        std::string where =
            "within the largest lag distance " + std::string(py::repr(py::float_(result.cutoff)));
        if (result.tolerance < 90.0) {
            where += " in that direction";
        }
        throw py::value_error("no pair of samples lies " + where + "; give a larger max_lag" +
                              (result.tolerance < 90.0 ? " or tolerance" : ""));
    }
    const std::size_t n = result.lags.size();
    // The three arrays run in parallel: entry k of each belongs to the same lag.
    py::array_t<double> distance(static_cast<py::ssize_t>(n));
    py::array_t<double> gamma(static_cast<py::ssize_t>(n));
    py::array_t<std::int64_t> pairs(static_cast<py::ssize_t>(n));
    for (std::size_t k = 0; k < n; ++k) {
        distance.mutable_data()[k] = result.lags[k].distance;
        gamma.mutable_data()[k] = result.lags[k].gamma;
        pairs.mutable_data()[k] = result.lags[k].pairs;
    }
    py::dict out;
    out["distance"] = distance;
    out["gamma"] = gamma;
    out["pairs"] = pairs;
    out["max_lag"] = result.cutoff;
    out["lag_width"] = result.width;
    out["samples_used"] = result.samplesUsed;
    // Both branches are wrapped as py::object because a conditional expression needs one common
    // type, and a float and None have different wrapper classes.
    out["azimuth"] = settings.tolerance < 90.0 ? py::object(py::float_(settings.azimuth))
                                               : py::object(py::none());
    out["tolerance"] = settings.tolerance;
    // The fit entries are set to None first, so the dict has the same keys whether or not a model
    // is fitted.
    out["model"] = py::none();
    out["weighted_sse"] = py::none();
    out["converged"] = py::none();
    if (automatic || start) {
        NKGrid::VariogramFit fit;
        {
            // The inner block ends before the results are converted, because py::cast and the dict
            // entries need the GIL. With "auto" start is still empty, and this alone selects the
            // automatic fit.
            py::gil_scoped_release release;
            fit = start ? NKGrid::FitVariogram(result, *start) : NKGrid::FitVariogramAuto(result);
        }
        out["model"] = py::cast(fit.model);
        out["weighted_sse"] = fit.weightedSse;
        out["converged"] = fit.converged;
    }
    return out;
}

}  // namespace

// Registering the class is what lets experimentalVariogram recognise a model argument and return
// the fitted one. The attributes are read-only, so a model that passed the check in makeModel
// cannot be changed into an unusable one from Python.
void RegisterVariogram(py::module_& module) {
    py::class_<Variogram>(module, "VariogramModel",
                          "The library's variogram model; varo.Variogram wraps it.")
        .def(py::init(&makeModel), py::arg("nugget"), py::arg("structures"),
             "From a nugget and (type, sill, range, smoothness, azimuth, ratio) tuples, None "
             "for a default; refused (ValueError) when the model cannot be used.")
        .def_static("parse", &Variogram::Parse, py::arg("text"),
                    "From the text form, as 'nugget=0.1,spherical:sill=1,range=500'.")
        .def_property_readonly("spec", &Variogram::ToSpec)
        .def_readonly("nugget", &Variogram::nugget)
        .def_property_readonly("structures", &structureDicts)
        .def("evaluate", &evaluate, py::arg("h"), py::arg("dy") = py::none(),
             "gamma at distances h (along the major axes), or at offsets (dx, dy).");
    module.def("experimental_variogram", &experimentalVariogram, py::arg("x"), py::arg("y"),
               py::arg("z"), py::arg("lags"), py::arg("lag_width"), py::arg("max_lag"),
               py::arg("azimuth"), py::arg("tolerance"), py::arg("model"), py::arg("threads"),
               py::arg("faults"),
               "The lags of the samples and the fitted model. See varo.variogram.");
}

}  // namespace varo_python
