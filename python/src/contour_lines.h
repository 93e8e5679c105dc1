// The lines a contour tracer holds as Python values.
#pragma once

#include <pybind11/pybind11.h>

#include "varo/contour/contour_tracer.h"

namespace varo_python {

// [(level, mark, points)] in the tracer's order, points a new (n, 2) float64 array of the
// vertices. Lines of fewer than 2 vertices (emptied or cut short by clipping) are left out.
pybind11::list ContourList(const NVaro::CVaroContour& tracer);

}  // namespace varo_python
