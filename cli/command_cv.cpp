// varo cv: how well a gridder predicts samples it was not given. The samples are split into folds,
// each fold predicted from the others, and the residuals scored; --compare ranks the standard
// set of gridders the same way.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "atomic_output.h"
#include "cli_error.h"
#include "commands.h"
#include "gridding.h"
#include "job_environment.h"
#include "map_inputs.h"
#include "validation.h"

namespace varo_cli {
namespace {

// The order of this table matters: cvOptions places --border-where by counting back from its end.
const std::vector<OptionSpec> kCvGeometryOptions = {
    {"step", 0, "DX[,DY]",
     "node spacing of the grid that xpand and mincurv predict on,\n"
     "as 'varo grid' makes it (DY defaults to DX); required for\n"
     "them and for --compare. Kriging predicts at the samples\n"
     "themselves: for it --step is optional (a grid given is\n"
     "still checked)"},
    {"extent", 0, "XMIN,XMAX,YMIN,YMAX",
     "extent of that grid, as for 'varo grid'. Default: the\n"
     "border's bounding box, else the samples' bounding box"},
    {"border", 0, "FILE",
     "border polygon, one x,y vertex per line, or a polygon layer\n"
     "(its largest polygon); samples outside it are not predicted\n"
     "(their residual stays empty)"},
    {"faults", 0, "FILE",
     "faults: a PLINE line, then x,y lines, per fault; GMT '>'\n"
     "segments; or a line layer. No sample predicts another across\n"
     "a fault"},
    {"method", 0, "xpand|kriging|mincurv",
     "the gridder, with the options of 'varo grid' (default xpand)"},
    {"divisor", 0, "N", "scan divisor of the xpand search (default 8)"},
};

// Kept apart from the geometry options so that the gridder and fold options can be listed between
// the two in the help.
const std::vector<OptionSpec> kCvRunOptions = {
    {"compare", 0, "",
     "rank the standard gridders (xpand with divisors 1, 4, 8;\n"
     "mincurv with tensions 0, 0.25, 0.5, 0.75; ordinary kriging\n"
     "with the fitted variogram, global and with 32 neighbours)\n"
     "on the same folds; takes no --method or gridder options"},
    {"threads", 0, "N",
     "worker threads (default: every core); the results do not\n"
     "depend on it"},
    {"output", 'o', "OUT.csv",
     "the residuals: x,y,z,predicted,residual,fold per sample in\n"
     "input order (with --compare: the winner's)"},
    {"quiet", 'q', "", "no progress bar, no lines describing the run"},
    {"help", 'h', "", "this help"},
};

// Joins the tables shared with other commands and the two above into one list, in the order in
// which the help shows them.
std::vector<OptionSpec> cvOptions() {
    std::vector<OptionSpec> options = SampleColumnOptionList();
    options.insert(options.end(), kCvGeometryOptions.begin(), kCvGeometryOptions.end());
    // At this point the list ends with --faults, --method and --divisor, so three back from the
    // end is the place right after --border. An option added to the geometry table behind --border
    // changes that 3, and the line has to run before the next tables are appended.
    options.insert(options.end() - 3, BorderWhereOption());  // after --border
    for (const std::vector<OptionSpec>* list :
         {&MinCurvatureOptionList(), &KrigingOptionList(), &FoldOptionList()}) {
        options.insert(options.end(), list->begin(), list->end());
    }
    options.insert(options.end(), kCvRunOptions.begin(), kCvRunOptions.end());
    return options;
}

// Has to stay below the two tables it copies: objects at namespace scope are initialised in the
// order of their definition within a source file, so higher up it would read vectors not yet
// constructed.
const std::vector<OptionSpec> kCvOptions = cvOptions();

// The text is a printf format, so a percent sign meant for the reader is doubled, and the single
// %s takes the option list.
void printHelp() {
    std::printf(
        "Usage: varo cv SAMPLES [--method M [options]] [--step DX[,DY]] [--folds F] [-o OUT.csv]\n"
        "       varo cv SAMPLES --compare --step DX[,DY] [--folds F] [-o OUT.csv]\n"
        "\n"
        "Cross-validates a gridder: the samples are split into folds, each fold is predicted\n"
        "from the samples of the other folds with the gridder and options 'varo grid' would\n"
        "take, and the residuals (predicted - z) are scored. xpand and mincurv grid each fold's\n"
        "training samples onto the grid of --step and are sampled bilinearly at the held-out\n"
        "samples; kriging predicts at the held-out positions themselves. Samples at one\n"
        "position are always in one fold. With --method kriging and the default linear\n"
        "variogram the prediction is ordinary kriging with gamma(h) = h over all samples;\n"
        "--variogram auto fits the model once, to all the samples, and prints it.\n"
        "Results depend only on the samples, folds and options, not on --threads.\n"
        "\n"
        "The last line on stdout (also with -q) is the scores:\n"
        "  rmse=R mae=M me=E n=N undefined=U\n"
        "root-mean-square, mean absolute and mean residual with six significant digits\n"
        "(%%.6g), N the samples with a prediction, U those without one (outside the border,\n"
        "beside undefined nodes, out of reach). With --compare a table of the gridders ranked\n"
        "by rmse comes first (failed ones last, with the reason), then 'best: NAME (OPTIONS)'\n"
        "and the winner's scores.\n"
        "\n"
        "Options:\n%s\n"
        "Examples:\n"
        "  varo cv wells.csv --faults faults.txt --step 50 -o residuals.csv\n"
        "  varo cv wells.csv --method kriging --variogram auto --folds loo\n"
        "  varo cv wells.csv --method mincurv --tension 0.5 --step 50 --folds block:2000,5\n"
        "  varo cv wells.csv --border licence.csv --faults faults.txt --step 50 --compare\n",
        FormatOptionHelp(kCvOptions).c_str());
}

// The gridder options as a GridJob holds them (no --std in this command).
void parseGridder(const ParsedArguments& args, GridJob& job) {
    // The method comes first because the divisor, minimum curvature and kriging parsers are given
    // it along with the arguments.
    job.method = ParseGridMethod(args.Value("method").value_or("xpand"));
    job.divisor = ParseDivisorOption(args, job.method);
    job.minCurvature = ParseMinCurvatureOptions(args, job.method);
    job.blankRadius = ParseBlankRadius(args);
    job.kriging = ParseKrigingOptions(args, job.method);
}

// The ranked table: rank, gridder, scores and seconds; failed gridders after, with the reason.
void printComparison(const NVaro::Comparison& comparison) {
    // The name column starts as wide as its heading and grows to the longest name, failed gridders
    // included, so that the columns line up: with a longest name of 20 characters, every name is
    // padded to 20.
    std::size_t width = 7;  // "gridder"
    for (const NVaro::CandidateOutcome& outcome : comparison.ranked) {
        width = std::max(width, outcome.candidate->name.size());
    }
    const int w = static_cast<int>(width);
    std::printf("%4s  %-*s  %-12s %-12s %-12s %7s %9s %8s\n", "rank", w, "gridder", "rmse", "mae",
                "me", "n", "undefined", "seconds");
    // Only gridders with scores use up a rank; a failed one shows a dash and its reason. The rows
    // keep the order of the comparison, which has already done the ranking.
    int rank = 0;
    for (const NVaro::CandidateOutcome& outcome : comparison.ranked) {
        const char* name = outcome.candidate->name.c_str();
        if (!outcome.failure.empty()) {
            std::printf("%4s  %-*s  failed: %s\n", "-", w, name, outcome.failure.c_str());
            continue;
        }
        const NVaro::CrossValidationScores& s = outcome.scores;
        // The scores are turned into text first and then padded as strings, which keeps the column
        // width apart from the number format. The counts are cast to match %lld whatever their
        // integer type is.
        std::printf("%4d  %-*s  %-12s %-12s %-12s %7lld %9lld %8.2f\n", ++rank, w, name,
                    ScoreText(s.rmse).c_str(), ScoreText(s.mae).c_str(), ScoreText(s.me).c_str(),
                    static_cast<long long>(s.n), static_cast<long long>(s.undefined),
                    outcome.seconds);
    }
}

}  // namespace

// Collects the options in a GridJob, loads samples, border and faults, fixes the folds, and then
// either validates one gridder or compares the standard set. Both branches leave their result in
// scores, which is printed once at the end.
int RunCvCommand(std::span<const std::string> arguments) {
    const ParsedArguments args = ParseArguments(arguments, kCvOptions);
    if (args.Has("help")) {
        printHelp();
        return kExitSuccess;
    }
    const std::string samplesPath = SingleOperand(args, "SAMPLES");
    const bool compare = args.Has("compare");
    GridJob job;
    job.samplesPath = samplesPath;
    // The compared gridders bring their own settings, so --method and the gridder options are
    // refused rather than silently ignored. The gridder fields of job keep their defaults in this
    // mode and must not be read as a choice of the user.
    if (compare) {
        if (args.Has("method")) {
            throw UsageError(
                "--compare cross-validates the standard set of gridders; leave out --method, "
                "or leave out --compare to cross-validate one gridder");
        }
        RejectGridderOptions(args, "--compare");
    } else {
        parseGridder(args, job);
    }
    const NVaro::FoldSettings foldSettings = ParseFoldOptions(args);
    std::optional<GridStep> step;
    if (const auto stepText = args.Value("step")) {
        // A step is parsed whenever it is given, also for kriging, which can do without one. With
        // --compare it is required before job.method is even looked at, since no method was parsed
        // there.
        step = ParseGridStep(*stepText);
    } else if (compare || job.method != GridMethod::kKriging) {
        throw UsageError(std::string("missing --step DX[,DY] (the grid that ") +
                         (compare ? "the grid-based gridders of --compare predict"
                                  : "xpand and "
                                    "mincurv "
                                    "predict") +
                         " on, as 'varo grid' makes it)");
    }
    // Parsed before the check so that a malformed extent is reported as such. An extent without a
    // step has no grid to place, and that can only occur with kriging, as the other cases have
    // already stopped above.
    const std::optional<Extent> extentGiven = ParseGridExtent(args);
    if (extentGiven && !step) {
        throw UsageError(
            "--extent places the grid of --step; without --step kriging predicts at "
            "the samples and takes no grid");
    }
    // Leaving out -o is fine, since the scores go to stdout anyway; only an empty name is refused.
    const auto output = args.Value("output");
    if (output && output->empty()) {
        throw UsageError("-o needs a file name (the residual CSV)");
    }
    if (output) {
        RefuseOutputOverInputs(*output, {samplesPath, args.Value("border").value_or(""),
                                         args.Value("faults").value_or("")});
    }
    if (const auto threads = args.Value("threads")) {
        job.threads = ParseThreadCount(*threads);
    }

    const SampleColumnChoice sampleColumns = ParseSampleColumnOptions(args);
    const std::string borderWhere = args.Value("border-where").value_or("");
    // Caught before the samples are loaded, so the mistake shows at once and not after a long
    // read.
    if (!borderWhere.empty() && !args.Has("border")) {
        throw UsageError("--border-where picks the border polygon of --border FILE; give --border");
    }
    // The job keeps pointers to the samples and to the border below, not copies. Both are locals
    // of this function and have to outlive each use of job.
    NVaro::CVaroScatterData samples;
    AnnounceSamples(LoadSamples(samplesPath, samples, sampleColumns), args.Has("quiet"));
    job.samples = &samples;
    NBase::CCurve border;
    if (const auto borderPath = args.Value("border")) {
        // Without --border the pointer in job stays null, which is how the later steps tell that
        // there is no border.
        border = ReadBorderInput(*borderPath, borderWhere).ring;
        job.border = &border;
    }
    std::vector<NVaro::CVFault> faults;
    if (const auto faultsPath = args.Value("faults")) {
        faults = ReadFaultSet(*faultsPath);
        job.faultsPath = *faultsPath;
    }
    const SampleColumns columns = SampleColumnsOf(samples, samplesPath);
    // Stays default-constructed when kriging runs without --step; it is passed on in that state.
    NVaro::CGridGeometry grid;
    if (step) {
        // The extent given by the user goes in along with the samples and the border, from which
        // the default is taken, so this has to come after both are loaded.
        grid = GridGeometryOver(ResolveGridExtent(extentGiven, samples, job.border, samplesPath),
                                *step);
    }
    // Made once and used for each run below. That is what makes the scores of different gridders
    // comparable, and it gives the winner's second run the same folds.
    const NVaro::FoldPlan plan = PlanFoldsFor(columns, foldSettings, samplesPath);
    std::optional<AtomicOutput> out;
    if (output) {
        out.emplace(*output);  // fails early on a missing folder
    }

    const JobEnvironment environment(args.Has("quiet"));
    // From here on the environment's answer is used, not the bare option.
    job.quiet = environment.quiet();
    const std::string folds = DescribeFolds(plan, foldSettings);
    NVaro::CrossValidationScores scores;
    if (!compare) {
        const NVaro::CrossValidationJob validation = MakeValidationJob(job, grid, faults, true);
        if (!job.quiet) {
            std::printf("cv: %s, %s\n", folds.c_str(),
                        DescribeValidatedGridder(validation).c_str());
            // Flushed because a long run follows: with stdout going to a pipe or file, the line
            // would otherwise sit in the buffer until much later.
            std::fflush(stdout);
        }
        const NVaro::CrossValidationResult result =
            RunCrossValidation(columns, plan, validation, samplesPath);
        if (out) {
            // The residuals are committed before the scores are printed, so a failed write ends
            // the run without a score line.
            WriteResidualCsv(columns, result.predicted, result.fold, out->TempPath(), *output);
            out->Commit();
        }
        scores = result.scores;
    } else {
        // Holds what the compared gridders have in common: grid, faults, border and threads. The
        // candidates are derived from it, so a shared setting has to be filled in before they are
        // made.
        NVaro::CrossValidationJob base;
        base.grid = grid;
        base.faults = faults;
        if (job.border != nullptr) {
            base.border = border;
        }
        base.threads = job.threads;
        const NVaro::CandidateSet set = StandardCandidatesFor(columns, base);
        if (!job.quiet) {
            std::printf("cv: %zu gridders compared on %s\n", set.candidates.size(), folds.c_str());
            // An empty problem text means that the variogram could be fitted. Otherwise the reason
            // is printed and the comparison goes on.
            if (set.variogramProblem.empty()) {
                for (const NVaro::CrossValidationCandidate& candidate : set.candidates) {
                    if (candidate.job.method == NVaro::ValidatedGridder::kKriging) {
                        std::printf("cv: kriging takes the fitted variogram %s\n",
                                    candidate.job.kriging.variogram.ToSpec().c_str());
                        // The kriging candidates share the fitted variogram, so the first one
                        // found is enough and the line appears once.
                        break;
                    }
                }
            } else {
                std::printf("cv: no variogram for the kriging gridders: %s\n",
                            set.variogramProblem.c_str());
            }
            std::fflush(stdout);
        }
        const NVaro::Comparison comparison =
            RunComparison(columns, plan, set.candidates, samplesPath);
        const NVaro::CandidateOutcome* winner = Winner(comparison);
        // The table is printed before throwing because it holds the reason each gridder failed.
        // The exit status is then non-zero and no residual file is committed.
        if (winner == nullptr) {
            printComparison(comparison);
            throw CliError(samplesPath +
                           ": no gridder predicted any sample (see the table); check the "
                           "border, the faults and --step");
        }
        // The comparison is used for its scores, so the winner is run once more on the same folds
        // to get the predictions per sample. That costs a further run and is done only when a file
        // is wanted.
        if (out) {
            const NVaro::CrossValidationResult result =
                RunCrossValidation(columns, plan, winner->candidate->job, samplesPath);
            WriteResidualCsv(columns, result.predicted, result.fold, out->TempPath(), *output);
            out->Commit();
        }
        // Comes after the residual file is committed, so a failed second run or write stops the
        // command before any ranking appears.
        printComparison(comparison);
        std::printf("best: %s (%s)\n", winner->candidate->name.c_str(),
                    winner->candidate->options.c_str());
        // Taken from the comparison and not from the second run, so the last line agrees with the
        // winner's row in the table, with or without -o.
        scores = winner->scores;
    }
    // Not subject to --quiet and always last on stdout, so a script can take the final line in
    // either mode.
    std::printf("%s\n", ScoresLine(scores).c_str());
    return kExitSuccess;
}

}  // namespace varo_cli
