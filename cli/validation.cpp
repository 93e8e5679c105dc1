/*
 * Turns the fold options into a fold plan, runs the library's cross-validation over samples held
 * as columns, and words the outcome as text or CSV. ParseFoldOptions() yields the settings and
 * SampleColumnsOf() the columns; PlanFoldsFor() combines them into the plan that the run functions
 * take with the same columns. Sample k therefore has to keep its index from the columns through to
 * the residual rows. Library refusals are rethrown as the tool's errors, except in
 * StandardCandidatesFor(), which passes the reason on as text.
 */
#include "validation.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cli_error.h"
#include "interrupt.h"
#include "text_output.h"

namespace varo_cli {
namespace {

constexpr int kDefaultFolds = 10;
constexpr long kMostFolds = 1000000;

const char* const kFoldForms = "expected loo, K (random folds), block, block:SIZE or block:SIZE,K";

// Accepts "12", "+12" and "-3"; a lone sign fails because k already equals the size. Letting the
// minus sign through means that foldCount() answers "-3" with its message about the minimum.
bool isWholeNumberText(const std::string& text) {
    std::size_t k = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (k == text.size()) {
        return false;
    }
    for (; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') {
            return false;
        }
    }
    return true;
}

// `text` is the count alone and `whole` the full option value, quoted so that the user sees what
// was typed.
int foldCount(const std::string& text, const std::string& whole) {
    if (text.empty() || !isWholeNumberText(text)) {
        throw UsageError("--folds " + whole + ": '" + text + "' is not a fold count (" +
                         kFoldForms + ")");
    }
    // strtoll does not reset errno on success, so an old ERANGE would be taken for this call's.
    errno = 0;
    const long long count = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || count < 2) {
        throw UsageError("--folds " + whole +
                         ": at least 2 folds are needed (each fold is predicted from the "
                         "others; loo holds out one sample at a time)");
    }
    if (count > kMostFolds) {
        throw UsageError("--folds " + whole + ": at most " + std::to_string(kMostFolds) +
                         " folds (loo holds out one sample at a time)");
    }
    // The count lies between 2 and kMostFolds here, so the cast to int loses nothing.
    return static_cast<int>(count);
}

}  // namespace

const std::vector<OptionSpec>& FoldOptionList() {
    // Built on the first call; later calls return a reference to the same list.
    static const std::vector<OptionSpec> options = {
        {"folds", 0, "loo|K|block[:SIZE[,K]]",
         "loo: each sample predicted from all the others; K: random\n"
         "K-fold; block (default): 10 folds of square blocks, each\n"
         "whole in one fold, of an eighth of the samples' longer side\n"
         "(halved until twice as many blocks as folds hold samples);\n"
         "block:SIZE[,K]: blocks of side SIZE map units, 10 or K folds"},
        {"seed", 0, "S", "seed of the random and block folds (default 0)"},
    };
    return options;
}

NVaro::FoldSettings ParseFoldOptions(const ParsedArguments& args) {
    NVaro::FoldSettings settings;
    settings.scheme = NVaro::FoldScheme::kBlock;
    settings.folds = kDefaultFolds;
    if (const auto text = args.Value("folds")) {
        if (*text == "loo") {
            settings.scheme = NVaro::FoldScheme::kLeaveOneOut;
        } else if (*text == "block") {
            settings.scheme = NVaro::FoldScheme::kBlock;
        } else if (text->rfind("block:", 0) == 0) {
            const std::string rest = text->substr(6);
            // "block:500,5" leaves "500,5", split into the size "500" and the count "5". Without a
            // comma, find() gives npos and substr() takes the whole rest as the size.
            const auto comma = rest.find(',');
            const std::string size = rest.substr(0, comma);
            if (size.empty()) {
                throw UsageError("--folds " + *text + ": the block size is missing (" + kFoldForms +
                                 ")");
            }
            settings.blockSize = ParseNumber(size, "--folds " + *text);
            // Written as a negation so that NaN, which fails every comparison, is refused as well.
            if (!(settings.blockSize > 0.0)) {
                throw UsageError("--folds " + *text +
                                 ": the block size must be positive (the side of the square "
                                 "blocks in map units)");
            }
            if (comma != std::string::npos) {
                // An empty count, as in "block:500,", is refused inside foldCount().
                settings.folds = foldCount(rest.substr(comma + 1), *text);
            }
        } else if (!text->empty() && isWholeNumberText(*text)) {
            // Signed counts and 0 or 1 also reach this branch; foldCount() turns down those below
            // 2.
            settings.scheme = NVaro::FoldScheme::kRandom;
            settings.folds = foldCount(*text, *text);
        } else {
            throw UsageError("--folds " + *text + ": " + kFoldForms);
        }
    }
    if (const auto text = args.Value("seed")) {
        // The lower bound of 0 keeps the cast to an unsigned type from wrapping a negative seed.
        settings.seed = static_cast<std::uint64_t>(ParseInteger(*text, "--seed", 0, LONG_MAX));
    }
    return settings;
}

SampleColumns SampleColumnsOf(const NVaro::CVaroScatterData& samples, const std::string& path) {
    SampleColumns columns;
    const auto count = static_cast<std::size_t>(samples.Size());
    columns.x.resize(count);
    columns.y.resize(count);
    columns.z.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const long id = static_cast<long>(k);
        columns.x[k] = samples.x(id);
        columns.y[k] = samples.y(id);
        columns.z[k] = samples.z(id);
        if (!std::isfinite(columns.x[k]) || !std::isfinite(columns.y[k]) ||
            !std::isfinite(columns.z[k])) {
            // The message counts samples from 1, so index 0 is "sample 1". A bad sample ends the
            // conversion instead of being dropped, since dropping it would shift the indexes that
            // the plan and the residual rows share.
            throw CliError(path + ": sample " + std::to_string(k + 1) +
                           " has an x, y or z that is not a finite number; cross-validation "
                           "needs every sample");
        }
    }
    return columns;
}

NVaro::FoldPlan PlanFoldsFor(const SampleColumns& samples, const NVaro::FoldSettings& settings,
                             const std::string& path) {
    try {
        return NVaro::PlanFolds(samples.x, samples.y, settings);
    } catch (const NVaro::CrossValidationError& error) {
        // Only the library's own refusal is translated; other exceptions pass through unchanged.
        throw CliError(path + ": " + error.what());
    }
}

std::string DescribeFolds(const NVaro::FoldPlan& plan, const NVaro::FoldSettings& settings) {
    const std::string seed = ", seed " + std::to_string(settings.seed);
    switch (settings.scheme) {
        case NVaro::FoldScheme::kLeaveOneOut:
            // Leave-one-out is described without the seed, unlike the other two schemes.
            return "leave-one-out (" + std::to_string(plan.count) + " folds)";
        case NVaro::FoldScheme::kRandom:
            return std::to_string(plan.count) + " random folds" + seed;
        case NVaro::FoldScheme::kBlock:
            break;
    }
    // The side is read from the plan, because the settings are given a size only by the block:SIZE
    // form.
    const std::string side = ScoreText(plan.blockSize);
    return std::to_string(plan.count) + " block folds of " + side + " x " + side + " (" +
           std::to_string(plan.blocks) + " blocks)" + seed;
}

std::string DescribeValidatedGridder(const NVaro::CrossValidationJob& job) {
    switch (job.method) {
        case NVaro::ValidatedGridder::kXpand:
            // A divisor of 0 or less is shown as 8.
            return "xpand, divisor " + std::to_string(job.divisor > 0 ? job.divisor : 8);
        case NVaro::ValidatedGridder::kMinCurvature: {
            std::string text = "mincurv, tension " + FormatNumber(job.minCurvature.tension);
            // The edge tension is mentioned only when it differs from the inner one; equal values
            // give the short form.
            if (job.minCurvature.boundaryTension != job.minCurvature.tension) {
                text += ", " + FormatNumber(job.minCurvature.boundaryTension) + " on the edges";
            }
            return text;
        }
        case NVaro::ValidatedGridder::kKriging:
            break;
    }
    const NKGrid::CKrigingSettings& k = job.kriging;
    // Any kind other than simple and universal is worded as ordinary, and a neighbour count of 0
    // or less as "all samples".
    const char* kind = k.kind == NKGrid::KrigingKind::kSimple      ? "simple"
                       : k.kind == NKGrid::KrigingKind::kUniversal ? "universal"
                                                                   : "ordinary";
    return std::string("kriging (") + kind + "), variogram " + k.variogram.ToSpec() + ", " +
           (k.neighbours > 0 ? std::to_string(k.neighbours) + " neighbours" : "all samples");
}

NVaro::CrossValidationResult RunCrossValidation(const SampleColumns& samples,
                                                const NVaro::FoldPlan& plan,
                                                const NVaro::CrossValidationJob& job,
                                                const std::string& path) {
    NVaro::CrossValidationResult result;
    try {
        result = NVaro::CrossValidate(samples.x, samples.y, samples.z, plan, job);
    } catch (const NVaro::CrossValidationError& error) {
        // Checked first, so that an error raised while an interrupt is pending is reported as the
        // interrupt and not as a problem with the samples file.
        ThrowIfInterrupted();
        throw CliError(path + ": " + error.what());
    }
    // A cancelled run returns normally with this flag set, so it has to be turned into an
    // exception here or the caller would take the result for a finished one.
    if (result.cancelled) {
        throw Interrupted();
    }
    return result;
}

NVaro::Comparison RunComparison(const SampleColumns& samples, const NVaro::FoldPlan& plan,
                                const std::vector<NVaro::CrossValidationCandidate>& candidates,
                                const std::string& path) {
    NVaro::Comparison comparison;
    try {
        comparison = NVaro::CompareCandidates(samples.x, samples.y, samples.z, plan, candidates);
    } catch (const NVaro::CrossValidationError& error) {
        // Same order as in RunCrossValidation(): a pending interrupt wins over the library's
        // message.
        ThrowIfInterrupted();
        throw CliError(path + ": " + error.what());
    }
    // Without this test a ranking from a cancelled comparison could be passed on to Winner().
    if (comparison.cancelled) {
        throw Interrupted();
    }
    return comparison;
}

NVaro::CandidateSet StandardCandidatesFor(const SampleColumns& samples,
                                          const NVaro::CrossValidationJob& base) {
    try {
        // The fit runs as an argument inside the try, so its refusal skips this call and leads to
        // the one in the handler.
        return NVaro::StandardCandidates(
            base, NVaro::FitCandidateVariogram(samples.x, samples.y, samples.z, base.faults,
                                               base.threads));
    } catch (const NVaro::CrossValidationError& error) {
        // A failed fit does not end the command: the candidates are built with no variogram, and
        // the error text goes along to explain why.
        return NVaro::StandardCandidates(base, std::nullopt, error.what());
    }
}

const NVaro::CandidateOutcome* Winner(const NVaro::Comparison& comparison) {
    for (const NVaro::CandidateOutcome& outcome : comparison.ranked) {
        // The list is taken to be ranked best first, so the search stops at the first usable
        // outcome. One that ran but predicted nothing (n of 0) is passed over like a failed one.
        if (outcome.failure.empty() && outcome.scores.n > 0) {
            // Points into `comparison`, so it is valid only as long as that object and its list
            // stay unchanged.
            return &outcome;
        }
    }
    return nullptr;
}

std::string ScoreText(double value) {
    // The longest results, such as "-1.23457e+308" with 13 characters, fit well within 32.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string ScoresLine(const NVaro::CrossValidationScores& scores) {
    return "rmse=" + ScoreText(scores.rmse) + " mae=" + ScoreText(scores.mae) +
           " me=" + ScoreText(scores.me) + " n=" + std::to_string(scores.n) +
           " undefined=" + std::to_string(scores.undefined);
}

// `predicted` and `fold` are indexed by sample, so each must hold at least samples.size() entries.
void WriteResidualCsv(const SampleColumns& samples, std::span<const double> predicted,
                      std::span<const int> fold, const std::string& tempPath,
                      const std::string& shownName) {
    // The whole table is built in memory before the file is opened.
    std::string csv = "x,y,z,predicted,residual,fold\r\n";
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // Piece by piece: one append per field, no temporaries.
        csv += FormatNumber(samples.x[k]);
        csv += ',';
        csv += FormatNumber(samples.y[k]);
        csv += ',';
        csv += FormatNumber(samples.z[k]);
        csv += ',';
        // Every row keeps six fields. Sample 1,2,3 in fold 4 with no prediction becomes
        // "1,2,3,,,4": one comma ends the empty prediction and the next ends the empty residual.
        if (std::isfinite(predicted[k])) {
            csv += FormatNumber(predicted[k]);
            csv += ',';
            csv += FormatNumber(predicted[k] - samples.z[k]);
        } else {
            csv += ',';
        }
        csv += ',';
        csv += std::to_string(fold[k]);
        csv += "\r\n";
    }
    TextOutput text(tempPath, shownName);
    text.Write(csv);
    // Needed for error reporting: a failed Write() is silent until Close() throws.
    text.Close();
}

}  // namespace varo_cli
