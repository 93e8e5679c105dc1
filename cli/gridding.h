// The gridding road of the tool: node counts and the memory check before anything is
// allocated, the choice of gridder and its options, the gridder run (octant search, kriging or
// minimum curvature) with faults and border, and the fault polylines for drawing. Shared by the
// grid, map and demo commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "map_inputs.h"
#include "varo/base/curve.h"
#include "varo/grid/grid_geometry.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/kriging/kriging_engine.h"
#include "varo/kriging/variogram.h"
#include "varo/mincurv/min_curvature.h"
#include "varo/validation/cross_validation.h"
#include "varo/xpand/fault.h"

namespace varo_cli {

enum class GridMethod { kXpand, kKriging, kMinCurvature };

// The value of --method: "xpand", "kriging" or "mincurv"; UsageError for anything else.
GridMethod ParseGridMethod(const std::string& text);

// --divisor N of --method xpand; 0 (the gridder's default) when not given. UsageError for a
// malformed value and for --divisor with another method.
int ParseDivisorOption(const ParsedArguments& args, GridMethod method);

// --tension, --convergence, --max-iterations, --limits and --blank (which serves every method),
// for a command's option list.
const std::vector<OptionSpec>& MinCurvatureOptionList();
// The minimum-curvature settings the options give, the tool's defaults for those not given
// (tension 0.25 inside and on the edges, the library's convergence limit, 500 iterations a
// level, no limits, no blanking). UsageError for a malformed or out-of-range value, and for any
// of these options with another method.
// --blank R: 0 when not given; UsageError for a negative or malformed radius.
double ParseBlankRadius(const ParsedArguments& args);

NVaro::CMinCurvatureSettings ParseMinCurvatureOptions(const ParsedArguments& args,
                                                      GridMethod method);

// --variogram, --neighbours, --octants, --max-distance, --min-neighbours and --kind.
const std::vector<OptionSpec>& KrigingOptionList();

// What the kriging options ask for.
struct KrigingOptions {
    // "" (not given), "auto", "linear" or a model in its text form (already checked).
    std::string variogram;
    int neighbours = 0;  // 0: not given
    bool octants = false;
    double maxDistance = 0.0;
    int minNeighbours = 0;  // 0: not given
    NKGrid::KrigingKind kind = NKGrid::KrigingKind::kOrdinary;
    double mean = 0.0;
};
// UsageError for a malformed value (a model that does not parse shows the accepted form), and
// for any of these options with another method.
KrigingOptions ParseKrigingOptions(const ParsedArguments& args, GridMethod method);

// What MakeKrigingSettings needs beyond the options.
struct KrigingSettingsRequest {
    std::string samplesPath;  // for messages
    bool withStd = false;     // --std: without a model one is fitted ("auto")
    bool wantLags = false;    // the experimental variogram also for a model given
    int threads = 0;          // of the experimental variogram; 0: every core
    bool quiet = false;       // no lines on stdout
};

struct KrigingSetup {
    NKGrid::CKrigingSettings settings;
    bool fitted = false;                                // the model was fitted here
    std::optional<NKGrid::ExperimentalVariogram> lags;  // when fitted, or given and wantLags
    double weightedSse = 0.0;                           // of the fit
};

// The kriging engine's settings for the options over the merged samples, as the grid, map and cv
// commands take them: the model given, the linear default, or for "auto" (and --std without a
// model) the model FitVariogramAuto fits to the experimental variogram, pairs across `faults`
// (range rectangles set) left out; it prints the fitted model. Above NKGrid::kMaxGlobalSamples
// samples without --neighbours each estimate takes its NKGrid::kDefaultLocalNeighbours nearest
// samples (it says so). CliError when fewer than 4 lags hold pairs to fit a model, UsageError for
// settings the engine refuses.
KrigingSetup MakeKrigingSettings(const KrigingOptions& options,
                                 const NKGrid::CKrigingSamples& merged,
                                 const std::vector<const NVaro::CVFault*>& faults,
                                 const KrigingSettingsRequest& request);

using Extent = NVaro::CGridExtent;

// The value of --step: DX[,DY], both positive (UsageError otherwise). `text` is kept for the
// messages of the grid size check.
struct GridStep {
    double dx = 0.0;
    double dy = 0.0;
    std::string text;
};
GridStep ParseGridStep(const std::string& text);

// The value of --extent XMIN,XMAX,YMIN,YMAX when given; UsageError for a malformed or empty one.
std::optional<Extent> ParseGridExtent(const ParsedArguments& args);

// The extent of the grid: the one given, else the border's bounding box (null: no border), else
// the samples' bounding box. CliError for samples on one line without a border or an extent.
Extent ResolveGridExtent(const std::optional<Extent>& given, const NVaro::CVaroScatterData& samples,
                         const NBase::CCurve* border, const std::string& samplesPath);

// Node counts of the grid over the extent, by the surface's rule in doubles; refuses (CliError,
// with the counts in the message) a grid beyond what this machine holds at the bytes a node costs
// along the whole road (values, smoothing copy, mesh triples, writers) or the library's int node
// counts address, and one of fewer than 4 x 4 nodes, which the gridder cannot estimate.
NVaro::CGridNodeCounts CheckGridSize(const Extent& extent, double dx, double dy,
                                     const std::string& stepText);
// CheckGridSize, then the surface over the extent.
void CreateSurface(NVaro::CVaroSurface& surface, const Extent& extent, double dx, double dy,
                   const std::string& stepText);
// CheckGridSize, then the nodes CreateSurface would place over the extent.
NVaro::CGridGeometry GridGeometryOver(const Extent& extent, const GridStep& step);

struct GridJob {
    std::string samplesPath;  // for messages
    NVaro::CVaroScatterData* samples = nullptr;
    const NBase::CCurve* border = nullptr;  // null: none
    std::string faultsPath;                 // empty: none
    GridMethod method = GridMethod::kXpand;
    int divisor = 0;                            // 0: the gridder's default (8)
    int threads = 0;                            // 0: every core
    NVaro::CMinCurvatureSettings minCurvature;  // --method mincurv only
    KrigingOptions kriging;                     // --method kriging only
    NVaro::CVaroSurface* stddev = nullptr;      // kriging: receives the standard deviation
    bool wantLags = false;  // kriging: the experimental variogram also for a model given
    bool quiet = false;     // no line about the convergence of mincurv
    // Nodes farther than this from every sample they see are undefined (0: none); mincurv
    // blanks through its settings, the other gridders after their run.
    double blankRadius = 0.0;
};

// What a kriging run used, for captions and the variogram picture.
struct GridOutcome {
    std::string caption;  // "ordinary kriging, spherical variogram (fitted), 32 neighbours"
    std::optional<NKGrid::Variogram> variogram;         // the engine's model
    std::optional<NKGrid::ExperimentalVariogram> lags;  // when fitted, or given and wantLags
    double weightedSse = 0.0;
};

// Grids the samples into the surface. Throws Interrupted after Ctrl-C and CliError when the
// gridder refuses the run (the library's message is in the text). After a minimum-curvature run
// it prints one line on how the iterations converged (stdout, left out when quiet), or a
// warning on stderr when a level ran out of iterations.
// Kriging: the tool's own global linear-variogram gridder where nothing else is asked for and
// the samples allow it; the engine with a local neighbourhood of 32 above 3000 samples (it says
// so); a fitted model for --variogram auto and for --std without a model (it prints the model).
// Warnings name merged duplicate positions and nodes left undefined.
GridOutcome RunGridder(const GridJob& job, NVaro::CVaroSurface& surface);

// The cross-validation job of the gridder a GridJob describes (samples, border, threads, method
// and options), over the grid's nodes and the faults given (as ReadFaultSet reads them). Kriging
// options go through MakeKrigingSettings; the tool's own global linear-variogram gridder becomes
// the engine's ordinary kriging with the same linear model. `announce`: the kriging lines on
// stdout (unless job.quiet) and the warning on merged positions; false where the run has said
// them already.
NVaro::CrossValidationJob MakeValidationJob(const GridJob& job, const NVaro::CGridGeometry& grid,
                                            const std::vector<NVaro::CVFault>& faults,
                                            bool announce);

// UsageError for any option that sets a gridder's options (--divisor, the mincurv and kriging
// options, --std) when `chooser` ("--method auto", "--compare") chooses the gridder itself.
void RejectGridderOptions(const ParsedArguments& args, const std::string& chooser);

// What --method auto chose.
struct GridderChoice {
    std::string name;     // "mincurv, tension 0.25"
    std::string options;  // "--method mincurv --tension 0.25"
    NVaro::CrossValidationScores scores;
};

// --method auto: cross-validates the library's standard candidates (NVaro::StandardCandidates)
// on the job's samples, faults and border and the grid's nodes, with 10 block folds of the
// default size and seed 0, and sets the job's method and options to the winner's, read from its
// option text as the command line would give them. Prints "method auto: chose NAME (OPTIONS)
// (rmse R)" on stderr. CliError for fewer than NVaro::kMinAutoSamples samples and when no
// candidate predicts any sample; Interrupted after Ctrl-C.
GridderChoice ChooseGridderAutomatically(GridJob& job, const NVaro::CGridGeometry& grid);

// The samples with one per position (mean z), as kriging and the variogram take them, with one
// warning naming how many samples shared how many positions; none when fewer than `refusedBelow`
// positions remain (the caller then refuses the run with its own message).
NKGrid::CKrigingSamples MergeSamplesForKriging(const NVaro::CVaroScatterData& data,
                                               const std::string& path,
                                               std::size_t refusedBelow = 0);

// The faults of a fault file in any of its formats (ReadFaultInput of fault_input.h), range
// rectangles set, as the gridders take them; its warnings are printed once per run.
std::vector<NVaro::CVFault> ReadFaultSet(const std::string& path);

// Fault polylines of a fault file, as ReadFaultSet reads them.
std::vector<Polyline> ReadFaultLines(const std::string& path);

Polyline ToPolyline(const NBase::CCurve& curve);

}  // namespace varo_cli
