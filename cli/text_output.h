// Text files written by the tool itself (ESRI grids, GeoJSON, SVG): every line end is stored as
// CR LF like the library's text writers, numbers are written in their shortest form that reads
// back to the same double, and a failed write is reported rather than passed over.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varo_cli {

class TextOutput {
  public:
    // Opens (creates or empties) path; `shownName` is the name used in messages.
    explicit TextOutput(const std::string& path, std::string shownName = {});
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;
    ~TextOutput();

    void Write(std::string_view text);
    // Writes text and a CR LF line end.
    void Line(std::string_view text);
    // Flushes and closes; throws CliError when any write failed.
    void Close();

  private:
    std::FILE* file_ = nullptr;
    std::string shownName_;
    bool failed_ = false;
};

// Shortest decimal text that reads back to the same double ("2187.09", "1e+30", "-0.25").
std::string FormatNumber(double value);
// Fixed-point text with the given decimals, trailing zeros kept ("12.50").
std::string FormatFixed(double value, int decimals);

}  // namespace varo_cli
