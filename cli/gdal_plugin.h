// The tool's side of the GDAL plug-in (libvaro_gdal.so, cli/gdal/): found beside the varo binary
// or, installed, beside the library (VARO_GDAL_PLUGIN names another file), loaded with dlopen
// the first time a GDAL format is read or written and never before, and wrapped in the tool's
// terms: surfaces in, surfaces out, refusals as CliError.
#pragma once

#include <string>
#include <vector>

#include "varo/contour/contour_bands.h"
#include "varo/grid/surface.h"

struct VaroGdalPlugin;

namespace varo_cli {

// What needs GDAL, for the message when the plug-in cannot be loaded.
struct GdalUse {
    std::string shownName;    // the file: "top.tif"
    std::string what;         // "GeoTIFF output"
    std::string alternative;  // "write .asc, .grd or .dfg"
};

// The plug-in's function table, loading the plug-in on the first call. Throws CliError naming
// the use, the GDAL package to install and the loader's reason when it cannot be loaded.
const VaroGdalPlugin& GdalPlugin(const GdalUse& use);

// Whether the plug-in loads and GDAL has the driver (short name) to write files with; loads the
// plug-in when not done yet, says nothing.
bool GdalCanWrite(const std::string& driver);

struct GdalRasterRequest {
    std::string driver;      // GDAL's short name: "GTiff", "netCDF"
    std::string formatName;  // for messages: "GeoTIFF"
    bool float32 = false;    // Float32 values instead of Float64
    std::string crsWkt;      // the coordinate reference system as WKT; empty: none
    int threads = 0;         // threads compressing the file where the format does: 0 every core
};

// Writes the surface to path through the plug-in; undefined nodes carry the no-data value
// -999999. Throws CliError when it cannot, Interrupted after Ctrl-C.
void WriteGdalRaster(const NVaro::CVaroSurface& surface, const GdalRasterRequest& request,
                     const std::string& path, const std::string& shownName);

// True once a write through GDAL has failed in this process. GDAL's netCDF driver then leaves
// HDF5 holding the file it could not close (a full disk, a file size limit), and HDF5's exit
// handler crashes on it: the tool ends such a run without running the exit handlers.
bool GdalWriteFailed();

// Contour lines as a vector layer "contours" with a real field "level", through the plug-in:
// driver "GPKG" or "ESRI Shapefile" (formatName for messages); crsWkt may be empty. Throws
// CliError when it cannot, Interrupted after Ctrl-C.
struct GdalLine {
    double level = 0.0;
    std::vector<double> xy;  // x, y interleaved
};
void WriteGdalLines(const std::vector<GdalLine>& lines, const std::string& driver,
                    const std::string& formatName, const std::string& crsWkt,
                    const std::string& path, const std::string& shownName);

// Filled contour bands as a vector layer "bands", one MultiPolygon feature per band with
// polygons and the real fields "lower" and "upper" (NULL for the open ends), through the
// plug-in: driver "GPKG" or "ESRI Shapefile"; crsWkt may be empty. Throws CliError when it
// cannot, Interrupted after Ctrl-C.
void WriteGdalBands(const std::vector<NVaro::ContourBand>& bands, const std::string& driver,
                    const std::string& formatName, const std::string& crsWkt,
                    const std::string& path, const std::string& shownName);

struct GdalRasterFacts {
    std::string driverLongName;  // "GeoTIFF"
    std::string crsWkt;          // empty when the raster has none
    int bandCount = 0;
};

// Reads band 1 of the raster at path (a file or any dataset name GDAL opens) into surface, the
// nodes at the cells' centres; no-data cells become undefined nodes. Checks the node count
// against this machine's memory before allocating. Throws CliError when it cannot.
GdalRasterFacts ReadGdalRaster(const std::string& path, const std::string& shownName,
                               NVaro::CVaroSurface& surface);

}  // namespace varo_cli
