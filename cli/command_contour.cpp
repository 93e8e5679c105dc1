// varo contour: contour lines of a DFG grid.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arguments.h"
#include "atomic_output.h"
#include "band_geojson.h"
#include "cli_error.h"
#include "commands.h"
#include "contouring.h"
#include "geojson_output.h"
#include "job_environment.h"
#include "levels.h"
#include "map_inputs.h"
#include "messages.h"
#include "text_output.h"

namespace varo_cli {
namespace {

constexpr std::size_t kMaxLevels = 10000;

const std::vector<OptionSpec> kContourOptions = {
    {"interval", 0, "V", "contour every V (levels at the multiples of V)"},
    {"levels", 0, "a,b,c", "contour exactly these levels"},
    {"border", 0, "FILE", "clip the lines to this border polygon (x,y per line)"},
    {"filled", 0, "",
     "filled contours instead of lines: the polygons between consecutive\n"
     "levels, as GeoJSON MultiPolygons with \"lower\" and \"upper\""},
    {"output", 'o', "OUT",
     "the contour file: .txt drawing text (\"Pline.\" records),\n"
     ".geojson GeoJSON LineStrings with a \"level\" property"},
    {"quiet", 'q', "", "no progress bar, no summary line"},
    {"help", 'h', "", "this help"},
};

void printHelp() {
    std::printf(
        "Usage: varo contour GRID.dfg [--interval V | --levels a,b,c] -o OUT [options]\n"
        "\n"
        "Traces contour lines of a DFG grid (as 'varo grid' writes it). Without --interval\n"
        "or --levels the levels are round: the multiples of an interval of 1, 2, 2.5 or 5\n"
        "times a power of ten within the grid's value range, 10 to 20 of them, the count\n"
        "nearest 15 (on a tie, the larger interval). Undefined nodes break the lines.\n"
        "\n"
        "--filled writes the bands between consecutive levels instead, and the open-ended\n"
        "bands below the first and above the last level (\"lower\" resp. \"upper\" null):\n"
        "a band holds the points with lower < z <= upper on the surface the lines follow\n"
        "(each cell split into four triangles at its centre). Cells with an undefined corner\n"
        "belong to no band, so undefined areas and faults are holes; --border cuts the bands\n"
        "exactly along the polygon. Output .geojson only.\n"
        "\n"
        "Options:\n%s\n"
        "Example:\n"
        "  varo contour top.dfg --interval 10 --border licence.csv -o top.geojson\n"
        "  varo contour top.dfg --filled --border licence.csv -o top-bands.geojson\n",
        FormatOptionHelp(kContourOptions).c_str());
}

enum class ContourFormat { kDrawingText, kGeoJson };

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
    throw UsageError(path + ": unknown contour extension '" + extension +
                     "' (expected .txt or .geojson)");
}

}  // namespace

int RunContourCommand(std::span<const std::string> arguments) {
    const ParsedArguments args = ParseArguments(arguments, kContourOptions);
    if (args.Has("help")) {
        printHelp();
        return kExitSuccess;
    }
    if (args.Operands().empty()) {
        throw UsageError("missing GRID.dfg file");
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
    if (filled && format != ContourFormat::kGeoJson) {
        throw UsageError(*output + ": --filled writes GeoJSON polygons; give -o a .geojson name");
    }
    RefuseOutputOverInputs(*output, {gridPath, args.Value("border").value_or("")});
    if (args.Has("interval") && args.Has("levels")) {
        throw UsageError("give either --interval or --levels, not both");
    }
    std::optional<double> interval;
    if (const auto text = args.Value("interval")) {
        interval = ParseNumber(*text, "--interval");
        if (!(*interval > 0.0)) {
            throw UsageError("--interval " + *text + ": the interval must be positive");
        }
    }
    std::optional<std::vector<double>> explicitLevels;
    if (const auto text = args.Value("levels")) {
        explicitLevels = ParseNumberList(*text, "--levels", 1, kMaxLevels);
    }

    RequireInputFile(gridPath, "grid file");
    NVaro::CVaroSurface surface;
    if (surface.ReadDfg(gridPath.c_str()) != 1) {
        throw CliError(gridPath + ": not a DFG grid (write one with 'varo grid ... -o " +
                       std::filesystem::path(gridPath).stem().string() + ".dfg')");
    }
    if (surface.xnum() < 2 || surface.ynum() < 2) {
        throw CliError(gridPath + ": a grid of " + std::to_string(surface.xnum()) + " x " +
                       std::to_string(surface.ynum()) + " nodes has no cell to contour");
    }
    NBase::CCurve border;
    const NBase::CCurve* clip = nullptr;
    if (const auto borderPath = args.Value("border")) {
        border = LoadBorder(*borderPath);
        clip = &border;
    }
    const DefinedRange range = ScanDefinedRange(surface);
    if (range.defined == 0) {
        throw CliError(gridPath + ": the grid has no defined node");
    }
    LevelChoice levels;
    if (explicitLevels) {
        levels.levels = *explicitLevels;
    } else if (interval) {
        const auto chosen = IntervalLevels(range.zmin, range.zmax, *interval, kMaxLevels);
        if (!chosen) {
            throw UsageError("--interval " + FormatNumber(*interval) + " gives more than " +
                             std::to_string(kMaxLevels) + " levels over z " +
                             FormatNumber(range.zmin) + " to " + FormatNumber(range.zmax));
        }
        levels = *chosen;
    } else {
        const auto chosen = NiceLevelChoice(range.zmin, range.zmax);
        if (!chosen) {
            throw CliError(gridPath + ": the grid is flat (z " + FormatNumber(range.zmin) + " to " +
                           FormatNumber(range.zmax) + "), no contour interval; give --levels");
        }
        levels = *chosen;
    }

    AtomicOutput out(*output);
    const JobEnvironment environment(args.Has("quiet"));
    if (filled) {
        const std::size_t polygons = WriteContourBands(surface, levels, clip, out, *output);
        if (!environment.quiet()) {
            const std::string every =
                levels.interval > 0.0 ? ", interval " + FormatNumber(levels.interval) : "";
            std::printf("%s: %zu band polygons at %zu levels%s\n", output->c_str(), polygons,
                        levels.levels.size(), every.c_str());
        }
        return kExitSuccess;
    }
    NVaro::CVaroContour tracer;
    TraceContours(tracer, surface, levels.levels, clip);
    const std::vector<ContourLine> lines = ContourLinesOf(tracer);
    if (lines.empty()) {
        PrintWarning(gridPath + ": no contour line at the " + std::to_string(levels.levels.size()) +
                     " levels");
    }
    if (format == ContourFormat::kDrawingText) {
        const std::string gridName = std::filesystem::path(gridPath).filename().string();
        tracer.PrintContours(out.TempPath().c_str(), gridName.c_str());
    } else {
        WriteContoursGeoJson(lines, out.TempPath(), *output);
    }
    out.Commit();
    if (!environment.quiet()) {
        const std::string every =
            levels.interval > 0.0 ? ", interval " + FormatNumber(levels.interval) : "";
        std::printf("%s: %zu contour lines at %zu levels%s\n", output->c_str(), lines.size(),
                    levels.levels.size(), every.c_str());
    }
    return kExitSuccess;
}

}  // namespace varo_cli
