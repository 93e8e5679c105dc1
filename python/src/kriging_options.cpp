/*
 * Converts the Python arguments of a kriging run into checked C++ settings, with a ValueError for
 * a value out of range. ToKrigingRequest checks what can be judged without samples;
 * MergeWithWarning joins samples at one position, and ToKrigingSettings combines the request with
 * the merged samples, fitting a variogram when asked and limiting the neighbourhood when there are
 * too many samples. These functions use Python objects or may issue Python warnings, so the GIL
 * must be held.
 */
#include "kriging_options.h"

#include "varo/base/detail/thread_runner.h"

#include <cmath>
#include <stdexcept>

#include "varo/kriging/variogram.h"

namespace py = pybind11;

namespace varo_python {

// A bool is refused separately because Python's bool is a subclass of int: True would otherwise
// pass as 1. The value is read as long long and checked before it is narrowed, so 4294967297 is
// refused and does not wrap to 1.
int ToCount(const py::handle& object, const char* name, int minimum) {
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

// Returns 0 for None, which stands for every core; a caller cannot pass 0 itself.
int ToThreadCount(const py::handle& object) {
    if (object.is_none()) {
        return 0;
    }
    if (!py::isinstance<py::int_>(object) || py::isinstance<py::bool_>(object) ||
        object.cast<long long>() < 1 || object.cast<long long>() > NBase::detail::kMaxThreads) {
        throw py::value_error("threads must be an integer from 1 to " +
                              std::to_string(NBase::detail::kMaxThreads) +
                              " (or None: every core), got " + std::string(py::repr(object)));
    }
    return object.cast<int>();
}

// Accepts what converts to a float, such as an int or an object with __float__, but not True,
// which would convert to 1.0. The finite check means that callers need to test only the sign or
// range.
double ToReal(const py::handle& object, const std::string& name) {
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

// Stack level 2 because a C++ function has no Python frame: level 1 is the Python function that
// called the module, level 2 its caller, where the warning is reported.
void Warn(const std::string& text) {
    py::module_::import("warnings")
        .attr("warn")(text, py::module_::import("builtins").attr("UserWarning"), 2);
}

NKGrid::CKrigingSamples MergeWithWarning(std::span<const double> x, std::span<const double> y,
                                         std::span<const double> z) {
    NKGrid::CKrigingSamples merged = NKGrid::MergeCoincidentSamples(x, y, z);
    if (merged.mergedAway > 0) {
        // The sum restores the samples involved: three at one position are 2 merged away plus 1
        // position, so the text says 3 samples share 1 position.
        Warn(std::to_string(merged.mergedAway + merged.sharedPositions) + " samples share " +
             std::to_string(merged.sharedPositions) +
             (merged.sharedPositions == 1 ? " position" : " positions") +
             "; each position counts once, with the mean z of its samples");
    }
    return merged;
}

KrigingRequest ToKrigingRequest(const py::object& variogram, const py::object& neighbours,
                                const py::object& octants, const py::object& maxDistance,
                                const py::object& minNeighbours, const std::string& kind,
                                const py::object& mean, bool returnStd) {
    KrigingRequest request;
    request.returnStd = returnStd;
    if (variogram.is_none()) {
        // Without a model the default depends on returnStd: a fitted variogram when deviations are
        // wanted, the linear one otherwise.
        request.variogram = returnStd ? "auto" : "linear";
    } else if (py::isinstance<py::str>(variogram)) {
        request.variogram = variogram.cast<std::string>();
        if (request.variogram != "auto" && request.variogram != "linear") {
            try {
                // Parsing here rejects a bad model before any fitting, and ToSpec stores it as
                // text that ToKrigingSettings parses again.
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
        // The minimum of 1 keeps 0 free: ToKrigingSettings reads 0 as no choice.
        request.neighbours = ToCount(neighbours, "neighbours", 1);
    }
    if (!py::isinstance<py::bool_>(octants)) {
        throw py::value_error("octants must be True or False");
    }
    request.octants = octants.cast<bool>();
    if (!maxDistance.is_none()) {
        request.maxDistance = ToReal(maxDistance, "max_distance");
        if (!(request.maxDistance > 0.0)) {
            throw py::value_error("max_distance must be positive (None: no limit)");
        }
    }
    if (!minNeighbours.is_none()) {
        request.minNeighbours = ToCount(minNeighbours, "min_neighbours", 1);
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
        request.mean = ToReal(mean, "mean");
    } else {
        throw py::value_error("kind must be 'ordinary', 'universal' or 'simple', got '" + kind +
                              "'");
    }
    return request;
}

NKGrid::CKrigingSettings ToKrigingSettings(const KrigingRequest& request,
                                           const NKGrid::CKrigingSamples& merged, int threads,
                                           const std::vector<const NVaro::CVFault*>& faults) {
    NKGrid::CKrigingSettings settings;
    if (request.variogram == "auto") {
        NKGrid::ExperimentalVariogramSettings lagSettings;
        lagSettings.faults = faults;
        const NKGrid::ExperimentalVariogram lags = NKGrid::ComputeExperimentalVariogram(
            merged.x, merged.y, merged.z, lagSettings, threads);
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
    // merged.size() counts distinct positions, and exactly kMaxGlobalSamples still makes one
    // global system; one more switches to local neighbourhoods, unless the caller chose a count.
    if (settings.neighbours == 0 &&
        merged.size() > static_cast<std::size_t>(NKGrid::kMaxGlobalSamples)) {
        settings.neighbours = NKGrid::kDefaultLocalNeighbours;
        Warn("kriging: " + std::to_string(merged.size()) + " samples, more than the " +
             std::to_string(NKGrid::kMaxGlobalSamples) +
             " of one global system: each node uses its " +
             std::to_string(NKGrid::kDefaultLocalNeighbours) +
             " nearest samples (choose with neighbours=K)");
    }
    settings.octants = request.octants;
    settings.maxDistance = request.maxDistance;
    // 0 means that no minimum was given: universal kriging then asks for 3 samples, the other
    // kinds for 1. A given value is kept, even 1 for universal.
    settings.minNeighbours = request.minNeighbours > 0
                                 ? request.minNeighbours
                                 : (request.kind == NKGrid::KrigingKind::kUniversal ? 3 : 1);
    // Comes last because the check takes the settings as a whole; an empty text means that it
    // found no problem.
    if (const std::string problem = NKGrid::CheckKrigingSettings(settings); !problem.empty()) {
        throw py::value_error("kriging: " + problem);
    }
    return settings;
}

}  // namespace varo_python
