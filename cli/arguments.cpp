/*
 * Splits a command's words into options and operands, and turns the text of option values into
 * checked numbers. ParseArguments walks the words once, looks each option up in the table it is
 * given and files the value as plain text under the long name, whichever spelling was typed. It
 * does not examine the values: the number parsers take such text separately, with a name to put in
 * their messages. Bad input ends in a UsageError at the first mistake found.
 */
#include "arguments.h"

#include <charconv>
#include <string_view>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "cli_error.h"
#include "varo/base/detail/thread_runner.h"

namespace varo_cli {
namespace {

const OptionSpec* findLong(std::span<const OptionSpec> options, const std::string& name) {
    for (const OptionSpec& option : options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

const OptionSpec* findShort(std::span<const OptionSpec> options, char name) {
    for (const OptionSpec& option : options) {
        // A shortName of 0 marks an option without an alias, which no letter may match.
        if (option.shortName != 0 && option.shortName == name) {
            return &option;
        }
    }
    return nullptr;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// A flag that was given yields an empty string, so only nullopt means absent.
std::optional<std::string> ParsedArguments::Value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

ParsedArguments ParseArguments(std::span<const std::string> arguments,
                               std::span<const OptionSpec> options) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        // An empty word and a lone "-" are operands too. A word such as "-5" standing by itself is
        // looked up as an option.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            parsed.AddOperand(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* option = nullptr;
        std::optional<std::string> inlineValue;
        std::string shown;
        if (argument[1] == '-') {
            std::string name = argument.substr(2);
            // Splitting at the first '=' lets the value hold more of them: "--a=b=c" gives the
            // value b=c. "--a=" gives an empty value, which still counts as given.
            if (const auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            option = findLong(options, name);
            shown = "--" + name;
        } else {
            if (argument.size() > 2 && argument[2] != '=') {
                // "-o.tif" style: the rest is the value.
                inlineValue = argument.substr(2);
            } else if (argument.size() > 2) {
                inlineValue = argument.substr(3);
            }
            option = findShort(options, argument[1]);
            shown = argument.substr(0, 2);
        }
        if (option == nullptr) {
            throw UsageError("unknown option '" + shown + "'");
        }
        // One-letter flags cannot be bundled: "-ab" means option a with the value b, which a flag
        // refuses here.
        if (option->valueName.empty()) {
            if (inlineValue) {
                throw UsageError("option '" + shown + "' takes no value");
            }
            parsed.Set(option->name, "");
            continue;
        }
        if (!inlineValue) {
            if (k + 1 >= arguments.size()) {
                throw UsageError("option '" + shown + "' needs a value (" + option->valueName +
                                 ")");
            }
            // The next word is taken whatever it looks like, so "--step -5" works; the increment
            // keeps the loop from reading that word again.
            inlineValue = arguments[++k];
        }
        parsed.Set(option->name, *inlineValue);
    }
    return parsed;
}

const std::string& SingleOperand(const ParsedArguments& args, const std::string& name) {
    if (args.Operands().empty()) {
        throw UsageError("missing " + name + " file");
    }
    if (args.Operands().size() > 1) {
        throw UsageError("unexpected argument '" + args.Operands()[1] + "'");
    }
    return args.Operands()[0];
}

std::string FormatOptionHelp(std::span<const OptionSpec> options) {
    constexpr std::size_t kHelpColumn = 30;
    std::ostringstream out;
    for (const OptionSpec& option : options) {
        std::string head = "  ";
        head += option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
        head += "--" + option.name;
        if (!option.valueName.empty()) {
            head += " " + option.valueName;
        }
        std::istringstream help(option.help);
        std::string line;
        bool first = true;
        while (std::getline(help, line)) {
            if (first) {
                // At least two spaces separate head and help: a head of 28 characters still shares
                // the line, one of 29 pushes the help below it.
                if (head.size() + 1 >= kHelpColumn) {
                    out << head << "\n" << std::string(kHelpColumn, ' ');
                } else {
                    out << head << std::string(kHelpColumn - head.size(), ' ');
                }
                first = false;
            } else {
                out << std::string(kHelpColumn, ' ');
            }
            out << line << "\n";
        }
        // An empty help text yields no line in the loop, so the head has not been printed yet.
        if (first) {
            out << head << "\n";
        }
    }
    return out.str();
}

namespace {

// A decimal number as std::from_chars reads it (digits, a point, an exponent; no hexadecimal,
// no "inf" or "nan"), after at most one '+' sign.
std::string_view withoutPlus(const std::string& value) {
    // from_chars takes a leading '-' but no '+'. A plus before a second sign stays in place, so
    // "+-5" fails instead of being read as -5.
    std::string_view view(value);
    if (view.size() > 1 && view[0] == '+' && view[1] != '-' && view[1] != '+') {
        view.remove_prefix(1);
    }
    return view;
}

}  // namespace

double ParseNumber(const std::string& text, const std::string& what) {
    const std::string value = trim(text);
    if (value.empty()) {
        throw UsageError(what + ": a number is missing");
    }
    const std::string_view digits = withoutPlus(value);
    double number = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number,
                                              std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        throw UsageError(what + ": '" + value + "' is out of range");
    }
    // A partly read text is refused too: "12abc" stops after 12. The range test stands first
    // because "1e999" also carries an error code and would otherwise be called no number.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        throw UsageError(what + ": '" + value + "' is not a number (decimal, as 12.5 or 1e3)");
    }
    // from_chars reads "inf" and "nan" without an error, so they are turned away here.
    if (!std::isfinite(number)) {
        throw UsageError(what + ": '" + value + "' is out of range");
    }
    return number;
}

long ParseInteger(const std::string& text, const std::string& what, long minimum, long maximum) {
    const std::string value = trim(text);
    const std::string_view digits = withoutPlus(value);
    long number = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number, 10);
    // On overflow from_chars still moves end past the digits, so 99999999999999999999 gets through
    // this test to the range message, while "12.5" stops at the point and is refused here.
    if (value.empty() || (error != std::errc() && error != std::errc::result_out_of_range) ||
        end != digits.data() + digits.size()) {
        throw UsageError(what + ": '" + value + "' is not a whole number");
    }
    // The error code has to be tested beside the limits: on overflow number keeps its 0, which may
    // lie within them.
    if (error == std::errc::result_out_of_range || number < minimum || number > maximum) {
        throw UsageError(what + ": " + value + " is outside " + std::to_string(minimum) + " to " +
                         std::to_string(maximum));
    }
    return number;
}

int ParseThreadCount(const std::string& text) {
    return static_cast<int>(ParseInteger(text, "--threads", 1, NBase::detail::kMaxThreads));
}

std::vector<double> ParseNumberList(const std::string& text, const std::string& what,
                                    std::size_t minCount, std::size_t maxCount) {
    std::vector<double> numbers;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // For the last field comma is npos, and substr cuts the huge count to the rest of the
        // text. An empty field, as in "1,,2" or after a trailing comma, makes ParseNumber throw.
        numbers.push_back(ParseNumber(text.substr(start, comma - start), what));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // The count is checked after parsing, so a malformed number is reported ahead of a wrong
    // count.
    if (numbers.size() < minCount || numbers.size() > maxCount) {
        std::string expected = std::to_string(minCount);
        if (maxCount != minCount) {
            expected += maxCount > 1000 ? " or more" : " to " + std::to_string(maxCount);
        }
        throw UsageError(what + ": expected " + expected + " comma-separated numbers, got " +
                         std::to_string(numbers.size()));
    }
    return numbers;
}

}  // namespace varo_cli
