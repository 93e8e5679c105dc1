// Command-line parsing of the varo tool: GNU-style long options ("--step 10" or "--step=10"),
// a few one-letter aliases ("-o OUT"), positional operands, and the number-list values the
// options take ("DX,DY", "XMIN,XMAX,YMIN,YMAX", "a,b,c"). Mistakes throw UsageError.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varo_cli {

struct OptionSpec {
    std::string name;       // long name without the dashes: "step"
    char shortName = 0;     // one-letter alias or 0: 'o' for "-o"
    std::string valueName;  // empty for a flag, else what the value is called in --help: "DX[,DY]"
    std::string help;       // one or more lines of help text
};

class ParsedArguments {
  public:
    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // The value of an option that takes one, or nothing when it was not given.
    std::optional<std::string> Value(const std::string& name) const;
    const std::vector<std::string>& Operands() const { return operands_; }

    void Set(const std::string& name, const std::string& value) { values_[name] = value; }
    void AddOperand(const std::string& operand) { operands_.push_back(operand); }

  private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> operands_;
};

// Parses the arguments after the command name. "--" ends the options. An option given twice
// keeps its last value.
ParsedArguments ParseArguments(std::span<const std::string> arguments,
                               std::span<const OptionSpec> options);

// The one operand of a command that reads one file, called `name` in the messages ("SAMPLES"):
// none or more than one throws UsageError.
const std::string& SingleOperand(const ParsedArguments& args, const std::string& name);

// The options block of a command's --help, one option per entry, aligned.
std::string FormatOptionHelp(std::span<const OptionSpec> options);

// Numbers in option values; `what` names the option in messages ("--step").
double ParseNumber(const std::string& text, const std::string& what);
long ParseInteger(const std::string& text, const std::string& what, long minimum, long maximum);
// --threads N: 1 to the library's thread limit.
int ParseThreadCount(const std::string& text);
// Comma-separated numbers; the count must lie in [minCount, maxCount].
std::vector<double> ParseNumberList(const std::string& text, const std::string& what,
                                    std::size_t minCount, std::size_t maxCount);

}  // namespace varo_cli
