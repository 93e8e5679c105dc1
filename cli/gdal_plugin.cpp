/*
 * Bridges the tool to GDAL through a plug-in opened at run time: the first call that needs it
 * loads the library, checks its interface version and keeps the outcome for the rest of the
 * process. Each writer obtains the function table, fills a plain C request that borrows the
 * caller's data, and hands over a callback the plug-in pulls rows, lines or bands from. The
 * callbacks poll for an interrupt and return non-zero to stop, which comes back as a status and
 * becomes an exception here. Reading runs the other way: open, check the size against a limit,
 * allocate the surface, then read into it.
 */
#include "gdal_plugin.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "cli_error.h"
#include "gdal/plugin_interface.h"
#include "interrupt.h"
#include "text_output.h"
#include "varo/grid/grid_geometry.h"

namespace varo_cli {
namespace {

// Bytes a node read from a raster costs: its value in the surface, and as much again for what
// runs over it (GDAL's block cache during the read, the contour tracer's marks afterwards).
constexpr double kBytesPerReadNode = 16.0;

// Set when a plug-in write returns a failure status, and not reset in this file. A write stopped
// by an interrupt leaves it alone, as does a plug-in that did not load.
std::atomic<bool> writeFailed{false};

// Holds either a table or a failure text: a null table is what callers test, and the text then
// explains it.
struct LoadedPlugin {
    const VaroGdalPlugin* table = nullptr;
    std::string failure;  // why it did not load: the loader's words
};

// Where the plug-in may be: VARO_GDAL_PLUGIN alone when set; else beside the binary (the build
// tree) and beside the library relative to the binary (an installed tree, whatever its prefix).
std::vector<std::filesystem::path> pluginCandidates() {
    // An empty variable counts as unset. A set one gives a single candidate, so a wrong path there
    // is reported instead of being hidden by another copy that happens to load.
    if (const char* chosen = std::getenv("VARO_GDAL_PLUGIN"); chosen != nullptr && *chosen) {
        return {std::filesystem::path(chosen)};
    }
    std::error_code error;
    // The link names the running binary itself, so the search depends neither on the working
    // directory nor on how the command was typed. The error_code overload keeps a missing /proc
    // from throwing.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {std::filesystem::path(VARO_GDAL_PLUGIN_FILE)};  // the loader's own search
    }
    const std::filesystem::path folder = self.parent_path();
    return {folder / VARO_GDAL_PLUGIN_FILE,
            (folder / VARO_GDAL_PLUGIN_FROM_BIN / VARO_GDAL_PLUGIN_FILE).lexically_normal()};
}

// Tries the candidates in order. Failing to open one moves on to the next, but a library that
// opens and turns out unsuitable ends the search with its own message.
LoadedPlugin load() {
    std::string reasons;
    for (const std::filesystem::path& candidate : pluginCandidates()) {
        // RTLD_NOW resolves the functions at once, so a missing one fails here with a reason and
        // not in the middle of a write. RTLD_LOCAL keeps the library's symbols from serving
        // libraries loaded later.
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror clears the error as it returns it, so it is called once and its result kept.
            const char* reason = dlerror();
            reasons += (reasons.empty() ? "" : "; ") +
                       std::string(reason != nullptr ? reason : candidate.string() + ": unknown");
            continue;
        }
        void* symbol = dlsym(handle, VARO_GDAL_ENTRY_POINT);
        if (symbol == nullptr) {
            return {nullptr, candidate.string() + " has no entry point " VARO_GDAL_ENTRY_POINT
                                                  ", it is not a varo GDAL plug-in"};
        }
        VaroGdalEntryPoint entry = nullptr;
        static_assert(sizeof entry == sizeof symbol);
        // dlsym returns an object pointer. Copying its bytes avoids a cast to a function pointer,
        // which C++ supports only conditionally; the assertion above guards the sizes.
        std::memcpy(&entry, &symbol, sizeof entry);
        const VaroGdalPlugin* table = entry(VARO_GDAL_INTERFACE_VERSION);
        // Checked from both sides: the plug-in may refuse the version by returning null, and a
        // table it does return must state the same number before its other members are used.
        if (table == nullptr || table->interfaceVersion != VARO_GDAL_INTERFACE_VERSION) {
            return {nullptr, candidate.string() +
                                 " is the GDAL plug-in of another varo (this one "
                                 "needs interface " +
                                 std::to_string(VARO_GDAL_INTERFACE_VERSION) + ")"};
        }
        // The handle is not closed, since the table's functions live in the library and must stay
        // mapped for as long as the table is used.
        return {table, {}};
    }
    // Reached when no candidate opened; the reasons are joined with "; " in the order tried.
    return {nullptr, reasons};
}

// The static is initialised once, even with several threads calling, and a failed load is
// remembered too: later calls repeat the same reason without searching again.
const LoadedPlugin& loadedPlugin() {
    static const LoadedPlugin plugin = load();
    return plugin;
}

// The one line for a plug-in that did not load: what needed it, what to install or do instead,
// and the loader's reason.
std::string unavailable(const GdalUse& use, const std::string& reason) {
    const std::string package = VARO_GDAL_PACKAGE;
    const std::string head = use.shownName + ": " + use.what + " needs GDAL: ";
    if (package.empty()) {
        return head +
               "this varo was built without its GDAL plug-in (GDAL's development files, Debian "
               "libgdal-dev, were missing); rebuild it with them, or " +
               use.alternative + " (" + reason + ")";
    }
    return head + "install the varo GDAL plug-in (Debian: " + package + " or later), or " +
           use.alternative + " (" + reason + ")";
}

struct RowSource {
    const NVaro::CVaroSurface* surface = nullptr;
};

// Row callback for the plug-in. It may run more than once for a row and in any row order, so it
// reads the surface and keeps no state between calls.
int fillRow(void* context, int row, double* values) {
    const NVaro::CVaroSurface& surface = *static_cast<const RowSource*>(context)->surface;
    for (int i = 0; i < surface.xnum(); ++i) {
        const double v = surface.z(i, row);
        // Whatever the surface counts as undefined is written as the one value that the request
        // declares as noData, so the file's no-data marker matches it exactly.
        values[i] = NVaro::IsUndefinedValue(v) ? NVaro::kUndefinedValue : v;
    }
    // Polled after the row is filled, so an interrupt takes effect at a row boundary.
    return InterruptRequested() ? 1 : 0;
}

std::string grouped(double n) {
    const std::string digits = FormatFixed(n, 0);
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A comma goes in where the digits left are a multiple of three: 1234567 has 6 left at k =
        // 1 and 3 at k = 4, giving 1,234,567. The k > 0 test keeps 123456 from starting with one.
        if (k > 0 && (digits.size() - k) % 3 == 0) {
            out += ',';
        }
        out += digits[k];
    }
    return out;
}

}  // namespace

// Turns a failed load into the user's error, worded for the operation in hand; a returned
// reference stays valid for the rest of the run.
const VaroGdalPlugin& GdalPlugin(const GdalUse& use) {
    const LoadedPlugin& plugin = loadedPlugin();
    if (plugin.table == nullptr) {
        throw CliError(unavailable(use, plugin.failure));
    }
    return *plugin.table;
}

// Gives false both when the plug-in did not load and when GDAL lacks the driver, without throwing,
// so it suits asking in advance.
bool GdalCanWrite(const std::string& driver) {
    const LoadedPlugin& plugin = loadedPlugin();
    return plugin.table != nullptr && plugin.table->canWrite(driver.c_str()) == 1;
}

void WriteGdalRaster(const NVaro::CVaroSurface& surface, const GdalRasterRequest& request,
                     const std::string& path, const std::string& shownName) {
    const VaroGdalPlugin& plugin =
        GdalPlugin({shownName, request.formatName + " output", "write .asc, .grd or .dfg"});
    // Asked before the write so that a missing driver gets a message naming the GDAL release and
    // other formats.
    if (plugin.canWrite(request.driver.c_str()) != 1) {
        throw CliError(shownName + ": " + request.formatName + " output needs GDAL's " +
                       request.driver + " driver, which " + plugin.gdalRelease +
                       " lacks; write .asc, .grd or .dfg");
    }
    // The request holds bare pointers to this source and to the caller's strings, so they all have
    // to outlive the writeRaster call.
    RowSource source{&surface};
    VaroGdalRasterOut raster{};
    raster.driver = request.driver.c_str();
    raster.valueType = request.float32 ? VARO_GDAL_FLOAT32 : VARO_GDAL_FLOAT64;
    raster.columns = surface.xnum();
    raster.rows = surface.ynum();
    raster.xFirst = surface.xmin();
    raster.yFirst = surface.ymin();
    raster.dx = surface.dx();
    raster.dy = surface.dy();
    raster.noData = NVaro::kUndefinedValue;
    raster.crsWkt = request.crsWkt.c_str();
    raster.fillRow = fillRow;
    raster.context = &source;
    raster.threads = request.threads;
    VaroGdalMessage message{};
    const int status = plugin.writeRaster(&raster, path.c_str(), &message);
    // Tested before the general failure check, because a stop is also not VARO_GDAL_OK and would
    // otherwise be reported as an error and set the flag.
    if (status == VARO_GDAL_STOPPED) {
        throw Interrupted();
    }
    if (status != VARO_GDAL_OK) {
        writeFailed.store(true);
        throw CliError(shownName + ": " + message.text);
    }
}

bool GdalWriteFailed() {
    return writeFailed.load();
}

namespace {

struct LineSource {
    const std::vector<GdalLine>* lines;
};

// Hands out line k by pointing into the caller's vector, without copying. Coordinates are
// interleaved, so 10 doubles make 5 points.
int nextLine(void* context, long long k, double* level, const double** xy, long long* count) {
    if (InterruptRequested()) {
        return 1;
    }
    const GdalLine& line = (*static_cast<LineSource*>(context)->lines)[static_cast<std::size_t>(k)];
    *level = line.level;
    *xy = line.xy.data();
    *count = static_cast<long long>(line.xy.size() / 2);
    return 0;
}

}  // namespace

void WriteGdalLines(const std::vector<GdalLine>& lines, const std::string& driver,
                    const std::string& formatName, const std::string& crsWkt,
                    const std::string& path, const std::string& shownName) {
    const VaroGdalPlugin& plugin =
        GdalPlugin({shownName, formatName + " output", "write .geojson or .txt"});
    LineSource source{&lines};
    VaroGdalLinesOut out{};
    out.driver = driver.c_str();
    out.layerName = "contours";
    out.attributeName = "level";
    out.crsWkt = crsWkt.c_str();
    out.lineCount = static_cast<long long>(lines.size());
    out.line = nextLine;
    out.context = &source;
    VaroGdalMessage message{};
    const int status = plugin.writeLines(&out, path.c_str(), &message);
    if (status == VARO_GDAL_STOPPED) {
        throw Interrupted(InterruptSignal());
    }
    if (status != VARO_GDAL_OK) {
        writeFailed.store(true);
        throw CliError(shownName + ": " + message.text);
    }
}

namespace {

// The bands with polygons, and one band's rings in the plug-in's flat form, refilled per
// feature into the same buffers.
struct BandSource {
    std::vector<const NVaro::ContourBand*> bands;
    std::vector<double> xy;
    std::vector<long long> ringPoints;
    std::vector<int> ringStartsPolygon;

    // Appends one ring to the three flat arrays together: a ring of 4 points adds 8 doubles, one
    // count of 4 and one flag. The plug-in finds ring starts by summing the counts, so the arrays
    // must stay in step.
    void addRing(const NVaro::BandRing& ring, bool outer) {
        for (const NVaro::BandPoint& p : ring) {
            xy.push_back(p.x);
            xy.push_back(p.y);
        }
        ringPoints.push_back(static_cast<long long>(ring.size()));
        ringStartsPolygon.push_back(outer ? 1 : 0);
    }
};

// Flattens band k and lends the plug-in pointers into the source's buffers. They are taken after
// the last ring is added, since growth can move a buffer, and they hold until the next call
// refills it.
int nextBand(void* context, long long k, double* lower, double* upper, const double** xy,
             const long long** ringPoints, const int** ringStartsPolygon, long long* ringCount) {
    if (InterruptRequested()) {
        return 1;
    }
    BandSource& source = *static_cast<BandSource*>(context);
    const NVaro::ContourBand& band = *source.bands[static_cast<std::size_t>(k)];
    source.xy.clear();
    source.ringPoints.clear();
    source.ringStartsPolygon.clear();
    for (const NVaro::BandPolygon& polygon : band.polygons) {
        // The outer ring goes in ahead of its holes, because a ring flagged 0 belongs to the
        // polygon begun last.
        source.addRing(polygon.outer, true);
        for (const NVaro::BandRing& hole : polygon.holes) {
            source.addRing(hole, false);
        }
    }
    *lower = band.lower;
    *upper = band.upper;
    *xy = source.xy.data();
    *ringPoints = source.ringPoints.data();
    *ringStartsPolygon = source.ringStartsPolygon.data();
    *ringCount = static_cast<long long>(source.ringPoints.size());
    return 0;
}

}  // namespace

void WriteGdalBands(const std::vector<NVaro::ContourBand>& bands, const std::string& driver,
                    const std::string& formatName, const std::string& crsWkt,
                    const std::string& path, const std::string& shownName) {
    const VaroGdalPlugin& plugin =
        GdalPlugin({shownName, formatName + " output", "write .geojson"});
    BandSource source;
    for (const NVaro::ContourBand& band : bands) {
        // Bands without polygons are left out, so k in nextBand indexes this shorter list and the
        // feature count below comes from it. The pointers refer to the caller's vector, which must
        // not change during the write.
        if (!band.polygons.empty()) {
            source.bands.push_back(&band);
        }
    }
    VaroGdalPolygonsOut out{};
    out.driver = driver.c_str();
    out.layerName = "bands";
    out.firstAttribute = "lower";
    out.secondAttribute = "upper";
    out.crsWkt = crsWkt.c_str();
    out.featureCount = static_cast<long long>(source.bands.size());
    out.feature = nextBand;
    out.context = &source;
    VaroGdalMessage message{};
    const int status = plugin.writePolygons(&out, path.c_str(), &message);
    if (status == VARO_GDAL_STOPPED) {
        throw Interrupted(InterruptSignal());
    }
    if (status != VARO_GDAL_OK) {
        writeFailed.store(true);
        throw CliError(shownName + ": " + message.text);
    }
}

GdalRasterFacts ReadGdalRaster(const std::string& path, const std::string& shownName,
                               NVaro::CVaroSurface& surface) {
    // Used for the suggested command: for "depth.tif" the stem is "depth" and the advice ends in
    // "-o depth.dfg".
    const std::string stem = std::filesystem::path(shownName).stem().string();
    const VaroGdalPlugin& plugin =
        GdalPlugin({shownName, "reading grids other than DFG",
                    "give a DFG grid ('varo grid ... -o " + stem + ".dfg')"});
    VaroGdalRaster* opened = nullptr;
    VaroGdalRasterInfo info{};
    VaroGdalMessage message{};
    if (plugin.openRaster(path.c_str(), &opened, &info, &message) != VARO_GDAL_OK) {
        throw CliError(shownName + ": " + message.text);
    }
    auto close = [&plugin](VaroGdalRaster* raster) { plugin.closeRaster(raster); };
    // Owns the opened raster from here on, so it is closed on return and on each throw below.
    const std::unique_ptr<VaroGdalRaster, decltype(close)> raster(opened, close);
    GdalRasterFacts facts{info.driverLongName, info.crsWkt, info.bandCount};

    // Multiplied as doubles because the product can exceed an int: 50000 x 50000 is 2.5e9 nodes.
    const double nodes = static_cast<double>(info.columns) * static_cast<double>(info.rows);
    const double limit = NVaro::GridNodeLimit(kBytesPerReadNode);
    const std::string size = std::to_string(info.columns) + " x " + std::to_string(info.rows);
    // Refused before anything is allocated. A limit below kMaxGridNodes means memory set it;
    // otherwise the grid's own node count did, and the message says which.
    if (nodes > limit) {
        throw CliError(shownName + ": a " + facts.driverLongName + " raster of " + size + " = " +
                       grouped(nodes) + " nodes, more than the limit of " + grouped(limit) +
                       (limit < static_cast<double>(NVaro::kMaxGridNodes)
                            ? " nodes for this machine's memory"
                            : " nodes that a grid's 32-bit node counts address") +
                       "; cut it or resample it to a coarser step first (gdal_translate "
                       "-srcwin, gdalwarp -tr)");
    }
    // Create reports success as 1. It has to come before the read, which fills the surface's
    // storage in place with columns * rows values.
    if (surface.Create(info.columns, info.rows, info.xFirst, info.yFirst, info.dx, info.dy) != 1) {
        throw CliError(shownName + ": not enough memory for a grid of " + size + " nodes");
    }
    if (plugin.readRaster(raster.get(), surface.data(), NVaro::kUndefinedValue, &message) !=
        VARO_GDAL_OK) {
        // A failed read may have filled part of the grid, so the surface is emptied before the
        // error leaves and the caller is not left with partial values.
        surface.Empty();
        throw CliError(shownName + ": " + message.text);
    }
    return facts;
}

}  // namespace varo_cli
