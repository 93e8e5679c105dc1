/*
 * Builds one settings object from five Python arguments, reading them in turn and stopping with an
 * exception at the first malformed one. Numbers go through ToReal, while the iteration count has
 * its own integer path. The library's check runs last, on the completed settings, so its message
 * can only appear once the types and shapes are right.
 */
#include "mincurv_options.h"

#include <limits>
#include <string>

#include "kriging_options.h"

namespace py = pybind11;

namespace varo_python {
namespace {

// Strings and bytes count as sequences in Python, so they are excluded by hand. The length is left
// to the callers.
bool isPair(const py::handle& object) {
    return py::isinstance<py::sequence>(object) && !py::isinstance<py::str>(object) &&
           !py::isinstance<py::bytes>(object);
}

}  // namespace

NVaro::CMinCurvatureSettings ToMinCurvatureSettings(const py::object& tension,
                                                    const py::object& convergence,
                                                    const py::object& maxIterations,
                                                    const py::object& limits,
                                                    const py::object& blank) {
    NVaro::CMinCurvatureSettings settings;
    if (isPair(tension)) {
        const py::sequence values = py::reinterpret_borrow<py::sequence>(tension);
        if (values.size() != 2) {
            throw py::value_error("tension must be a number or a pair (interior, edges), got " +
                                  std::to_string(values.size()) + " values");
        }
        settings.tension = ToReal(values[0], "tension");
        settings.boundaryTension = ToReal(values[1], "tension on the edges");
    } else {
        // A single number serves both the interior and the edges: 0.3 has the same effect as (0.3,
        // 0.3).
        settings.tension = settings.boundaryTension = ToReal(tension, "tension");
    }
    settings.convergenceLimit = convergence.is_none() ? 0.0 : ToReal(convergence, "convergence");
    // Any integer, NumPy's included (operator.index); counts beyond an int are clamped to its
    // range, where the library's check judges them.
    if (py::isinstance<py::bool_>(maxIterations) || PyIndex_Check(maxIterations.ptr()) == 0) {
        throw py::value_error("max_iterations must be an integer, got " +
                              std::string(py::repr(maxIterations)));
    }
    // PyNumber_Index returns a new reference, which is stolen so that it is released once. On
    // failure it returns null with a Python error set, which the next test passes on.
    const py::int_ iterations =
        py::reinterpret_steal<py::int_>(PyNumber_Index(maxIterations.ptr()));
    if (!iterations) {
        throw py::error_already_set();
    }
    const py::int_ most(std::numeric_limits<int>::max());
    const py::int_ least(std::numeric_limits<int>::min());
    // The comparison is made between Python ints, which have no upper bound, so 10**12 becomes the
    // largest int instead of failing in the cast.
    settings.maxIterations = iterations > most    ? std::numeric_limits<int>::max()
                             : iterations < least ? std::numeric_limits<int>::min()
                                                  : iterations.cast<int>();
    if (!limits.is_none()) {
        if (!isPair(limits) || py::len(limits) != 2) {
            throw py::value_error(
                "limits must be a pair (lower, upper), either of them None, got " +
                std::string(py::repr(limits)));
        }
        const py::sequence bounds = py::reinterpret_borrow<py::sequence>(limits);
        // limits=(None, 5) gives hasLower false with lower 0.0, and hasUpper true with upper 5.
        // The flag, not the 0.0, tells that a bound is absent.
        settings.hasLower = !bounds[0].is_none();
        settings.lower = settings.hasLower ? ToReal(bounds[0], "lower limit") : 0.0;
        settings.hasUpper = !bounds[1].is_none();
        settings.upper = settings.hasUpper ? ToReal(bounds[1], "upper limit") : 0.0;
    }
    settings.blankRadius = ToReal(blank, "blank");
    if (const std::string problem = NVaro::CheckMinCurvatureSettings(settings); !problem.empty()) {
        throw py::value_error(problem);
    }
    return settings;
}

}  // namespace varo_python
