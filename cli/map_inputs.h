// Readers of the tool's input files: samples (the library's x,y,z sample text, or GMT-style
// whitespace columns in a file ending in .xyz), border polygons (x,y per line) and fault files
// (the library's fault text format). Refusals name the file and, where it helps, the line.
#pragma once

#include <string>
#include <vector>

#include "varo/base/curve.h"
#include "varo/grid/scatter_data.h"

namespace varo_cli {

struct XY {
    double x = 0.0;
    double y = 0.0;
};
using Polyline = std::vector<XY>;

// What reading a sample file found, for the warning about lines that are not samples.
struct SampleFileSummary {
    long samples = 0;
    long skippedLines = 0;      // lines that are neither samples nor blank (nor GMT comments)
    long firstSkippedLine = 0;  // 1-based number of the first of them
};

// Fills data from the sample file. Refuses (CliError) a missing or unreadable file and a file
// with fewer than 3 samples; prints one warning when lines had to be skipped.
SampleFileSummary LoadSamples(const std::string& path, NVaro::CVaroScatterData& data);

// Reads a border polygon: one vertex per line as "x,y" or "x y" (further fields ignored), blank
// lines and lines starting with '#' skipped. The ring may repeat its first vertex at the end.
// Refuses a line that is not a vertex, fewer than 3 vertices and a ring without area.
NBase::CCurve LoadBorder(const std::string& path);

// Checks that a fault file exists and is readable (the gridders read it themselves).
void RequireFaultFile(const std::string& path);

}  // namespace varo_cli
