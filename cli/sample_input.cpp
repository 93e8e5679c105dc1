// The sample readers of the tool (LoadSamples of map_inputs.h): plain comma-separated x,y,z text
// through the library's reader, other delimited text and picked columns through the tool's own
// field reader, GMT .xyz columns, and point layers through the GDAL plug-in.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

#include "atomic_output.h"
#include "cli_error.h"
#include "delimited_text.h"
#include "map_inputs.h"
#include "messages.h"
#include "vector_layers.h"

namespace varo_cli {
namespace {

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Returns an open file or throws, so callers need no null check. Binary mode matters to
// reserveFor, which takes ftell as a count of bytes.
OwnedFile openSampleFile(const std::string& path) {
    RequireInputFile(path, "sample file");
    OwnedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw CliError(path + ": cannot open sample file");
    }
    return file;
}

bool endsWithXyz(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    // Lowers ASCII letters only, independent of the locale: "A.XYZ" matches as "a.xyz" does.
    for (char& c : tail) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return tail == ".xyz";
}

// The old count is tested before it grows, so only the first call records its line; later calls
// just add to the count.
void noteSkipped(SampleFileSummary& summary, long lineNumber) {
    if (summary.skippedLines++ == 0) {
        summary.firstSkippedLine = lineNumber;
    }
}

void warnSkipped(const std::string& path, const SampleFileSummary& summary) {
    if (summary.skippedLines == 0) {
        return;
    }
    const std::string lines = summary.skippedLines == 1
                                  ? "1 line is not a sample"
                                  : std::to_string(summary.skippedLines) + " lines are not samples";
    PrintWarning(path + ": " + lines + " (first at line " +
                 std::to_string(summary.firstSkippedLine) + "), skipped");
}

std::string samplesWord(long n) {
    return std::to_string(n) + (n == 1 ? " sample" : " samples");
}

// Throws unless samples lies between 3 and the largest int; how ends up in brackets in the message
// for too few. The readers that collect triples call it before fill, whose cast to int relies on
// the upper limit.
void refuseCount(const std::string& path, long samples, const std::string& how) {
    if (samples > std::numeric_limits<int>::max()) {
        throw CliError(path + ": " + std::to_string(samples) +
                       " samples, more than one run can take (" +
                       std::to_string(std::numeric_limits<int>::max()) + ")");
    }
    if (samples < 3) {
        throw CliError(path + ": " + samplesWord(samples) + " found, at least 3 are needed (" +
                       how + ")");
    }
}

// Expects x, y, z triples one after the other and a count that refuseCount has accepted. A zero
// from Create is reported as lack of memory, before anything is appended.
void fill(NVaro::CVaroScatterData& data, const std::vector<double>& xyz, const std::string& path) {
    const std::size_t count = xyz.size() / 3;
    if (data.Create(static_cast<int>(count)) == 0) {
        throw CliError(path + ": not enough memory for " + std::to_string(count) + " samples");
    }
    data.AppendInterleaved(std::span<const double>(xyz.data(), xyz.size()));
}

// Where reading large text makes a vector of triples grow: room for the samples a file of this
// size holds at the bytes per line of its head.
void reserveFor(std::vector<double>& xyz, std::FILE* file, std::size_t headBytes, long headLines) {
    // Without a line end in the head there is no bytes-per-line figure to divide by, and the
    // vector simply grows as it is filled.
    if (headLines <= 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return;
    }
    const long size = std::ftell(file);
    // The seek to the end was only to learn the size; the caller's LineReader has to start at the
    // first byte again.
    std::rewind(file);
    if (size > 0) {
        const double perLine = static_cast<double>(headBytes) / static_cast<double>(headLines);
        const double lines = static_cast<double>(size) / std::max(perLine, 1.0);
        // 5% and 16 lines are added because later lines may be shorter than those of the head. A
        // head of 4096 bytes with 128 lines gives 32 bytes per line, so a file of 3,200,000 bytes
        // counts as 100,000 lines and gets room for 105,016 triples. The cap is applied before the
        // cast to an integer.
        xyz.reserve(static_cast<std::size_t>(std::min(lines * 1.05 + 16.0, 3e9)) * 3);
    }
}

// ---- .xyz: GMT's whitespace columns ----

SampleFileSummary readGmtColumns(const std::string& path, NVaro::CVaroScatterData& data) {
    // Reads .xyz files for which no columns were picked, so there is no search for a layout or a
    // header: a title line without '#' that does not yield three numbers is counted as skipped.
    // The description stays empty, which keeps AnnounceSamples silent for these files.
    const OwnedFile file = openSampleFile(path);
    LineReader reader(file.get());
    SampleFileSummary summary;
    std::vector<double> xyz;
    std::string line;
    std::string_view view;
    while (reader.Next(view)) {
        if (IsBlankLine(view)) {
            continue;
        }
        // GMT tables: '#' starts a comment or header, '>' a segment header.
        const char first = FirstNonBlank(view);
        if (first == '#' || first == '>') {
            continue;
        }
        // The buffer lives outside the loop, so its storage is reused from line to line.
        line.assign(view);
        double numbers[3];
        if (ScanNumbers(line, numbers, 3) == 3) {
            xyz.insert(xyz.end(), numbers, numbers + 3);
            ++summary.samples;
        } else {
            noteSkipped(summary, reader.LineNumber());
        }
    }
    if (reader.Failed()) {
        throw CliError(path + ": read error");
    }
    refuseCount(path, summary.samples, "x y z columns per line");
    fill(data, xyz, path);
    return summary;
}

// ---- delimited text ----

struct Columns {
    // Zero-based and in the order x, y, z. chooseColumns overwrites these defaults axis by axis.
    std::size_t index[3] = {0, 1, 2};
    bool byPosition[3] = {true, true, true};  // taken by position, not by a name or an option

    // Looks at the positions only, so it also holds when a header or an option named the first
    // three columns in that order. readText relies on it to pick the library's reader.
    bool FirstThree() const { return index[0] == 0 && index[1] == 1 && index[2] == 2; }
};

// The columns of x, y and z: those the options give, else those the header names, else free
// columns by position (z the first free one after x and y).
Columns chooseColumns(const SampleColumnChoice& choice, const TextLayout& layout,
                      const std::string& path) {
    // Three passes in falling priority fill the axes: options, header names, free positions. taken
    // marks the axes already settled, and a later pass leaves those alone.
    Columns columns;
    const std::string* selectors[3] = {&choice.x, &choice.y, &choice.z};
    const std::string* options[3] = {&choice.xOption, &choice.yOption, &choice.zOption};
    const Axis axes[3] = {Axis::kX, Axis::kY, Axis::kZ};
    bool taken[3] = {false, false, false};
    for (int a = 0; a < 3; ++a) {
        if (!selectors[a]->empty()) {
            columns.index[a] = ResolveColumn(*selectors[a], layout, path, *options[a]);
            columns.byPosition[a] = false;
            taken[a] = true;
        }
    }
    // Tells whether an axis other than except has claimed the column. Only taken axes count: index
    // starts as 0, 1, 2, and without that test these defaults would block columns nobody has
    // claimed.
    const auto used = [&](std::size_t column, int except) {
        for (int b = 0; b < 3; ++b) {
            if (b != except && taken[b] && columns.index[b] == column) {
                return true;
            }
        }
        return false;
    };
    for (int a = 0; a < 3; ++a) {
        if (taken[a]) {
            continue;
        }
        const long named = NamedColumn(layout, axes[a]);
        // A named column that is already claimed is not used twice; the axis falls through to the
        // next pass. With the header "x,y,depth" and z picked as y, the y axis finds its own
        // column gone and ends up on depth.
        if (named >= 0 && !used(static_cast<std::size_t>(named), a)) {
            columns.index[a] = static_cast<std::size_t>(named);
            columns.byPosition[a] = false;
            taken[a] = true;
        }
    }
    for (int a = 0; a < 3; ++a) {
        if (taken[a]) {
            continue;
        }
        // z looks behind x and y first: "id,x,y,depth" takes depth, not id.
        std::size_t start = 0;
        // x and y are settled by the time this loop reaches z. For "id,x,y,depth" they are 1 and
        // 2, so z starts at 3. For "depth,x,y" the start would also be 3, past the last field, so
        // the search begins again at 0 and takes depth.
        if (a == 2 && taken[0] && taken[1]) {
            start = std::max(columns.index[0], columns.index[1]) + 1;
            if (start >= std::max<std::size_t>(layout.fields, 3)) {
                start = 0;
            }
        }
        std::size_t column = start;
        // Ends after two steps at most, since only two other axes can hold a column.
        while (used(column, a)) {
            ++column;
        }
        columns.index[a] = column;
        taken[a] = true;
    }
    // The second and third pass avoid claimed columns, so a clash here means that two options
    // picked the same one. The first of a pair is x or y and the second y or z, which is why two
    // names each are enough for the message.
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            if (columns.index[a] == columns.index[b]) {
                throw CliError(path + ": " + std::string(a == 0 ? "x" : "y") + " and " +
                               (b == 1 ? "y" : "z") + " would both be " +
                               ColumnLabel(layout, columns.index[a]) +
                               "; pick the columns with --columns X,Y,Z");
            }
        }
    }
    return columns;
}

std::string columnNames(const TextLayout& layout, const Columns& columns) {
    std::string names;
    for (int a = 0; a < 3; ++a) {
        const std::size_t column = columns.index[a];
        // A column without a header name is shown by its number from 1: index 3 becomes "4".
        const std::string name = column < layout.names.size() && !layout.names[column].empty()
                                     ? layout.names[column]
                                     : std::to_string(column + 1);
        names += (a > 0 ? ", " : "") + name;
    }
    return names;
}

// Warns only if the file has more than three columns and at least one axis was filled by position;
// with names or options for all three there was nothing to guess.
void warnColumnsTaken(const std::string& path, const TextLayout& layout, const Columns& columns) {
    if (layout.fields <= 3 ||
        !(columns.byPosition[0] || columns.byPosition[1] || columns.byPosition[2])) {
        return;
    }
    // Since some axis was taken by position, x and y both being chosen otherwise leaves z as the
    // one guessed, and the hint can then offer --z alone.
    const bool zOnly = !columns.byPosition[0] && !columns.byPosition[1];
    PrintWarning(path + ": " + std::to_string(layout.fields) + " columns" +
                 (layout.names.empty() ? std::string(" and no header line")
                  : zOnly              ? std::string(", none named z")
                                       : std::string(", not named x, y, z")) +
                 ": took " + ColumnLabel(layout, columns.index[0]) + ", " +
                 ColumnLabel(layout, columns.index[1]) + ", " +
                 ColumnLabel(layout, columns.index[2]) + " as x, y, z; pick others with " +
                 (zOnly ? "--z NAME or " : "") + "--columns X,Y,Z");
}

// The library's own reading of "x,y,z" lines ("%lf,%lf,%lf"), with the tool's count of the
// lines it passes over: the samples are the library's, the lines the non-blank rest but the
// header line that named the columns (the library passes over it like any line that is no
// sample; it is not one to warn of).
SampleFileSummary readWithLibrary(const std::string& path, std::FILE* file,
                                  NVaro::CVaroScatterData& data, const TextLayout& layout) {
    // Works in up to three readings: one counts the lines that could be samples, the library then
    // reads the file by its path, and a last one runs only if the two counts differ or the
    // library's result cannot be used.
    SampleFileSummary summary;
    long lines = 0;
    {
        LineReader reader(file);
        std::string_view line;
        while (reader.Next(line)) {
            lines += IsBlankLine(line) || reader.LineNumber() == layout.headerLine ? 0 : 1;
        }
        if (reader.Failed()) {
            throw CliError(path + ": read error");
        }
    }
    const int read = data.Read(path.c_str());
    // The result counts as whole only if at least 3 samples were read and the set holds exactly
    // that many.
    const bool whole = read >= 3 && data.Size() == read;
    if (whole) {
        summary.samples = data.Size();
    }
    // Fewer than 3 (or more than a run takes): the library left the set alone; the count for
    // the message and the first skipped line come from the same rule line by line.
    if (!whole || lines > summary.samples) {
        // The first count left the file at its end. With 10 candidate lines and 8 samples from the
        // library, this pass stops at the first line that does not parse, and 10 - 8 = 2 lines are
        // reported as skipped. Without a whole result it runs to the end, because the samples must
        // be counted too.
        std::rewind(file);
        LineReader reader(file);
        std::string_view view;
        std::string line;
        long samples = 0;
        while (reader.Next(view)) {
            if (IsBlankLine(view) || reader.LineNumber() == layout.headerLine) {
                continue;
            }
            line.assign(view);
            double x = 0.0;
            double y = 0.0;
            double z = 0.0;
            // The format ignores whatever follows the third number, so "1,2,3,abc" is a sample. It
            // wants each comma directly behind its number, so "1 ,2,3" is not.
            if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z) == 3) {
                ++samples;
            } else if (summary.firstSkippedLine == 0) {
                summary.firstSkippedLine = reader.LineNumber();
                if (whole) {
                    break;  // the counts are known; only the first line was missing
                }
            }
        }
        if (!whole) {
            summary.samples = samples;
        }
        summary.skippedLines = lines - summary.samples;
    }
    if (!whole) {
        std::string how = "x,y,z per line";
        if (!layout.found && layout.firstDataLine > 0) {
            how += "; line " + std::to_string(layout.firstDataLine) + " '" + layout.firstData +
                   "' has no 3 numbers between commas, tabs, semicolons or blanks";
        }
        // Throws for the usual causes, too few or too many samples. The line below is reached only
        // if the count made here is acceptable although the library did not deliver a whole set.
        refuseCount(path, summary.samples, how);
        throw CliError(path + ": the sample reader found " + std::to_string(data.Size()) +
                       " samples where " + std::to_string(summary.samples) + " were expected");
    }
    return summary;
}

SampleFileSummary readFields(const std::string& path, std::FILE* file,
                             NVaro::CVaroScatterData& data, const TextLayout& layout,
                             const Columns& columns, bool gmtComments, const std::string& head) {
    SampleFileSummary summary;
    // The highest index decides how many fields a line must have: columns 0, 1 and 5 need 6.
    // Shorter lines are counted as skipped.
    const std::size_t fieldsNeeded =
        std::max({columns.index[0], columns.index[1], columns.index[2]}) + 1;
    std::vector<double> xyz;
    reserveFor(xyz, file, head.size(),
               static_cast<long>(std::count(head.begin(), head.end(), '\n')));
    LineReader reader(file);
    std::vector<std::string_view> fields;
    std::string_view line;
    while (reader.Next(line)) {
        if (IsBlankLine(line)) {
            continue;
        }
        const char first = FirstNonBlank(line);
        if (gmtComments && (first == '#' || first == '>')) {
            continue;
        }
        if (reader.LineNumber() == layout.headerLine) {
            continue;
        }
        SplitFields(line, layout.separator, fields, fieldsNeeded);
        double values[3];
        bool sample = fields.size() >= fieldsNeeded;
        // Stops at the first field that is not a number. values may then be partly unset, so it is
        // read only after the check on sample.
        for (int a = 0; a < 3 && sample; ++a) {
            sample = FieldNumber(fields[columns.index[a]], layout.decimalComma, values[a]);
        }
        if (!sample) {
            noteSkipped(summary, reader.LineNumber());
            continue;
        }
        xyz.insert(xyz.end(), values, values + 3);
    }
    if (reader.Failed()) {
        throw CliError(path + ": read error");
    }
    summary.samples = static_cast<long>(xyz.size() / 3);
    refuseCount(path, summary.samples,
                std::string("read as ") + SeparatorWords(layout.separator) + ", columns " +
                    columnNames(layout, columns));
    fill(data, xyz, path);
    return summary;
}

// Finds the layout from the head of the file, settles the columns and hands over to one of two
// readers. Both get the same open file, and the warning about guessed columns comes after reading,
// so a refused file gives its error without it.
SampleFileSummary readText(const std::string& path, NVaro::CVaroScatterData& data,
                           const SampleColumnChoice& choice) {
    const bool gmt = endsWithXyz(path);
    const OwnedFile file = openSampleFile(path);
    bool complete = false;
    const std::string head = ReadHead(file.get(), complete);
    TextLayout layout = FindTextLayout(head, 3, complete, gmt);
    // With no layout recognised, reading still goes ahead so that the reader can refuse the file
    // with a count and a reason. At least three fields are assumed, and .xyz files fall back to
    // blanks as separator.
    if (!layout.found) {
        if (gmt) {
            layout.separator = Separator::kWhitespace;
        }
        layout.fields = std::max<std::size_t>(layout.fields, 3);
    }
    const Columns columns = chooseColumns(choice, layout, path);
    // All three conditions are needed, as the library's format knows only commas and the first
    // three numbers. A header "y,x,z" gives the indices 1, 0, 2 and therefore goes through
    // readFields.
    const bool plain = !gmt && layout.separator == Separator::kComma && columns.FirstThree();
    SampleFileSummary summary =
        plain ? readWithLibrary(path, file.get(), data, layout)
              : readFields(path, file.get(), data, layout, columns, gmt, head);
    warnColumnsTaken(path, layout, columns);
    // Files read by the library's rule keep an empty description, so nothing is announced for
    // them.
    if (!plain) {
        summary.description = path + ": " + samplesWord(summary.samples) + ", " +
                              SeparatorWords(layout.separator) +
                              (layout.decimalCommaSeen ? " (decimal commas read)" : "") +
                              ", columns " + columnNames(layout, columns);
    }
    return summary;
}

// ---- point layers ----

SampleFileSummary readLayer(const std::string& path, NVaro::CVaroScatterData& data,
                            const SampleColumnChoice& choice) {
    // Empty entries of choice are passed on as they are and leave the selection of fields to
    // ReadPointLayer.
    RequireInputFile(VectorLayerFile(path), "sample file");
    std::vector<double> xyz;
    const LayerFacts facts = ReadPointLayer(path, {choice.x, choice.y, choice.z}, xyz);
    SampleFileSummary summary;
    summary.samples = static_cast<long>(xyz.size() / 3);
    // Features have no line numbers, so they are reported here and not through skippedLines, which
    // stays 0 and keeps warnSkipped quiet. The warning precedes the count check and is thus shown
    // even if too few points remain.
    if (facts.skipped > 0) {
        PrintWarning(path + ": " + std::to_string(facts.skipped) +
                     (facts.skipped == 1 ? " feature has" : " features have") +
                     " no point or no z value, skipped");
    }
    refuseCount(path, summary.samples, "points of " + DescribeLayer(facts));
    fill(data, xyz, path);
    std::string from = facts.xField.empty()
                           ? std::string()
                           : ", x and y from fields " + facts.xField + ", " + facts.yField;
    summary.description =
        path + ": " + samplesWord(summary.samples) + " from " + DescribeLayer(facts) + from +
        ", z from " +
        (facts.zField.empty() ? std::string("the points' z") : "field " + facts.zField);
    summary.crsWkt = facts.crsWkt;
    return summary;
}

// Separates an option that was not given, which returns empty and lets the file's own rules
// choose, from one given with an empty value, which is refused.
std::string columnText(const ParsedArguments& args, const char* name) {
    const std::string value = args.Value(name).value_or("");
    if (args.Has(name) && value.empty()) {
        throw UsageError(std::string("--") + name + " needs a column: a header name or a number");
    }
    return value;
}

}  // namespace

const std::vector<OptionSpec>& SampleColumnOptionList() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<OptionSpec> options = {
        {"columns", 0, "X,Y,Z",
         "the sample columns of x, y and z: header names or numbers\n"
         "from 1 ('x,y,zinc', '2,3,6'). Default: the columns a header\n"
         "names x/easting/lon, y/northing/lat and z, else the first\n"
         "three (a warning names them when there are more)"},
        {"x", 0, "COLUMN", "the column (or layer field) of x, as in --columns"},
        {"y", 0, "COLUMN", "the column (or layer field) of y"},
        {"z", 0, "COLUMN",
         "the column of z, or the field of a point layer: needed\n"
         "where the layer has several numeric fields"},
    };
    return options;
}

SampleColumnChoice ParseSampleColumnOptions(const ParsedArguments& args) {
    SampleColumnChoice choice;
    const bool single = args.Has("x") || args.Has("y") || args.Has("z");
    if (const auto columns = args.Value("columns")) {
        if (single) {
            throw UsageError("give --columns X,Y,Z or --x, --y and --z, not both");
        }
        // Starting with one empty part makes the number of parts the number of commas plus one:
        // "1,2" gives 2, and "1,2," gives 3 with an empty last one; both are refused. Every comma
        // splits, so a header name that contains one can be given only with --x, --y or --z.
        std::vector<std::string> parts(1);
        for (const char c : *columns) {
            if (c == ',') {
                parts.emplace_back();
            } else {
                parts.back() += c;
            }
        }
        for (std::string& part : parts) {
            part = FieldName(part);
        }
        if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || parts[2].empty()) {
            throw UsageError("--columns " + *columns +
                             ": expected the three columns of x, y and z, as names or numbers "
                             "from 1 ('x,y,zinc', '1,2,6')");
        }
        choice.x = parts[0];
        choice.y = parts[1];
        choice.z = parts[2];
        // chooseColumns passes these names to ResolveColumn, so they must name the option the user
        // really typed.
        choice.xOption = choice.yOption = choice.zOption = "--columns";
        return choice;
    }
    choice.x = columnText(args, "x");
    choice.y = columnText(args, "y");
    choice.z = columnText(args, "z");
    return choice;
}

// The order of the tests matters: layers are recognised first, and an .xyz file takes the fixed
// column reader only if no column was picked. With a pick it goes to readText, which still passes
// over '#' and '>' lines.
SampleFileSummary LoadSamples(const std::string& path, NVaro::CVaroScatterData& data,
                              const SampleColumnChoice& columns) {
    SampleFileSummary summary;
    if (IsVectorLayerName(path)) {
        summary = readLayer(path, data, columns);
    } else if (endsWithXyz(path) && columns.Empty()) {
        summary = readGmtColumns(path, data);
    } else {
        summary = readText(path, data, columns);
    }
    // The readers throw when they refuse a file, so this warning appears only for files that were
    // accepted.
    warnSkipped(path, summary);
    return summary;
}

void AnnounceSamples(const SampleFileSummary& summary, bool quiet) {
    if (!quiet && !summary.description.empty()) {
        std::printf("%s\n", summary.description.c_str());
        // Puts the line out at once, even where stdout is a pipe or a file and would otherwise
        // hold it in its buffer.
        std::fflush(stdout);
    }
}

}  // namespace varo_cli
