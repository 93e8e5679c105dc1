// Grid files the varo tool writes, chosen by the output's extension: ".grd" Surfer ASCII grid
// and ".dfg" binary grid (both the library's writers), ".asc" ESRI ASCII grid, and through the
// GDAL plug-in ".tif" GeoTIFF and ".nc" CF netCDF with x/y coordinates. In the raster formats the
// nodes are cell centres and undefined nodes carry the no-data value -999999; .asc and .tif
// store the northernmost row first.
#pragma once

#include <string>

#include "varo/grid/surface.h"

namespace varo_cli {

enum class GridFormat { kSurfer, kDfg, kEsriAscii, kGeoTiff, kNetCdf };

// The values of a .tif or .nc grid; the other formats have their own.
enum class GridValueType { kFloat64, kFloat32 };

// The format for an output path; UsageError for any other extension. For .tif and .nc it loads
// the GDAL plug-in at once, so that a run that cannot write its output refuses before gridding
// (CliError).
GridFormat GridFormatForPath(const std::string& path);
const char* GridFormatName(GridFormat format);

// "float64" or "float32" (--type); UsageError otherwise.
GridValueType ParseGridValueType(const std::string& text);
// Whether the format stores the chosen value type (.tif and .nc).
bool HasValueType(GridFormat format);

// Writes the surface in the format to path (usually the temporary file of an AtomicOutput);
// messages name shownName. The value type applies to .tif and .nc. Throws CliError when writing
// fails.
void WriteGridFile(NVaro::CVaroSurface& surface, GridFormat format, const std::string& path,
                   const std::string& shownName, GridValueType valueType = GridValueType::kFloat64);

// The ESRI ASCII grid writer on its own.
void WriteEsriAsciiGrid(const NVaro::CVaroSurface& surface, const std::string& path,
                        const std::string& shownName);

// True when the GDAL plug-in loads and writes GeoTIFF (loading it when not done yet).
bool HaveGeoTiff();

}  // namespace varo_cli
