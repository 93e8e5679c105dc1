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
#include "interrupt.h"
#include "text_output.h"
#include "varo/base/detail/text_blocks.h"
#include "varo/grid/horizon_formats.h"

#ifdef VARO_HAVE_GDAL
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#endif

namespace varo_cli {
namespace {

constexpr double kNoData = NVaro::kUndefinedValue;

std::string lowerExtension(const std::string& path) {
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

#ifdef VARO_HAVE_GDAL
// GDAL's messages about failed writes leave out the system's reason; errno still holds it when
// GDAL reports the failure, so the quiet handler keeps the first one.
thread_local int gdalFailureErrno = 0;

void CPL_STDCALL keepSystemReason(CPLErr type, CPLErrorNum, const char*) {
    if (type >= CE_Failure && gdalFailureErrno == 0) {
        gdalFailureErrno = errno;
    }
}

std::string systemReason() {
    return gdalFailureErrno != 0 ? std::string(" (") + std::strerror(gdalFailureErrno) + ")"
                                 : std::string();
}

void writeGeoTiff(const NVaro::CVaroSurface& surface, const std::string& path,
                  const std::string& shownName) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (driver == nullptr) {
        throw CliError(shownName + ": the GDAL library has no GTiff driver");
    }
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    char** options = nullptr;
    options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "PREDICTOR", "3");
    options = CSLSetNameValue(options, "TILED", "YES");
    if (static_cast<double>(nx) * ny * 8.0 > 3.9e9) {
        options = CSLSetNameValue(options, "BIGTIFF", "YES");
    }
    // GDAL's own messages stay quiet: failures reach the user as this tool's one line.
    gdalFailureErrno = 0;
    CPLPushErrorHandler(keepSystemReason);
    struct PopHandler {
        ~PopHandler() { CPLPopErrorHandler(); }
    } popHandler;
    CPLErrorReset();
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), nx, ny, 1, GDT_Float64, options);
    CSLDestroy(options);
    if (dataset == nullptr) {
        throw CliError(shownName + ": GDAL cannot create the GeoTIFF: " + CPLGetLastErrorMsg());
    }
    // Nodes are cell centres: the raster's outer edge lies half a step beyond them.
    double transform[6] = {surface.xmin() - 0.5 * surface.dx(), surface.dx(), 0.0,
                           surface.ymax() + 0.5 * surface.dy(), 0.0,          -surface.dy()};
    GDALSetGeoTransform(dataset, transform);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    GDALSetRasterNoDataValue(band, kNoData);
    bool ok = true;
    std::vector<double> row(static_cast<std::size_t>(nx));
    for (int line = 0; line < ny && ok; ++line) {
        const int j = ny - 1 - line;
        for (int i = 0; i < nx; ++i) {
            const double v = surface.z(i, j);
            row[static_cast<std::size_t>(i)] = NVaro::IsUndefinedValue(v) ? kNoData : v;
        }
        ok = GDALRasterIO(band, GF_Write, 0, line, nx, 1, row.data(), nx, 1, GDT_Float64, 0, 0) ==
             CE_None;
    }
    const std::string failure = ok ? std::string() : CPLGetLastErrorMsg() + systemReason();
    if (ok) {
        CPLErrorReset();
    }
    GDALClose(dataset);
    if (!ok) {
        throw CliError(shownName + ": GDAL failed to write the GeoTIFF: " + failure);
    }
    if (CPLGetLastErrorType() >= CE_Failure) {
        throw CliError(shownName + ": GDAL failed to finish the GeoTIFF: " + CPLGetLastErrorMsg() +
                       systemReason());
    }
}
#endif

}  // namespace

const OptionSpec& BlankValueOption() {
    static const OptionSpec option{"blank-value", 0, "V",
                                   "value of undefined nodes in Surfer .grd files (default\n"
                                   "1.70141e+38, Surfer's blank, which GDAL reads as no data)"};
    return option;
}

GridWriteOptions ParseGridWriteOptions(const ParsedArguments& args) {
    GridWriteOptions options;
    if (const auto text = args.Value("blank-value")) {
        options.surferBlank = ParseNumber(*text, "--blank-value");
    }
    return options;
}

bool HaveGeoTiff() {
#ifdef VARO_HAVE_GDAL
    return true;
#else
    return false;
#endif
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
        if (!HaveGeoTiff()) {
            throw CliError(path +
                           ": GeoTIFF output needs the GDAL library, which this varo was built "
                           "without (install libgdal-dev and rebuild), or write .asc, .grd, "
                           ".zmap, .irap or .dfg");
        }
        return GridFormat::kGeoTiff;
    }
    throw UsageError(path + ": unknown grid extension '" + extension +
                     "' (expected .grd, .dfg, .asc, .tif, .zmap or .irap)");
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
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(nx, 1)) * 20;
    const int rowsPerBlock = static_cast<int>(std::clamp<std::size_t>(
        NBase::detail::kTextBlockBytes / rowBytes, 1, static_cast<std::size_t>(std::max(ny, 1))));
    NBase::detail::WriteProgress progress("Write Grid...",
                                          static_cast<std::int64_t>(rowBytes) * ny);
    const int error = NBase::detail::WriteTextBlocks(
        ny > 0 ? (ny + rowsPerBlock - 1) / rowsPerBlock : 0, 0,
        rowBytes * static_cast<std::size_t>(rowsPerBlock),
        [&](std::int64_t block, NBase::detail::TextBlock& text) {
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
#ifdef VARO_HAVE_GDAL
            writeGeoTiff(surface, path, shownName);
            return;
#else
            throw CliError(shownName + ": GeoTIFF output needs the GDAL library");
#endif
    }
}

}  // namespace varo_cli
