/*
 * Builds GeoJSON text for contour lines, faults and a border and writes it as one
 * FeatureCollection. Each public writer turns its input into a vector of complete feature strings,
 * with positions() formatting the coordinates, and hands them to writeCollection(), which adds the
 * commas and the enclosing object. Lines too short for a LineString are dropped on the way, and a
 * collection left without features is still written.
 */
#include "geojson_output.h"

#include "text_output.h"

namespace varo_cli {
namespace {

std::string position(const XY& p) {
    std::string text(1, '[');
    text += FormatNumber(p.x);
    text += ',';
    text += FormatNumber(p.y);
    text += ']';
    return text;
}

// With close set, the first position is repeated at the end unless the last one equals it exactly:
// an open triangle of 3 points gives 4 positions, a closed one of 4 stays at 4.
std::string positions(const Polyline& points, bool close) {
    std::string text = "[";
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (k > 0) {
            text += ',';
        }
        text += position(points[k]);
    }
    if (close && !points.empty()) {
        const XY& first = points.front();
        const XY& last = points.back();
        if (first.x != last.x || first.y != last.y) {
            text += ',';
            text += position(first);
        }
    }
    text += ']';
    return text;
}

// Without the backslash a quote in a name would end the JSON string early: A"B has to become A\"B.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Writes the collection, one feature per line: "features" holds the given feature texts.
void writeCollection(const std::vector<std::string>& features, const std::string& path,
                     const std::string& shownName, const std::string& crsMember) {
    TextOutput out(path, shownName);
    // crsMember is pasted in as it stands, so when not empty it must bring its own leading comma.
    out.Line("{\"type\":\"FeatureCollection\"" + crsMember + ",\"features\":[");
    for (std::size_t k = 0; k < features.size(); ++k) {
        out.Line(features[k] + (k + 1 < features.size() ? "," : ""));
    }
    out.Line("]}");
    out.Close();
}

}  // namespace

void WriteContoursGeoJson(const std::vector<ContourLine>& lines, const std::string& path,
                          const std::string& shownName, const std::string& crsMember) {
    std::vector<std::string> features;
    for (const ContourLine& line : lines) {
        if (line.points.size() < 2) {
            continue;
        }
        features.push_back(
            "{\"type\":\"Feature\",\"properties\":{\"level\":" + FormatNumber(line.level) +
            "},\"geometry\":{\"type\":\"LineString\",\"coordinates\":" +
            positions(line.points, false) + "}}");
    }
    writeCollection(features, path, shownName, crsMember);
}

void WriteFaultsGeoJson(const std::vector<Polyline>& faults, const std::string& path,
                        const std::string& shownName, const std::string& crsMember,
                        const std::vector<std::string>& names) {
    std::vector<std::string> features;
    std::size_t number = 0;
    for (const Polyline& fault : faults) {
        // Counted before the length check, so a skipped fault still uses up its number and names
        // stay matched by position.
        ++number;
        if (fault.size() < 2) {
            continue;
        }
        const bool named = number <= names.size() && !names[number - 1].empty();
        features.push_back("{\"type\":\"Feature\",\"properties\":{\"name\":\"" +
                           escaped(named ? names[number - 1] : "fault " + std::to_string(number)) +
                           "\"},\"geometry\":{\"type\":\"LineString\",\"coordinates\":" +
                           positions(fault, false) + "}}");
    }
    writeCollection(features, path, shownName, crsMember);
}

void WriteBorderGeoJson(const Polyline& border, const std::string& path,
                        const std::string& shownName, const std::string& crsMember) {
    // GeoJSON wants exterior rings counter-clockwise (the right-hand rule).
    double twiceArea = 0.0;
    // Shoelace sum, positive for a counter-clockwise ring: the square (0,0), (1,0), (1,1), (0,1)
    // gives 0 + 1 + 1 + 0 = 2. The modulo joins the last point to the first; in a ring already
    // closed that edge adds 0.
    for (std::size_t k = 0; k < border.size(); ++k) {
        const XY& a = border[k];
        const XY& b = border[(k + 1) % border.size()];
        twiceArea += a.x * b.y - b.x * a.y;
    }
    const Polyline ring = twiceArea < 0.0 ? Polyline(border.rbegin(), border.rend()) : border;
    std::vector<std::string> features;
    features.push_back(
        "{\"type\":\"Feature\",\"properties\":{\"name\":\"border\"},\"geometry\":{\"type\":"
        "\"Polygon\",\"coordinates\":[" +
        positions(ring, true) + "]}}");
    writeCollection(features, path, shownName, crsMember);
}

}  // namespace varo_cli
