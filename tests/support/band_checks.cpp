/*
 * Prints contour bands as GeoJSON text and reads back, through the shell, what ogrinfo prints
 * about a vector file's features. Both sides work on plain text, with ogrinfo's lines told apart
 * by how they begin. The area and point tests work on the bands in memory instead, so their
 * results can be held against GDAL's.
 */
#include "support/band_checks.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/bytes.h"
#include "support/gdal_readback.h"

namespace varo_test {
namespace {

// The ring needs at least one point, as the index is taken modulo its size. 17 significant digits
// bring a double back unchanged, and two such numbers with their punctuation fit the 64 bytes.
void appendRing(const NVaro::BandRing& ring, std::string& text) {
    text += '[';
    char number[64];
    // Goes one step past the last point to repeat the first, as GeoJSON rings are closed: 4 points
    // give the indices 0, 1, 2, 3, 0.
    for (std::size_t k = 0; k <= ring.size(); ++k) {
        const NVaro::BandPoint& p = ring[k % ring.size()];
        std::snprintf(number, sizeof number, "%s[%.17g,%.17g]", k > 0 ? "," : "", p.x, p.y);
        text += number;
    }
    text += ']';
}

bool ringContains(const NVaro::BandRing& ring, double x, double y) {
    bool inside = false;
    for (std::size_t k = 0, m = ring.size() - 1; k < ring.size(); m = k++) {
        const NVaro::BandPoint& a = ring[m];
        const NVaro::BandPoint& b = ring[k];
        // A vertex exactly at y counts as below it, so a level edge never reaches the division.
        // For a = (4, 0), b = (4, 2) and the point (1, 1) the edge is met at x = 4, right of 1,
        // and flips the answer.
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) {
            inside = !inside;
        }
    }
    return inside;
}

}  // namespace

void WriteBandsAsGeoJson(const std::vector<NVaro::ContourBand>& bands,
                         const std::filesystem::path& path) {
    std::string text = "{\"type\":\"FeatureCollection\",\"features\":[\n";
    bool first = true;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        // A skipped band still uses up its index: with band 0 empty, the first feature carries
        // band 1.
        if (bands[b].polygons.empty()) {
            continue;
        }
        text += first ? "" : ",\n";
        first = false;
        text += "{\"type\":\"Feature\",\"properties\":{\"band\":" + std::to_string(b) +
                "},\"geometry\":{\"type\":\"MultiPolygon\",\"coordinates\":[";
        for (std::size_t p = 0; p < bands[b].polygons.size(); ++p) {
            const NVaro::BandPolygon& polygon = bands[b].polygons[p];
            text += p > 0 ? ",[" : "[";
            appendRing(polygon.outer, text);
            for (const NVaro::BandRing& hole : polygon.holes) {
                text += ',';
                appendRing(hole, text);
            }
            text += ']';
        }
        text += "]}}";
    }
    text += "\n]}\n";
    WriteBytes(path, text);
}

std::vector<OgrFeatureCheck> OgrCheckFeatures(const std::filesystem::path& file,
                                              const std::string& layer,
                                              const std::string& geometryColumn,
                                              const std::vector<std::string>& fields) {
    std::string columns;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        // The numbered alias lets the parser below find the value whatever the field is called.
        columns += "\\\"" + fields[k] + "\\\" as field" + std::to_string(k) + ", ";
    }
    const CommandOutput result = RunCommand(
        "ogrinfo -q -dialect sqlite -sql \"select " + columns + "IsValidReason(" + geometryColumn +
            ") as reason, ST_Area(" + geometryColumn + ") as area from \\\"" +
            (layer.empty() ? file.stem().string() : layer) + "\\\"\" " + Quoted(file),
        false);
    std::vector<OgrFeatureCheck> features;
    if (result.status != 0) {
        return features;
    }
    std::istringstream lines(result.out);
    std::string line;
    auto valueOf = [](const std::string& l) {
        const auto at = l.find(" = ");
        return at == std::string::npos ? std::string() : l.substr(at + 3);
    };
    while (std::getline(lines, line)) {
        if (line.find("OGRFeature(") != std::string::npos) {
            features.emplace_back();
        } else if (features.empty()) {
            continue;
        } else if (line.find("  reason (") == 0) {
            features.back().reason = valueOf(line);
        } else if (line.find("  area (") == 0) {
            features.back().area = std::strtod(valueOf(line).c_str(), nullptr);
        } else if (line.find("  field") == 0) {
            features.back().fields.push_back(valueOf(line));
        }
    }
    return features;
}

double BandArea(const NVaro::ContourBand& band) {
    double area = 0.0;
    for (const NVaro::BandPolygon& polygon : band.polygons) {
        area += NVaro::RingArea(polygon.outer);
        for (const NVaro::BandRing& hole : polygon.holes) {
            // Holes are added, so the sum relies on RingArea giving them the opposite sign to the
            // outer ring: 100 and -25 make 75.
            area += NVaro::RingArea(hole);
        }
    }
    return area;
}

bool BandContains(const NVaro::ContourBand& band, double x, double y) {
    for (const NVaro::BandPolygon& polygon : band.polygons) {
        if (!ringContains(polygon.outer, x, y)) {
            continue;
        }
        bool inHole = false;
        for (const NVaro::BandRing& hole : polygon.holes) {
            inHole = inHole || ringContains(hole, x, y);
        }
        // A point in this polygon's hole may still lie in another polygon, such as an island
        // there, so the search goes on.
        if (!inHole) {
            return true;
        }
    }
    return false;
}

}  // namespace varo_test
