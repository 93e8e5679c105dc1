/*
 * Turns command-line options into gridder settings, checks the grid's size, runs one of the
 * gridders over the samples and reports how it went. The Parse functions refuse bad text with
 * UsageError, and their results travel in a GridJob to RunGridder(). MakeKrigingSettings()
 * completes the kriging options with what depends on the samples, both for RunGridder() and for
 * MakeValidationJob(). ChooseGridderAutomatically() compares candidates by cross-validation and
 * rewrites the job with the winner, so it has to come before RunGridder() to have an effect.
 */
#include "gridding.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>

#include "atomic_output.h"
#include "cli_error.h"
#include "fault_input.h"
#include "interrupt.h"
#include "messages.h"
#include "text_output.h"
#include "validation.h"
#include "varo/xpand/xpand_base.h"

#include "varo/base/detail/segment_index.h"
#include "varo/grid/blanking.h"
#include "varo/kriging/kriging_gridder.h"
#include "varo/mincurv/min_curvature.h"
#include "varo/xpand/xpand.h"

namespace varo_cli {
namespace {

// Bytes a node costs along the longest road (map): the surface's value, the smoothing copy,
// the mesh generator's (x, y, z) triple, the node index and the writers' buffers.
constexpr double kBytesPerNode = 64.0;

// The tool's tension for --method mincurv, inside and on the edges: a little tension keeps the
// surface from overshooting between wells far apart and from swinging beyond the outer wells,
// as pure minimum curvature (0) does on sparse data.
constexpr double kDefaultTension = 0.25;
// The help text in MinCurvatureOptionList() spells out this default and the tension's as plain
// text, so a change here must be made there too.
constexpr int kDefaultMaxIterations = 2000;
constexpr long kMostIterations = 1000000;

// Takes the count as a double, so that one beyond the range of an int can still be shown in a
// message.
std::string count(double n) {
    return FormatNumber(std::floor(n));
}

// A large count in words a user reads at a glance: "1.2e+09" becomes "1,200,000,000".
std::string grouped(double n) {
    const std::string digits = FormatFixed(std::floor(n), 0);
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A comma goes in wherever a multiple of three digits is left: for the 10 digits of
        // 1200000000 that is before k = 1, 4 and 7.
        if (k > 0 && (digits.size() - k) % 3 == 0) {
            out += ',';
        }
        out += digits[k];
    }
    return out;
}

// Gives the gridder copies of the faults.
void addFaults(CXPand& gridder, std::span<const NVaro::CVFault> faults) {
    for (const NVaro::CVFault& fault : faults) {
        // AddFault() takes a raw pointer and reports whether it kept it. Until then the unique_ptr
        // owns the copy, so a refused fault is freed at the end of the loop body and an accepted
        // one is not freed twice.
        auto owned = std::make_unique<NVaro::CVFault>(fault);
        if (gridder.AddFault(owned.get())) {
            owned.release();  // the gridder owns it now
        }
    }
    gridder.GetFaultRange();
}

bool isBlankText(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

// "--limits LO,HI", either side may be empty.
void parseLimits(const std::string& text, NVaro::CMinCurvatureSettings& settings) {
    // Exactly one comma is accepted. For "1900," the lower side is 1900 and the upper one empty,
    // so hasLower is true, hasUpper is false and upper is set to 0, which means nothing without
    // its flag.
    const auto comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) {
        throw UsageError("--limits " + text +
                         ": expected LO,HI (leave a side empty for one bound only: "
                         "'1900,' or ',2500')");
    }
    const std::string lower = text.substr(0, comma);
    const std::string upper = text.substr(comma + 1);
    if (isBlankText(lower) && isBlankText(upper)) {
        throw UsageError("--limits " + text + ": give LO, HI or both");
    }
    settings.hasLower = !isBlankText(lower);
    settings.lower = settings.hasLower ? ParseNumber(lower, "--limits") : 0.0;
    settings.hasUpper = !isBlankText(upper);
    settings.upper = settings.hasUpper ? ParseNumber(upper, "--limits") : 0.0;
    // Compared only when both bounds are given, because a missing one holds 0 and "1900," would be
    // refused. LO equal to HI is let through.
    if (settings.hasLower && settings.hasUpper && settings.lower > settings.upper) {
        throw UsageError("--limits " + text + ": LO must not exceed HI");
    }
}

// Three significant digits, for changes and limits in messages: "0.0213", "1.5e-05".
std::string significant(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

std::string counted(long n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Prints at most one message: a level that stopped short, a run that failed with no such level, or
// success. The warnings appear even when quiet is set; quiet silences only the success line.
void reportMinCurvature(const NVaro::CMinCurvatureReport& report, bool quiet) {
    // Blocks without a sample are not worth a line: on real fault sets nearly all of them are
    // slivers of a few nodes along a fault, which every gridder leaves undefined.
    // The finest level that ran out of iterations is the one whose nodes the grid keeps.
    const NVaro::CMinCurvatureLevel* stuck = nullptr;
    long stuckLevels = 0;
    // The last unconverged level wins, which is the finest only while report.levels runs from
    // coarse to fine. If levels 1 and 3 of 3 ran out, stuck points to level 3 and stuckLevels is
    // 2, so the message adds "1 coarser one".
    for (const NVaro::CMinCurvatureLevel& level : report.levels) {
        if (!level.converged) {
            stuck = &level;
            ++stuckLevels;
        }
    }
    const std::string limit = "limit " + significant(report.convergenceLimit);
    if (stuck != nullptr) {
        std::string where = "on the " + std::to_string(stuck->columns) + " x " +
                            std::to_string(stuck->rows) + " level";
        if (stuckLevels > 1) {
            where += " and " + counted(stuckLevels - 1, "coarser one", "coarser ones");
        }
        PrintWarning("mincurv: did not converge within " +
                     counted(stuck->iterations, "iteration", "iterations") + " " + where +
                     " (last change " + significant(stuck->lastChange) + ", " + limit +
                     "); raise --max-iterations or --convergence");
        return;
    }
    if (!report.converged) {
        PrintWarning("mincurv: did not converge (" + limit +
                     "); raise --max-iterations or --convergence");
        return;
    }
    if (!quiet) {
        std::printf("mincurv: converged on %s, %s (%s)\n",
                    counted(static_cast<long>(report.levels.size()), "level", "levels").c_str(),
                    counted(report.totalIterations, "iteration", "iterations").c_str(),
                    limit.c_str());
    }
}

}  // namespace

GridMethod ParseGridMethod(const std::string& text) {
    if (text == "xpand") {
        return GridMethod::kXpand;
    }
    if (text == "kriging") {
        return GridMethod::kKriging;
    }
    if (text == "mincurv") {
        return GridMethod::kMinCurvature;
    }
    throw UsageError("--method: unknown method '" + text +
                     "' (expected xpand, kriging or mincurv)");
}

// 0 stands for no --divisor and makes RunGridder() call the overload without one; a given value is
// at least 1, so the two cannot be confused. With another method the option is refused rather than
// ignored.
int ParseDivisorOption(const ParsedArguments& args, GridMethod method) {
    const auto divisor = args.Value("divisor");
    if (!divisor) {
        return 0;
    }
    if (method != GridMethod::kXpand) {
        throw UsageError("--divisor applies to --method xpand only");
    }
    return static_cast<int>(ParseInteger(*divisor, "--divisor", 1, 1000000));
}

// Besides feeding the commands' option lists, this list names the options refused under other
// methods and those a candidate may carry in applyCandidateOptions(). An option added here is
// refused under the other methods without more code; blank is the one that
// ParseMinCurvatureOptions() exempts by name.
const std::vector<OptionSpec>& MinCurvatureOptionList() {
    // A function-local static: the grid and map commands build their option lists from it
    // while the program's globals are made.
    static const std::vector<OptionSpec> options = {
        {"tension", 0, "T[,TB]",
         "mincurv: tension in [0, 1); 0 bends least, towards 1 the\n"
         "surface is tighter and overshoots less; TB on the grid's\n"
         "edges (default 0.25, TB defaults to T)"},
        {"convergence", 0, "C",
         "mincurv: a level's iterations stop once no node moves by\n"
         "more than C (z units; default 1e-4 of the samples' spread\n"
         "about their best-fitting plane)"},
        {"max-iterations", 0, "N", "mincurv: most iterations on each level (default 2000)"},
        {"limits", 0, "LO,HI",
         "mincurv: keep z within LO to HI; leave a side empty for one\n"
         "bound only (\"1900,\" or \",2500\")"},
        {"blank", 0, "R",
         "nodes farther than R from every sample they can see are\n"
         "undefined, for every method (default 0: none)"},
    };
    return options;
}

double ParseBlankRadius(const ParsedArguments& args) {
    const auto text = args.Value("blank");
    if (!text) {
        return 0.0;
    }
    const double radius = ParseNumber(*text, "--blank");
    // Written as a negated test so that NaN, which fails every ordered comparison, is refused
    // along with negative values.
    if (!(radius >= 0.0)) {
        throw UsageError("--blank " + *text +
                         ": the radius must be 0 (keep every node) or positive");
    }
    return radius;
}

// For another method the result is the default settings, once none of the mincurv options is
// found. For mincurv the tool's own defaults go in first, the options given overwrite them, and
// the library's check comes last because it needs the finished settings.
NVaro::CMinCurvatureSettings ParseMinCurvatureOptions(const ParsedArguments& args,
                                                      GridMethod method) {
    NVaro::CMinCurvatureSettings settings;
    if (method != GridMethod::kMinCurvature) {
        for (const OptionSpec& option : MinCurvatureOptionList()) {
            // Blanking serves every gridder (ParseBlankRadius).
            if (args.Has(option.name) && option.name != "blank") {
                throw UsageError("--" + option.name + " applies to --method mincurv only");
            }
        }
        return settings;
    }
    settings.tension = kDefaultTension;
    settings.boundaryTension = kDefaultTension;
    settings.maxIterations = kDefaultMaxIterations;
    if (const auto text = args.Value("tension")) {
        const std::vector<double> tension = ParseNumberList(*text, "--tension", 1, 2);
        for (const double t : tension) {
            if (!(t >= 0.0 && t < 1.0)) {
                throw UsageError("--tension " + *text +
                                 ": a tension must be at least 0 and below 1 (0 bends least, "
                                 "towards 1 the surface is tighter; default 0.25)");
            }
        }
        // One number serves both: --tension 0.3 gives a list of one, whose front and back are the
        // same, while 0.3,0.5 sets 0.3 inside and 0.5 on the edges.
        settings.tension = tension.front();
        settings.boundaryTension = tension.back();
    }
    if (const auto text = args.Value("convergence")) {
        const double limit = ParseNumber(*text, "--convergence");
        if (!(limit > 0.0)) {
            throw UsageError("--convergence " + *text +
                             ": the limit must be positive (a change of z; leave the option "
                             "out for the default)");
        }
        settings.convergenceLimit = limit;
    }
    if (const auto text = args.Value("max-iterations")) {
        settings.maxIterations =
            static_cast<int>(ParseInteger(*text, "--max-iterations", 1, kMostIterations));
    }
    if (const auto text = args.Value("limits")) {
        parseLimits(*text, settings);
    }
    // The radius travels inside the mincurv settings, which is why RunGridder() leaves out
    // blankFarNodes() for this method.
    settings.blankRadius = ParseBlankRadius(args);
    // Whatever the library refuses beyond the checks above is still a mistake on the command
    // line, not a failed run.
    if (const std::string problem = NVaro::CheckMinCurvatureSettings(settings); !problem.empty()) {
        throw UsageError("mincurv options: " + problem);
    }
    return settings;
}

const std::vector<OptionSpec>& KrigingOptionList() {
    static const std::vector<OptionSpec> options = {
        {"variogram", 0, "MODEL",
         "kriging: auto (fit the common models, keep the best), linear\n"
         "(slope 1, the default) or a model such as\n"
         "nugget=0.05,spherical:sill=0.59,range=897; structures joined\n"
         "by +, each TYPE:sill=C,range=A[,smoothness=K][,anisotropy=AZ/R]\n"
         "(see 'varo variogram' to fit one)"},
        {"neighbours", 0, "K",
         "kriging: the K nearest samples each node can see (default:\n"
         "all of them up to 3000 samples, 32 above)"},
        {"octants", 0, "", "kriging: at most K/8 of the neighbours from each octant"},
        {"max-distance", 0, "D", "kriging: leave out samples farther than D from the node"},
        {"min-neighbours", 0, "N",
         "kriging: nodes with fewer samples in reach stay undefined\n"
         "(default 1, 3 with --kind universal)"},
        {"kind", 0, "ordinary|universal|simple:MEAN",
         "kriging: unknown constant mean (default), unknown linear\n"
         "drift, or a known mean"},
    };
    return options;
}

// Reads the text into options but leaves what depends on the samples, such as fitting a model and
// the default neighbour count, to MakeKrigingSettings(). An empty variogram or a 0 in a count
// means not given, and later code tells defaults apart by it.
KrigingOptions ParseKrigingOptions(const ParsedArguments& args, GridMethod method) {
    KrigingOptions options;
    if (method != GridMethod::kKriging) {
        for (const OptionSpec& option : KrigingOptionList()) {
            if (args.Has(option.name)) {
                throw UsageError("--" + option.name + " applies to --method kriging only");
            }
        }
        if (args.Has("std")) {
            throw UsageError("--std applies to --method kriging only");
        }
        return options;
    }
    if (const auto text = args.Value("variogram")) {
        if (*text == "auto" || *text == "linear") {
            options.variogram = *text;
        } else {
            try {
                // Parsed here so that a bad model is refused as a mistake on the command line, and
                // stored in the form ToSpec() gives. MakeKrigingSettings() parses that text again,
                // so Parse() must be able to read what ToSpec() writes.
                options.variogram = NKGrid::Variogram::Parse(*text).ToSpec();
            } catch (const std::invalid_argument& error) {
                throw UsageError("--variogram " + *text + ": " + error.what());
            }
        }
    }
    if (const auto text = args.Value("neighbours")) {
        options.neighbours = static_cast<int>(ParseInteger(*text, "--neighbours", 1, 100000));
    }
    options.octants = args.Has("octants");
    // neighbours is 0 when not given, which leaves no K to take an eighth of. The test relies on
    // --neighbours having been read above.
    if (options.octants && options.neighbours == 0) {
        throw UsageError("--octants needs --neighbours K (K/8 samples from each octant)");
    }
    if (const auto text = args.Value("max-distance")) {
        const double d = ParseNumber(*text, "--max-distance");
        if (!(d > 0.0) || !std::isfinite(d)) {
            throw UsageError("--max-distance " + *text + ": the distance must be positive");
        }
        options.maxDistance = d;
    }
    if (const auto text = args.Value("kind")) {
        if (*text == "ordinary") {
            options.kind = NKGrid::KrigingKind::kOrdinary;
        } else if (*text == "universal") {
            options.kind = NKGrid::KrigingKind::kUniversal;
        } else if (text->rfind("simple:", 0) == 0) {
            options.kind = NKGrid::KrigingKind::kSimple;
            // The prefix "simple:" is 7 characters long, so simple:12.5 passes 12.5 on to
            // ParseNumber().
            options.mean = ParseNumber(text->substr(7), "--kind simple:MEAN");
        } else {
            throw UsageError("--kind " + *text +
                             ": expected ordinary, universal or simple:MEAN (the known mean)");
        }
    }
    if (const auto text = args.Value("min-neighbours")) {
        options.minNeighbours =
            static_cast<int>(ParseInteger(*text, "--min-neighbours", 1, 100000));
        if (options.neighbours > 0 && options.minNeighbours > options.neighbours) {
            throw UsageError("--min-neighbours " + *text + " exceeds --neighbours " +
                             std::to_string(options.neighbours));
        }
    }
    // A plane z = a + b x + c y needs 3 samples. 0 means the option was not given and passes,
    // because MakeKrigingSettings() then fills in 3; --min-neighbours 2 is refused. The test has
    // to follow the reading of both options.
    if (options.kind == NKGrid::KrigingKind::kUniversal && options.minNeighbours != 0 &&
        options.minNeighbours < 3) {
        throw UsageError(
            "--kind universal needs --min-neighbours 3 or more (the drift has "
            "three unknowns)");
    }
    return options;
}

// One number makes square cells: 50 gives dx = dy = 50, and 50,25 gives dx = 50 and dy = 25. The
// text is kept as typed for the messages of CheckGridSize().
GridStep ParseGridStep(const std::string& text) {
    const std::vector<double> step = ParseNumberList(text, "--step", 1, 2);
    GridStep parsed;
    parsed.dx = step[0];
    parsed.dy = step.size() > 1 ? step[1] : step[0];
    parsed.text = text;
    if (!(parsed.dx > 0.0) || !(parsed.dy > 0.0)) {
        throw UsageError("--step " + text + ": the step must be positive");
    }
    return parsed;
}

std::optional<Extent> ParseGridExtent(const ParsedArguments& args) {
    const auto text = args.Value("extent");
    if (!text) {
        return std::nullopt;
    }
    // The order is XMIN, XMAX, YMIN, YMAX, not corner by corner: 0,100,0,50 is 100 wide and 50
    // high. Equal bounds are refused along with reversed ones.
    const std::vector<double> e = ParseNumberList(*text, "--extent", 4, 4);
    if (!(e[1] > e[0]) || !(e[3] > e[2])) {
        throw UsageError("--extent " + *text + ": XMAX must exceed XMIN and YMAX must exceed YMIN");
    }
    return Extent{e[0], e[1], e[2], e[3]};
}

Extent ResolveGridExtent(const std::optional<Extent>& given, const NVaro::CVaroScatterData& samples,
                         const NBase::CCurve* border, const std::string& samplesPath) {
    // A given extent is returned as it is; samples and border matter only without one.
    if (given) {
        return *given;
    }
    // A border without area is left to the grid size check, which names its node counts.
    const Extent extent = NVaro::DefaultGridExtent(samples, border);
    if (border == nullptr && !extent.HasArea()) {
        throw CliError(samplesPath + ": the samples span no area (all on one line); give --extent");
    }
    return extent;
}

NVaro::CGridNodeCounts CheckGridSize(const Extent& extent, double dx, double dy,
                                     const std::string& stepText) {
    const NVaro::CGridNodeCounts nodes = NVaro::CGridGeometry::NodeCountsOver(
        extent.xmin, extent.xmax, extent.ymin, extent.ymax, dx, dy);
    const std::string size = count(nodes.columns) + " x " + count(nodes.rows);
    // At 64 bytes a node, 1,000,000 nodes count as 64 MB. A limit below kMaxGridNodes means that
    // memory set it, and the message picks its reason by that comparison.
    const double limit = NVaro::GridNodeLimit(kBytesPerNode);
    // isfinite() is needed beside the comparison: a NaN total is not greater than the limit and
    // would slip past it.
    if (!std::isfinite(nodes.Total()) || nodes.Total() > limit) {
        throw CliError("--step " + stepText + " makes a grid of " + size + " = " +
                       grouped(nodes.Total()) + " nodes, more than the limit of " + grouped(limit) +
                       (limit < static_cast<double>(NVaro::kMaxGridNodes)
                            ? " nodes for this machine's memory"
                            : " nodes that a grid's 32-bit node counts address") +
                       "; use a larger step");
    }
    // Columns and rows are tested separately, since a long thin extent can have plenty of nodes in
    // total and still too few one way.
    if (nodes.columns < NVaro::kMinGridNodes || nodes.rows < NVaro::kMinGridNodes) {
        const std::string minimum = std::to_string(NVaro::kMinGridNodes);
        throw CliError("--step " + stepText + " makes a grid of only " + size +
                       " nodes, at least " + minimum + " x " + minimum +
                       " are needed; use a smaller step");
    }
    return nodes;
}

void CreateSurface(NVaro::CVaroSurface& surface, const Extent& extent, double dx, double dy,
                   const std::string& stepText) {
    // Runs before Create(), so that an unusable step is explained by its node counts and not
    // reported as a lack of memory.
    const NVaro::CGridNodeCounts nodes = CheckGridSize(extent, dx, dy, stepText);
    // Create() takes the two corners, xmin and ymin first, while NodeCountsOver() and FromExtent()
    // take the x range and then the y range; mixing the orders up would compile without complaint.
    // Its success value is 1.
    if (surface.Create(extent.xmin, extent.ymin, extent.xmax, extent.ymax, dx, dy) != 1) {
        throw CliError("not enough memory for a grid of " + count(nodes.columns) + " x " +
                       count(nodes.rows) + " nodes");
    }
}

NVaro::CGridGeometry GridGeometryOver(const Extent& extent, const GridStep& step) {
    CheckGridSize(extent, step.dx, step.dy, step.text);
    return NVaro::CGridGeometry::FromExtent(extent.xmin, extent.xmax, extent.ymin, extent.ymax,
                                            step.dx, step.dy);
}

namespace {

// "nugget + spherical", "linear"
std::string modelWords(const NKGrid::Variogram& model) {
    std::string words = model.nugget > 0.0 ? "nugget" : "";
    for (const NKGrid::VariogramStructure& s : model.structures) {
        words += (words.empty() ? "" : " + ") + std::string(NKGrid::VariogramTypeName(s.type));
    }
    return words;
}

std::string kindWords(NKGrid::KrigingKind kind) {
    switch (kind) {
        case NKGrid::KrigingKind::kSimple:
            return "simple kriging";
        case NKGrid::KrigingKind::kUniversal:
            return "universal kriging (linear drift)";
        case NKGrid::KrigingKind::kOrdinary:
            break;
    }
    return "ordinary kriging";
}

// Blanks the grid's nodes farther than the job's radius from every sample they see.
void blankFarNodes(const GridJob& job, std::span<const NVaro::CVFault> faults,
                   NVaro::CVaroSurface& surface) {
    // The samples go in unmerged, as a repeated position does not change the distance to the
    // nearest one.
    std::vector<double> xs(static_cast<std::size_t>(job.samples->Size()));
    std::vector<double> ys(xs.size());
    for (std::size_t k = 0; k < xs.size(); ++k) {
        xs[k] = job.samples->x(static_cast<long>(k));
        ys[k] = job.samples->y(static_cast<long>(k));
    }
    // The index spans the rectangle from the first node to the last. Faults matter here because a
    // sample hidden behind one does not keep a node defined. BlankFarNodes() gets only the raw
    // pointer, so index must stay alive until that call is over.
    const auto index =
        NVaro::IndexFaultSegments(faults, surface.x(0), surface.y(0), surface.x(surface.xnum() - 1),
                                  surface.y(surface.ynum() - 1));
    NVaro::BlankFarNodes(surface, xs, ys, index.get(), job.blankRadius, job.threads);
}

// The tool's own gridder serves a run that asks for nothing beyond it.
bool wantsSpecifiedGridder(const GridJob& job, std::size_t samples) {
    // True only while every kriging option is at its not-given value, an explicit linear counting
    // as such. A new field in KrigingOptions must join this test, or a run that sets it alone
    // would go to CKGridXpand, which is handed only faults, border and threads. The sample count
    // is the one after merging.
    const KrigingOptions& k = job.kriging;
    return (k.variogram.empty() || k.variogram == "linear") && k.neighbours == 0 && !k.octants &&
           k.maxDistance == 0.0 && k.minNeighbours == 0 &&
           k.kind == NKGrid::KrigingKind::kOrdinary && job.stddev == nullptr &&
           samples <= static_cast<std::size_t>(NKGrid::kMaxGlobalSamples);
}

}  // namespace

// Works in a fixed order: the model is chosen, the lags are computed if needed, the model is
// fitted or parsed, the neighbour counts are filled in, and the finished settings are checked.
// Since validation and gridding both come through here, they follow the same defaults.
KrigingSetup MakeKrigingSettings(const KrigingOptions& options,
                                 const NKGrid::CKrigingSamples& merged,
                                 const std::vector<const NVaro::CVFault*>& faults,
                                 const KrigingSettingsRequest& request) {
    KrigingSetup setup;
    NKGrid::CKrigingSettings& settings = setup.settings;
    std::string model = options.variogram;
    // The kriging deviation scales with the variogram, so the default slope of 1 would give
    // figures unrelated to these samples; a model is fitted instead. An explicit linear is not
    // empty and is kept.
    if (model.empty() && request.withStd) {
        model = "auto";
        if (!request.quiet) {
            std::printf("kriging: --std without --variogram: fitting the variogram\n");
        }
    }
    // A fit needs the lags; with a given model they are computed only when the caller wants them.
    // For linear or no model setup.lags stays empty even with wantLags, so callers must test it.
    if (model == "auto" || (request.wantLags && !model.empty() && model != "linear")) {
        NKGrid::ExperimentalVariogramSettings lagSettings;
        // Pairs across a fault measure its throw, not the surface: left out.
        lagSettings.faults = faults;
        setup.lags = NKGrid::ComputeExperimentalVariogram(merged.x, merged.y, merged.z, lagSettings,
                                                          request.threads);
    }
    if (model == "auto") {
        // The branch above has run whenever the model is auto, so lags holds a value here. 3 lags
        // are refused, 4 are enough.
        if (setup.lags->lags.size() < 4) {
            throw CliError(request.samplesPath + ": too few sample pairs to fit a variogram (" +
                           counted(static_cast<long>(setup.lags->lags.size()), "lag", "lags") +
                           "); give --variogram MODEL");
        }
        const NKGrid::VariogramFit fit = NKGrid::FitVariogramAuto(*setup.lags);
        settings.variogram = fit.model;
        setup.weightedSse = fit.weightedSse;
        setup.fitted = true;
        if (!request.quiet) {
            std::printf("kriging: fitted variogram %s\n", fit.model.ToSpec().c_str());
        }
    } else if (!model.empty() && model != "linear") {
        // With linear or no model neither branch runs, and the variogram stays at the default of
        // CKrigingSettings.
        settings.variogram = NKGrid::Variogram::Parse(model);
    }
    settings.kind = options.kind;
    settings.mean = options.mean;
    settings.neighbours = options.neighbours;
    // Only an open choice is replaced. By the figures in the help text, 3000 merged samples keep
    // the 0 that means all samples, and 3001 get 32 neighbours, while a given --neighbours is left
    // alone at any size.
    if (settings.neighbours == 0 &&
        merged.size() > static_cast<std::size_t>(NKGrid::kMaxGlobalSamples)) {
        settings.neighbours = NKGrid::kDefaultLocalNeighbours;
        if (!request.quiet) {
            std::printf(
                "kriging: %s samples, more than the %d of one global system: each node "
                "uses its %d nearest samples (choose with --neighbours)\n",
                grouped(static_cast<double>(merged.size())).c_str(), NKGrid::kMaxGlobalSamples,
                NKGrid::kDefaultLocalNeighbours);
        }
    }
    settings.octants = options.octants;
    settings.maxDistance = options.maxDistance;
    settings.minNeighbours = options.minNeighbours > 0
                                 ? options.minNeighbours
                                 : (options.kind == NKGrid::KrigingKind::kUniversal ? 3 : 1);
    // Comes last, so that the defaults filled in above are checked together with the user's
    // values.
    if (const std::string problem = NKGrid::CheckKrigingSettings(settings); !problem.empty()) {
        throw UsageError("kriging options: " + problem);
    }
    return setup;
}

// Sets up one gridder and runs it, then deals with interrupts, failure, blanking and warnings, in
// that order. The variogram, lags and weightedSse of the outcome are filled only on the
// CKrigingGridder route; the caption is set on both kriging routes.
GridOutcome RunGridder(const GridJob& job, NVaro::CVaroSurface& surface) {
    // Declared before the gridders, so this copy outlives each of them.
    NBase::CCurve border;
    if (job.border != nullptr) {
        border = *job.border;
    }
    // The fault file's faults (fault_input.h reads every format), for the gridder and blanking.
    const std::span<const NVaro::CVFault> fileFaults =
        job.faultsPath.empty()
            ? std::span<const NVaro::CVFault>()
            : std::span<const NVaro::CVFault>(ReadFaultInput(job.faultsPath).faults);
    // Faults, border and threads, the same for every gridder.
    auto prepare = [&](auto& gridder) {
        // The lambda is generic because the four gridders have different types. It has to run
        // before GenerateGrid(), and in the kriging branch also before GetFaults() is read.
        if (!job.faultsPath.empty()) {
            addFaults(gridder, fileFaults);
        }
        if (job.border != nullptr) {
            gridder.SetBorder(border);
        }
        gridder.SetThreadCount(job.threads);
    };
    GridOutcome outcome;
    bool finished = false;
    std::string reason;  // why the gridder refused, when it says so itself
    std::optional<NVaro::CMinCurvatureReport> minCurvature;
    std::optional<NKGrid::CKrigingReport> kriging;
    if (job.method == GridMethod::kXpand) {
        NVaro::CVaroXpand gridder;
        prepare(gridder);
        finished = job.divisor > 0 ? gridder.GenerateGrid(surface, *job.samples, job.divisor)
                                   : gridder.GenerateGrid(surface, *job.samples);
    } else if (job.method == GridMethod::kMinCurvature) {
        NVaro::CVaroMinCurvature gridder;
        prepare(gridder);
        gridder.SetSettings(job.minCurvature);
        finished = gridder.GenerateGrid(surface, *job.samples);
        reason = gridder.GetLastError();
        minCurvature = gridder.GetReport();
    } else {
        // Merging comes first because the number of distinct positions, not of samples, decides
        // between the two kriging gridders. Both gridders are still given the unmerged
        // *job.samples.
        const NKGrid::CKrigingSamples merged =
            MergeSamplesForKriging(*job.samples, job.samplesPath);
        if (wantsSpecifiedGridder(job, merged.size())) {
            NKGrid::CKGridXpand gridder;
            prepare(gridder);
            finished = gridder.GenerateGrid(surface, *job.samples);
            outcome.caption = "ordinary kriging, linear variogram";
        } else {
            NKGrid::CKrigingGridder gridder;
            prepare(gridder);
            KrigingSettingsRequest request;
            request.samplesPath = job.samplesPath;
            request.withStd = job.stddev != nullptr;
            request.wantLags = job.wantLags;
            request.threads = job.threads;
            request.quiet = job.quiet;
            // The pointers come from the gridder that prepare() has just filled, so they are good
            // only while it lives; MakeKrigingSettings() needs them for the lag computation alone.
            const std::vector<const NVaro::CVFault*> faults(gridder.GetFaults().begin(),
                                                            gridder.GetFaults().end());
            KrigingSetup setup = MakeKrigingSettings(job.kriging, merged, faults, request);
            const NKGrid::CKrigingSettings& settings = setup.settings;
            // settings is a reference into setup, so setup has to stay in scope to the end of this
            // branch; only the lags are moved out of it.
            outcome.lags = std::move(setup.lags);
            outcome.weightedSse = setup.weightedSse;
            const bool fitted = setup.fitted;
            gridder.SetSettings(settings);
            gridder.SetStdSurface(job.stddev);
            finished = gridder.GenerateGrid(surface, *job.samples);
            reason = gridder.GetLastError();
            kriging = gridder.GetReport();
            outcome.variogram = settings.variogram;
            outcome.caption =
                kindWords(settings.kind) + ", " + modelWords(settings.variogram) + " variogram" +
                (fitted ? " (fitted)" : "") + ", " +
                (settings.neighbours > 0 ? std::to_string(settings.neighbours) + " neighbours"
                                         : std::string("all samples"));
        }
    }
    // Tested before finished, because a gridder stopped by Ctrl-C would otherwise be reported as
    // having refused the run.
    ThrowIfInterrupted();
    if (!finished) {
        // The gridder's own reason goes first. The CVaroXpand and CKGridXpand branches never set
        // one, so their refusals are taken from the library's message.
        const std::string message = reason.empty() ? TakeLibraryMessage() : reason;
        if (job.method == GridMethod::kKriging && !message.empty() && !kriging) {
            throw CliError(job.samplesPath + ": " + message + " (" +
                           std::to_string(job.samples->Size()) +
                           " samples; kriging takes at most 3000, use --method xpand)");
        }
        throw CliError(job.samplesPath + ": the gridder refused the run" +
                       (message.empty() ? std::string() : ": " + message));
    }
    // Has to follow GenerateGrid(), since it blanks nodes that already have their values.
    if (job.blankRadius > 0.0 && job.method != GridMethod::kMinCurvature) {
        blankFarNodes(job, fileFaults, surface);
    }
    if (minCurvature) {
        reportMinCurvature(*minCurvature, job.quiet);
    }
    if (kriging) {
        // Each count is tested on its own, so one run can print several of these warnings, and
        // job.quiet does not silence them.
        if (kriging->nodesTooFew > 0) {
            PrintWarning("kriging: " + counted(kriging->nodesTooFew, "node", "nodes") +
                         " undefined with too few samples in reach (widen --max-distance or "
                         "lower --min-neighbours)");
        }
        if (kriging->nodesSingular > 0) {
            PrintWarning("kriging: " + counted(kriging->nodesSingular, "node", "nodes") +
                         " undefined where the kriging system could not be solved (samples on "
                         "one line, or a gaussian model without nugget: add a nugget)");
        }
        if (kriging->nodesRegularised > 0) {
            PrintWarning("kriging: " + counted(kriging->nodesRegularised, "node", "nodes") +
                         " solved with a tiny nugget (at most 1e-8 of the sill): their system "
                         "is singular to rounding with this model (a nugget or a shorter range "
                         "conditions it)");
        }
        if (kriging->nodesBeyondReach > 0) {
            PrintWarning(
                "kriging: " + counted(kriging->nodesBeyondReach, "node lies", "nodes lie") +
                " beyond the samples' z range by more than that range; the variogram "
                "model is ill-conditioned (add a nugget)");
        }
    }
    return outcome;
}

NVaro::CrossValidationJob MakeValidationJob(const GridJob& job, const NVaro::CGridGeometry& grid,
                                            const std::vector<NVaro::CVFault>& faults,
                                            bool announce) {
    NVaro::CrossValidationJob validation;
    validation.grid = grid;
    validation.faults = faults;
    if (job.border != nullptr) {
        validation.border = *job.border;
    }
    validation.threads = job.threads;
    // The mincurv radius is already inside job.minCurvature, so passing it here too would ask for
    // the same blanking twice.
    validation.blankRadius = job.method == GridMethod::kMinCurvature ? 0.0 : job.blankRadius;
    switch (job.method) {
        case GridMethod::kXpand:
            validation.method = NVaro::ValidatedGridder::kXpand;
            validation.divisor = job.divisor;
            break;
        case GridMethod::kMinCurvature:
            validation.method = NVaro::ValidatedGridder::kMinCurvature;
            validation.minCurvature = job.minCurvature;
            break;
        case GridMethod::kKriging: {
            validation.method = NVaro::ValidatedGridder::kKriging;
            NKGrid::CKrigingSamples merged;
            // Both branches merge coincident samples, but only the first can print the warning
            // about shared positions. Without announce the messages of MakeKrigingSettings() are
            // silenced as well, through request.quiet.
            if (announce) {
                merged = MergeSamplesForKriging(*job.samples, job.samplesPath);
            } else {
                const SampleColumns columns = SampleColumnsOf(*job.samples, job.samplesPath);
                merged = NKGrid::MergeCoincidentSamples(columns.x, columns.y, columns.z);
            }
            std::vector<const NVaro::CVFault*> faultList;
            for (const NVaro::CVFault& fault : validation.faults) {
                faultList.push_back(&fault);
            }
            KrigingSettingsRequest request;
            request.samplesPath = job.samplesPath;
            request.threads = job.threads;
            request.quiet = job.quiet || !announce;
            // Only the settings are kept; lags and fit error are dropped. With variogram auto the
            // model is fitted here, once, to all the samples, and the validation job carries the
            // fitted model.
            validation.kriging =
                MakeKrigingSettings(job.kriging, merged, faultList, request).settings;
            break;
        }
    }
    return validation;
}

void RejectGridderOptions(const ParsedArguments& args, const std::string& chooser) {
    // These two are named by hand because neither option list holds them; options added to a list
    // are picked up by the loops.
    std::vector<std::string> names = {"divisor", "std"};
    for (const OptionSpec& option : MinCurvatureOptionList()) {
        names.push_back(option.name);
    }
    for (const OptionSpec& option : KrigingOptionList()) {
        names.push_back(option.name);
    }
    for (const std::string& name : names) {
        if (args.Has(name)) {
            throw UsageError("--" + name + " sets a gridder's option, but " + chooser +
                             " chooses the gridder and its options itself; give --method to "
                             "set them");
        }
    }
}

namespace {

// The options a candidate names, read as the command line reads them.
void applyCandidateOptions(GridJob& job, const NVaro::CrossValidationCandidate& candidate) {
    std::vector<OptionSpec> list = {{"method", 0, "M", ""}, {"divisor", 0, "N", ""}};
    const std::vector<OptionSpec>& minCurvature = MinCurvatureOptionList();
    list.insert(list.end(), minCurvature.begin(), minCurvature.end());
    const std::vector<OptionSpec>& kriging = KrigingOptionList();
    list.insert(list.end(), kriging.begin(), kriging.end());
    std::vector<std::string> words;
    std::size_t start = 0;
    // Splits at blanks with no regard to quotes, so an option's value must not hold one. Runs of
    // blanks give empty words, which are dropped. On the last word end is npos and end - start is
    // a huge count, which substr() cuts to what is left.
    while (start < candidate.options.size()) {
        const auto end = candidate.options.find(' ', start);
        const std::string word = candidate.options.substr(start, end - start);
        if (!word.empty()) {
            words.push_back(word);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    try {
        const ParsedArguments args = ParseArguments(words, list);
        // The method is read first because each parser below needs it to refuse options that
        // belong to another gridder. Without --method the candidate is taken as xpand.
        job.method = ParseGridMethod(args.Value("method").value_or("xpand"));
        job.divisor = ParseDivisorOption(args, job.method);
        job.minCurvature = ParseMinCurvatureOptions(args, job.method);
        job.kriging = ParseKrigingOptions(args, job.method);
    } catch (const UsageError& error) {
        // The text came from a candidate, not from the command line, so the UsageError is turned
        // into a CliError that names the candidate.
        throw CliError("method auto: the options of the chosen gridder '" + candidate.name + "' (" +
                       candidate.options + ") do not read as the tool's: " + error.what());
    }
}

}  // namespace

// Writes the winner's method, divisor, mincurv and kriging options into job, replacing what was
// there; samples, border, faults path and threads stay as they are.
GridderChoice ChooseGridderAutomatically(GridJob& job, const NVaro::CGridGeometry& grid) {
    const long count = job.samples->Size();
    if (count < NVaro::kMinAutoSamples) {
        throw CliError(job.samplesPath + ": " + counted(count, "sample", "samples") +
                       ", too few for --method auto, which compares the gridders by "
                       "cross-validation on at least " +
                       std::to_string(NVaro::kMinAutoSamples) +
                       "; choose one with --method xpand, mincurv or kriging");
    }
    const SampleColumns samples = SampleColumnsOf(*job.samples, job.samplesPath);
    std::vector<NVaro::CVFault> faults;
    if (!job.faultsPath.empty()) {
        faults = ReadFaultSet(job.faultsPath);
    }
    NVaro::CrossValidationJob base;
    base.grid = grid;
    base.faults = faults;
    if (job.border != nullptr) {
        base.border = *job.border;
    }
    base.threads = job.threads;
    NVaro::FoldSettings folds;  // 10 block folds of the default size, seed 0
    const NVaro::FoldPlan plan = PlanFoldsFor(samples, folds, job.samplesPath);
    const NVaro::CandidateSet set = StandardCandidatesFor(samples, base);
    const NVaro::Comparison comparison =
        RunComparison(samples, plan, set.candidates, job.samplesPath);
    const NVaro::CandidateOutcome* winner = Winner(comparison);
    if (winner == nullptr) {
        std::string reasons;
        // Quotes only the first failure in ranked order; after that reasons is no longer empty.
        for (const NVaro::CandidateOutcome& outcome : comparison.ranked) {
            if (!outcome.failure.empty() && reasons.empty()) {
                reasons = " (" + outcome.candidate->name + ": " + outcome.failure + ")";
            }
        }
        throw CliError(job.samplesPath +
                       ": method auto: no gridder predicted any sample in cross-validation" +
                       reasons + "; choose one with --method");
    }
    // Comes before the choice is announced, so options that cannot be read end the run without a
    // line saying that the gridder was chosen.
    applyCandidateOptions(job, *winner->candidate);
    GridderChoice choice;
    choice.name = winner->candidate->name;
    choice.options = winner->candidate->options;
    choice.scores = winner->scores;
    // Goes to stderr, which keeps stdout free of it, and is printed whether or not job.quiet is
    // set.
    std::fprintf(stderr, "%s: method auto: chose %s (%s) (rmse %s)\n", MessagePrefix().c_str(),
                 choice.name.c_str(), choice.options.c_str(),
                 ScoreText(choice.scores.rmse).c_str());
    return choice;
}

NKGrid::CKrigingSamples MergeSamplesForKriging(const NVaro::CVaroScatterData& data,
                                               const std::string& path, std::size_t refusedBelow) {
    std::vector<double> xs(static_cast<std::size_t>(data.Size()));
    std::vector<double> ys(xs.size());
    std::vector<double> zs(xs.size());
    for (long k = 0; k < data.Size(); ++k) {
        xs[static_cast<std::size_t>(k)] = data.x(k);
        ys[static_cast<std::size_t>(k)] = data.y(k);
        zs[static_cast<std::size_t>(k)] = data.z(k);
    }
    NKGrid::CKrigingSamples merged = NKGrid::MergeCoincidentSamples(xs, ys, zs);
    // refusedBelow is the number of distinct positions under which the warning is left out, for a
    // caller that refuses such a run anyway. The merged samples are returned in either case.
    if (merged.mergedAway > 0 && merged.size() >= refusedBelow) {
        // mergedAway is one short for each shared position, so adding sharedPositions gives the
        // samples involved: 3 at one spot and 2 at another make 3 merged away plus 2 positions,
        // reported as 5 samples on 2 positions.
        PrintWarning(path + ": " +
                     counted(merged.mergedAway + merged.sharedPositions, "sample", "samples") +
                     " share " + counted(merged.sharedPositions, "position", "positions") +
                     "; each position counts once, with the mean z of its samples");
    }
    return merged;
}

std::vector<NVaro::CVFault> ReadFaultSet(const std::string& path) {
    return ReadFaultInput(path).faults;
}

std::vector<Polyline> ReadFaultLines(const std::string& path) {
    const std::vector<NVaro::CVFault>& faults = ReadFaultInput(path).faults;
    std::vector<Polyline> lines;
    lines.reserve(faults.size());
    for (const NVaro::CVFault& fault : faults) {
        lines.push_back(ToPolyline(fault));
    }
    return lines;
}

// Copies the vertices as they are and adds no closing point; WriteBorderGeoJson() closes the ring
// when it writes one.
Polyline ToPolyline(const NBase::CCurve& curve) {
    Polyline line;
    line.reserve(static_cast<std::size_t>(curve.Count()));
    for (int k = 0; k < curve.Count(); ++k) {
        line.push_back({curve.x(k), curve.y(k)});
    }
    return line;
}

}  // namespace varo_cli
