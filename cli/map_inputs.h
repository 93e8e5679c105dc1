// Readers of the tool's input files: samples (delimited text, GMT-style whitespace columns in a
// file ending in .xyz, or a point layer through GDAL), border polygons (x,y per line, or a
// polygon layer); fault_input.h reads the faults. Refusals name the file and, where it helps,
// the line.
#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "varo/base/curve.h"
#include "varo/grid/scatter_data.h"

namespace varo_cli {

struct XY {
    double x = 0.0;
    double y = 0.0;
};
using Polyline = std::vector<XY>;

// The columns (text) or fields (layers) of x, y and z that the options pick: a header name or a
// 1-based number each; empty where the file's own rules choose.
struct SampleColumnChoice {
    std::string x;
    std::string y;
    std::string z;
    std::string xOption = "--x";  // the option each came from, for messages
    std::string yOption = "--y";
    std::string zOption = "--z";

    bool Empty() const { return x.empty() && y.empty() && z.empty(); }
};

// --columns X,Y,Z and --x, --y, --z, for the option list of every command that reads samples.
const std::vector<OptionSpec>& SampleColumnOptionList();
// UsageError for --columns beside --x, --y or --z, for a --columns that does not hold three
// columns, and for an empty column.
SampleColumnChoice ParseSampleColumnOptions(const ParsedArguments& args);

// What reading a sample file found, for the warning about lines that are not samples and for
// the line that tells how the file was read.
struct SampleFileSummary {
    long samples = 0;
    long skippedLines = 0;      // lines that are neither samples nor blank (nor GMT comments)
    long firstSkippedLine = 0;  // 1-based number of the first of them
    // "s.csv: 155 samples, semicolon-separated, columns x, y, zinc"; empty for a file read as
    // the tool always read it (x,y,z by commas, x y z columns of .xyz)
    std::string description;
    std::string crsWkt;  // a layer's coordinate reference system; empty: none
};

// Fills data from the sample file, a delimited text with its separator (comma, tab, semicolon
// or blanks) found from its first lines, or a vector layer (vector_layers.h) of points. A header
// line's names pick x, y and z (x/easting/lon, y/northing/lat, z), the choice overrides them;
// otherwise the first three columns are taken, with a warning naming them when there are more.
// Refuses (CliError) a missing or unreadable file, a column or field that is not there and a
// file with fewer than 3 samples; prints one warning when lines had to be skipped.
SampleFileSummary LoadSamples(const std::string& path, NVaro::CVaroScatterData& data,
                              const SampleColumnChoice& columns = {});

// Prints the summary's description on stdout, unless quiet or empty.
void AnnounceSamples(const SampleFileSummary& summary, bool quiet);

// A border and what it came with.
struct BorderInput {
    NBase::CCurve ring;
    std::string crsWkt;  // a layer's coordinate reference system; empty: none
};

// --border-where FILTER, for the option lists of the commands that take --border.
const OptionSpec& BorderWhereOption();

// Reads a border polygon: delimited text with one vertex per line, "x,y" or "x y" (further
// fields ignored; a header line's x/y names pick the columns, the separator is found as for
// samples), blank lines and lines starting with '#' skipped; or the largest polygon's outer ring
// of a polygon layer, among the features that pass the OGR attribute filter `where` (empty: all,
// and only for layers). The ring may repeat its first vertex at the end. Refuses a line that is
// not a vertex, fewer than 3 vertices, a ring without area and a layer without polygons.
BorderInput ReadBorderInput(const std::string& path, const std::string& where = {});
NBase::CCurve LoadBorder(const std::string& path);

}  // namespace varo_cli
