// Grid files the varo tool writes, chosen by the output's extension: ".grd" Surfer ASCII grid
// (undefined nodes blanked as Surfer does, 1.70141e+38, unless another blank value is asked
// for), ".dfg" binary grid, ".zmap" ZMAP+ and ".irap" IRAP classic ASCII grids (the library's
// writers), ".asc" ESRI ASCII grid and ".tif" GeoTIFF (GDAL). In the two raster formats the nodes
// are cell centres, the first row written is the northernmost and undefined nodes carry the
// no-data value -999999.
#pragma once

#include <string>

#include "arguments.h"
#include "varo/grid/surface.h"
#include "varo/grid/surfer_grid.h"

namespace varo_cli {

enum class GridFormat { kSurfer, kDfg, kEsriAscii, kGeoTiff, kZmap, kIrap };

struct GridWriteOptions {
    // Written for undefined nodes in a Surfer grid (--blank-value).
    double surferBlank = NVaro::kSurferBlankValue;
};

// --blank-value V of the commands that write Surfer grids, for their option lists.
const OptionSpec& BlankValueOption();
// The options' --blank-value (any finite number), else Surfer's blank. UsageError for a value
// that is not a number or not finite.
GridWriteOptions ParseGridWriteOptions(const ParsedArguments& args);

// The format for an output path; UsageError for any other extension, CliError for .tif in a
// build without GDAL.
GridFormat GridFormatForPath(const std::string& path);
const char* GridFormatName(GridFormat format);

// Writes the surface in the format to path (usually the temporary file of an AtomicOutput);
// messages name shownName. Throws CliError when writing fails or the format cannot hold the
// surface (a ZMAP+ grid of one column, an IRAP value at its undefined value).
void WriteGridFile(NVaro::CVaroSurface& surface, GridFormat format, const std::string& path,
                   const std::string& shownName, const GridWriteOptions& options = {});

// The ESRI ASCII grid writer on its own.
void WriteEsriAsciiGrid(const NVaro::CVaroSurface& surface, const std::string& path,
                        const std::string& shownName);

// True when this build writes GeoTIFF.
bool HaveGeoTiff();

}  // namespace varo_cli
