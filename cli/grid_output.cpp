/*
 * Chooses a grid format from the output path and writes a surface in it. GridFormatForPath() maps
 * the extension to a GridFormat and, for the two GDAL formats, loads the plug-in and checks its
 * driver. WriteGridFile() dispatches on the format: Surfer, DFG, ZMAP+ and IRAP go to the library,
 * ESRI ASCII is formatted here in blocks of rows, GeoTIFF and netCDF go through the plug-in. The
 * library's writers report failure by return value or by exception, and WriteGridFile() turns both
 * into the tool's errors.
 */
#include "grid_output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "cli_error.h"
#include "gdal_plugin.h"
#include "interrupt.h"
#include "text_output.h"
#include "varo/base/detail/text_blocks.h"
#include "varo/grid/horizon_formats.h"

namespace varo_cli {
namespace {

std::string lowerExtension(const std::string& path) {
    // A dot before the last slash belongs to a directory: in out.d/top the dot is at 3 and the
    // slash at 5, so the result is empty.
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = path.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

// The GDAL driver and the name in messages of a format written through the plug-in.
GdalRasterRequest gdalRequest(GridFormat format, GridValueType valueType) {
    // Whatever is not kNetCdf is taken as GeoTIFF here, so callers must pass one of the two GDAL
    // formats.
    GdalRasterRequest request;
    request.driver = format == GridFormat::kNetCdf ? "netCDF" : "GTiff";
    request.formatName = format == GridFormat::kNetCdf ? "netCDF" : "GeoTIFF";
    request.float32 = valueType == GridValueType::kFloat32;
    return request;
}

// Loads the plug-in for a .tif or .nc output and checks that GDAL has the driver.
void requireGdalWriter(GridFormat format, const std::string& path) {
    const GdalRasterRequest request = gdalRequest(format, GridValueType::kFloat64);
    // GdalPlugin() comes first because it throws with the loader's reason; GdalCanWrite() says
    // nothing, so a plug-in that did not load would be reported as a missing driver.
    GdalPlugin({path, request.formatName + " output", "write .asc, .grd or .dfg"});
    if (!GdalCanWrite(request.driver)) {
        throw CliError(path + ": " + request.formatName + " output needs GDAL's " + request.driver +
                       " driver, which the GDAL on this machine lacks; write " +
                       ".asc, .grd or .dfg");
    }
}

}  // namespace

const OptionSpec& BlankValueOption() {
    static const OptionSpec option{"blank-value", 0, "V",
                                   "value of undefined nodes in Surfer .grd files (default\n"
                                   "1.70141e+38, Surfer's blank, which GDAL reads as no data)"};
    return option;
}

GridWriteOptions ParseGridWriteOptions(const ParsedArguments& args) {
    GridWriteOptions options;
    // An option that was not given leaves its field at the default; crsWkt and threads are left
    // for the caller to fill.
    if (const auto text = args.Value("blank-value")) {
        options.surferBlank = ParseNumber(*text, "--blank-value");
    }
    if (const auto type = args.Value("type")) {
        options.valueType = ParseGridValueType(*type);
    }
    return options;
}

bool HaveGeoTiff() {
    return GdalCanWrite("GTiff");
}

GridFormat GridFormatForPath(const std::string& path) {
    const std::string extension = lowerExtension(path);
    if (extension == ".grd") {
        return GridFormat::kSurfer;
    }
    if (extension == ".dfg") {
        return GridFormat::kDfg;
    }
    if (extension == ".asc") {
        return GridFormat::kEsriAscii;
    }
    if (extension == ".zmap") {
        return GridFormat::kZmap;
    }
    if (extension == ".irap") {
        return GridFormat::kIrap;
    }
    if (extension == ".tif" || extension == ".tiff") {
        requireGdalWriter(GridFormat::kGeoTiff, path);
        return GridFormat::kGeoTiff;
    }
    if (extension == ".nc") {
        requireGdalWriter(GridFormat::kNetCdf, path);
        return GridFormat::kNetCdf;
    }
    throw UsageError(path + ": unknown grid extension '" + extension +
                     "' (expected .grd, .dfg, .asc, .tif, .nc, .zmap or .irap)");
}

GridValueType ParseGridValueType(const std::string& text) {
    if (text == "float64") {
        return GridValueType::kFloat64;
    }
    if (text == "float32") {
        return GridValueType::kFloat32;
    }
    throw UsageError("--type " + text + ": expected float64 or float32");
}

bool HasValueType(GridFormat format) {
    return format == GridFormat::kGeoTiff || format == GridFormat::kNetCdf;
}

const char* GridFormatName(GridFormat format) {
    switch (format) {
        case GridFormat::kSurfer:
            return "Surfer ASCII grid";
        case GridFormat::kDfg:
            return "DFG grid";
        case GridFormat::kEsriAscii:
            return "ESRI ASCII grid";
        case GridFormat::kGeoTiff:
            return "GeoTIFF";
        case GridFormat::kNetCdf:
            return "netCDF grid";
        case GridFormat::kZmap:
            return "ZMAP+ grid";
        case GridFormat::kIrap:
            return "IRAP classic ASCII grid";
    }
    return "grid";
}

void WriteEsriAsciiGrid(const NVaro::CVaroSurface& surface, const std::string& path,
                        const std::string& shownName) {
    TextOutput out(path, shownName);
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    out.Line("ncols " + std::to_string(nx));
    out.Line("nrows " + std::to_string(ny));
    // The nodes are cell centres, hence xllcenter and yllcenter; the corner form of these keywords
    // would shift the grid by half a cell.
    out.Line("xllcenter " + FormatNumber(surface.xmin()));
    out.Line("yllcenter " + FormatNumber(surface.ymin()));
    // The format knows square cells only; GDAL also reads separate dx and dy lines.
    if (surface.dx() == surface.dy()) {
        out.Line("cellsize " + FormatNumber(surface.dx()));
    } else {
        out.Line("dx " + FormatNumber(surface.dx()));
        out.Line("dy " + FormatNumber(surface.dy()));
    }
    out.Line("NODATA_value -999999");
    // Rows from the north, in bands formatted in parallel and written in order.
    constexpr std::string_view kNoDataText = "-999999";
    constexpr std::size_t kRoom = 32;  // the shortest form of any double, and a blank
    // 20 characters a value is an estimate for the block size and the progress total; the bound
    // for a single value is kRoom. The max() keeps the divisor below from being 0 when there are
    // no columns.
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(nx, 1)) * 20;
    // As many rows as fit the library's block size, but at least 1, however wide the row, and at
    // most ny. The max(ny, 1) keeps clamp's upper bound from falling below its lower one, which
    // would be undefined behaviour.
    const int rowsPerBlock = static_cast<int>(std::clamp<std::size_t>(
        NBase::detail::kTextBlockBytes / rowBytes, 1, static_cast<std::size_t>(std::max(ny, 1))));
    NBase::detail::WriteProgress progress("Write Grid...",
                                          static_cast<std::int64_t>(rowBytes) * ny);
    // The block count is rounded up to include a short last block: 10 rows at 4 to a block make
    // (10 + 3) / 4 = 3.
    const int error = NBase::detail::WriteTextBlocks(
        ny > 0 ? (ny + rowsPerBlock - 1) / rowsPerBlock : 0, 0,
        rowBytes * static_cast<std::size_t>(rowsPerBlock),
        [&](std::int64_t block, NBase::detail::TextBlock& text) {
            // Rows count up from the south, so blocks count down. With ny = 10 and 4 rows a block,
            // block 0 covers rows 9 to 6, block 1 rows 5 to 2, and block 2 starts at 1 with last =
            // max(-1, -3) = -1, giving rows 1 and 0.
            const int first = ny - 1 - static_cast<int>(block) * rowsPerBlock;
            const int last = std::max(-1, first - rowsPerBlock);
            for (int j = first; j > last; --j) {
                for (int i = 0; i < nx; ++i) {
                    char* at = text.Room(kRoom + 2);
                    if (i > 0) {
                        *at++ = ' ';
                    }
                    const double v = surface.z(i, j);
                    if (NVaro::IsUndefinedValue(v)) {
                        std::memcpy(at, kNoDataText.data(), kNoDataText.size());
                        at += kNoDataText.size();
                    } else {
                        // to_chars gives the shortest text that reads back as the same double and
                        // ignores the locale, so the decimal mark stays a point.
                        at = std::to_chars(at, at + kRoom, v).ptr;
                    }
                    text.Advance(at);
                }
                text.Append("\r\n");
            }
        },
        [&out](std::string_view bytes) {
            out.Write(bytes);
            return out.Error();
        },
        &progress);
    if (error == ECANCELED) {
        ThrowIfInterrupted();
        throw CliError(shownName + ": writing was cancelled");
    }
    out.Close();
}

void WriteGridFile(NVaro::CVaroSurface& surface, GridFormat format, const std::string& path,
                   const std::string& shownName, const GridWriteOptions& options) {
    switch (format) {
        case GridFormat::kSurfer: {
            NVaro::SurferGridOptions surfer;
            surfer.blankValue = options.surferBlank;
            surfer.threads = options.threads;
            if (!NVaro::WriteSurferGrid(surface, path.c_str(), surfer)) {
                ThrowWriteFailed(shownName, "the Surfer grid");
            }
            return;
        }
        case GridFormat::kZmap:
        case GridFormat::kIrap:
            try {
                if (format == GridFormat::kZmap) {
                    NVaro::WriteZmapGrid(surface, path);
                } else {
                    NVaro::WriteIrapClassicGrid(surface, path);
                }
            } catch (const NVaro::HorizonFileError& e) {
                // Tested first, so that a write ended by Ctrl-C is not reported as a failed one.
                ThrowIfInterrupted();
                // The library names the file it wrote, the temporary one; the user knows the other.
                std::string what = e.what();
                if (what.rfind(path, 0) == 0) {
                    what.replace(0, path.size(), shownName);
                }
                throw CliError(what);
            }
            return;
        case GridFormat::kDfg:
            if (surface.WriteDfg(path.c_str()) != 1) {
                ThrowWriteFailed(shownName, "the DFG grid");
            }
            return;
        case GridFormat::kEsriAscii:
            WriteEsriAsciiGrid(surface, path, shownName);
            return;
        case GridFormat::kGeoTiff:
        case GridFormat::kNetCdf:
            // Declared without braces, which works because this is the last case: a label added
            // after it would jump over the initialisation and not compile.
            GdalRasterRequest request = gdalRequest(format, options.valueType);
            request.crsWkt = options.crsWkt;
            request.threads = options.threads;
            WriteGdalRaster(surface, request, path, shownName);
            return;
    }
}

}  // namespace varo_cli
