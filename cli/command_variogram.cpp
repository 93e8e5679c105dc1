// varo variogram: the experimental variogram of a sample file and the model fitted to it, as a
// table and the model's text form on stdout, JSON and an SVG picture on request.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.h"
#include "atomic_output.h"
#include "cli_error.h"
#include "commands.h"
#include "gridding.h"
#include "map_inputs.h"
#include "messages.h"
#include "text_output.h"
#include "variogram_svg.h"
#include "varo/kriging/variogram.h"
#include "varo/xpand/fault.h"

namespace varo_cli {
namespace {

// The names in this table are the same strings that parseSettings and RunVariogramCommand pass to
// Has and Value, so renaming an entry means changing those calls too. The limits quoted in the
// help texts are enforced in parseSettings, not here.
const std::vector<OptionSpec> kVariogramOwnOptions = {
    {"lags", 0, "N", "number of lags from 0 to the largest lag distance (default 15)"},
    {"lag-width", 0, "W", "width of a lag, instead of --lags"},
    {"max-lag", 0, "D",
     "largest lag distance; pairs farther apart are left out\n"
     "(default: a third of the samples' bounding-box diagonal)"},
    {"azimuth", 0, "A",
     "only pairs along this direction count: degrees clockwise\n"
     "from north, either way along the line; needs --tolerance"},
    {"tolerance", 0, "T",
     "half-angle of the direction's wedge in degrees, 0 to 90\n"
     "(90: every direction); needs --azimuth"},
    {"model", 0, "MODEL|auto",
     "the model to fit, in the variogram text form\n"
     "'nugget=N,TYPE:sill=C,range=A+TYPE:...' with TYPE spherical,\n"
     "exponential, gaussian, matern, power or linear. The nugget\n"
     "and sills are fitted, ranges searched from the ones given;\n"
     "smoothness, anisotropy and a power exponent stay, a linear\n"
     "structure of range 0 stays unbounded. auto (default): the\n"
     "best of spherical, exponential, gaussian and matern with\n"
     "smoothness 1.5, each with a nugget"},
    {"faults", 0, "FILE",
     "faults (as for varo grid: fault text, GMT segments or a line\n"
     "layer): pairs of samples on either side of a fault are left\n"
     "out"},
    {"output", 'o', "FIT.json", "writes the lags and the fitted model as JSON"},
    {"svg", 0, "PATH", "draws the lags and the fitted model as SVG"},
    {"threads", 0, "N", "worker threads counting the pairs (default: every core)"},
    {"help", 'h', "", "this help"},
};

// Puts the sample column options ahead of the command's own in one list. The parser and the help
// both read that list, so an option added to either source is accepted and documented together.
std::vector<OptionSpec> variogramOptions() {
    std::vector<OptionSpec> options = SampleColumnOptionList();
    options.insert(options.end(), kVariogramOwnOptions.begin(), kVariogramOwnOptions.end());
    return options;
}

// Filled during static initialisation, which follows the order of definition within a source file:
// kVariogramOwnOptions has to stay above this line, or an unbuilt vector would be copied.
// SampleColumnOptionList runs before main as well, so it must not depend on a global of another
// source file that is itself built at run time.
const std::vector<OptionSpec> kVariogramOptions = variogramOptions();

// The text is a printf format whose one %s takes the option table, so a literal percent sign added
// to it has to be doubled.
void printHelp() {
    std::printf(
        "Usage: varo variogram SAMPLES [options]\n"
        "\n"
        "The experimental variogram of scattered samples and the model fitted to it. SAMPLES\n"
        "holds one sample per line as x,y,z (any separator, a header's names used, see\n"
        "--columns; a file ending in .xyz: x y z columns; a point layer), as for varo grid;\n"
        "samples at one position are merged into one with their mean z. A lag's\n"
        "gamma is half the mean squared difference of z over the pairs whose distance falls\n"
        "in it, its distance their mean distance. The fit is weighted least squares with\n"
        "weights N/h^2 (pairs over squared distance). Prints the lags and the fitted model.\n"
        "\n"
        "Options:\n%s\n"
        "Examples:\n"
        "  varo variogram wells.csv --svg variogram.svg\n"
        "  varo variogram wells.csv --max-lag 3000 --model nugget=0.1,sph:range=800 -o fit.json\n"
        "  varo variogram wells.csv --azimuth 45 --tolerance 22.5\n",
        FormatOptionHelp(kVariogramOptions).c_str());
}

// Turns the options into settings; a field whose option is absent keeps the default of the
// settings type. It runs before the samples are loaded, so a bad value or combination is refused
// without reading them. Faults are not handled here: the caller adds them once it has read their
// file.
NKGrid::ExperimentalVariogramSettings parseSettings(const ParsedArguments& args) {
    NKGrid::ExperimentalVariogramSettings settings;
    if (args.Has("lags") && args.Has("lag-width")) {
        throw UsageError("give --lags or --lag-width, not both");
    }
    if (const auto lags = args.Value("lags")) {
        settings.lags = static_cast<int>(ParseInteger(*lags, "--lags", 1, 10000));
    }
    if (const auto width = args.Value("lag-width")) {
        settings.width = ParseNumber(*width, "--lag-width");
        // Written as a negated comparison so that NaN, for which every ordering test is false, is
        // refused along with zero and negative widths.
        if (!(settings.width > 0.0)) {
            throw UsageError("--lag-width " + *width + ": the width must be positive");
        }
    }
    if (const auto maxLag = args.Value("max-lag")) {
        settings.cutoff = ParseNumber(*maxLag, "--max-lag");
        if (!(settings.cutoff > 0.0)) {
            throw UsageError("--max-lag " + *maxLag + ": the distance must be positive");
        }
    }
    // Azimuth and tolerance only make sense as a pair, and the two checks that follow refuse one
    // without the other. Past them, a given azimuth implies a given tolerance, which is what
    // allows *tolerance to be read without a test of its own.
    const auto azimuth = args.Value("azimuth");
    const auto tolerance = args.Value("tolerance");
    if (azimuth && !tolerance) {
        throw UsageError(
            "--azimuth needs --tolerance T, the half-angle of the direction's wedge in degrees "
            "(below 90; 90 counts every direction)");
    }
    if (tolerance && !azimuth) {
        throw UsageError(
            "--tolerance needs --azimuth A, the direction in degrees clockwise "
            "from north");
    }
    if (azimuth) {
        settings.azimuth = ParseNumber(*azimuth, "--azimuth");
        settings.tolerance = ParseNumber(*tolerance, "--tolerance");
        // Both ends are allowed: 0 and 90 pass, 90.5 and NaN do not. At 90 the wedge takes in
        // every direction, which is why the code further down tests for a tolerance below 90 to
        // tell a directional variogram from an undirected one.
        if (!(settings.tolerance >= 0.0 && settings.tolerance <= 90.0)) {
            throw UsageError("--tolerance " + *tolerance +
                             ": the half-angle must lie in 0 to 90 "
                             "degrees");
        }
    }
    return settings;
}

// Six significant digits, for the lines on the terminal.
std::string shortNumber(double value) {
    // The longest result, such as -1.23457e-308, has 13 characters, so 32 bytes leave ample room
    // for it and the terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

// Escapes only the quote and the backslash, so the text must hold no control characters, which
// JSON does not allow raw in a string. It is used for the model's text form and the names of
// structure types.
std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Writes the JSON by hand, line by line, so each member carries its own comma and the last one,
// converged, has none. The caller passes the temporary file as path and the final file's name as
// shownName. Numbers go through FormatNumber rather than the six digits of shortNumber, which is
// meant for the terminal.
void writeFitJson(const NKGrid::ExperimentalVariogram& lags, const NKGrid::VariogramFit& fit,
                  const std::string& path, const std::string& shownName) {
    const NKGrid::Variogram& model = fit.model;
    TextOutput out(path, shownName);
    out.Line("{");
    out.Line("  \"model\": " + jsonText(model.ToSpec()) + ",");
    out.Line("  \"nugget\": " + FormatNumber(model.nugget) + ",");
    out.Line("  \"structures\": [");
    for (std::size_t k = 0; k < model.structures.size(); ++k) {
        const NKGrid::VariogramStructure& s = model.structures[k];
        std::string line =
            "    {\"type\": " + jsonText(std::string(NKGrid::VariogramTypeName(s.type))) +
            ", \"sill\": " + FormatNumber(s.sill) + ", \"range\": " + FormatNumber(s.range);
        // Smoothness is a parameter of the Matern type alone, so other structures are written
        // without it.
        if (s.type == NKGrid::VariogramType::kMatern) {
            line += ", \"smoothness\": " + FormatNumber(s.smoothness);
        }
        // A ratio of exactly 1 means the range is the same in every direction and the azimuth has
        // no effect, so a reader should take a missing anisotropy member as isotropic.
        if (s.ratio != 1.0) {
            line += ", \"anisotropy\": {\"azimuth\": " + FormatNumber(s.azimuth) +
                    ", \"ratio\": " + FormatNumber(s.ratio) + "}";
        }
        // JSON allows no comma after the last element. With two structures, k = 0 gives 1 < 2 and
        // a comma, k = 1 gives 2 < 2 and none; the lags below follow the same pattern.
        out.Line(line + "}" + (k + 1 < model.structures.size() ? "," : ""));
    }
    out.Line("  ],");
    out.Line("  \"max_lag\": " + FormatNumber(lags.cutoff) + ",");
    out.Line("  \"lag_width\": " + FormatNumber(lags.width) + ",");
    out.Line("  \"lags\": [");
    for (std::size_t k = 0; k < lags.lags.size(); ++k) {
        const NKGrid::VariogramLag& lag = lags.lags[k];
        out.Line("    {\"distance\": " + FormatNumber(lag.distance) + ", \"gamma\": " +
                 FormatNumber(lag.gamma) + ", \"pairs\": " + std::to_string(lag.pairs) + "}" +
                 (k + 1 < lags.lags.size() ? "," : ""));
    }
    out.Line("  ],");
    out.Line("  \"weighted_sse\": " + FormatNumber(fit.weightedSse) + ",");
    out.Line(std::string("  \"converged\": ") + (fit.converged ? "true" : "false"));
    out.Line("}");
    // Closes the file before returning, because the caller commits the temporary file afterwards.
    out.Close();
}

}  // namespace

// Works from cheap checks to costly steps: options, model text and output paths are settled first,
// then samples and faults are read, pairs counted and the model fitted. Files are written and
// committed before anything goes to stdout. Refusals leave as exceptions, UsageError for the
// command line and CliError for the data, so the only status returned is success.
int RunVariogramCommand(std::span<const std::string> arguments) {
    const ParsedArguments args = ParseArguments(arguments, kVariogramOptions);
    // Answered before the operand is asked for, so that --help works without a SAMPLES file.
    if (args.Has("help")) {
        printHelp();
        return kExitSuccess;
    }
    const std::string samplesPath = SingleOperand(args, "SAMPLES");
    NKGrid::ExperimentalVariogramSettings settings = parseSettings(args);
    // Stays 0 when --threads is absent, which stands for the default named in the option's help,
    // every core.
    int threads = 0;
    if (const auto text = args.Value("threads")) {
        threads = ParseThreadCount(*text);
    }
    const std::string modelText = args.Value("model").value_or("auto");
    // Left empty for auto; the fit further down chooses between its two functions by whether this
    // holds a model.
    std::optional<NKGrid::Variogram> start;
    if (modelText != "auto") {
        // The library reports unreadable model text as std::invalid_argument. It is turned into a
        // UsageError here, naming the option, before any sample is read.
        try {
            start = NKGrid::Variogram::Parse(modelText);
        } catch (const std::invalid_argument& error) {
            throw UsageError(std::string("--model: ") + error.what());
        }
    }
    std::optional<AtomicOutput> jsonOutput;
    std::optional<AtomicOutput> svgOutput;
    const std::string faultsInput = args.Value("faults").value_or("");
    // Both output paths are checked against the inputs before either output is opened, so a
    // refusal over the SVG path comes before the JSON output has been set up.
    for (const char* option : {"output", "svg"}) {
        if (const auto path = args.Value(option)) {
            RefuseOutputOverInputs(*path, {samplesPath, faultsInput});
        }
    }
    if (const auto path = args.Value("output")) {
        if (path->empty()) {
            throw UsageError("-o needs a file name (FIT.json)");
        }
        jsonOutput.emplace(*path);  // fails early on a missing folder
    }
    if (const auto path = args.Value("svg")) {
        if (path->empty()) {
            throw UsageError("--svg needs a file name");
        }
        svgOutput.emplace(*path);
    }

    NVaro::CVaroScatterData data;
    AnnounceSamples(LoadSamples(samplesPath, data, ParseSampleColumnOptions(args)), false);
    // Samples at one position would form pairs at distance zero, so they are merged first and
    // everything after this line works on distinct positions.
    const NKGrid::CKrigingSamples samples = MergeSamplesForKriging(data, samplesPath, 3);
    // Counts positions after merging, not lines of the file: five lines at two places are refused
    // with "2 distinct positions". Only a count of one takes the singular wording.
    if (samples.x.size() < 3) {
        throw CliError(samplesPath + ": the samples lie at " + std::to_string(samples.x.size()) +
                       (samples.x.size() == 1 ? " position" : " distinct positions") +
                       ", a variogram needs at least 3");
    }
    // The settings hold bare pointers to the faults, so this vector owns them and must outlive the
    // pair counting. Each fault sits in its own allocation because a plain vector of faults would
    // move its elements when it grows and leave the pointers already stored in settings dangling.
    std::vector<std::unique_ptr<NVaro::CVFault>> faults;
    if (const auto faultsPath = args.Value("faults")) {
        for (NVaro::CVFault& fault : ReadFaultSet(*faultsPath)) {
            faults.push_back(std::make_unique<NVaro::CVFault>(std::move(fault)));
            settings.faults.push_back(faults.back().get());
        }
    }

    NKGrid::ExperimentalVariogram lags;
    // An std::invalid_argument from here is reported as a usage error, since the settings it
    // objects to come from the command line.
    try {
        lags = NKGrid::ComputeExperimentalVariogram(samples.x, samples.y, samples.z, settings,
                                                    threads);
    } catch (const std::invalid_argument& error) {
        throw UsageError(error.what());
    }
    // An empty result would leave the fit nothing to work on. The message quotes the cutoff and
    // direction held in the result rather than in the settings, because settings.cutoff is only
    // filled in when --max-lag is given. Widening --tolerance is suggested only when a direction
    // narrowed the pairs.
    if (lags.lags.empty()) {
        std::string where = "within the largest lag distance " + FormatNumber(lags.cutoff);
        if (lags.tolerance < 90.0) {
            where += " along azimuth " + FormatNumber(lags.azimuth) + " (tolerance " +
                     FormatNumber(lags.tolerance) + " degrees)";
        }
        throw CliError(samplesPath + ": no pair of samples lies " + where +
                       "; give a larger --max-lag" +
                       (lags.tolerance < 90.0 ? " or --tolerance" : ""));
    }

    NKGrid::VariogramFit fit;
    try {
        // A model from --model is the starting point of the fit; without one, the automatic choice
        // among several models runs on the same lags.
        fit = start ? NKGrid::FitVariogram(lags, *start) : NKGrid::FitVariogramAuto(lags);
    } catch (const std::invalid_argument& error) {
        throw CliError(samplesPath + ": " + error.what());
    }

    // Both files are written in full under their temporary names before either is committed, so an
    // exception while drawing the SVG leaves the JSON target uncommitted as well.
    if (jsonOutput) {
        writeFitJson(lags, fit, jsonOutput->TempPath(), jsonOutput->Target().string());
    }
    if (svgOutput) {
        WriteVariogramSvg(lags, fit, svgOutput->TempPath(), svgOutput->Target().string());
    }
    if (jsonOutput) {
        jsonOutput->Commit();
    }
    if (svgOutput) {
        svgOutput->Commit();
    }

    // The table is printed only after the commits, so a run that fails on its output files prints
    // no result. samplesUsed, width and cutoff are taken from the computed variogram, which also
    // covers the options left at their defaults.
    std::string heading = samplesPath + ": " + std::to_string(lags.samplesUsed) +
                          " samples, lags of " + shortNumber(lags.width) + " up to " +
                          shortNumber(lags.cutoff);
    if (lags.tolerance < 90.0) {
        heading += ", azimuth " + shortNumber(lags.azimuth) + " +/- " +
                   shortNumber(lags.tolerance) + " degrees";
    }
    // The column widths 14, 14 and 10 are repeated in the row format below; change both together
    // or the headings drift from their columns.
    std::printf("%s\n%14s %14s %10s\n", heading.c_str(), "distance", "gamma", "pairs");
    for (const NKGrid::VariogramLag& lag : lags.lags) {
        // The cast makes the argument match %lld whatever integer type the pair count has.
        std::printf("%14.6g %14.6g %10lld\n", lag.distance, lag.gamma,
                    static_cast<long long>(lag.pairs));
    }
    std::printf("model: %s\nweighted error: %.6g\n", fit.model.ToSpec().c_str(), fit.weightedSse);
    // A fit that did not settle still counts as success: the model is printed and written, the
    // exit status stays the same, and scripts can tell from "converged": false in the JSON.
    if (!fit.converged) {
        PrintWarning(
            "the fit did not settle: a range ran to the limit of its search (a tenth of the "
            "shortest to ten times the longest lag distance); the lags may not level off within "
            "--max-lag, or the model does not suit them");
    }
    return kExitSuccess;
}

}  // namespace varo_cli
