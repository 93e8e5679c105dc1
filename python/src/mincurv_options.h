// The minimum-curvature arguments that varo.grid and varo.cross_validate share, turned into the
// gridder's settings: types and shapes checked here, the values by the library.
#pragma once

#include <pybind11/pybind11.h>

#include "varo/mincurv/min_curvature.h"

namespace varo_python {

// tension (a number or a pair (interior, edges)), convergence (None: the library's default),
// max_iterations, limits (None or (lower, upper), either None) and blank. ValueError for a
// malformed argument, and with the library's message for a value it refuses.
NVaro::CMinCurvatureSettings ToMinCurvatureSettings(const pybind11::object& tension,
                                                    const pybind11::object& convergence,
                                                    const pybind11::object& maxIterations,
                                                    const pybind11::object& limits,
                                                    const pybind11::object& blank);

}  // namespace varo_python
