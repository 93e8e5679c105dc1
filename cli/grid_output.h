// Grid files the varo tool writes, chosen by the output's extension: ".grd" Surfer ASCII grid
// (undefined nodes blanked as Surfer does, 1.70141e+38, unless another blank value is asked
// for), ".dfg" binary grid, ".zmap" ZMAP+ and ".irap" IRAP classic ASCII grids (the library's
// writers), ".asc" ESRI ASCII grid, and through the GDAL plug-in ".tif" GeoTIFF and ".nc" CF
// netCDF with x/y coordinates. In the raster formats the nodes are cell centres and undefined
// nodes carry the no-data value -999999; .asc and .tif store the northernmost row first.
#pragma once

#include <string>

#include "arguments.h"
#include "varo/grid/surface.h"
#include "varo/grid/surfer_grid.h"

namespace varo_cli {

enum class GridFormat { kSurfer, kDfg, kEsriAscii, kGeoTiff, kNetCdf, kZmap, kIrap };

// The values of a .tif or .nc grid; the other formats have their own.
enum class GridValueType { kFloat64, kFloat32 };

struct GridWriteOptions {
    // Written for undefined nodes in a Surfer grid (--blank-value).
    double surferBlank = NVaro::kSurferBlankValue;
    GridValueType valueType = GridValueType::kFloat64;  // .tif and .nc (--type)
    std::string crsWkt;  // .tif and .nc: the coordinate reference system; empty: none
    int threads = 0;     // formatting .grd text and compressing .tif blocks: 0 every core
};

// --blank-value V of the commands that write Surfer grids, for their option lists.
const OptionSpec& BlankValueOption();
// The options' --blank-value (any finite number), else Surfer's blank. UsageError for a value
// that is not a number or not finite.
GridWriteOptions ParseGridWriteOptions(const ParsedArguments& args);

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
// fails or the format cannot hold the surface (a ZMAP+ grid of one column, an IRAP value at its
// undefined value).
void WriteGridFile(NVaro::CVaroSurface& surface, GridFormat format, const std::string& path,
                   const std::string& shownName, const GridWriteOptions& options = {});

// The ESRI ASCII grid writer on its own.
void WriteEsriAsciiGrid(const NVaro::CVaroSurface& surface, const std::string& path,
                        const std::string& shownName);

// True when the GDAL plug-in loads and writes GeoTIFF (loading it when not done yet).
bool HaveGeoTiff();

}  // namespace varo_cli
