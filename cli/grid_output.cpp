#include "grid_output.h"

#include <cstdio>

#include "cli_error.h"
#include "gdal_plugin.h"
#include "text_output.h"
#include "varo/grid/horizon_formats.h"

namespace varo_cli {
namespace {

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

// The GDAL driver and the name in messages of a format written through the plug-in.
GdalRasterRequest gdalRequest(GridFormat format, GridValueType valueType) {
    GdalRasterRequest request;
    request.driver = format == GridFormat::kNetCdf ? "netCDF" : "GTiff";
    request.formatName = format == GridFormat::kNetCdf ? "netCDF" : "GeoTIFF";
    request.float32 = valueType == GridValueType::kFloat32;
    return request;
}

// Loads the plug-in for a .tif or .nc output and checks that GDAL has the driver.
void requireGdalWriter(GridFormat format, const std::string& path) {
    const GdalRasterRequest request = gdalRequest(format, GridValueType::kFloat64);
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
    std::string line;
    for (int j = ny - 1; j >= 0; --j) {
        line.clear();
        for (int i = 0; i < nx; ++i) {
            if (i > 0) {
                line += ' ';
            }
            const double v = surface.z(i, j);
            line += NVaro::IsUndefinedValue(v) ? std::string("-999999") : FormatNumber(v);
        }
        out.Line(line);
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
                throw CliError(shownName + ": cannot write the Surfer grid");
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
                throw CliError(shownName + ": cannot write the DFG grid");
            }
            return;
        case GridFormat::kEsriAscii:
            WriteEsriAsciiGrid(surface, path, shownName);
            return;
        case GridFormat::kGeoTiff:
        case GridFormat::kNetCdf:
            GdalRasterRequest request = gdalRequest(format, options.valueType);
            request.crsWkt = options.crsWkt;
            WriteGdalRaster(surface, request, path, shownName);
            return;
    }
}

}  // namespace varo_cli
