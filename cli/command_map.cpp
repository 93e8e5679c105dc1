// varo map and varo demo: the whole road from samples to a map folder.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "arguments.h"
#include "atomic_output.h"
#include "cli_error.h"
#include "commands.h"
#include "contouring.h"
#include "crs.h"
#include "fault_input.h"
#include "folder_output.h"
#include "geojson_output.h"
#include "grid_output.h"
#include "gridding.h"
#include "interrupt.h"
#include "job_environment.h"
#include "levels.h"
#include "map/colour_choice.h"
#include "map/map_picture.h"
#include "map_inputs.h"
#include "messages.h"
#include "text_output.h"
#include "validation.h"
#include "variogram_svg.h"
#include "varo/base/detail/printf_numbers.h"
#include "varo/base/file.h"
#include "varo/contour/contour_bands.h"
#include "varo/mesh/mesh_files.h"
#include "varo/mesh/mesh_generator.h"

namespace varo_cli {
namespace {

// Makes a folder holding a contour map, its grids, vector layers and picture from samples, a
// border and optional faults. The map and demo commands each fill a MapRequest and hand it to
// runMap, which loads the inputs and takes one of two roads: the mesh generator's own, or a
// separate gridder with its own smoothing and levels. Both leave their surface, lines and levels
// in a MapResult, which cross-validation and the file writers then share. The writers are
// collected as a list of callbacks, run in list order into a temporary folder, and the folder is
// committed once they have all succeeded.
const std::vector<OptionSpec> kMapGriddingOptions = {
    {"border", 0, "FILE",
     "border polygon, one x,y vertex per line, or a polygon layer\n"
     "(.gpkg, .shp, .geojson: its largest polygon); required"},
    {"faults", 0, "FILE",
     "faults: a PLINE line, then x,y lines, per fault; GMT '>'\n"
     "segments; or a line layer (.gpkg, .shp, .geojson)"},
    {"step", 0, "DX[,DY]", "node spacing in x and y (DY defaults to DX); required"},
    {"extent", 0, "XMIN,XMAX,YMIN,YMAX",
     "grid extent; the first node is at (XMIN, YMIN). Default: the\n"
     "border's bounding box"},
    {"method", 0, "xpand|kriging|mincurv",
     "xpand: the mesh generator's octant search and 5 smoothing\n"
     "passes (default); kriging: kriging with a variogram model\n"
     "(see --variogram); mincurv: minimum curvature with tension"},
    {"smooth", 0, "N",
     "passes of five-point smoothing after gridding (default 5 for\n"
     "xpand, 0 for kriging and mincurv)"},
    {"interval", 0, "V", "contour every V (levels at the multiples of V)"},
    {"levels", 0, "a,b,c", "contour exactly these levels"},
};

// Contour levels a map takes at most, as 'varo contour' does.
constexpr std::size_t kMaxLevels = 10000;

// A list of its own so that the fold options, which have a meaning only together with --cv, can
// follow it directly in the help.
const std::vector<OptionSpec> kMapValidationOptions = {
    {"cv", 0, "",
     "also cross-validate the map's gridder at the samples:\n"
     "residuals.csv in DIR, the scores on stdout and the sample\n"
     "dots of map.svg coloured by residual (see below)"},
};

const std::vector<OptionSpec> kMapDrawingOptions = {
    {"output", 'o', "DIR", "the folder to write into (created when missing)"},
    BlankValueOption(),
    CrsOption(),
    {"title", 0, "TEXT", "title of map.svg (default: the sample file's name)"},
    {"units", 0, "TEXT", "caption of the colour bar (default \"z\"), e.g. \"Depth (m)\""},
    {"elevation", 0, "",
     "z is an elevation (positive up); by default z is a depth\n"
     "(positive down), so the shallowest values are the highs"},
    {"palette", 0, "NAME",
     "colours of the relief and the colour bar: rdylbu (default),\n"
     "viridis, cividis or magma"},
    {"color-scale", 0, "linear|log|equalized",
     "how z spreads over the palette: in proportion (default), by\n"
     "its logarithm (z must be positive) or by the histogram of\n"
     "the defined nodes, each colour covering about as many"},
    {"bands", 0, "",
     "colour map.svg in filled bands between the contour levels\n"
     "instead of the shaded relief, each in the colour of its\n"
     "middle value; takes the round levels (see above)"},
    {"png", 0, "", "the picture also as map.png, drawn by rsvg-convert (librsvg)"},
    {"quiet", 'q', "", "no progress bar, no list of written files"},
    {"help", 'h', "", "this help"},
};

// Assembles the table in the order of the help: sample columns, gridding, minimum curvature,
// kriging, validation with its folds, drawing.
std::vector<OptionSpec> mapOptions() {
    std::vector<OptionSpec> options = kMapGriddingOptions;
    // Relies on --border being the first entry of the gridding list, and has to run before the
    // column options are put in front; afterwards begin() + 1 would point into those.
    options.insert(options.begin() + 1, BorderWhereOption());
    const std::vector<OptionSpec>& columns = SampleColumnOptionList();
    options.insert(options.begin(), columns.begin(), columns.end());
    const std::vector<OptionSpec>& minCurvature = MinCurvatureOptionList();
    options.insert(options.end(), minCurvature.begin(), minCurvature.end());
    const std::vector<OptionSpec>& kriging = KrigingOptionList();
    options.insert(options.end(), kriging.begin(), kriging.end());
    options.insert(options.end(), kMapValidationOptions.begin(), kMapValidationOptions.end());
    const std::vector<OptionSpec>& folds = FoldOptionList();
    options.insert(options.end(), folds.begin(), folds.end());
    options.insert(options.end(), kMapDrawingOptions.begin(), kMapDrawingOptions.end());
    return options;
}

// Initialised at program start from the lists above, so it must stay below them in this file.
const std::vector<OptionSpec> kMapOptions = mapOptions();

const std::vector<OptionSpec> kDemoOptions = {
    {"quiet", 'q', "", "no progress bar, no list of written files"},
    {"help", 'h', "", "this help"},
};

// Kept as text because it takes the same way through ParseNumberList as a typed --step, and is
// also printed in the demo's help.
constexpr const char* kDemoStep = "50";

// What one map run is asked to do, filled by the command functions and then passed by value. An
// optional that is empty means the option was not given, which differs from giving the default
// value: the choice of road depends on it.
struct MapRequest {
    std::string samplesPath;
    SampleColumnChoice columns;  // --columns, --x, --y, --z
    std::string borderPath;
    std::string borderWhere;  // --border-where
    std::string faultsPath;   // empty: none
    GridMethod method = GridMethod::kXpand;
    NVaro::CMinCurvatureSettings minCurvature;  // --method mincurv only
    KrigingOptions kriging;                     // --method kriging only
    double dx = 0.0;
    double dy = 0.0;
    // The step as typed, kept beside dx and dy for messages about the grid size.
    std::string stepText;
    std::filesystem::path folder;
    std::string title;
    std::string valueLabel = "z";
    bool elevation = false;
    bool quiet = false;
    std::optional<NVaro::FoldSettings> folds;  // --cv: the cross-validation's folds
    GridWriteOptions gridFiles;                // grid.grd's blank value, grid.tif's system
    std::optional<Crs> crs;                    // --crs
    std::optional<Extent> extent;              // --extent; default: the border's bounding box
    std::optional<int> smoothPasses;           // --smooth; default: 5 for xpand, else 0
    std::optional<double> interval;            // --interval
    std::optional<std::vector<double>> explicitLevels;  // --levels
    Palette palette = Palette::kRdYlBu;
    ColourScaleKind colourScale = ColourScaleKind::kLinear;
    bool bands = false;        // --bands: filled contour bands instead of the relief
    double blankRadius = 0.0;  // --blank: nodes farther from every sample they see undefined
    std::string rsvgConvert;   // --png: the program that draws map.png; empty: no map.png

    // The mesh generator's CreateContour chooses its own extent, smoothing and levels: any of
    // these options, and the other gridders, take the gridder road. So do the bands, which are
    // traced on the gridder road's surface at its levels, so that their edges are its lines,
    // and blanking, which the generator does not do.
    bool OnGridderRoad() const {
        // The optionals are tested for being present, not for their value: --smooth 0 and --smooth
        // 5 both lead to the gridder road, although 5 is also the default number of passes.
        return method != GridMethod::kXpand || extent || smoothPasses || interval ||
               explicitLevels || bands || blankRadius > 0.0;
    }
    // A given --smooth wins, including 0. Without it xpand gets 5 passes and the other methods
    // none.
    int SmoothPasses() const { return smoothPasses.value_or(method == GridMethod::kXpand ? 5 : 0); }
};

void printMapHelp() {
    std::printf(
        "Usage: varo map SAMPLES --border FILE --step DX[,DY] -o DIR [options]\n"
        "\n"
        "Grids the samples inside the border's bounding box (octant search, scan divisor 8),\n"
        "smooths the grid (five-point filter, 5 passes), traces contours at the mesh\n"
        "generator's interval of one significant digit, clips them to the border and leaves\n"
        "the nodes outside it undefined. With --method kriging or mincurv that gridder makes\n"
        "the grid instead, nothing smooths it (both give smooth surfaces themselves) and the\n"
        "levels are the round ones of 'varo contour' (10 to 20 multiples of 1, 2, 2.5 or 5\n"
        "times a power of ten). --extent, --smooth, --interval, --levels and --blank run the\n"
        "same steps outside the mesh generator (octant search, scan divisor 8, then the\n"
        "passes of --smooth, 5 by default), since the generator chooses extent, smoothing and\n"
        "levels itself and blanks nothing; the grid is then the same as the generator's for\n"
        "the same choices. --bands takes the same road with the round levels, so that the\n"
        "band edges are the drawn contour lines. Writes into DIR:\n"
        "  map.txt            drawing text: 3-D mesh, samples, border and contours\n"
        "  grid.grd           Surfer ASCII grid (blanked nodes 1.70141e+38)\n"
        "  grid.dfg           DFG binary grid (input of 'varo contour')\n"
        "  grid.asc           ESRI ASCII grid (NODATA_value -999999)\n"
        "  grid.tif           GeoTIFF (when the GDAL plug-in loads)\n"
        "  contours.geojson   contour lines with their level\n"
        "  border.geojson     the border polygon\n"
        "  faults.geojson     the faults (with --faults)\n"
        "  map.svg            the map: shaded relief (or with --bands filled bands),\n"
        "                     contours, faults, border, samples\n"
        "  map.png            with --png: map.svg drawn by rsvg-convert\n"
        "  variogram.svg      the experimental variogram and the model (--method kriging\n"
        "                     with --variogram auto or a model)\n"
        "  residuals.csv      with --cv: x,y,z,predicted,residual,fold per sample, as\n"
        "                     'varo cv -o' writes it\n"
        "\n"
        "--cv cross-validates the gridder of the map as 'varo cv' does (default folds: 10\n"
        "blocks, seed 0) on the map's grid, with the border (samples outside it are not\n"
        "predicted) and the faults; unless -q the last line on stdout is the scores (rmse=R\n"
        "mae=M me=E n=N undefined=U). The default road is cross-validated as the octant\n"
        "search alone (scan divisor 8): its five smoothing passes are not part of it. map.svg\n"
        "then colours each sample by its residual, blue below z, white at 0, red above, up to\n"
        "the largest |residual|; samples without a prediction are grey rings.\n"
        "\n"
        "Options:\n%s\n"
        "Examples:\n"
        "  varo map wells.csv --border licence.csv --faults faults.txt --step 50 -o top/\n"
        "  varo map wells.csv --border licence.csv --method mincurv --step 50 -o top-mc/\n"
        "  varo map wells.csv --border licence.csv --step 50 --cv -o top-cv/\n",
        FormatOptionHelp(kMapOptions).c_str());
}

void printDemoHelp() {
    std::printf(
        "Usage: varo demo [DIR] [options]\n"
        "\n"
        "Runs 'varo map' on the bundled demo data set (320 wells of a faulted top-reservoir\n"
        "depth horizon, a border of 12 vertices, three normal faults) with a step of %s m,\n"
        "into DIR (default varo-demo/), and lists the files it wrote. The data set and the\n"
        "script that made it are in the data/ folder of the source tree.\n"
        "\n"
        "Options:\n%s",
        kDemoStep, FormatOptionHelp(kDemoOptions).c_str());
}

// One file of the map folder: written to its temporary file, renamed when all are written.
struct MapFile {
    std::string name;
    std::string description;
    // Writes the bytes to tempPath and uses shownName, the final path, in messages, so that the
    // user never reads about a temporary file. The callbacks capture runMap's locals by reference
    // and may only be called while it is running.
    std::function<void(const std::string& tempPath, const std::string& shownName)> write;
};

// Filled by one of the two roads. The surface and the levels are set by both, while generator and
// tracer each belong to one road; Lines() picks the right one.
struct MapResult {
    GridLib::CMeshGenerator generator;  // --method xpand: its tracer holds the clipped lines
    NVaro::CVaroContour tracer;         // the clipped lines of the other methods
    NVaro::CVaroSurface surface;        // the stored mesh: outside the border undefined
    LevelChoice levels;
    std::vector<NVaro::ContourBand> bands;  // --bands: the bands at the levels, in the border
    GridOutcome grid;                       // what the kriging and mincurv roads' gridder used

    // Repeats the test by which runMap chose the road. If the two ever differed, this would return
    // a tracer that nothing had been traced into.
    NVaro::CVaroContour& Lines(const MapRequest& request) {
        return request.OnGridderRoad() ? tracer : generator.GetContour();
    }
};

// The mesh generator's road: CreateContour grids over the border's bounding box (scan divisor
// 8), smooths with 5 passes, chooses the levels from the smoothed grid's range, traces them on
// the whole rectangle, clips the lines to the border and stores the mesh with the nodes outside
// the border undefined. The stored mesh becomes a surface again for the grid writers and the
// picture.
void runContourRoad(const MapRequest& request, const NVaro::CVaroScatterData& samples,
                    const NBase::CCurve& border, MapResult& result) {
    Extent extent;
    border.GetRange(extent.xmin, extent.ymin, extent.xmax, extent.ymax);
    // Refuses an unreasonable step before the generator is asked to build the mesh.
    CheckGridSize(extent, request.dx, request.dy, request.stepText);

    std::vector<GridLib::DPoint> borderPoints;
    for (int k = 0; k < border.Count(); ++k) {
        borderPoints.push_back({border.x(k), border.y(k)});
    }
    std::vector<GridLib::MDPoint> samplePoints;
    for (long k = 0; k < samples.Size(); ++k) {
        samplePoints.push_back({samples.x(k), samples.y(k), samples.z(k)});
    }
    GridLib::CMeshGenerator& generator = result.generator;
    generator.SetBorderPoints(borderPoints.data(), static_cast<int>(borderPoints.size()));
    generator.SetMPoints(samplePoints.data(), static_cast<int>(samplePoints.size()));
    generator.SetStep(request.dx, request.dy);
    if (!request.faultsPath.empty()) {
        std::vector<std::vector<GridLib::DPoint>> lines;
        for (const NVaro::CVFault& fault : ReadFaultInput(request.faultsPath).faults) {
            std::vector<GridLib::DPoint>& line = lines.emplace_back();
            for (int k = 0; k < fault.Count(); ++k) {
                line.push_back({fault.x(k), fault.y(k)});
            }
        }
        // Called only with a fault file; without one the generator is left with no fault lines
        // set.
        generator.SetFaultLines(lines);
    }
    generator.CreateContour();
    // Checked before the mesh is looked at, so that a cancelled run ends as an interruption and is
    // not reported as a flat grid.
    ThrowIfInterrupted();

    int nx = 0;
    int ny = 0;
    generator.GetGridCount(nx, ny);
    // A mesh that is too small or does not hold a value for each node means the generator produced
    // no usable grid. The product is taken in std::size_t, so large counts do not overflow int;
    // 227 x 171 nodes must give 38817 values.
    if (nx < 2 || ny < 2 || generator.GetMeshValues().size() != static_cast<std::size_t>(nx) * ny) {
        throw CliError(request.samplesPath +
                       ": the samples give a flat grid (or no defined node); no contour levels, "
                       "no map");
    }
    // Mesh value 0 is node (0, 0), so its x and y serve as the origin of the surface.
    const GridLib::MDPoint first = generator.GetMeshValue(0);
    if (result.surface.Create(nx, ny, first.x, first.y, request.dx, request.dy) != 1) {
        throw CliError("not enough memory for a grid of " + std::to_string(nx) + " x " +
                       std::to_string(ny) + " nodes");
    }
    for (int i = 0; i < nx; ++i) {
        ThrowIfInterrupted();
        for (int j = 0; j < ny; ++j) {
            // The generator stores its nodes with j running fastest: with ny = 171, node (2, 3) is
            // value 2 * 171 + 3 = 345. Swapping the roles of i and j would scramble any grid that
            // is not constant.
            result.surface.SetValue(i, j, generator.GetMeshValue(i * ny + j).z);
        }
    }
    // The levels CreateContour traced: those of the range it stored.
    double zmax = 0.0;
    double zmin = 0.0;
    // Takes the maximum first, while OneDigitLevels below wants the minimum first. Both are plain
    // doubles, so the compiler would not notice a mix-up.
    generator.GetMeshMValue(zmax, zmin);
    if (const auto chosen = OneDigitLevels(zmin, zmax)) {
        result.levels = *chosen;
    }
}

// The levels of --levels, --interval or, by default, the mesh generator's rule over the
// defined range.
LevelChoice chooseLevels(const MapRequest& request, const DefinedRange& range) {
    // Comes before the other choices, since the range means nothing without a defined node; even
    // --levels cannot make a map of an empty grid.
    if (range.defined == 0) {
        throw CliError(request.samplesPath +
                       ": the grid has no defined node; no contour levels, "
                       "no map");
    }
    // Explicit levels are taken as given, without a look at the range. That is why a flat grid,
    // for which the default rules find no levels, can still be drawn with --levels.
    if (request.explicitLevels) {
        LevelChoice levels;
        levels.levels = *request.explicitLevels;
        return levels;
    }
    if (request.interval) {
        // Gives no value when the range would need more than kMaxLevels levels. An interval of
        // 0.01 over z from 0 to 200 would need about 20000, twice the limit, and ends in the error
        // below.
        const auto chosen = IntervalLevels(range.zmin, range.zmax, *request.interval, kMaxLevels);
        if (!chosen) {
            throw UsageError("--interval " + FormatNumber(*request.interval) + " gives more than " +
                             std::to_string(kMaxLevels) + " levels over z " +
                             FormatNumber(range.zmin) + " to " + FormatNumber(range.zmax));
        }
        return *chosen;
    }
    // The octant search keeps the mesh generator's one-digit rule, so that its grid and lines
    // are the generator's for the same choices; kriging, mincurv and the bands take the round
    // levels of varo contour, with their index levels on multiples of five intervals.
    const std::optional<LevelChoice> chosen = request.method == GridMethod::kXpand && !request.bands
                                                  ? OneDigitLevels(range.zmin, range.zmax)
                                                  : NiceLevelChoice(range.zmin, range.zmax);
    // Neither rule finds levels when the minimum and maximum leave no range to divide.
    if (!chosen) {
        throw CliError(request.samplesPath +
                       ": the samples give a flat grid (or no defined node); no contour levels, "
                       "no map; give --levels");
    }
    return *chosen;
}

// The road of --method kriging and mincurv and of the options the mesh generator does not take:
// the generator's steps with that gridder (the octant search with scan divisor 8 for xpand),
// the passes of SmoothPasses() and the levels asked for. As in the generator the gridder sees no
// border: it grids the whole extent, the contours are traced on it and clipped to the border,
// and only then the nodes outside the border become undefined, so that the lines reach the
// border.
void runGridderRoad(const MapRequest& request, NVaro::CVaroScatterData& samples,
                    const NBase::CCurve& border, MapResult& result) {
    Extent extent;
    // Without --extent this is the same bounding box the mesh generator's road uses, so both roads
    // grid the same area by default.
    if (request.extent) {
        extent = *request.extent;
    } else {
        border.GetRange(extent.xmin, extent.ymin, extent.xmax, extent.ymax);
    }
    CreateSurface(result.surface, extent, request.dx, request.dy, request.stepText);

    GridJob job;
    job.samplesPath = request.samplesPath;
    job.samples = &samples;
    // The gridder gets the fault file by its path; the fault lines for the picture and the GeoJSON
    // file are read separately in runMap.
    job.faultsPath = request.faultsPath;
    job.method = request.method;
    job.minCurvature = request.minCurvature;
    job.kriging = request.kriging;
    job.blankRadius = request.blankRadius;
    // Asks the gridder to hand back the experimental variogram's lags as well; runMap writes
    // variogram.svg only when it got them.
    job.wantLags = true;
    job.quiet = request.quiet;
    // The outcome is kept because the caption, the cross-validation and variogram.svg need the
    // model that was really used, which with an automatic variogram is not in the request.
    result.grid = RunGridder(job, result.surface);
    ThrowIfInterrupted();
    if (request.SmoothPasses() > 0) {
        result.surface.Smooth5(request.SmoothPasses());
    }

    // The range is scanned after the smoothing, so the levels fit the values the contours are
    // traced on and not the wider range the gridder may have left.
    result.levels = chooseLevels(request, ScanDefinedRange(result.surface));
    TraceContours(result.tracer, result.surface, result.levels.levels, &border);
    if (request.bands) {
        // On the surface the lines were traced on, cut along the border as the lines are.
        NVaro::ContourBandOptions options;
        options.border = &border;
        result.bands = NVaro::TraceContourBands(result.surface, result.levels.levels, options);
        ThrowIfInterrupted();
    }
    // CutOff gets a copy because border is a const reference here, and runMap still uses it for
    // the drawing text, the cross-validation and the border layer.
    NBase::CCurve clip = border;
    result.surface.CutOff(clip);
}

// map.txt of the kriging and mincurv roads, in the order of the generator's Export: the mesh
// (the surface's 3dmesh record), the samples inside the border, the closed border and the
// contour lines (the tracer's drawing text, which shortens the lines it holds: write it last).
void writeDrawing(NVaro::CVaroSurface& surface, const NVaro::CVaroScatterData& samples,
                  const NBase::CCurve& border, NVaro::CVaroContour& tracer,
                  const std::string& tempPath, const std::string& shownName) {
    CStdioFile file;
    if (!file.Open(tempPath.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText)) {
        // The message names the final file, not the temporary one that failed to open.
        throw CliError(shownName + ": cannot create the drawing file: " + std::strerror(errno));
    }
    surface.WriteGrid3DMesh(file);
    // A working copy of the const border, used for the inside test and for writing the outline.
    NBase::CCurve ring = border;
    // The samples and the border are collected in memory and go to the file in one write, after
    // the mesh and before the contours.
    std::string text = "\n";
    char number[NBase::detail::kMaxFixedChars];
    // Appends one number in fixed notation through the shared buffer. FormatFixed tells where the
    // digits end, so the buffer needs no terminating zero.
    const auto fixed = [&](double value) {
        text.append(number, NBase::detail::FormatFixed(number, number + sizeof number, value, 6));
    };
    for (long k = 0; k < samples.Size(); ++k) {
        // Samples outside the border still took part in the gridding; they are left out of the
        // drawing only.
        if (ring.IsInside(samples.x(k), samples.y(k)) != 0) {
            text += "3dPoint  ";
            fixed(samples.x(k));
            text += ',';
            fixed(samples.y(k));
            text += ',';
            fixed(samples.z(k));
            text += " 0  Point\n";
        }
    }
    text += "\nPline.\n";
    // Runs one step past the last vertex to close the outline: a border of 12 vertices gives 13
    // lines, since k = 12 leads back to vertex 12 % 12 = 0.
    for (int k = 0; k <= ring.Count(); ++k) {
        const int vertex = k % ring.Count();
        fixed(ring.x(vertex));
        text += ',';
        fixed(ring.y(vertex));
        text += '\n';
    }
    text += "\n";
    // Each further part is written only while the file has no error, so a full disk does not cost
    // the time of formatting the contours. The error itself is reported after Close().
    if (file.WriteError() == 0) {
        file.WriteString(text.c_str());
    }
    if (file.WriteError() == 0) {
        tracer.PrintContours(file, "");
    }
    // Every write of the three writers went through the file, which keeps the first failure.
    if (!file.Close()) {
        ThrowWriteFailed(shownName, "the drawing file");
    }
    ThrowIfInterrupted();  // a cancelled writer stops early without a failure
}

// Describes the gridder for the subtitle of the picture, from the settings in the request and, for
// kriging, from what the run reported back.
std::string methodCaption(const MapRequest& request, const MapResult& result) {
    const int passes = request.SmoothPasses();
    const std::string smoothing =
        passes == 1 ? "1 smoothing pass" : std::to_string(passes) + " smoothing passes";
    // The octant search names its passes even when there are none ("0 smoothing passes"), while
    // the other methods below mention smoothing only when it took place.
    if (request.method == GridMethod::kXpand) {
        return "octant-search gridding, " + smoothing;
    }
    const std::string after = passes > 0 ? ", " + smoothing : "";
    switch (request.method) {
        case GridMethod::kKriging:
            // The gridder's own caption is preferred since it knows the model that was used; the
            // fixed text stands in when it left none.
            return (result.grid.caption.empty() ? "ordinary kriging" : result.grid.caption) + after;
        case GridMethod::kMinCurvature: {
            const NVaro::CMinCurvatureSettings& settings = request.minCurvature;
            std::string caption = "minimum curvature, tension " + FormatNumber(settings.tension);
            // The edge tension is mentioned only when it differs, as in "minimum curvature,
            // tension 0.35, 0.5 on the edges".
            if (settings.boundaryTension != settings.tension) {
                caption += ", " + FormatNumber(settings.boundaryTension) + " on the edges";
            }
            return caption + after;
        }
        // Not reached, because the octant search returned above; the case keeps the switch
        // complete over the methods.
        case GridMethod::kXpand:
            break;
    }
    return "octant-search gridding";
}

// "320 samples · grid 227 × 171 nodes, step 50 · contour interval 20 · octant-search
// gridding, 5 smoothing passes"
std::string mapSubtitle(const NVaro::CVaroScatterData& samples, const MapResult& result,
                        const MapRequest& request) {
    // Written as escapes for the middle dot and the multiplication sign, so the source itself
    // stays plain ASCII here.
    const std::string dot = " \u00b7 ";
    const std::string times = " \u00d7 ";
    std::string text = std::to_string(samples.Size()) + " samples" + dot + "grid " +
                       std::to_string(result.surface.xnum()) + times +
                       std::to_string(result.surface.ynum()) + " nodes, step " +
                       FormatNumber(request.dx);
    // One number is enough for square cells; unequal steps read "step 50 × 25".
    if (request.dx != request.dy) {
        text += times + FormatNumber(request.dy);
    }
    // Left out when the levels have no common interval to show.
    if (result.levels.interval > 0.0) {
        text += dot + "contour interval " + FormatNumber(result.levels.interval);
    }
    return text + dot + methodCaption(request, result);
}

// Positions only, in the order of the samples. The residuals that colour the dots are handed to
// the picture as a separate list, so this order should not be changed on its own.
std::vector<XY> samplePoints(const NVaro::CVaroScatterData& samples) {
    std::vector<XY> points;
    points.reserve(static_cast<std::size_t>(samples.Size()));
    for (long k = 0; k < samples.Size(); ++k) {
        points.push_back({samples.x(k), samples.y(k)});
    }
    return points;
}

// The cross-validation job of the map's gridder on the map's grid. The default road's gridder is
// the octant search with scan divisor 8; its smoothing passes cannot be part of a fold. The
// kriging road takes the model the map's run used (fitted once, not again).
NVaro::CrossValidationJob validationJob(const MapRequest& request, NVaro::CVaroScatterData& samples,
                                        const NBase::CCurve& border, const MapResult& result) {
    GridJob job;
    job.samplesPath = request.samplesPath;
    job.samples = &samples;
    // Set here although runGridderRoad leaves it out: in the cross-validation the border decides
    // which samples are predicted, whereas the map's gridder works over the whole extent.
    job.border = &border;
    job.method = request.method;
    job.minCurvature = request.minCurvature;
    job.kriging = request.kriging;
    job.blankRadius = request.blankRadius;
    // Replaces an automatic or partly given variogram by the finished model, so that the folds are
    // judged with the model behind the map.
    if (request.method == GridMethod::kKriging && result.grid.variogram) {
        job.kriging.variogram = result.grid.variogram->ToSpec();
    }
    job.quiet = true;  // the map's run said what there is to say about its gridder
    // Copied from the finished surface, not from the request, so that it describes the real nodes
    // whichever road made them, including an extent the generator chose itself.
    NVaro::CGridGeometry grid;
    grid.columns = result.surface.xnum();
    grid.rows = result.surface.ynum();
    grid.xmin = result.surface.xmin();
    grid.ymin = result.surface.ymin();
    grid.dx = result.surface.dx();
    grid.dy = result.surface.dy();
    // The job's fault path stays unset; the faults go to MakeValidationJob as an already loaded
    // set, which is empty without --faults.
    std::vector<NVaro::CVFault> faults;
    if (!request.faultsPath.empty()) {
        faults = ReadFaultSet(request.faultsPath);
    }
    return MakeValidationJob(job, grid, faults, false);
}

// predicted - z per sample, NaN where the prediction is undefined.
std::vector<double> residualsOf(const SampleColumns& samples,
                                const std::vector<double>& predicted) {
    std::vector<double> residuals(samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // An undefined prediction is NaN, and the subtraction carries it through without a test.
        // The sign follows the map's colours: predicted 105 at a sample of 100 gives +5, which is
        // drawn on the red side.
        residuals[k] = predicted[k] - samples.z[k];
    }
    return residuals;
}

// The program's path in a folder of PATH, empty when none holds it.
std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset PATH is treated like an empty one, because a std::string must not be built from a
    // null pointer.
    std::string folders = path != nullptr ? path : "";
    std::size_t at = 0;
    // The <= lets a trailing separator count as a last, empty entry: "/usr/bin:" is 9 characters
    // long, so the second round starts at 9 and looks at an empty folder. The step past the end
    // makes the loop stop after it.
    while (at <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        const std::string folder = folders.substr(at, end - at);
        // An empty entry in PATH stands for the current folder, as the shell takes it.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat info {};
        // The file type is tested too, since a folder of that name can also pass the X_OK check.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        at = end + 1;
    }
    return "";
}

// map.png from map.svg by rsvg-convert at the SVG's own size (one pixel per page unit).
void drawPng(const std::string& program, const std::string& svgPath, const std::string& pngPath,
             const std::string& shownName) {
    // The program is started directly, without a shell, so a path with blanks or quotes stays a
    // single argument. The vector owns the strings that argv points into and must not change until
    // the spawn is done.
    std::vector<std::string> words = {program, "--format", "png", "--output", pngPath, svgPath};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number itself and need not set errno, hence strerror(spawned).
    if (spawned != 0) {
        throw CliError(shownName + ": cannot start " + program + ": " + std::strerror(spawned));
    }
    int status = 0;
    // A signal such as Ctrl-C can interrupt the wait with EINTR while the child is still running;
    // the wait is then repeated, so that the child does not stay behind unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throw CliError(shownName + ": lost " + program + ": " + std::strerror(errno));
        }
    }
    // Comes before the look at the exit status: Ctrl-C in a terminal normally reaches the child as
    // well, and its death by that signal would otherwise be reported as a failed drawing.
    ThrowIfInterrupted();
    // A child ended by a signal has no exit status, so WIFEXITED must be tested before WEXITSTATUS
    // is used; the message makes the same distinction.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw CliError(shownName + ": " + program + " failed on map.svg (" +
                       (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status))) +
                       "); map.svg alone is written without --png");
    }
}

// Does a whole map run, from reading the inputs to listing the files. It takes the request by
// value because it completes it with the merged coordinate system. Errors are thrown, and as long
// as Commit() has not been reached the target folder has not been put in place.
void runMap(MapRequest request) {
    NVaro::CVaroScatterData samples;
    const SampleFileSummary read = LoadSamples(request.samplesPath, samples, request.columns);
    AnnounceSamples(read, request.quiet);
    BorderInput borderInput = ReadBorderInput(request.borderPath, request.borderWhere);
    NBase::CCurve border = std::move(borderInput.ring);
    std::vector<Polyline> faults;
    std::vector<std::string> faultNames;
    std::string faultsCrs;
    if (!request.faultsPath.empty()) {
        faults = ReadFaultLines(request.faultsPath);
        faultNames = ReadFaultInput(request.faultsPath).names;
        faultsCrs = ReadFaultInput(request.faultsPath).crsWkt;
    }
    // The map's system: --crs, or the one the layers read carry; two that differ are refused.
    request.crs = MergeInputCrs(request.crs, {{read.crsWkt, request.samplesPath},
                                              {borderInput.crsWkt, request.borderPath},
                                              {faultsCrs, request.faultsPath}});
    if (request.crs) {
        // The system may have come from one of the layers, so the writers' copy is refreshed after
        // the merge.
        request.gridFiles.crsWkt = request.crs->wkt;
    }
    WarnIfDegrees(std::span<const double>(samples.xData(), samples.Size()),
                  std::span<const double>(samples.yData(), samples.Size()), request.crs,
                  request.samplesPath);
    std::error_code error;
    // The error_code overloads keep the filesystem calls from throwing. A folder that already
    // exists is accepted; a plain file of that name is refused before the gridding is paid for.
    if (std::filesystem::exists(request.folder, error) &&
        !std::filesystem::is_directory(request.folder, error)) {
        throw CliError(request.folder.string() + ": cannot write into it, it is not a folder");
    }

    // Holds a value exactly when folds were asked for. The folds are planned before the gridding,
    // so that samples which cannot be split as asked are found out early; the plan is used again
    // after it.
    std::optional<SampleColumns> columns;
    NVaro::FoldPlan plan;
    if (request.folds) {
        columns = SampleColumnsOf(samples, request.samplesPath);
        plan = PlanFoldsFor(*columns, *request.folds, request.samplesPath);
    }

    const JobEnvironment environment(request.quiet);
    MapResult result;
    // MapResult::Lines() makes the same test later, so both have to go by OnGridderRoad().
    if (request.OnGridderRoad()) {
        runGridderRoad(request, samples, border, result);
    } else {
        runContourRoad(request, samples, border, result);
    }
    ThrowIfInterrupted();
    if (request.colourScale == ColourScaleKind::kLog) {
        // The grid is checked and not the samples, because kriging and minimum curvature can run
        // below the smallest sample. By now the nodes outside the border are undefined and do not
        // count.
        const DefinedRange range = ScanDefinedRange(result.surface);
        // Written as a negated comparison, so that 0 and NaN are refused along with negative
        // values.
        if (range.defined > 0 && !(range.zmin > 0.0)) {
            throw CliError("--color-scale log needs a positive z, but the grid goes down to " +
                           FormatNumber(range.zmin) +
                           "; use --color-scale linear or equalized, or shift z");
        }
    }
    std::optional<NVaro::CrossValidationResult> validation;
    std::string validationCaption;
    if (request.folds) {
        // Has to follow the gridding: the job takes its geometry from the finished surface and its
        // variogram from the finished run.
        const NVaro::CrossValidationJob job = validationJob(request, samples, border, result);
        validationCaption =
            DescribeFolds(plan, *request.folds) + ", " + DescribeValidatedGridder(job);
        validation = RunCrossValidation(*columns, plan, job, request.samplesPath);
    }

    // The folder appears only once everything in it is written, in one step.
    FolderOutput folder(request.folder);

    // Copied out of the tracer before any file is written, because writing map.txt shortens the
    // lines the tracer holds. The GeoJSON layer and the picture both use this copy.
    const std::vector<ContourLine> lines = ContourLinesOf(result.Lines(request));
    const Polyline borderLine = ToPolyline(border);
    // The order of this list is the order of writing and of the printed listing. The callbacks
    // hold references to the locals above, and map.png needs map.svg to have been written before
    // it.
    std::vector<MapFile> files;
    files.push_back({"map.txt", "drawing text: 3-D mesh, samples, border, contours",
                     [&](const std::string& temp, const std::string& shown) {
                         if (request.OnGridderRoad()) {
                             writeDrawing(result.surface, samples, border, result.tracer, temp,
                                          shown);
                         } else if (!result.generator.WriteDrawing(temp.c_str())) {
                             ThrowWriteFailed(shown, "the drawing file");
                         }
                     }});
    files.push_back(
        {"grid.grd", "Surfer ASCII grid", [&](const std::string& temp, const std::string& shown) {
             // Clears the stored range so that the writer takes it from the surface as it is now,
             // with the nodes outside the border removed.
             result.surface.SetRange(0.0, 0.0);
             WriteGridFile(result.surface, GridFormat::kSurfer, temp, shown, request.gridFiles);
         }});
    if (request.crs) {
        // The two ASCII formats have no place for a coordinate system, so one side file of the
        // same base name serves both.
        files.push_back({"grid.prj", "the coordinate reference system of grid.grd and grid.asc",
                         [&](const std::string& temp, const std::string& shown) {
                             TextOutput text(temp, shown);
                             text.Write(PrjText(*request.crs));
                             text.Close();
                         }});
    }
    files.push_back(
        {"grid.dfg", "DFG grid", [&](const std::string& temp, const std::string& shown) {
             result.surface.SetRange(0.0, 0.0);
             WriteGridFile(result.surface, GridFormat::kDfg, temp, shown);
         }});
    files.push_back(
        {"grid.asc", "ESRI ASCII grid", [&](const std::string& temp, const std::string& shown) {
             WriteGridFile(result.surface, GridFormat::kEsriAscii, temp, shown);
         }});
    // Without the GDAL plug-in the file is simply left out of the list, and the map is still made.
    if (HaveGeoTiff()) {
        files.push_back(
            {"grid.tif", "GeoTIFF", [&](const std::string& temp, const std::string& shown) {
                 WriteGridFile(result.surface, GridFormat::kGeoTiff, temp, shown,
                               request.gridFiles);
             }});
    }
    const std::string levelText =
        result.levels.interval > 0.0
            ? "interval " + FormatNumber(result.levels.interval)
            : "at " + std::to_string(result.levels.levels.size()) + " levels";
    files.push_back({"contours.geojson",
                     std::to_string(lines.size()) + " contour lines, " + levelText,
                     [&](const std::string& temp, const std::string& shown) {
                         WriteContoursGeoJson(lines, temp, shown, GeoJsonCrsMember(request.crs));
                     }});
    files.push_back({"border.geojson", "border polygon",
                     [&](const std::string& temp, const std::string& shown) {
                         WriteBorderGeoJson(borderLine, temp, shown, GeoJsonCrsMember(request.crs));
                     }});
    if (!request.faultsPath.empty()) {
        files.push_back({"faults.geojson", std::to_string(faults.size()) + " faults",
                         [&](const std::string& temp, const std::string& shown) {
                             WriteFaultsGeoJson(faults, temp, shown, GeoJsonCrsMember(request.crs),
                                                faultNames);
                         }});
    }
    files.push_back(
        {"map.svg", "the map picture", [&](const std::string& temp, const std::string& shown) {
             MapPicture picture;
             picture.grid = &result.surface;
             // A null pointer makes the picture use the shaded relief.
             picture.bands = request.bands ? &result.bands : nullptr;
             picture.contours = lines;
             picture.levels = result.levels;
             picture.faults = faults;
             picture.border = borderLine;
             picture.samples = samplePoints(samples);
             if (validation) {
                 // Passed only after a cross-validation; otherwise the picture gets no residuals
                 // for its sample dots.
                 picture.residuals = residualsOf(*columns, validation->predicted);
             }
             picture.title = request.title;
             picture.subtitle = mapSubtitle(samples, result, request);
             picture.valueLabel = request.valueLabel;
             picture.crsName = request.crs ? request.crs->name : "";
             picture.geographic = request.crs && request.crs->geographic;
             picture.elevation = request.elevation;
             picture.palette = request.palette;
             picture.colourScale = request.colourScale;
             TextOutput out(temp, shown);
             out.Write(RenderMapSvg(picture));
             out.Close();
         }});
    if (!request.rsvgConvert.empty()) {
        files.push_back({"map.png", "the map picture as PNG",
                         [&](const std::string& temp, const std::string& shown) {
                             // Reads map.svg from the temporary folder, since the final one does
                             // not hold it before the commit.
                             drawPng(request.rsvgConvert,
                                     (folder.TempFolder() / "map.svg").string(), temp, shown);
                         }});
    }
    // The tests run from left to right and guard each other: the lags are looked into only when
    // they are there. A run without a fitted or given model, or with no lags, gets no
    // variogram.svg.
    if (result.grid.variogram && result.grid.lags && !result.grid.lags->lags.empty()) {
        files.push_back({"variogram.svg", "the experimental variogram and the model",
                         [&](const std::string& temp, const std::string& shown) {
                             // Puts the model and its fit error back into the form that the
                             // drawing function takes.
                             NKGrid::VariogramFit fit;
                             fit.model = *result.grid.variogram;
                             fit.weightedSse = result.grid.weightedSse;
                             WriteVariogramSvg(*result.grid.lags, fit, temp, shown);
                         }});
    }

    if (validation) {
        files.push_back({"residuals.csv", "cross-validation residuals: " + validationCaption,
                         [&](const std::string& temp, const std::string& shown) {
                             WriteResidualCsv(*columns, validation->predicted, validation->fold,
                                              temp, shown);
                         }});
    }

    for (const MapFile& file : files) {
        const std::filesystem::path written = folder.TempFolder() / file.name;
        // The second argument is the path the file will have after the commit, for messages.
        file.write(written.string(), (request.folder / file.name).string());
        ThrowIfInterrupted();
        std::error_code missing;
        // Catches a writer that returned without an error but left nothing behind. An empty file
        // counts as a failure, and a file that is not there sets the error code, as file_size then
        // returns the largest value and not 0.
        if (std::filesystem::file_size(written, missing) == 0 || missing) {
            throw CliError((request.folder / file.name).string() +
                           ": writing failed, nothing was written");
        }
    }
    ThrowIfInterrupted();
    // The one step that makes the results visible. The listing comes after it, so that it names
    // only files that are really in place.
    folder.Commit();
    if (!request.quiet) {
        for (const MapFile& file : files) {
            std::printf("%-40s %s\n", (request.folder / file.name).string().c_str(),
                        file.description.c_str());
        }
        // Printed last, as the help promises, so that a script can take the scores from the final
        // line.
        if (validation) {
            std::printf("%s\n", ScoresLine(validation->scores).c_str());
        }
    }
}

// Shared by both commands, so the demo's fixed step is parsed and checked just like a typed one.
// "50" gives dx = dy = 50, and "50,25" gives dx = 50 and dy = 25.
MapRequest stepAndFlags(const ParsedArguments& args, MapRequest request) {
    const std::vector<double> step = ParseNumberList(request.stepText, "--step", 1, 2);
    request.dx = step[0];
    request.dy = step.size() > 1 ? step[1] : step[0];
    // The negated form also refuses NaN, which a test for <= 0 would let through.
    if (!(request.dx > 0.0) || !(request.dy > 0.0)) {
        throw UsageError("--step " + request.stepText + ": the step must be positive");
    }
    request.quiet = args.Has("quiet");
    return request;
}

// The demo data: installed beside the program (share/varo/demo), else the source tree.
std::filesystem::path demoDataFolder() {
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    // /proc/self/exe is Linux's link to the running program. A program at /usr/local/bin/varo
    // leads to /usr/local/share/varo/demo; if the link cannot be read, only the source folder is
    // tried.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        candidates.push_back(self.parent_path().parent_path() / "share" / "varo" / "demo");
    }
    candidates.emplace_back(VARO_SOURCE_DATA_DIR);
    // Collects the folders tried, for the error message at the end.
    std::string looked;
    for (const auto& folder : candidates) {
        // Only samples.csv is looked for; the border and fault files are taken to lie beside it.
        if (std::filesystem::is_regular_file(folder / "samples.csv", error)) {
            return folder;
        }
        looked += (looked.empty() ? "" : ", ") + folder.string();
    }
    throw CliError("the demo data set is missing (looked in " + looked + ")");
}

}  // namespace

// Turns the command line into a MapRequest and reports contradictions before any input is read.
// Options that would have no effect without another one are refused instead of ignored, so the
// user does not get a map other than the one asked for.
int RunMapCommand(std::span<const std::string> arguments) {
    const ParsedArguments args = ParseArguments(arguments, kMapOptions);
    if (args.Has("help")) {
        printMapHelp();
        return kExitSuccess;
    }
    if (args.Operands().empty()) {
        throw UsageError("missing SAMPLES file");
    }
    if (args.Operands().size() > 1) {
        throw UsageError("unexpected argument '" + args.Operands()[1] + "'");
    }
    MapRequest request;
    request.samplesPath = args.Operands()[0];
    const auto border = args.Value("border");
    if (!border) {
        throw UsageError("missing --border FILE (the map is drawn inside a border)");
    }
    request.borderPath = *border;
    request.borderWhere = args.Value("border-where").value_or("");
    request.columns = ParseSampleColumnOptions(args);
    request.faultsPath = args.Value("faults").value_or("");
    // An absent --method compares unequal to "auto" and passes. This stands before ParseGridMethod
    // so that the user gets advice on ranking the gridders.
    if (args.Value("method") == "auto") {
        throw UsageError(
            "--method auto is for 'varo grid'; the map's default road is the mesh generator's "
            "own; rank the gridders with 'varo cv SAMPLES --compare' and give the winner's "
            "--method here");
    }
    request.method = ParseGridMethod(args.Value("method").value_or("xpand"));
    request.minCurvature = ParseMinCurvatureOptions(args, request.method);
    request.kriging = ParseKrigingOptions(args, request.method);
    const auto step = args.Value("step");
    if (!step) {
        throw UsageError("missing --step DX[,DY]");
    }
    request.stepText = *step;
    const auto folder = args.Value("output");
    if (!folder || folder->empty()) {
        throw UsageError("missing -o DIR (the folder to write into)");
    }
    request.folder = *folder;
    // Only the last part of the path is used: data/wells.csv gives the title "wells.csv".
    request.title = args.Value("title").value_or(
        std::filesystem::path(request.samplesPath).filename().string());
    request.valueLabel = args.Value("units").value_or("z");
    request.elevation = args.Has("elevation");
    if (args.Has("cv")) {
        request.folds = ParseFoldOptions(args);
    } else if (args.Has("folds") || args.Has("seed")) {
        throw UsageError(std::string("--") + (args.Has("folds") ? "folds" : "seed") +
                         " sets the folds of --cv; add --cv to cross-validate the map's gridder");
    }
    request.gridFiles = ParseGridWriteOptions(args);
    request.extent = ParseGridExtent(args);
    if (const auto smooth = args.Value("smooth")) {
        request.smoothPasses = static_cast<int>(ParseInteger(*smooth, "--smooth", 0, 10000));
    }
    // The two contradict each other, and chooseLevels would otherwise quietly prefer --levels.
    if (args.Has("interval") && args.Has("levels")) {
        throw UsageError("give either --interval or --levels, not both");
    }
    if (const auto text = args.Value("interval")) {
        request.interval = ParseNumber(*text, "--interval");
        // Zero and negative intervals are refused here, and so is NaN, because of the negated
        // comparison.
        if (!(*request.interval > 0.0)) {
            throw UsageError("--interval " + *text + ": the interval must be positive");
        }
    }
    if (const auto text = args.Value("levels")) {
        request.explicitLevels = ParseNumberList(*text, "--levels", 1, kMaxLevels);
    }
    if (const auto name = args.Value("palette")) {
        const std::optional<Palette> palette = PaletteNamed(*name);
        if (!palette) {
            throw UsageError("--palette " + *name + ": not a palette; give one of " +
                             kPaletteNames);
        }
        request.palette = *palette;
    }
    if (const auto scale = args.Value("color-scale")) {
        if (*scale == "linear") {
            request.colourScale = ColourScaleKind::kLinear;
        } else if (*scale == "log") {
            request.colourScale = ColourScaleKind::kLog;
        } else if (*scale == "equalized") {
            request.colourScale = ColourScaleKind::kEqualized;
        } else {
            throw UsageError("--color-scale " + *scale + ": give linear, log or equalized");
        }
    }
    request.bands = args.Has("bands");
    request.blankRadius = ParseBlankRadius(args);
    if (args.Has("png")) {
        // Looked up now, so that a missing program is reported before the gridding and not after
        // it. The path found is also the sign for runMap that map.png is wanted.
        request.rsvgConvert = findOnPath("rsvg-convert");
        if (request.rsvgConvert.empty()) {
            throw CliError(
                "--png draws map.png with rsvg-convert, which is not on PATH; install it "
                "(Debian and Ubuntu: librsvg2-bin) or leave --png out and convert map.svg "
                "yourself");
        }
    }
    request.crs = ParseCrsOption(args);
    if (request.crs) {
        request.gridFiles.crsWkt = request.crs->wkt;
    }
    runMap(stepAndFlags(args, request));
    return kExitSuccess;
}

// Runs the normal map code on the bundled data. The options not set here keep the defaults of
// MapRequest, so the demo takes the mesh generator's road, without cross-validation or map.png.
int RunDemoCommand(std::span<const std::string> arguments) {
    const ParsedArguments args = ParseArguments(arguments, kDemoOptions);
    if (args.Has("help")) {
        printDemoHelp();
        return kExitSuccess;
    }
    if (args.Operands().size() > 1) {
        throw UsageError("unexpected argument '" + args.Operands()[1] + "'");
    }
    const std::filesystem::path data = demoDataFolder();
    MapRequest request;
    request.samplesPath = (data / "samples.csv").string();
    request.borderPath = (data / "border.csv").string();
    request.faultsPath = (data / "faults.txt").string();
    request.stepText = kDemoStep;
    // The one operand is the target folder, relative to the current one unless it is absolute.
    request.folder = args.Operands().empty() ? std::filesystem::path("varo-demo")
                                             : std::filesystem::path(args.Operands()[0]);
    request.title = "Top reservoir, depth structure map (varo demo)";
    request.valueLabel = "Depth (m)";
    runMap(stepAndFlags(args, request));
    return kExitSuccess;
}

}  // namespace varo_cli
