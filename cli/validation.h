// The cross-validation pieces the cv, grid and map commands share: the --folds and --seed
// options, the samples as columns, the fold plan and its description, the library's runs with
// its refusals and Ctrl-C turned into the tool's errors, the scores line and the residual CSV.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arguments.h"
#include "varo/grid/scatter_data.h"
#include "varo/validation/cross_validation.h"

namespace varo_cli {

// --folds and --seed, for a command's option list.
const std::vector<OptionSpec>& FoldOptionList();

// The folds --folds and --seed ask for: "loo", "K" (random K-fold), "block" (the default: 10
// folds, NVaro::DefaultBlockSize), "block:SIZE" (10 folds) or "block:SIZE,K"; seed 0 by
// default. UsageError for malformed text, fewer than 2 folds and a block size that is not
// positive.
NVaro::FoldSettings ParseFoldOptions(const ParsedArguments& args);

// The samples in input order, as the cross-validation engine takes them.
struct SampleColumns {
    std::vector<double> x, y, z;
    std::size_t size() const { return x.size(); }
};
// CliError naming the first sample whose x, y or z is not finite.
SampleColumns SampleColumnsOf(const NVaro::CVaroScatterData& samples, const std::string& path);

// NVaro::PlanFolds; its refusal becomes a CliError that names the samples file.
NVaro::FoldPlan PlanFoldsFor(const SampleColumns& samples, const NVaro::FoldSettings& settings,
                             const std::string& path);

// "10 block folds of 1250 x 1250 (37 blocks), seed 0", "leave-one-out (320 folds)".
std::string DescribeFolds(const NVaro::FoldPlan& plan, const NVaro::FoldSettings& settings);

// The gridder of a job: "xpand, divisor 8", "mincurv, tension 0.25", "kriging (ordinary),
// variogram linear:sill=1,range=0, all samples".
std::string DescribeValidatedGridder(const NVaro::CrossValidationJob& job);

// NVaro::CrossValidate and NVaro::CompareCandidates: the library's refusals become a CliError
// that names the samples file; a run the observer cancelled (Ctrl-C) throws Interrupted.
NVaro::CrossValidationResult RunCrossValidation(const SampleColumns& samples,
                                                const NVaro::FoldPlan& plan,
                                                const NVaro::CrossValidationJob& job,
                                                const std::string& path);
NVaro::Comparison RunComparison(const SampleColumns& samples, const NVaro::FoldPlan& plan,
                                const std::vector<NVaro::CrossValidationCandidate>& candidates,
                                const std::string& path);

// The standard candidates (NVaro::StandardCandidates) over the base job's grid, faults, border
// and threads, their kriging variogram fitted by NVaro::FitCandidateVariogram; when none can be
// fitted the kriging candidates are unavailable with the fit's reason (variogramProblem).
NVaro::CandidateSet StandardCandidatesFor(const SampleColumns& samples,
                                          const NVaro::CrossValidationJob& base);

// The first outcome of a ranked comparison that ran and predicted at least one sample; null when
// there is none.
const NVaro::CandidateOutcome* Winner(const NVaro::Comparison& comparison);

// A score with six significant digits (%.6g): "3.21457", "-0.0123", "nan".
std::string ScoreText(double value);
// "rmse=3.21457 mae=2.50012 me=-0.0123 n=320 undefined=0", the numbers as ScoreText.
std::string ScoresLine(const NVaro::CrossValidationScores& scores);

// The residual CSV: the header x,y,z,predicted,residual,fold, then one row per sample in input
// order with residual = predicted - z; predicted and residual empty where the prediction is
// undefined. Numbers in their shortest round-trip form, CR LF line ends (as 'varo sample').
void WriteResidualCsv(const SampleColumns& samples, std::span<const double> predicted,
                      std::span<const int> fold, const std::string& tempPath,
                      const std::string& shownName);

}  // namespace varo_cli
