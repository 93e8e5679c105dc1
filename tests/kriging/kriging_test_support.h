// Small builders shared by the kriging gridder and locator tests.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "varo/kriging/kriging_gridder.h"

namespace kriging_test {

// The counts are nodes, not cells, so the last node lies at x0 + (nx - 1) * dx: 11 columns of step
// 10 from 0 end at 100.
inline NVaro::CVaroSurface MakeSurface(int nx, int ny, double x0, double y0, double dx, double dy) {
    NVaro::CVaroSurface surface;
    surface.Create(nx, ny, x0, y0, dx, dy);
    return surface;
}

struct Point {
    double x, y, z;
};

// The size is fixed in the constructor and SetNext is called once per point. The order is kept, as
// the group test uses sample indices on its own list of points.
inline NVaro::CVaroScatterData MakeData(const std::vector<Point>& points) {
    NVaro::CVaroScatterData data(static_cast<int>(points.size()));
    for (const Point& p : points) {
        data.SetNext(p.x, p.y, p.z);
    }
    return data;
}

// n samples over [0, w] x [0, h] on a smooth surface, from a fixed seed.
inline std::vector<Point> RandomPoints(int n, double w, double h, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(0.0, w);
    std::uniform_real_distribution<double> uy(0.0, h);
    std::vector<Point> points;
    for (int k = 0; k < n; ++k) {
        const double x = ux(random);
        const double y = uy(random);
        // The sine term bends the surface, so a plane does not describe it.
        points.push_back({x, y, 1000.0 + 0.5 * x - 0.3 * y + 40.0 * std::sin(x / 7.0)});
    }
    return points;
}

// The points as three columns, for the interfaces that take spans of x, y and z.
struct Columns {
    std::vector<double> x, y, z;
};

inline Columns ColumnsOf(const std::vector<Point>& points) {
    Columns columns;
    for (const Point& p : points) {
        columns.x.push_back(p.x);
        columns.y.push_back(p.y);
        columns.z.push_back(p.z);
    }
    return columns;
}

// Fault text: one "PLINE" block per polyline.
inline std::string FaultText(const std::vector<std::vector<std::pair<double, double>>>& faults) {
    std::string text;
    for (const auto& fault : faults) {
        text += "PLINE\n";
        for (auto [x, y] : fault) {
            // std::to_string writes six decimals, so finer detail in a coordinate is lost. The
            // point (30, -5) becomes "30.000000,-5.000000".
            text += std::to_string(x) + "," + std::to_string(y) + "\n";
        }
    }
    return text;
}

inline int AddFaults(CXPand& gridder,
                     const std::vector<std::vector<std::pair<double, double>>>& faults) {
    // The text needs a name of its own because its buffer has to live through the call. The length
    // goes along separately and leaves out the closing zero. The tests expect the number of
    // polylines back.
    std::string text = FaultText(faults);
    return gridder.AddFaultage(reinterpret_cast<unsigned char*>(text.data()),
                               static_cast<unsigned long>(text.size()));
}

}  // namespace kriging_test
