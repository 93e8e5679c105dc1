// The border reader of map_inputs.h; the sample readers are in sample_input.cpp.
#include "map_inputs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "atomic_output.h"
#include "cli_error.h"
#include "delimited_text.h"
#include "messages.h"
#include "vector_layers.h"

namespace varo_cli {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The text border: "x,y" or "x y" lines as they have always been read, or the columns a
// header names, split at the separator the first lines show.
void readBorderText(const std::string& path, NBase::CCurve& border) {
    RequireInputFile(path, "border file");
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw CliError(path + ": cannot open border file");
    }
    bool complete = false;
    const std::string head = ReadHead(file.get(), complete);
    const TextLayout layout = FindTextLayout(head, 2, complete, false);
    const long namedX = NamedColumn(layout, Axis::kX);
    const long namedY = NamedColumn(layout, Axis::kY);
    std::size_t columns[2] = {0, 1};
    if (namedX >= 0 && namedY >= 0 && namedX != namedY) {
        columns[0] = static_cast<std::size_t>(namedX);
        columns[1] = static_cast<std::size_t>(namedY);
    }
    // Numbers between blanks, tabs and commas, mixed as they come, unless the columns or a
    // semicolon (with its decimal commas) need the fields split.
    const bool firstTwo = columns[0] == 0 && columns[1] == 1;
    const bool scanned = firstTwo && layout.separator != Separator::kSemicolon;
    const std::size_t fieldsNeeded = std::max(columns[0], columns[1]) + 1;
    LineReader reader(file.get());
    std::string_view view;
    std::string line;
    std::vector<std::string_view> fields;
    while (reader.Next(view)) {
        if (IsBlankLine(view) || FirstNonBlank(view) == '#' ||
            reader.LineNumber() == layout.headerLine) {
            continue;
        }
        double xy[2];
        bool vertex = false;
        if (scanned) {
            line.assign(view);
            vertex = ScanNumbers(line, xy, 2) == 2;
        } else {
            SplitFields(view, layout.separator, fields, fieldsNeeded);
            vertex = fields.size() >= fieldsNeeded &&
                     FieldNumber(fields[columns[0]], layout.decimalComma, xy[0]) &&
                     FieldNumber(fields[columns[1]], layout.decimalComma, xy[1]);
        }
        if (!vertex) {
            const std::string expected = scanned ? std::string("'x,y'")
                                                 : "x in " + ColumnLabel(layout, columns[0]) +
                                                       ", y in " + ColumnLabel(layout, columns[1]) +
                                                       ", " + SeparatorWords(layout.separator);
            throw CliError(path + ":" + std::to_string(reader.LineNumber()) +
                           ": expected a border vertex " + expected + ", found '" +
                           ShownLine(view) + "'");
        }
        border.AddPoint(xy[0], xy[1]);
    }
    if (reader.Failed()) {
        throw CliError(path + ": read error");
    }
}

void checkRing(const std::string& path, const NBase::CCurve& border) {
    // A repeated first vertex closes the ring; it is not a vertex of its own.
    int distinct = border.Count();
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
}

}  // namespace

const OptionSpec& BorderWhereOption() {
    static const OptionSpec option{"border-where", 0, "FILTER",
                                   "with a polygon layer as --border: the features to take the\n"
                                   "largest polygon from, as an OGR attribute filter\n"
                                   "(\"name = 'licence A'\"); default: all"};
    return option;
}

BorderInput ReadBorderInput(const std::string& path, const std::string& where) {
    BorderInput input;
    if (IsVectorLayerName(path)) {
        RequireInputFile(VectorLayerFile(path), "border file");
        Polyline ring;
        const LayerFacts facts = ReadPolygonLayer(path, where, ring);
        // OGR's rings repeat their first vertex; the border is the ring without it, as a text
        // border that does not repeat it.
        if (ring.size() > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y) {
            ring.pop_back();
        }
        for (const XY& p : ring) {
            input.ring.AddPoint(p.x, p.y);
        }
        input.crsWkt = facts.crsWkt;
        if (facts.holes > 0) {
            PrintWarning(path + ": the border polygon's " + std::to_string(facts.holes) +
                         (facts.holes == 1 ? " hole is" : " holes are") +
                         " left out: a border is its outer ring");
        }
    } else {
        if (!where.empty()) {
            throw UsageError(
                "--border-where applies to a polygon layer (.gpkg, .shp, .geojson, "
                ".json, .gml, .kml); " +
                path + " is a text border");
        }
        readBorderText(path, input.ring);
    }
    checkRing(path, input.ring);
    return input;
}

NBase::CCurve LoadBorder(const std::string& path) {
    return ReadBorderInput(path).ring;
}

}  // namespace varo_cli
