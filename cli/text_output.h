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

    // Nothing more is written after a failed write.
    void Write(std::string_view text);
    // Writes text and a CR LF line end.
    void Line(std::string_view text);
    // The errno of the first failed write; 0 while every write succeeded.
    int Error() const { return error_; }
    // Flushes and closes; throws CliError naming the file and the system's reason when a write,
    // the flush or the close failed (the close reports writes the system had delayed).
    void Close();

  private:
    void noteFailure();

    std::FILE* file_ = nullptr;
    std::string shownName_;
    int error_ = 0;
};

// After a library writer has failed (its errno holding the reason): throws Interrupted when a
// signal cancelled the write, else CliError naming the file, what it was to hold ("the Surfer
// grid") and the system's reason.
[[noreturn]] void ThrowWriteFailed(const std::string& shownName, const char* what);

// Shortest decimal text that reads back to the same double ("2187.09", "1e+30", "-0.25").
std::string FormatNumber(double value);
// Fixed-point text with the given decimals, trailing zeros kept ("12.50").
std::string FormatFixed(double value, int decimals);
// printf's "%.*g": `digits` significant digits in general notation ("0.0213", "1.5e+06").
std::string FormatSignificant(double value, int digits);

}  // namespace varo_cli
