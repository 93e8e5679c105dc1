// varo grid: scattered samples to a grid file.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "atomic_output.h"
#include "cli_error.h"
#include "commands.h"
#include "contouring.h"
#include "grid_output.h"
#include "gridding.h"
#include "job_environment.h"
#include "map_inputs.h"
#include "text_output.h"

namespace varo_cli {
namespace {

const std::vector<OptionSpec> kGridOptionsBeforeMinCurvature = {
    {"step", 0, "DX[,DY]", "node spacing in x and y (DY defaults to DX); required"},
    {"extent", 0, "XMIN,XMAX,YMIN,YMAX",
     "grid extent; the first node is at (XMIN, YMIN). Default: the\n"
     "border's bounding box, else the samples' bounding box"},
    {"border", 0, "FILE", "border polygon, one x,y vertex per line; nodes outside\nare undefined"},
    {"faults", 0, "FILE",
     "faults: a PLINE line, then x,y lines, per fault; no sample\n"
     "reaches a node across a fault, nodes along it are undefined"},
    {"method", 0, "xpand|kriging|mincurv",
     "xpand: octant search, inverse squared distance (default);\n"
     "kriging: kriging with a variogram model (see --variogram);\n"
     "mincurv: minimum curvature with tension"},
    {"divisor", 0, "N", "scan divisor of the xpand search (default 8)"},
};

const std::vector<OptionSpec> kGridOptionsAfterMinCurvature = {
    {"smooth", 0, "N", "passes of five-point smoothing after gridding (default 0)"},
    {"threads", 0, "N", "worker threads of the gridder (default: every core)"},
    {"output", 'o', "OUT",
     "the grid file; its extension picks the format:\n"
     ".grd Surfer ASCII grid, .dfg varo binary grid,\n"
     ".asc ESRI ASCII grid (NODATA_value -999999),\n"
     ".tif GeoTIFF, .nc CF netCDF (both through GDAL)"},
    {"type", 0, "float64|float32", "values of .tif and .nc grids (default float64)"},
    {"quiet", 'q', "", "no progress bar, no summary line"},
    {"help", 'h', "", "this help"},
};

std::vector<OptionSpec> gridOptions() {
    std::vector<OptionSpec> options = kGridOptionsBeforeMinCurvature;
    const std::vector<OptionSpec>& minCurvature = MinCurvatureOptionList();
    options.insert(options.end(), minCurvature.begin(), minCurvature.end());
    const std::vector<OptionSpec>& kriging = KrigingOptionList();
    options.insert(options.end(), kriging.begin(), kriging.end());
    options.push_back({"std", 0, "PATH",
                       "kriging: also write the kriging standard deviation grid\n"
                       "(format by PATH's extension, as -o)"});
    options.insert(options.end(), kGridOptionsAfterMinCurvature.begin(),
                   kGridOptionsAfterMinCurvature.end());
    return options;
}

const std::vector<OptionSpec> kGridOptions = gridOptions();

void printHelp() {
    std::printf(
        "Usage: varo grid SAMPLES --step DX[,DY] -o OUT [options]\n"
        "\n"
        "Grids scattered samples onto a regular grid. SAMPLES holds one sample per line as\n"
        "x,y,z; a file ending in .xyz holds whitespace-separated x y z columns as GMT writes\n"
        "them. Lines that are not samples are skipped with a warning. Undefined nodes (along\n"
        "faults, outside the border, out of reach of the samples) hold -999999.\n"
        "\n"
        "Options:\n%s\n"
        "Examples:\n"
        "  varo grid wells.csv --border licence.csv --faults faults.txt --step 50 -o top.tif\n"
        "  varo grid wells.csv --method mincurv --tension 0.35 --step 50 -o top.grd\n"
        "  varo grid wells.csv --method kriging --variogram auto --neighbours 32 --step 50 \\\n"
        "      -o top.tif --std top-std.tif\n",
        FormatOptionHelp(kGridOptions).c_str());
}

}  // namespace

int RunGridCommand(std::span<const std::string> arguments) {
    const ParsedArguments args = ParseArguments(arguments, kGridOptions);
    if (args.Has("help")) {
        printHelp();
        return kExitSuccess;
    }
    if (args.Operands().empty()) {
        throw UsageError("missing SAMPLES file");
    }
    if (args.Operands().size() > 1) {
        throw UsageError("unexpected argument '" + args.Operands()[1] + "'");
    }
    const std::string samplesPath = args.Operands()[0];
    const auto output = args.Value("output");
    if (!output || output->empty()) {
        throw UsageError("missing -o OUT (the grid file to write)");
    }
    const GridFormat format = GridFormatForPath(*output);
    const auto stepText = args.Value("step");
    if (!stepText) {
        throw UsageError("missing --step DX[,DY]");
    }
    const std::vector<double> step = ParseNumberList(*stepText, "--step", 1, 2);
    const double dx = step[0];
    const double dy = step.size() > 1 ? step[1] : step[0];
    if (!(dx > 0.0) || !(dy > 0.0)) {
        throw UsageError("--step " + *stepText + ": the step must be positive");
    }
    GridJob job;
    job.samplesPath = samplesPath;
    job.method = ParseGridMethod(args.Value("method").value_or("xpand"));
    if (const auto divisor = args.Value("divisor")) {
        if (job.method != GridMethod::kXpand) {
            throw UsageError("--divisor applies to --method xpand only");
        }
        job.divisor = static_cast<int>(ParseInteger(*divisor, "--divisor", 1, 1000000));
    }
    job.minCurvature = ParseMinCurvatureOptions(args, job.method);
    job.kriging = ParseKrigingOptions(args, job.method);
    const auto stdPath = args.Value("std");
    std::optional<GridFormat> stdFormat;
    if (stdPath) {
        if (stdPath->empty()) {
            throw UsageError("--std needs a file name (the standard deviation grid)");
        }
        stdFormat = GridFormatForPath(*stdPath);
        if (std::filesystem::absolute(*stdPath).lexically_normal() ==
            std::filesystem::absolute(*output).lexically_normal()) {
            throw UsageError("--std " + *stdPath + " is the grid file itself; give another name");
        }
    }
    GridValueType valueType = GridValueType::kFloat64;
    if (const auto type = args.Value("type")) {
        valueType = ParseGridValueType(*type);
        if (!HasValueType(format) && !(stdFormat && HasValueType(*stdFormat))) {
            throw UsageError("--type applies to .tif and .nc grids; " + *output +
                             " stores its values in its own way");
        }
    }
    if (const auto threads = args.Value("threads")) {
        job.threads = static_cast<int>(ParseInteger(*threads, "--threads", 1, 4096));
    }
    int smoothPasses = 0;
    if (const auto smooth = args.Value("smooth")) {
        smoothPasses = static_cast<int>(ParseInteger(*smooth, "--smooth", 0, 10000));
    }
    std::optional<Extent> extent;
    if (const auto extentText = args.Value("extent")) {
        const std::vector<double> e = ParseNumberList(*extentText, "--extent", 4, 4);
        if (!(e[1] > e[0]) || !(e[3] > e[2])) {
            throw UsageError("--extent " + *extentText +
                             ": XMAX must exceed XMIN and YMAX must exceed YMIN");
        }
        extent = Extent{e[0], e[1], e[2], e[3]};
    }

    NVaro::CVaroScatterData samples;
    LoadSamples(samplesPath, samples);
    job.samples = &samples;
    NBase::CCurve border;
    if (const auto borderPath = args.Value("border")) {
        border = LoadBorder(*borderPath);
        job.border = &border;
    }
    if (const auto faultsPath = args.Value("faults")) {
        RequireFaultFile(*faultsPath);
        job.faultsPath = *faultsPath;
    }
    if (!extent) {
        // A border without area is left to the grid size check, which names its node counts.
        extent = NVaro::DefaultGridExtent(samples, job.border);
        if (job.border == nullptr && !extent->HasArea()) {
            throw CliError(samplesPath +
                           ": the samples span no area (all on one line); give --extent");
        }
    }

    NVaro::CVaroSurface surface;
    CreateSurface(surface, *extent, dx, dy, *stepText);
    AtomicOutput out(*output);  // fails early on a missing folder
    std::optional<AtomicOutput> stdOut;
    NVaro::CVaroSurface stddev;
    if (stdPath) {
        stdOut.emplace(*stdPath);
        job.stddev = &stddev;
    }

    const JobEnvironment environment(args.Has("quiet"));
    job.quiet = environment.quiet();
    RunGridder(job, surface);
    if (smoothPasses > 0) {
        surface.Smooth5(smoothPasses);
    }
    surface.SetRange(0.0, 0.0);  // the writers take the range of the finished values
    WriteGridFile(surface, format, out.TempPath(), *output, valueType);
    if (stdOut) {
        stddev.SetRange(0.0, 0.0);
        WriteGridFile(stddev, *stdFormat, stdOut->TempPath(), *stdPath, valueType);
    }
    out.Commit();
    if (stdOut) {
        stdOut->Commit();
    }
    if (!environment.quiet()) {
        std::printf("%s: %s of %d x %d nodes, %s\n", output->c_str(), GridFormatName(format),
                    surface.xnum(), surface.ynum(), DescribeValues(surface).c_str());
        if (stdOut) {
            std::printf("%s: standard deviation, %s of %d x %d nodes, %s\n", stdPath->c_str(),
                        GridFormatName(*stdFormat), stddev.xnum(), stddev.ynum(),
                        DescribeValues(stddev).c_str());
        }
    }
    return kExitSuccess;
}

}  // namespace varo_cli
