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
#include "crs.h"
#include "fault_input.h"
#include "grid_output.h"
#include "gridding.h"
#include "interrupt.h"
#include "job_environment.h"
#include "map_inputs.h"
#include "text_output.h"

namespace varo_cli {
namespace {

// Turns scattered samples into a grid file, with an optional kriging standard deviation grid and
// .prj side files. The option table is built once at program start and serves both the parser and
// the help text. RunGridCommand settles the command line first, then loads samples, border and
// faults, merges their coordinate systems, resolves the extent and runs the gridder. A GridJob
// carries the settings and points at samples, border and deviation surface, which live in
// RunGridCommand. Outputs go to temporary paths and are committed only after the last one has been
// written.
const std::vector<OptionSpec> kGridOptionsBeforeMinCurvature = {
    {"step", 0, "DX[,DY]", "node spacing in x and y (DY defaults to DX); required"},
    {"extent", 0, "XMIN,XMAX,YMIN,YMAX",
     "grid extent; the first node is at (XMIN, YMIN). Default: the\n"
     "border's bounding box, else the samples' bounding box"},
    {"border", 0, "FILE",
     "border polygon, one x,y vertex per line, or a polygon layer\n"
     "(.gpkg, .shp, .geojson: its largest polygon); nodes outside\n"
     "are undefined"},
    {"faults", 0, "FILE",
     "faults: a PLINE line, then x,y lines, per fault; GMT '>'\n"
     "segments; or a line layer (.gpkg, .shp, .geojson). No sample\n"
     "reaches a node across a fault, nodes along it are undefined"},
    {"method", 0, "xpand|kriging|mincurv|auto",
     "xpand: octant search, inverse squared distance (default);\n"
     "kriging: kriging with a variogram model (see --variogram);\n"
     "mincurv: minimum curvature with tension; auto: the gridder\n"
     "of 'varo cv --compare' that cross-validates best on this\n"
     "grid (10 block folds, seed 0; at least 10 samples), named\n"
     "on stderr; takes no gridder options"},
    {"divisor", 0, "N", "scan divisor of the xpand search (default 8)"},
};

// Kept apart from the first list so that the minimum curvature, kriging and --std entries can
// stand between them in the help. gridOptions() counts on --quiet and --help being the last two
// entries here.
const std::vector<OptionSpec> kGridOptionsAfterMinCurvature = {
    {"smooth", 0, "N", "passes of five-point smoothing after gridding (default 0)"},
    {"threads", 0, "N", "worker threads of the gridder and the grid writer (default: every\ncore)"},
    {"output", 'o', "OUT",
     "the grid file; its extension picks the format:\n"
     ".grd Surfer ASCII grid, .dfg varo binary grid,\n"
     ".asc ESRI ASCII grid (NODATA_value -999999), .zmap ZMAP+\n"
     "grid, .irap IRAP classic ASCII grid, .tif GeoTIFF, .nc CF\n"
     "netCDF (both through GDAL)"},
    {"type", 0, "float64|float32", "values of .tif and .nc grids (default float64)"},
    {"quiet", 'q', "", "no progress bar, no summary line"},
    {"help", 'h', "", "this help"},
};

// Joins the shared option lists with this command's own, in the order the help shows them. The
// insert positions are counted from the end of the list, so adding or moving entries in the lists
// above can shift where the single options land.
std::vector<OptionSpec> gridOptions() {
    std::vector<OptionSpec> options = SampleColumnOptionList();
    options.insert(options.end(), kGridOptionsBeforeMinCurvature.begin(),
                   kGridOptionsBeforeMinCurvature.end());
    // The last three entries at this point are faults, method and divisor, so end() - 3 is the gap
    // between border and faults. This has to run before anything else is appended.
    options.insert(options.end() - 3, BorderWhereOption());  // after --border
    const std::vector<OptionSpec>& minCurvature = MinCurvatureOptionList();
    options.insert(options.end(), minCurvature.begin(), minCurvature.end());
    const std::vector<OptionSpec>& kriging = KrigingOptionList();
    options.insert(options.end(), kriging.begin(), kriging.end());
    options.push_back({"std", 0, "PATH",
                       "kriging: also write the kriging standard deviation grid\n"
                       "(format by PATH's extension, as -o)"});
    options.insert(options.end(), kGridOptionsAfterMinCurvature.begin(),
                   kGridOptionsAfterMinCurvature.end());
    options.insert(options.end() - 2, BlankValueOption());  // before --quiet and --help
    // The position is computed again after the blank value option went in, so this one lands
    // behind it and still before --quiet.
    options.insert(options.end() - 2, CrsOption());
    return options;
}

// Has to stay below the two lists above: namespace-scope objects of one file are initialised in
// the order of their definitions, and gridOptions() reads both lists.
const std::vector<OptionSpec> kGridOptions = gridOptions();

void printHelp() {
    // The text is a printf format with one %s for the option list, so a percent sign added to the
    // text must be doubled.
    std::printf(
        "Usage: varo grid SAMPLES --step DX[,DY] -o OUT [options]\n"
        "\n"
        "Grids scattered samples onto a regular grid. SAMPLES is delimited text, one sample\n"
        "per line, its separator (comma, tab, semicolon or blanks) found from the first lines\n"
        "and its header line's names used (see --columns); a file ending in .xyz holds\n"
        "whitespace-separated x y z columns as GMT writes them; .gpkg, .shp, .geojson,\n"
        ".json, .gml, .kml and CSV:FILE.csv are point layers read through GDAL (see --z).\n"
        "Other than plain x,y,z text, a line on stdout tells how the file was read. Lines\n"
        "that are not samples are skipped with a warning. Undefined nodes (along faults,\n"
        "outside the border, out of reach of the samples) hold -999999, or each format's\n"
        "own blank: 1.70141e+38 in .grd (see --blank-value), 1.0E+30 in .zmap, 9999900.0\n"
        "in .irap.\n"
        "\n"
        "Options:\n%s\n"
        "Examples:\n"
        "  varo grid wells.csv --border licence.csv --faults faults.txt --step 50 -o top.tif\n"
        "  varo grid wells.csv --method mincurv --tension 0.35 --step 50 -o top.grd\n"
        "  varo grid wells.csv --border licence.csv --step 25 -o top.zmap\n"
        "  varo grid wells.csv --method kriging --variogram auto --neighbours 32 --step 50 \\\n"
        "      -o top.tif --std top-std.tif\n"
        "  varo grid wells.csv --border licence.csv --faults faults.txt --step 50 --method auto "
        "\\\n"
        "      -o top.grd\n",
        FormatOptionHelp(kGridOptions).c_str());
}

}  // namespace

// Throws on a wrong command line or a failed step and returns only on success or after --help.
// Option checks that need no file contents come first, so that a typing mistake is reported before
// a large sample file is read.
int RunGridCommand(std::span<const std::string> arguments) {
    const ParsedArguments args = ParseArguments(arguments, kGridOptions);
    if (args.Has("help")) {
        printHelp();
        return kExitSuccess;
    }
    const std::string samplesPath = SingleOperand(args, "SAMPLES");
    const auto output = args.Value("output");
    if (!output || output->empty()) {
        throw UsageError("missing -o OUT (the grid file to write)");
    }
    const GridFormat format = GridFormatForPath(*output);
    const std::string borderInput = args.Value("border").value_or("");
    const std::string faultsInput = args.Value("faults").value_or("");
    // Done before anything is opened for writing, because an output that names one of the inputs
    // would replace the user's data. The --std grid gets the same check below.
    RefuseOutputOverInputs(*output, {samplesPath, borderInput, faultsInput});
    if (const auto stdText = args.Value("std")) {
        RefuseOutputOverInputs(*stdText, {samplesPath, borderInput, faultsInput});
    }
    const auto stepText = args.Value("step");
    if (!stepText) {
        throw UsageError("missing --step DX[,DY]");
    }
    const GridStep step = ParseGridStep(*stepText);
    GridJob job;
    job.samplesPath = samplesPath;
    const std::string methodText = args.Value("method").value_or("xpand");
    const bool automatic = methodText == "auto";
    // With auto the job's gridder settings stay at their defaults until ChooseGridderAutomatically
    // fills them in, so gridder options on the command line are refused instead of being silently
    // overridden.
    if (automatic) {
        RejectGridderOptions(args, "--method auto");
    } else {
        job.method = ParseGridMethod(methodText);
        job.divisor = ParseDivisorOption(args, job.method);
        job.minCurvature = ParseMinCurvatureOptions(args, job.method);
        job.blankRadius = ParseBlankRadius(args);
        job.kriging = ParseKrigingOptions(args, job.method);
    }
    const auto stdPath = args.Value("std");
    // Holds a value exactly when --std was given; the later uses of *stdFormat rely on that.
    std::optional<GridFormat> stdFormat;
    if (stdPath) {
        if (stdPath->empty()) {
            throw UsageError("--std needs a file name (the standard deviation grid)");
        }
        stdFormat = GridFormatForPath(*stdPath);
        // Both paths are made absolute and normalised before the comparison, so that top.tif and
        // ./top.tif count as the same file. Otherwise the second commit would replace the grid
        // with its standard deviation.
        if (std::filesystem::absolute(*stdPath).lexically_normal() ==
            std::filesystem::absolute(*output).lexically_normal()) {
            throw UsageError("--std " + *stdPath + " is the grid file itself; give another name");
        }
    }
    GridWriteOptions gridFiles = ParseGridWriteOptions(args);
    std::optional<Crs> crs = ParseCrsOption(args);
    if (crs) {
        gridFiles.crsWkt = crs->wkt;
    }
    // An empty optional compares unequal to any format, so without --std the -o format alone
    // decides. With --std one Surfer file among the two is enough for the option to make sense.
    if (args.Has("blank-value") && format != GridFormat::kSurfer &&
        stdFormat != GridFormat::kSurfer) {
        throw UsageError("--blank-value applies to Surfer .grd files; neither -o " + *output +
                         (stdPath ? " nor --std " + *stdPath : std::string()) + " is one");
    }
    // One .tif or .nc among the two files is enough: -o top.grd --std dev.tif --type float32 is
    // accepted, and the type then concerns dev.tif.
    if (args.Has("type") && !HasValueType(format) && !(stdFormat && HasValueType(*stdFormat))) {
        throw UsageError("--type applies to .tif and .nc grids; " + *output +
                         " stores its values in its own way");
    }
    if (const auto threads = args.Value("threads")) {
        job.threads = ParseThreadCount(*threads);
    }
    // Copied outside the if, so that the writer follows the job's own default as well when
    // --threads is absent.
    gridFiles.threads = job.threads;
    int smoothPasses = 0;
    if (const auto smooth = args.Value("smooth")) {
        smoothPasses = static_cast<int>(ParseInteger(*smooth, "--smooth", 0, 10000));
    }
    const std::optional<Extent> extentGiven = ParseGridExtent(args);

    const SampleColumnChoice columns = ParseSampleColumnOptions(args);
    const std::string borderWhere = args.Value("border-where").value_or("");
    if (!borderWhere.empty() && borderInput.empty()) {
        throw UsageError("--border-where picks the border polygon of --border FILE; give --border");
    }
    NVaro::CVaroScatterData samples;
    const SampleFileSummary read = LoadSamples(samplesPath, samples, columns);
    AnnounceSamples(read, args.Has("quiet"));
    // The job keeps a pointer, so samples must outlive the gridder run; the same holds for border
    // and stddev further down.
    job.samples = &samples;
    NBase::CCurve border;
    std::string borderCrs;
    if (!borderInput.empty()) {
        BorderInput input = ReadBorderInput(borderInput, borderWhere);
        border = std::move(input.ring);
        borderCrs = std::move(input.crsWkt);
        job.border = &border;
    }
    std::string faultsCrs;
    if (!faultsInput.empty()) {
        faultsCrs = ReadFaultInput(faultsInput).crsWkt;  // reads it now, before any work
        // The job takes the path, not the faults just read; the read above is needed here for the
        // coordinate system and to meet a bad file early.
        job.faultsPath = faultsInput;
    }
    crs = MergeInputCrs(
        crs, {{read.crsWkt, samplesPath}, {borderCrs, borderInput}, {faultsCrs, faultsInput}});
    // Set a second time because the merged system may come from a layer even when --crs was not
    // given.
    if (crs) {
        gridFiles.crsWkt = crs->wkt;
    }
    // Needs the samples and the border in memory: without --extent the bounding box of the border
    // is used, else that of the samples.
    const Extent extent = ResolveGridExtent(extentGiven, samples, job.border, samplesPath);
    WarnIfDegrees(std::span<const double>(samples.xData(), samples.Size()),
                  std::span<const double>(samples.yData(), samples.Size()), crs, samplesPath);

    NVaro::CVaroSurface surface;
    CreateSurface(surface, extent, step.dx, step.dy, step.text);
    AtomicOutput out(*output);  // fails early on a missing folder
    // A .prj beside the grid formats that carry no system themselves.
    const auto needsPrj = [&](GridFormat f) {
        return crs && (f == GridFormat::kEsriAscii || f == GridFormat::kSurfer);
    };
    std::optional<AtomicOutput> prjOut;
    if (needsPrj(format)) {
        prjOut.emplace(PrjPathFor(*output));
    }
    std::optional<AtomicOutput> stdPrjOut;
    if (stdFormat && needsPrj(*stdFormat)) {
        stdPrjOut.emplace(PrjPathFor(*stdPath));
    }
    std::optional<AtomicOutput> stdOut;
    NVaro::CVaroSurface stddev;
    // Asking for the deviation is done by setting this pointer; without --std the job never
    // receives a surface for it.
    if (stdPath) {
        stdOut.emplace(*stdPath);
        job.stddev = &stddev;
    }

    const JobEnvironment environment(args.Has("quiet"));
    // The environment's answer is used from here on instead of the bare flag, for the gridder as
    // well as for the summary lines at the end.
    job.quiet = environment.quiet();
    if (automatic) {
        // Must come before RunGridder, which reads the choice from the job. The geometry is that
        // of the final grid, so the gridders are compared on the nodes that will be computed.
        ChooseGridderAutomatically(job, GridGeometryOver(extent, step));
    }
    RunGridder(job, surface);
    // Only the gridded values are smoothed; the standard deviation grid keeps the values the
    // gridder gave it.
    if (smoothPasses > 0) {
        surface.Smooth5(smoothPasses);
        ThrowIfInterrupted();  // the passes stop at Ctrl-C
    }
    surface.SetRange(0.0, 0.0);  // the writers take the range of the finished values
    WriteGridFile(surface, format, out.TempPath(), *output, gridFiles);
    if (stdOut) {
        stddev.SetRange(0.0, 0.0);
        WriteGridFile(stddev, *stdFormat, stdOut->TempPath(), *stdPath, gridFiles);
    }
    // Loops over pointers because the optionals own their outputs and have to be changed in place,
    // not copied.
    for (std::optional<AtomicOutput>* prj : {&prjOut, &stdPrjOut}) {
        if (*prj) {
            TextOutput text((*prj)->TempPath(), (*prj)->Target().string());
            text.Write(PrjText(*crs));
            text.Close();
        }
    }
    // Nothing is committed until each file has been written in full, so a failed write or a Ctrl-C
    // during writing leaves this point unreached and the targets untouched by a commit.
    out.Commit();
    if (stdOut) {
        stdOut->Commit();
    }
    for (std::optional<AtomicOutput>* prj : {&prjOut, &stdPrjOut}) {
        if (*prj) {
            (*prj)->Commit();
        }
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
