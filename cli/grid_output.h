// Grid files the varo tool writes, chosen by the output's extension: ".grd" Surfer ASCII grid
// and ".dfg" binary grid (both the library's writers), ".asc" ESRI ASCII grid and ".tif"
// GeoTIFF (GDAL). In the two raster formats the nodes are cell centres, the first row written is
// the northernmost and undefined nodes carry the no-data value -999999.
#pragma once

#include <string>

#include "varo/grid/surface.h"

namespace varo_cli {

enum class GridFormat { kSurfer, kDfg, kEsriAscii, kGeoTiff };

// The format for an output path; UsageError for any other extension, CliError for .tif in a
// build without GDAL.
GridFormat GridFormatForPath(const std::string& path);
const char* GridFormatName(GridFormat format);

// Writes the surface in the format to path (usually the temporary file of an AtomicOutput);
// messages name shownName. Throws CliError when writing fails.
void WriteGridFile(NVaro::CVaroSurface& surface, GridFormat format, const std::string& path,
                   const std::string& shownName);

// The ESRI ASCII grid writer on its own.
void WriteEsriAsciiGrid(const NVaro::CVaroSurface& surface, const std::string& path,
                        const std::string& shownName);

// True when this build writes GeoTIFF.
bool HaveGeoTiff();

}  // namespace varo_cli
