// Values of a surface at arbitrary points: bilinear interpolation inside the grid's cells, or the
// value of the nearest node. Where the surface holds no value a sample is the undefined value
// kUndefinedValue (-999999), as in the surface itself.
#pragma once

#include <span>

#include "varo/grid/surface.h"

namespace NVaro {

enum class SamplingMethod {
    // Bilinear in the cell that holds the point. A point on a node takes that node's value
    // exactly; a point on a cell edge (the grid's last row and column included) interpolates
    // linearly between the edge's two nodes; any other point needs all four corners defined.
    kBilinear,
    // The value of the nearest node, undefined when that node is undefined (never the value of
    // a farther defined node). A point halfway between two nodes takes the one of larger index.
    kNearest,
};

// Whether the point lies on the grid: between the first and last node on each axis, with a
// margin of 1e-9 of a step (so that a coordinate computed from the grid's own corner is not
// refused by rounding). Points within that margin of a node line count as lying on it. An empty
// surface or one whose steps are not positive covers no point.
bool IsWithinSurface(const CVaroSurface& surface, double x, double y);

// The surface's value at (x, y); kUndefinedValue outside the grid and where the nodes the method
// needs are undefined.
double SampleSurface(const CVaroSurface& surface, double x, double y, SamplingMethod method);

// values[k] = SampleSurface(surface, x[k], y[k], method). The three spans must be equally long
// (std::invalid_argument otherwise).
void SampleSurface(const CVaroSurface& surface, std::span<const double> x,
                   std::span<const double> y, SamplingMethod method, std::span<double> values);

}  // namespace NVaro
