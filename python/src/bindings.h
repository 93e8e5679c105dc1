// The parts of the extension module varo._varo, each registered by its own function.
#pragma once

#include <pybind11/pybind11.h>

namespace varo_python {

// read_dfg, write_dfg, write_dsaa.
void RegisterGridFiles(pybind11::module_& module);
// grid_surface: samples to a grid with the octant-search, kriging or minimum-curvature gridder.
void RegisterGridding(pybind11::module_& module);
// trace_contours, contour_levels and nice_levels.
void RegisterContours(pybind11::module_& module);
// trace_bands: the filled contours (bands between levels) of a grid.
void RegisterBands(pybind11::module_& module);
// MeshGenerator, the one-object road of the library.
void RegisterMeshGenerator(pybind11::module_& module);
// XpandSummary, XpandJob and the window runs that varo.dask builds on.
void RegisterWindowRuns(pybind11::module_& module);
// VariogramModel and experimental_variogram: the models, the lags and the fit.
void RegisterVariogram(pybind11::module_& module);
// sample_grid: a grid's values at points, bilinear or nearest node.
void RegisterSampling(pybind11::module_& module);
// cross_validate and compare_gridders: the gridders judged at samples they were not given.
void RegisterCrossValidation(pybind11::module_& module);
// gdal_plugin, write_gdal_raster and resolve_crs: GeoTIFF output and coordinate reference systems
// through the varo GDAL plug-in.
void RegisterGdalOutput(pybind11::module_& module);
// write_replacing: a file written beside its target and renamed into place when complete.
void RegisterFileOutput(pybind11::module_& module);

}  // namespace varo_python
