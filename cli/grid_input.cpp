/*
 * Reads a grid file into a GridFile, picking the reader from the path. ReadGridFile() first
 * decides whether the path is a plain file or a GDAL dataset name; a plain file whose extension is
 * in kOwnReaders goes to the library's reader, and everything else goes to ReadGdalRaster(). The
 * library's readers set the surface and the format name; only the GDAL route also sets crsWkt.
 */
#include "grid_input.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "atomic_output.h"
#include "cli_error.h"
#include "gdal_plugin.h"
#include "interrupt.h"
#include "messages.h"
#include "varo/grid/horizon_formats.h"

namespace varo_cli {
namespace {

std::string lowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// GDAL's names for what is not a plain file: a driver's prefix (NETCDF:"top.nc":z) or one of
// its virtual file systems (/vsizip/grids.zip/top.tif).
bool isGdalDatasetName(const std::string& path) {
    if (path.rfind("/vsi", 0) == 0) {
        return true;
    }
    // NETCDF:"top.nc":z passes, since only letters stand before the colon; grids/a:b.nc does not,
    // because of the slash.
    const auto colon = path.find(':');
    return colon != std::string::npos && colon > 0 &&
           std::all_of(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

void readDfg(const std::string& path, const std::string& shownName, GridFile& grid) {
    if (grid.surface.ReadDfg(path.c_str()) != 1) {
        ThrowIfInterrupted();  // the read stops at Ctrl-C, and refuses
        throw CliError(shownName + ": not a DFG grid (the header or the length does not make one)");
    }
    grid.formatName = "DFG grid";
}

// The horizon exchange formats; the library's messages name the file it read, which the user
// knows by shownName.
template <void (*kRead)(const std::string&, NVaro::CVaroSurface&)>
void readHorizon(const std::string& path, const std::string& shownName, GridFile& grid,
                 const char* name) {
    try {
        kRead(path, grid.surface);
    } catch (const NVaro::HorizonFileError& error) {
        std::string what = error.what();
        // rfind at position 0 tests for a prefix, so only a path that opens the message is
        // replaced.
        if (what.rfind(path, 0) == 0) {
            what.replace(0, path.size(), shownName);
        }
        throw CliError(what);
    }
    grid.formatName = name;
}

void readZmap(const std::string& path, const std::string& shownName, GridFile& grid) {
    readHorizon<NVaro::ReadZmapGrid>(path, shownName, grid, "ZMAP+ grid");
}

void readIrap(const std::string& path, const std::string& shownName, GridFile& grid) {
    readHorizon<NVaro::ReadIrapClassicGrid>(path, shownName, grid, "IRAP classic ASCII grid");
}

// The formats the library reads itself, by lower-case extension; any other file goes to GDAL.
struct OwnReader {
    std::string_view extension;
    void (*read)(const std::string& path, const std::string& shownName, GridFile& grid);
};

// Matched against a lower-cased extension, dot included, so an entry with a capital letter would
// never be found.
constexpr OwnReader kOwnReaders[] = {
    {".dfg", readDfg},
    {".zmap", readZmap},
    {".irap", readIrap},
};

}  // namespace

GridFile ReadGridFile(const std::string& path, const std::string& shownName) {
    GridFile grid;
    std::error_code error;
    // An existing file wins over the dataset reading of its name, so a file really called a:b.nc
    // is opened as a file. Dataset names skip RequireInputFile(), as they need not name a file on
    // disk. The error_code overload keeps exists() from throwing.
    if (std::filesystem::exists(path, error) || !isGdalDatasetName(path)) {
        RequireInputFile(path, "grid file");
        const std::string extension = lowerExtension(path);
        for (const OwnReader& reader : kOwnReaders) {
            if (extension == reader.extension) {
                reader.read(path, shownName, grid);
                return grid;
            }
        }
    }
    const GdalRasterFacts facts = ReadGdalRaster(path, shownName, grid.surface);
    if (facts.bandCount > 1) {
        PrintWarning(shownName + ": " + std::to_string(facts.bandCount) + " bands, band 1 is read");
    }
    grid.formatName = facts.driverLongName;
    grid.crsWkt = facts.crsWkt;
    return grid;
}

}  // namespace varo_cli
