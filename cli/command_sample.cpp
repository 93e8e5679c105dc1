// varo sample: the values of a grid (DFG, or any raster GDAL reads) at points, with the residual
// at points that carry a z, as CSV on stdout or in a file.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "atomic_output.h"
#include "cli_error.h"
#include "commands.h"
#include "grid_input.h"
#include "messages.h"
#include "text_output.h"
#include "varo/grid/grid_sampling.h"
#include "varo/grid/surface.h"

namespace varo_cli {
namespace {

// Reads a grid and a list of points, samples the grid at each point and writes one CSV row per
// point in input order. RunSampleCommand settles the command line first, then loads the grid, then
// the points through loadPoints, pointOf and readNumber, and builds the whole CSV in memory.
// Output starts only after both inputs have loaded and the last row is built, so an unreadable
// input leaves no partial table. Failures leave as exceptions, while skipped lines and points
// outside the grid only cause warnings.
const std::vector<OptionSpec> kSampleOptions = {
    {"method", 0, "M",
     "bilinear (default): interpolate in the cell holding the point;\n"
     "nearest: the value of the nearest node"},
    {"output", 'o', "OUT.csv", "write the CSV here instead of stdout"},
    {"quiet", 'q', "", "no summary line (with -o)"},
    {"help", 'h', "", "this help"},
};

// The text is a printf format whose single %s takes the option table, so a literal percent sign
// added here must be doubled.
void printHelp() {
    std::printf(
        "Usage: varo sample GRID POINTS [-o OUT.csv] [--method bilinear|nearest]\n"
        "\n"
        "Samples a grid at points: DFG, ZMAP+ (.zmap), IRAP classic ASCII (.irap), and any\n"
        "raster GDAL reads: GeoTIFF, netCDF, ESRI ASCII, Surfer, GMT .nc (band 1; its cell\n"
        "centres are the nodes, its no-data cells undefined nodes). POINTS holds one point per "
        "line as x,y or x,y,z (commas or blanks\n"
        "between the numbers, further fields ignored; blank lines and lines starting with '#'\n"
        "skipped), so a sample file of 'varo grid' serves as it is. The CSV has the columns\n"
        "x,y,z,value,residual with residual = value - z; a field is empty where the point has\n"
        "no z or the grid no value (outside the grid, or next to undefined nodes). Numbers\n"
        "read back to the same double.\n"
        "\n"
        "Options:\n%s\n"
        "Examples:\n"
        "  varo sample top.dfg wells.csv -o top_at_wells.csv\n"
        "  varo sample top.tif wells.csv --method nearest\n",
        FormatOptionHelp(kSampleOptions).c_str());
}

// An absent option means bilinear. The match is exact, so "Nearest" is a usage error.
NVaro::SamplingMethod methodFrom(const std::optional<std::string>& text) {
    if (!text || *text == "bilinear") {
        return NVaro::SamplingMethod::kBilinear;
    }
    if (*text == "nearest") {
        return NVaro::SamplingMethod::kNearest;
    }
    throw UsageError("--method " + *text + ": expected bilinear or nearest");
}

struct Point {
    double x = 0.0;
    double y = 0.0;
    // Empty when the line had only two numbers, which keeps a missing z apart from a z of 0.
    std::optional<double> z;
};

// Reads one finite number at cursor and the separator after it (blanks and at most one comma).
// False, cursor unchanged, when no number ends at a separator or the end of the line.
bool readNumber(const char*& cursor, double& value) {
    char* end = nullptr;
    const double parsed = std::strtod(cursor, &end);
    // strtod also accepts "nan" and "inf" and returns infinity on overflow, as for 1e999; the
    // finite test rejects all of these.
    if (end == cursor || !std::isfinite(parsed)) {
        return false;
    }
    const char* next = end;
    while (*next == ' ' || *next == '\t' || *next == '\r') {
        ++next;
    }
    // One comma is taken at most, so in "1,,3" the second read starts at a comma, finds no number
    // and the line is no point. Blanks alone also separate: "1 2" gives two numbers.
    if (*next == ',') {
        ++next;
    } else if (next == end && *next != '\0') {
        return false;  // "12abc": the number does not end at a separator
    }
    // Unlike the loop above, this one leaves '\r' in place, so after "1,2," with a CRLF line end
    // the cursor stops on '\r'.
    while (*next == ' ' || *next == '\t') {
        ++next;
    }
    // The outputs are set only here, past the last failure return; that is what keeps the cursor
    // unchanged on failure.
    value = parsed;
    cursor = next;
    return true;
}

// The point of a line "x,y" or "x,y,z" (further fields ignored), or nothing.
std::optional<Point> pointOf(const std::string& line) {
    const char* cursor = line.c_str();
    while (*cursor == ' ' || *cursor == '\t') {
        ++cursor;
    }
    Point point;
    if (!readNumber(cursor, point.x) || !readNumber(cursor, point.y)) {
        return std::nullopt;
    }
    // Covers lines that end after y, including those with a trailing comma: "1,2," leaves the
    // cursor at the end, or on '\r' in a CRLF file.
    if (*cursor == '\0' || *cursor == '\r') {
        return point;
    }
    double z = 0.0;
    if (!readNumber(cursor, z)) {
        return std::nullopt;  // a third field that is not a number: not a point we can trust
    }
    point.z = z;
    return point;
}

// Returns the points in file order and never an empty list; a file without a single point throws
// instead.
std::vector<Point> loadPoints(const std::string& path) {
    RequireInputFile(path, "points file");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw CliError(path + ": cannot open points file");
    }
    std::vector<Point> points;
    long skipped = 0;
    long firstSkipped = 0;
    long lineNumber = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so the number in the warning matches what an editor
        // shows.
        ++lineNumber;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        if (const auto point = pointOf(line)) {
            points.push_back(*point);
        } else if (skipped++ == 0) {
            firstSkipped = lineNumber;
        }
    }
    // Reaching the end of the file also stops getline, but sets other flags; bad() singles out a
    // real read error, which would otherwise pass for a short file.
    if (in.bad()) {
        throw CliError(path + ": read error");
    }
    if (points.empty()) {
        throw CliError(path + ": no point found (x,y or x,y,z per line)");
    }
    if (skipped > 0) {
        const std::string lines = skipped == 1 ? "1 line is not a point"
                                               : std::to_string(skipped) + " lines are not points";
        PrintWarning(path + ": " + lines + " (first at line " + std::to_string(firstSkipped) +
                     "), skipped");
    }
    return points;
}

}  // namespace

int RunSampleCommand(std::span<const std::string> arguments) {
    const ParsedArguments args = ParseArguments(arguments, kSampleOptions);
    // Help comes before the operand checks so that it works without GRID and POINTS.
    if (args.Has("help")) {
        printHelp();
        return kExitSuccess;
    }
    if (args.Operands().size() < 2) {
        throw UsageError(args.Operands().empty() ? "missing GRID and POINTS files"
                                                 : "missing POINTS file (x,y[,z] per line)");
    }
    if (args.Operands().size() > 2) {
        throw UsageError("unexpected argument '" + args.Operands()[2] + "'");
    }
    const std::string& gridPath = args.Operands()[0];
    const std::string& pointsPath = args.Operands()[1];
    const NVaro::SamplingMethod method = methodFrom(args.Value("method"));
    const auto output = args.Value("output");
    if (output && output->empty()) {
        throw UsageError("-o needs a file name (leave it out to write to stdout)");
    }
    // Checked before either input is loaded, so a bad output name costs no grid read.
    if (output) {
        RefuseOutputOverInputs(*output, {gridPath, pointsPath});
    }

    const GridFile grid = ReadGridFile(gridPath, gridPath);
    // Refers into grid, which must stay alive as long as surface is used.
    const NVaro::CVaroSurface& surface = grid.surface;
    const std::vector<Point> points = loadPoints(pointsPath);

    std::string csv = "x,y,z,value,residual\r\n";
    std::size_t outside = 0;
    std::size_t defined = 0;
    std::size_t residuals = 0;
    double residualSum = 0.0;
    for (const Point& point : points) {
        // This count feeds only the warning below; whether the value field stays empty depends on
        // the sampled value.
        if (!NVaro::IsWithinSurface(surface, point.x, point.y)) {
            ++outside;
        }
        const double value = NVaro::SampleSurface(surface, point.x, point.y, method);
        const bool hasValue = !NVaro::IsUndefinedValue(value);
        csv += FormatNumber(point.x) + "," + FormatNumber(point.y) + ",";
        if (point.z) {
            csv += FormatNumber(*point.z);
        }
        csv += ",";
        if (hasValue) {
            ++defined;
            csv += FormatNumber(value);
        }
        csv += ",";
        // Needs both numbers: a value of 1510 at z 1500 gives 10. The sum keeps the sign, so
        // residuals of 5 and -5 average to 0.
        if (hasValue && point.z) {
            const double residual = value - *point.z;
            ++residuals;
            residualSum += residual;
            csv += FormatNumber(residual);
        }
        csv += "\r\n";
    }

    if (outside > 0) {
        const std::string extent =
            " (x " + FormatNumber(surface.xmin()) + " to " + FormatNumber(surface.xmax()) + ", y " +
            FormatNumber(surface.ymin()) + " to " + FormatNumber(surface.ymax()) + ")";
        if (outside == points.size()) {
            PrintWarning(pointsPath + ": all " + std::to_string(outside) +
                         " points lie outside the grid " + gridPath + extent +
                         "; check that both use the same coordinates");
        } else {
            PrintWarning(pointsPath + ": " + std::to_string(outside) + " of " +
                         std::to_string(points.size()) +
                         (outside == 1 ? " points lies" : " points lie") + " outside the grid " +
                         gridPath + extent + ", their value is empty");
        }
    }

    if (!output) {
        // Cleared so that an older error is not reported for this write; if the failure sets no
        // errno, EIO stands in.
        errno = 0;
        if (std::fwrite(csv.data(), 1, csv.size(), stdout) != csv.size() ||
            std::fflush(stdout) != 0) {
            throw CliError(std::string("stdout: write failed: ") +
                           std::strerror(errno != 0 ? errno : EIO));
        }
        // Returns before the summary, which also goes to stdout and would end up inside the CSV.
        return kExitSuccess;
    }
    AtomicOutput out(*output);
    {
        TextOutput text(out.TempPath(), *output);
        text.Write(csv);
        text.Close();
    }
    out.Commit();
    if (!args.Has("quiet")) {
        // The test also prevents a division by zero when no point has both a z and a value.
        const std::string mean = residuals > 0
                                     ? "mean residual " + FormatNumber(residualSum / residuals)
                                     : "no residual (no point with z has a value)";
        std::printf("%s: %zu points, %zu defined, %s\n", output->c_str(), points.size(), defined,
                    mean.c_str());
    }
    return kExitSuccess;
}

}  // namespace varo_cli
