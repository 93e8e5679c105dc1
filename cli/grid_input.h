// Grid files the varo tool reads (varo contour, varo sample): DFG through the library's own
// reader, and every raster GDAL reads (GeoTIFF, netCDF and GMT's .nc grids, ESRI ASCII, Surfer
// grids, ...) through the GDAL plug-in, which is loaded only for those.
#pragma once

#include <string>

#include "varo/grid/surface.h"

namespace varo_cli {

struct GridFile {
    NVaro::CVaroSurface surface;
    std::string formatName;  // "DFG grid", or the GDAL driver's name: "GeoTIFF"
    std::string crsWkt;      // the coordinate reference system as WKT; empty: none or unknown
};

// Reads the grid at path, choosing the reader by the extension; messages name shownName. A path
// that is no file but a GDAL dataset name (NETCDF:"top.nc":z, /vsizip/...) goes to GDAL. Throws
// CliError when the file is missing, unreadable or no grid.
GridFile ReadGridFile(const std::string& path, const std::string& shownName);

}  // namespace varo_cli
