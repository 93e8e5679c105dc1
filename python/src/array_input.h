// Conversion of Python inputs into the library's types, with the checks that turn bad input into
// clear Python exceptions (ValueError naming the argument and what was wrong), and of surfaces
// back into NumPy arrays with NaN for undefined nodes.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "varo/base/curve.h"
#include "varo/grid/grid_geometry.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/xpand/fault.h"

namespace varo_python {

using DoubleArray =
    pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;

// Registers NonNumericArrayError (a TypeError and a ValueError), raised for an argument that must
// hold numbers and holds text, booleans, complex numbers or objects.
void RegisterArrayErrors(pybind11::module_& module);
// Raises NonNumericArrayError naming the argument when the object converts to an array that
// holds anything but integers and reals.
void RequireNumbers(const pybind11::handle& object, const char* name);

// A one-dimensional array of finite numbers.
DoubleArray ToVector(const pybind11::handle& object, const char* name);

// An (n, columns) array of finite numbers with at least minRows rows.
DoubleArray ToPointArray(const pybind11::handle& object, const char* name, int columns,
                         int minRows);

// A polygon from an (n, 2) array of at least 3 vertices.
NBase::CCurve ToCurve(const pybind11::handle& object, const char* name);

struct Polyline {
    std::vector<double> x;
    std::vector<double> y;
};

// Polylines from a sequence of (n, 2) arrays of at least 2 points each.
std::vector<Polyline> ToPolylines(const pybind11::handle& object, const char* name);
// The polylines as faults with their range rectangles set, as the gridders' readers hold them.
std::vector<NVaro::CVFault> ToFaults(const std::vector<Polyline>& lines);

// Samples from three equally long arrays of finite numbers; at least minCount samples.
NVaro::CVaroScatterData ToSamples(const pybind11::handle& x, const pybind11::handle& y,
                                  const pybind11::handle& z, int minCount);

// A positive finite step.
double CheckStep(double step, const char* name);

// The extent of a run as varo.grid takes it: the given (xmin, xmax, ymin, ymax), else the
// border's bounding box, else the samples'. ValueError for a malformed extent or one without
// area.
NVaro::CGridExtent ToGridExtent(const pybind11::handle& extent,
                                const NVaro::CVaroScatterData& samples,
                                const NBase::CCurve* border);

// A surface of the values (2-D, shape (ny, nx), row j at y = ymin + j * dy); NaN becomes the
// undefined value -999999.
void FillSurface(NVaro::CVaroSurface& surface, const pybind11::handle& values, double xmin,
                 double ymin, double dx, double dy);

// Creates the surface over the extent by the surface's node-count rule, refusing grids that the
// library cannot address or this machine cannot hold (ValueError, MemoryError) and grids of
// fewer than NVaro::kMinGridNodes nodes along an axis (ValueError).
void CreateSurface(NVaro::CVaroSurface& surface, double xmin, double xmax, double ymin, double ymax,
                   double dx, double dy);
// The checks of CreateSurface alone.
void CheckGridSize(double xmin, double xmax, double ymin, double ymax, double dx, double dy);

// The surface's values as a new (ny, nx) float64 array; undefined nodes become NaN.
pybind11::array_t<double> SurfaceValues(const NVaro::CVaroSurface& surface);

// The surface as the tuple (values, xmin, ymin, dx, dy) that varo.Grid is built from.
pybind11::tuple SurfaceTuple(const NVaro::CVaroSurface& surface);

// File names as the library takes them: str, bytes or os.PathLike, encoded for the file system.
std::string ToPath(const pybind11::handle& path);

}  // namespace varo_python
