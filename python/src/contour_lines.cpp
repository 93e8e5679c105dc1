/*
 * Copies each line of two or more vertices out of the tracer into its own array, so the returned
 * list holds no view of the tracer's memory.
 */
#include "contour_lines.h"

#include <pybind11/numpy.h>

namespace py = pybind11;

namespace varo_python {

py::list ContourList(const NVaro::CVaroContour& tracer) {
    py::list lines;
    for (const NVaro::CVContour& line : tracer.GetContours()) {
        const auto& points = line.GetPoints();
        if (points.size() < 2) {
            continue;
        }
        // Rows are contiguous, so 3 vertices fill 6 doubles as x0, y0, x1, y1, x2, y2.
        py::array_t<double> array({static_cast<py::ssize_t>(points.size()), py::ssize_t{2}});
        double* out = array.mutable_data();
        for (const NBase::CPoint3D& point : points) {
            *out++ = point.x;
            *out++ = point.y;
        }
        lines.append(py::make_tuple(line.GetValue(), py::str(line.GetMark()), std::move(array)));
    }
    return lines;
}

}  // namespace varo_python
