// Fuzz target of the varo tool's command-line parsing: the input, cut at zero bytes, is the list
// of arguments after the command name. It goes through ParseArguments with the grid command's
// options, every option value through the number parsers the commands use, and the numbers on
// into the contour level choices. Refusals must be UsageError or CliError; anything else that
// escapes, a hang or a sanitizer report is a finding. A parse that succeeds must keep every
// operand and give finite numbers within their bounds; level lists must be finite, ascending
// and inside their range.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "cli_error.h"
#include "fuzz_support.h"
#include "levels.h"

namespace {

using namespace varo_cli;

const std::vector<OptionSpec> kOptions = {
    {"step", 0, "DX[,DY]", "node spacing"},    {"extent", 0, "XMIN,XMAX,YMIN,YMAX", "grid extent"},
    {"border", 0, "FILE", "border polygon"},   {"levels", 'l', "A,B,...", "contour levels"},
    {"interval", 'i', "DZ", "level interval"}, {"divisor", 0, "N", "scan divisor"},
    {"threads", 0, "N", "worker threads"},     {"output", 'o', "OUT", "output file"},
    {"quiet", 'q', "", "no progress bar"},     {"help", 'h', "", "this help"},
};

void expectLevels(const LevelChoice& choice, double zmin, double zmax, std::size_t maxLevels) {
    FUZZ_CHECK(choice.levels.size() <= maxLevels);
    for (std::size_t k = 0; k < choice.levels.size(); ++k) {
        const double level = choice.levels[k];
        FUZZ_CHECK(std::isfinite(level));
        // Within the range, give or take the rounding of k * interval.
        const double slack = 1e-12 * std::fmax(std::fabs(zmin), std::fabs(zmax));
        FUZZ_CHECK(level >= zmin - slack && level <= zmax + slack);
        FUZZ_CHECK(k == 0 || level > choice.levels[k - 1]);
        (void)IsIndexLevel(choice, k);
    }
}

void levelsFor(double zmin, double zmax, double interval) {
    constexpr std::size_t kMaxLevels = 10000;
    if (const auto choice = IntervalLevels(zmin, zmax, interval, kMaxLevels)) {
        expectLevels(*choice, zmin, zmax, kMaxLevels);
    }
    if (const auto choice = OneDigitLevels(zmin, zmax)) {
        // The mesh generator's rule tries at most 1000 steps of its interval.
        expectLevels(*choice, zmin, zmax, 1001);
    }
    if (const auto choice = NiceLevelChoice(zmin, zmax)) {
        // The round levels: 10 to 20 of them.
        FUZZ_CHECK(choice->levels.size() >= 10);
        expectLevels(*choice, zmin, zmax, 20);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[k]);
        }
    }
    arguments.push_back(current);

    ParsedArguments parsed;
    try {
        parsed = ParseArguments(arguments, kOptions);
    } catch (const UsageError&) {
        return 0;
    }
    (void)FormatOptionHelp(kOptions);
    // Every operand is one of the arguments, in order.
    std::size_t next = 0;
    for (const std::string& operand : parsed.Operands()) {
        while (next < arguments.size() && arguments[next] != operand) {
            ++next;
        }
        FUZZ_CHECK(next < arguments.size());
        ++next;
    }

    std::vector<double> numbers;
    const auto list = [&](const char* name, std::size_t lo, std::size_t hi) {
        const auto value = parsed.Value(name);
        if (!value) {
            return;
        }
        try {
            const std::vector<double> got =
                ParseNumberList(*value, std::string("--") + name, lo, hi);
            FUZZ_CHECK(got.size() >= lo && got.size() <= hi);
            for (const double v : got) {
                FUZZ_CHECK(std::isfinite(v));
                numbers.push_back(v);
            }
        } catch (const CliError&) {
        }
    };
    list("step", 1, 2);
    list("extent", 4, 4);
    list("levels", 1, 1000);
    if (const auto value = parsed.Value("interval")) {
        try {
            const double interval = ParseNumber(*value, "--interval");
            FUZZ_CHECK(std::isfinite(interval));
            numbers.push_back(interval);
        } catch (const CliError&) {
        }
    }
    for (const char* name : {"divisor", "threads"}) {
        if (const auto value = parsed.Value(name)) {
            try {
                const long n = ParseInteger(*value, std::string("--") + name, 1, 1024);
                FUZZ_CHECK(n >= 1 && n <= 1024);
            } catch (const CliError&) {
            }
        }
    }
    // The numbers given, taken in threes as a z range and an interval.
    for (std::size_t k = 0; k + 2 < numbers.size() && k < 30; k += 3) {
        levelsFor(std::fmin(numbers[k], numbers[k + 1]), std::fmax(numbers[k], numbers[k + 1]),
                  numbers[k + 2]);
    }
    if (numbers.size() >= 2) {
        levelsFor(std::fmin(numbers[0], numbers[1]), std::fmax(numbers[0], numbers[1]), 1.0);
    }
    return 0;
}
