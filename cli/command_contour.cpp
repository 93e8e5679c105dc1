// varo contour: contour lines of a grid file (DFG, or any raster GDAL reads).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "arguments.h"
#include "atomic_output.h"
#include "band_geojson.h"
#include "cli_error.h"
#include "commands.h"
#include "contouring.h"
#include "crs.h"
#include "gdal_plugin.h"
#include "geojson_output.h"
#include "grid_input.h"
#include "interrupt.h"
#include "job_environment.h"
#include "levels.h"
#include "map_inputs.h"
#include "messages.h"
#include "text_output.h"

namespace varo_cli {
namespace {

// The largest number of levels one run takes. It bounds both --levels and the multiples that
// --interval gives, so a mistyped tiny interval is refused instead of being traced.
constexpr std::size_t kMaxLevels = 10000;

// The same table drives the parsing and the option list in the help, so the names here must match
// the strings that RunContourCommand looks up with Has and Value.
const std::vector<OptionSpec> kContourOptions = {
    {"interval", 0, "V", "contour every V (levels at the multiples of V)"},
    {"levels", 0, "a,b,c", "contour exactly these levels"},
    {"border", 0, "FILE", "clip the lines to this border polygon (x,y per line)"},
    {"filled", 0, "",
     "filled contours instead of lines: the polygons between consecutive\n"
     "levels, as MultiPolygons with \"lower\" and \"upper\" (.geojson,\n"
     ".gpkg or .shp)"},
    {"output", 'o', "OUT",
     "the contour file: .txt drawing text (\"Pline.\" records),\n"
     ".geojson GeoJSON LineStrings with a \"level\" property,\n"
     ".gpkg GeoPackage or .shp shapefile layer \"contours\" with a\n"
     "real field \"level\" (both through GDAL)"},
    CrsOption(),
    {"threads", 0, "N",
     "worker threads of the tracer (default: every core); the\nlines do not depend on it"},
    {"quiet", 'q', "", "no progress bar, no summary line"},
    {"help", 'h', "", "this help"},
};

void printHelp() {
    std::printf(
        "Usage: varo contour GRID [--interval V | --levels a,b,c] -o OUT [options]\n"
        "\n"
        "Traces contour lines of a grid: DFG, ZMAP+ (.zmap), IRAP classic ASCII (.irap), and\n"
        "any raster GDAL reads: GeoTIFF, netCDF, ESRI ASCII, Surfer, GMT .nc (band 1; its\n"
        "cell centres are the nodes, its no-data cells undefined nodes). Without --interval\n"
        "or --levels the levels are round: the multiples of an interval of 1, 2, 2.5 or 5\n"
        "times a power of ten within the grid's value range, 10 to 20 of them, the count\n"
        "nearest 15 (on a tie, the larger interval). Undefined nodes break the lines.\n"
        "\n"
        "--filled writes the bands between consecutive levels instead, and the open-ended\n"
        "bands below the first and above the last level (\"lower\" resp. \"upper\" null):\n"
        "a band holds the points with lower < z <= upper on the surface the lines follow\n"
        "(each cell split into four triangles at its centre). Cells with an undefined corner\n"
        "belong to no band, so undefined areas and faults are holes; --border cuts the bands\n"
        "exactly along the polygon. Output .geojson, or through GDAL .gpkg or .shp: a\n"
        "MultiPolygon layer \"bands\" with real fields \"lower\" and \"upper\" (NULL for\n"
        "the open ends) in the grid's or --crs system.\n"
        "\n"
        "Options:\n%s\n"
        "Examples:\n"
        "  varo contour top.dfg --interval 10 --border licence.csv -o top.geojson\n"
        "  varo contour bathymetry.nc --levels -200,-100,-50 -o shelf.txt\n"
        "  varo contour top.dfg --filled --border licence.csv -o top-bands.geojson\n"
        "  varo contour top.dfg --filled --interval 10 -o top-bands.gpkg\n",
        FormatOptionHelp(kContourOptions).c_str());
}

// Besides picking the writer, the format decides whether --filled is allowed, whether the grid's
// own coordinate system is consulted, and who commits the output.
enum class ContourFormat { kDrawingText, kGeoJson, kGeoPackage, kShapefile };

// Chooses the format from the extension alone, whatever its case: "top.GeoJSON" is compared as
// ".geojson". Only A to Z are folded, so the locale plays no part. A path without an extension
// matches nothing and is refused as a usage error, which quotes the extension as the user typed
// it.
ContourFormat contourFormatFor(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    std::string lower;
    for (const char c : extension) {
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (lower == ".txt") {
        return ContourFormat::kDrawingText;
    }
    if (lower == ".geojson" || lower == ".json") {
        return ContourFormat::kGeoJson;
    }
    if (lower == ".gpkg") {
        return ContourFormat::kGeoPackage;
    }
    if (lower == ".shp") {
        return ContourFormat::kShapefile;
    }
    throw UsageError(path + ": unknown contour extension '" + extension +
                     "' (expected .txt, .geojson, .gpkg or .shp)");
}

// The parts of a shapefile besides the .shp that GDAL's driver may write.
constexpr const char* kShapefileParts[] = {".shx", ".dbf", ".prj", ".cpg"};

// A shapefile is several files (.shp, .shx, .dbf, and .prj, .cpg where the driver writes them),
// each written as an AtomicOutput: `write` makes them all under the name of the .shp's temporary
// (GDAL names the parts after the .shp), each part then moves onto its own output's temporary,
// and they are committed together once all are written, so a failed write leaves the old ones.
// The staged names begin with the .shp's temporary's, so that a later run removes those of a
// killed one.
void writeShapefile(AtomicOutput& shp, const std::function<void(const std::string&)>& write) {
    const std::filesystem::path target = shp.Target();
    const std::string extension = target.extension().string();
    // Only an all-capital .SHP gets capital parts: TOP.SHP goes with TOP.DBF, while Top.Shp gets
    // Top.dbf.
    const bool upper = extension == ".SHP";
    std::vector<AtomicOutput> parts;
    // Room for every part up front, so adding one does not move the outputs already in the vector.
    // Further down their addresses go into the commit list, so nothing may be added to the vector
    // after that.
    parts.reserve(std::size(kShapefileParts));
    for (const char* part : kShapefileParts) {
        std::string name = part;
        for (char& c : name) {
            c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        }
        parts.emplace_back(std::filesystem::path(target).replace_extension(name));
    }
    // The temporary name of the .shp serves as the stem: the writer is given stem + ".shp" and its
    // side files appear as stem + ".dbf" and so on, apart from the finished files of an earlier
    // run.
    const std::string staged = shp.TempPath();
    // Clears the staged files on every way out, also when the writer, the interrupt check or a
    // rename throws. After a success they have been renamed away and there is nothing to remove.
    // The error_code overload keeps the destructor from throwing while another exception is on its
    // way.
    struct RemoveStaged {
        std::string stem;
        ~RemoveStaged() {
            std::error_code ignored;
            std::filesystem::remove(stem + ".shp", ignored);
            for (const char* part : kShapefileParts) {
                std::filesystem::remove(stem + part, ignored);
            }
        }
    } cleanup{staged};
    write(staged + ".shp");
    // An interrupt that came during the write ends the run here, before any staged file is moved
    // or committed.
    ThrowIfInterrupted();
    std::vector<AtomicOutput*> written = {&shp};
    // The writer needed a name ending in .shp, but the commit takes the file from the plain
    // temporary name, so the staged file is moved there first.
    if (std::rename((staged + ".shp").c_str(), staged.c_str()) != 0) {
        throw CliError(target.string() + ": cannot write: " + std::strerror(errno));
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // Staged names use the lower-case table entries even when the target is .SHP; only the
        // final names in parts carry the capitals. Both lists have the same order, so index k
        // means the same part in each.
        const std::string from = staged + kShapefileParts[k];
        std::error_code missing;
        if (!std::filesystem::exists(from, missing)) {
            continue;  // not written for this layer: an old one stays
        }
        if (std::rename(from.c_str(), parts[k].TempPath().c_str()) != 0) {
            throw CliError(parts[k].Target().string() + ": cannot write: " + std::strerror(errno));
        }
        // Only parts that were really written join the commit, so an untouched temporary never
        // replaces a file.
        written.push_back(&parts[k]);
    }
    AtomicOutput::CommitTogether(written);
}

}  // namespace

// Checks what the command line alone can tell before the grid is read, then settles coordinate
// system, border and levels, and only then opens the output and traces. A refusal is thrown as a
// CliError or UsageError, so a return from here means success or help.
int RunContourCommand(std::span<const std::string> arguments) {
    const ParsedArguments args = ParseArguments(arguments, kContourOptions);
    if (args.Has("help")) {
        printHelp();
        return kExitSuccess;
    }
    if (args.Operands().empty()) {
        throw UsageError("missing GRID file");
    }
    if (args.Operands().size() > 1) {
        throw UsageError("unexpected argument '" + args.Operands()[1] + "'");
    }
    const std::string gridPath = args.Operands()[0];
    const auto output = args.Value("output");
    if (!output || output->empty()) {
        throw UsageError("missing -o OUT (the contour file to write)");
    }
    const ContourFormat format = contourFormatFor(*output);
    const bool filled = args.Has("filled");
    if (filled && format == ContourFormat::kDrawingText) {
        throw UsageError(*output +
                         ": --filled writes polygons, which drawing text does not hold; give -o "
                         "a .geojson, .gpkg or .shp name");
    }
    // Comes before any file is read or created, so a mistyped -o cannot overwrite the grid or the
    // border it was meant to be made from.
    RefuseOutputOverInputs(*output, {gridPath, args.Value("border").value_or("")});
    if (args.Has("interval") && args.Has("levels")) {
        throw UsageError("give either --interval or --levels, not both");
    }
    std::optional<double> interval;
    if (const auto text = args.Value("interval")) {
        interval = ParseNumber(*text, "--interval");
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values.
        if (!(*interval > 0.0)) {
            throw UsageError("--interval " + *text + ": the interval must be positive");
        }
    }
    std::optional<std::vector<double>> explicitLevels;
    if (const auto text = args.Value("levels")) {
        explicitLevels = ParseNumberList(*text, "--levels", 1, kMaxLevels);
    }

    int threads = 0;  // every core
    if (const auto text = args.Value("threads")) {
        threads = ParseThreadCount(*text);
    }
    const std::optional<Crs> givenCrs = ParseCrsOption(args);
    GridFile grid = ReadGridFile(gridPath, gridPath);
    NVaro::CVaroSurface& surface = grid.surface;
    // The lines' system: --crs, else the grid's own; two that differ are refused.
    const std::optional<Crs> crs =
        format != ContourFormat::kDrawingText
            ? MergeCrs(givenCrs, CrsFromWkt(grid.crsWkt, gridPath), gridPath)
            : givenCrs;
    // A cell needs two nodes in each direction, so a grid of 1 x 50 nodes has nothing to trace
    // however many values it holds.
    if (surface.xnum() < 2 || surface.ynum() < 2) {
        throw CliError(gridPath + ": a grid of " + std::to_string(surface.xnum()) + " x " +
                       std::to_string(surface.ynum()) + " nodes has no cell to contour");
    }
    NBase::CCurve border;
    // Stays null without --border, which means no clipping. Otherwise it points at the local
    // border, which therefore has to live until the tracing is done.
    const NBase::CCurve* clip = nullptr;
    if (const auto borderPath = args.Value("border")) {
        border = LoadBorder(*borderPath);
        clip = &border;
    }
    // Scanned even when --levels is given: the range is not needed then, but a grid without a
    // single defined node is still refused.
    const DefinedRange range = ScanDefinedRange(surface);
    if (range.defined == 0) {
        throw CliError(gridPath + ": the grid has no defined node");
    }
    // Explicit levels fill only the list and leave the interval at its default; the summary names
    // an interval only when it is above zero.
    LevelChoice levels;
    if (explicitLevels) {
        levels.levels = *explicitLevels;
    } else if (interval) {
        // Gives nothing when the multiples in the range exceed the limit: an interval of 0.05 over
        // z 0 to 1000 would need about 20000 levels, twice what is allowed.
        const auto chosen = IntervalLevels(range.zmin, range.zmax, *interval, kMaxLevels);
        if (!chosen) {
            throw UsageError("--interval " + FormatNumber(*interval) + " gives more than " +
                             std::to_string(kMaxLevels) + " levels over z " +
                             FormatNumber(range.zmin) + " to " + FormatNumber(range.zmax));
        }
        levels = *chosen;
    } else {
        // Without a choice from the user the levels come from the range itself. A flat grid has no
        // range to divide and yields no choice, so the message points to --levels.
        const auto chosen = NiceLevelChoice(range.zmin, range.zmax);
        if (!chosen) {
            throw CliError(gridPath + ": the grid is flat (z " + FormatNumber(range.zmin) + " to " +
                           FormatNumber(range.zmax) + "), no contour interval; give --levels");
        }
        levels = *chosen;
    }

    // Opened only after the inputs and levels are accepted. The writers below fill its temporary
    // path, and the target gets its new content at the commit, while error messages are given the
    // name the user typed.
    AtomicOutput out(*output);
    const JobEnvironment environment(args.Has("quiet"));
    const std::string wkt = crs ? crs->wkt : std::string();
    if (filled) {
        NVaro::ContourBandOptions options;
        options.border = clip;
        options.threads = threads;
        const std::vector<NVaro::ContourBand> bands =
            NVaro::TraceContourBands(surface, levels.levels, options);
        // Checked before the bands are used, so a cancelled trace is not written out as if it were
        // complete.
        ThrowIfInterrupted();
        // The summary counts polygons, not bands: bands with 2, 0 and 5 polygons are reported as
        // 7.
        std::size_t polygons = 0;
        for (const NVaro::ContourBand& band : bands) {
            polygons += band.polygons.size();
        }
        if (format == ContourFormat::kGeoJson) {
            WriteBandsGeoJson(bands, out.TempPath(), *output, GeoJsonCrsMember(crs));
            out.Commit();
        } else if (format == ContourFormat::kGeoPackage) {
            WriteGdalBands(bands, "GPKG", "GeoPackage", wkt, out.TempPath(), *output);
            out.Commit();
        } else {
            // No commit follows here, because writeShapefile commits the .shp together with its
            // parts. The lambda receives the staged path, not the target.
            writeShapefile(out, [&](const std::string& path) {
                WriteGdalBands(bands, "ESRI Shapefile", "shapefile", wkt, path, *output);
            });
        }
        if (!environment.quiet()) {
            const std::string every =
                levels.interval > 0.0 ? ", interval " + FormatNumber(levels.interval) : "";
            std::printf("%s: %zu band polygons at %zu levels%s\n", output->c_str(), polygons,
                        levels.levels.size(), every.c_str());
        }
        return kExitSuccess;
    }
    NVaro::CVaroContour tracer;
    tracer.SetThreadCount(threads);
    TraceContours(tracer, surface, levels.levels, clip);
    // Only the lines are left to write: the grid's memory goes back before they are copied for
    // GeoJSON (the drawing text writes the tracer's own).
    surface.Empty();
    // These are copies, so GeoJSON and GDAL output hold the lines twice for a while. For drawing
    // text the list stays empty and must not be used to count lines.
    const std::vector<ContourLine> lines =
        format != ContourFormat::kDrawingText ? ContourLinesOf(tracer) : std::vector<ContourLine>();
    // Asked of the tracer because that is right for every format, drawing text included.
    const std::size_t lineCount = ContourLineCount(tracer);
    // Not an error: the file is still written, without lines, and the exit status stays 0.
    if (lineCount == 0) {
        PrintWarning(gridPath + ": no contour line at the " + std::to_string(levels.levels.size()) +
                     " levels");
    }
    if (format == ContourFormat::kDrawingText) {
        const std::string gridName = std::filesystem::path(gridPath).filename().string();
        // This writer reports failure by its return value, unlike the others here, so it has to be
        // turned into an exception before the commit can be reached.
        if (!tracer.WriteDrawing(out.TempPath().c_str(), gridName.c_str())) {
            ThrowWriteFailed(*output, "the contour drawing text");
        }
    } else if (format == ContourFormat::kGeoJson) {
        WriteContoursGeoJson(lines, out.TempPath(), *output, GeoJsonCrsMember(crs));
    } else {
        // The GDAL writer takes coordinates as one flat list, x and y in turn: the points (1,2)
        // and (3,4) become 1, 2, 3, 4.
        std::vector<GdalLine> layer;
        layer.reserve(lines.size());
        for (const ContourLine& line : lines) {
            GdalLine& l = layer.emplace_back();
            l.level = line.level;
            for (const XY& p : line.points) {
                l.xy.push_back(p.x);
                l.xy.push_back(p.y);
            }
        }
        if (format == ContourFormat::kGeoPackage) {
            WriteGdalLines(layer, "GPKG", "GeoPackage", wkt, out.TempPath(), *output);
        } else {
            writeShapefile(out, [&](const std::string& path) {
                WriteGdalLines(layer, "ESRI Shapefile", "shapefile", wkt, path, *output);
            });
        }
    }
    // The shapefile has already been committed with its parts inside writeShapefile. The other
    // formats are committed here, once their writer has come back without throwing.
    if (format != ContourFormat::kShapefile) {
        out.Commit();
    }
    // Printed after the commit, so the line appears only when the file it names is in place.
    if (!environment.quiet()) {
        const std::string every =
            levels.interval > 0.0 ? ", interval " + FormatNumber(levels.interval) : "";
        std::printf("%s: %zu contour lines at %zu levels%s\n", output->c_str(), lineCount,
                    levels.levels.size(), every.c_str());
    }
    return kExitSuccess;
}

}  // namespace varo_cli
