// Small helpers shared by the contour suites: surfaces from value tables and analytic functions,
// the geometric check that a vertex lies on its level, and a tracer that shows its state.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "varo/contour/contour_tracer.h"
#include "varo/grid/surface.h"

namespace contour_test {

// rows[j][i] is node (i, j); row 0 is the bottom row (y = ymin).
inline NVaro::CVaroSurface SurfaceFromRows(const std::vector<std::vector<double>>& rows,
                                           double step = 10.0, double x0 = 0.0, double y0 = 0.0) {
    NVaro::CVaroSurface surface;
    const int ny = static_cast<int>(rows.size());
    const int nx = ny > 0 ? static_cast<int>(rows[0].size()) : 0;
    surface.Create(nx, ny, x0, y0, step, step);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            surface.SetValue(i, j, rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]);
        }
    }
    return surface;
}

inline NVaro::CVaroSurface SurfaceFromFunction(int nx, int ny, double x0, double y0, double dx,
                                               double dy,
                                               const std::function<double(double, double)>& f) {
    NVaro::CVaroSurface surface;
    surface.Create(nx, ny, x0, y0, dx, dy);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            surface.SetValue(i, j, f(surface.x(i), surface.y(j)));
        }
    }
    return surface;
}

// A smooth field with two bumps, a trough and a ripple: closed and open lines, saddles.
inline double Hills(double x, double y) {
    return 100.0 + 0.05 * x - 0.03 * y +
           60.0 * std::exp(-((x - 300.0) * (x - 300.0) + (y - 250.0) * (y - 250.0)) / 8000.0) -
           45.0 * std::exp(-((x - 800.0) * (x - 800.0) + (y - 500.0) * (y - 500.0)) / 12000.0) +
           8.0 * std::sin(x / 70.0) * std::cos(y / 55.0);
}

// Where a vertex sits on the four-triangle split of the cells, found from its position alone,
// and the value that linear interpolation along that segment gives there. Returns false when the
// vertex lies on no such segment (within `tolerance` in cell units).
inline bool InterpolateAtVertex(const NVaro::CVaroSurface& s, double px, double py,
                                double tolerance, double& value) {
    const double u = (px - s.xmin()) / s.dx();
    const double v = (py - s.ymin()) / s.dy();
    const int nx = s.xnum();
    const int ny = s.ynum();
    auto z = [&](int i, int j) { return s.z(i, j); };
    // On a horizontal grid line: linear along the edge.
    const double vr = std::round(v);
    if (std::fabs(v - vr) < tolerance) {
        const int j = static_cast<int>(vr);
        int i = static_cast<int>(std::floor(u));
        i = std::min(std::max(i, 0), nx - 2);
        const double t = u - i;
        if (j >= 0 && j < ny && t > -tolerance && t < 1.0 + tolerance) {
            value = z(i, j) + t * (z(i + 1, j) - z(i, j));
            return true;
        }
    }
    const double ur = std::round(u);
    if (std::fabs(u - ur) < tolerance) {
        const int i = static_cast<int>(ur);
        int j = static_cast<int>(std::floor(v));
        j = std::min(std::max(j, 0), ny - 2);
        const double t = v - j;
        if (i >= 0 && i < nx && t > -tolerance && t < 1.0 + tolerance) {
            value = z(i, j) + t * (z(i, j + 1) - z(i, j));
            return true;
        }
    }
    // Inside a cell, on one of its half-diagonals from a corner to the centre.
    const int i = std::min(std::max(static_cast<int>(std::floor(u)), 0), nx - 2);
    const int j = std::min(std::max(static_cast<int>(std::floor(v)), 0), ny - 2);
    const double cu = u - i;
    const double cv = v - j;
    const double centre = 0.25 * (z(i, j) + z(i + 1, j) + z(i, j + 1) + z(i + 1, j + 1));
    int ci = 0;
    int cj = 0;
    if (std::fabs(cu - cv) < tolerance) {
        ci = cu < 0.5 ? 0 : 1;
        cj = ci;
    } else if (std::fabs(cu + cv - 1.0) < tolerance) {
        ci = cu < 0.5 ? 0 : 1;
        cj = 1 - ci;
    } else {
        return false;
    }
    const double corner = z(i + ci, j + cj);
    const double fraction = std::fabs(cu - ci) / 0.5;  // 0 at the corner, 1 at the centre
    value = corner + fraction * (centre - corner);
    return true;
}

// Exposes the protected state and operations for the tests.
class InspectableContour : public NVaro::CVaroContour {
  public:
    using CVaroContour::DoThreadWork;
    using CVaroContour::SwitchClear;
    using CVaroContour::SwitchGet;
    using CVaroContour::SwitchSet;

    struct State {
        double level;
        int lowI, lowJ, highI, highJ, columnCount, rowCount, pen, linePointCount;
        int crossingMask, byteIndex, bitIndex, bitmapSize, bitmapStride;
        double currentValue;
        std::string currentMark;
        int currentSize;
        bool operator==(const State&) const = default;
    };
    State state() const {
        return State{m_level,
                     m_lowI,
                     m_lowJ,
                     m_highI,
                     m_highJ,
                     m_columnCount,
                     m_rowCount,
                     m_pen,
                     m_linePointCount,
                     m_crossingMask,
                     m_byteIndex,
                     m_bitIndex,
                     m_bitmapSize,
                     m_bitmapStride,
                     m_currentLine.GetValue(),
                     m_currentLine.GetMark(),
                     m_currentLine.Size()};
    }
    void setRun(NVaro::CVaroSurface* surface, std::vector<double>* levels,
                std::vector<std::string>* marks) {
        m_surface = surface;
        m_levels = levels;
        m_marks = marks;
    }
    bool hasBitmap() const { return m_crossingBitmap != nullptr; }
};

}  // namespace contour_test
