/*
 * Loads the sample and border text files and reports bad input as a CliError that names the path.
 * Samples are read leniently: lines that do not parse are counted and summed up in one warning. A
 * border is read strictly, and its first bad line ends the load. Files ending in .xyz are parsed
 * here and pushed into the scatter data; other sample files are scanned here only for the count,
 * then read again by the library, and the two counts must agree. Fault files just pass the input
 * check.
 */
#include "map_inputs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string_view>

#include "atomic_output.h"
#include "cli_error.h"
#include "messages.h"

namespace varo_cli {
namespace {

// Folds ASCII capitals in text only, so the suffix must be given in lower case: "A.XYZ" ends with
// ".xyz", but a suffix ".XYZ" would match nothing.
bool endsWith(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    for (std::size_t k = 0; k < suffix.size(); ++k) {
        const char a = text[text.size() - suffix.size() + k];
        const char b = suffix[k];
        if ((a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) != b) {
            return false;
        }
    }
    return true;
}

bool isBlank(std::string_view line) {
    // The '\r' counts as blank because the files are opened in binary mode and getline leaves it
    // at the end of CR LF lines; an empty line would otherwise be taken for a bad one.
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

char firstNonBlank(std::string_view line) {
    const auto k = line.find_first_not_of(" \t");
    return k == std::string_view::npos ? '\0' : line[k];
}

// Reads up to `count` numbers separated by blanks, tabs or commas; returns how many it read.
// Further fields are ignored; a field that is not a finite number ends the scan.
int scanNumbers(const std::string& line, double* numbers, int count) {
    const char* cursor = line.c_str();
    int found = 0;
    while (found < count) {
        // A comma is skipped only after the first number, so ",1,2" yields nothing. Runs of
        // separators count as one: "1,,2" gives 1 and 2.
        while (*cursor == ' ' || *cursor == '\t' || (found > 0 && *cursor == ',')) {
            ++cursor;
        }
        char* end = nullptr;
        const double value = std::strtod(cursor, &end);
        // strtod leaves end at cursor when it finds no number. It also accepts "nan" and "inf",
        // and returns infinity for "1e999"; the finite test stops those.
        if (end == cursor || !std::isfinite(value)) {
            break;
        }
        // The number must end at a separator or the end of the line.
        if (*end != '\0' && *end != ' ' && *end != '\t' && *end != ',' && *end != '\r' &&
            *end != '\n') {
            break;
        }
        numbers[found++] = value;
        cursor = end;
    }
    return found;
}

std::string lineText(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    constexpr std::size_t kShown = 40;
    if (line.size() > kShown) {
        line = line.substr(0, kShown) + "...";
    }
    return line;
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

void noteSkipped(SampleFileSummary& summary, long lineNumber) {
    // The post-increment makes the test true on the first call only, so the first skipped line is
    // kept while later ones just add to the count.
    if (summary.skippedLines++ == 0) {
        summary.firstSkippedLine = lineNumber;
    }
}

}  // namespace

SampleFileSummary LoadSamples(const std::string& path, NVaro::CVaroScatterData& data) {
    RequireInputFile(path, "sample file");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw CliError(path + ": cannot open sample file");
    }
    SampleFileSummary summary;
    const bool columns = endsWith(path, ".xyz");
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> zs;
    std::string line;
    long lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (isBlank(line)) {
            continue;
        }
        if (columns) {
            // GMT tables: '#' starts a comment or header, '>' a segment header.
            const char first = firstNonBlank(line);
            if (first == '#' || first == '>') {
                continue;
            }
            double xyz[3];
            // Columns after the third are ignored, so "1 2 3 0.5" is a sample. A header such as "x
            // y z" without '#' counts as a skipped line.
            if (scanNumbers(line, xyz, 3) == 3) {
                xs.push_back(xyz[0]);
                ys.push_back(xyz[1]);
                zs.push_back(xyz[2]);
                ++summary.samples;
            } else {
                noteSkipped(summary, lineNumber);
            }
        } else {
            // The library's sample rule, applied here only to count and locate skipped lines.
            double x = 0.0;
            double y = 0.0;
            double z = 0.0;
            // Commas are required here, though blanks may follow them: "1, 2, 3" counts as a
            // sample, while "1 2 3" stops after one number and is skipped.
            if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z) == 3) {
                ++summary.samples;
            } else {
                noteSkipped(summary, lineNumber);
            }
        }
    }
    // The loop ends the same way at the end of the file and on a read failure; without this test a
    // partly read file would pass for a complete one.
    if (in.bad()) {
        throw CliError(path + ": read error");
    }
    // Must come before the cast to int below, which could not hold a larger count.
    if (summary.samples > std::numeric_limits<int>::max()) {
        throw CliError(path + ": " + std::to_string(summary.samples) +
                       " samples, more than one run can take (" +
                       std::to_string(std::numeric_limits<int>::max()) + ")");
    }
    // An empty file, or one with nothing but comments, also ends here, with "0 samples".
    if (summary.samples < 3) {
        throw CliError(path + ": " + std::to_string(summary.samples) +
                       (summary.samples == 1 ? " sample" : " samples") +
                       " found, at least 3 are needed" +
                       (columns ? " (x y z columns per line)" : " (x,y,z per line)"));
    }
    if (columns) {
        if (data.Create(static_cast<int>(xs.size())) == 0) {
            throw CliError(path + ": not enough memory for " + std::to_string(xs.size()) +
                           " samples");
        }
        for (std::size_t k = 0; k < xs.size(); ++k) {
            data.SetNext(xs[k], ys[k], zs[k]);
        }
    } else {
        const int read = data.Read(path.c_str());
        // The summary comes from the scan above but the data from the library's own pass. If the
        // two disagree, the reported counts and line numbers would not describe the loaded
        // samples, so the load fails.
        if (read < 3 || data.Size() != summary.samples) {
            throw CliError(path + ": the sample reader found " + std::to_string(data.Size()) +
                           " samples where " + std::to_string(summary.samples) + " were expected");
        }
    }
    // Warns only after every check has passed, so a failed load gives its error without this
    // warning.
    warnSkipped(path, summary);
    return summary;
}

NBase::CCurve LoadBorder(const std::string& path) {
    RequireInputFile(path, "border file");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw CliError(path + ": cannot open border file");
    }
    NBase::CCurve border;
    std::string line;
    long lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (isBlank(line) || firstNonBlank(line) == '#') {
            continue;
        }
        double xy[2];
        // Unlike a bad sample line, a bad vertex is fatal: leaving it out would silently change
        // the outline.
        if (scanNumbers(line, xy, 2) != 2) {
            throw CliError(path + ":" + std::to_string(lineNumber) +
                           ": expected a border vertex 'x,y', found '" + lineText(line) + "'");
        }
        border.AddPoint(xy[0], xy[1]);
    }
    // A repeated first vertex closes the ring; it is not a vertex of its own.
    int distinct = border.Count();
    // A square given as four corners plus the first again has Count 5 and 4 distinct vertices; A,
    // B, A has 2 and is refused below. Only the count is reduced: the returned curve keeps the
    // repeated vertex.
    if (distinct > 1 && border.IsClosed()) {
        --distinct;
    }
    if (distinct < 3) {
        throw CliError(path + ": a border needs at least 3 vertices, found " +
                       std::to_string(distinct));
    }
    double xmin = 0.0;
    double ymin = 0.0;
    double xmax = 0.0;
    double ymax = 0.0;
    border.GetRange(xmin, ymin, xmax, ymax);
    if (!(xmax > xmin) || !(ymax > ymin)) {
        throw CliError(path + ": the border encloses no area (all vertices on one line)");
    }
    return border;
}

void RequireFaultFile(const std::string& path) {
    RequireInputFile(path, "fault file");
}

}  // namespace varo_cli
