/*
 * Turns contour bands into a GeoJSON FeatureCollection, one feature per output line. Bands without
 * polygons are filtered out first, so that the comma between features can be decided from the
 * position among those really written. Each feature's text is built in memory from its bounds and
 * rings and then handed to the text output, which has to be closed after the last line.
 */
#include "band_geojson.h"

#include <cmath>

#include "text_output.h"

namespace varo_cli {
namespace {

// JSON has no number for infinity, so a bound that is not finite is written as a bare null.
std::string boundText(double level) {
    return std::isfinite(level) ? FormatNumber(level) : "null";
}

void appendRing(const NVaro::BandRing& ring, std::string& text) {
    text += '[';
    // Runs one step past the last point, where the modulo wraps to point 0: a ring of 4 points
    // gives 5 positions. The ring must hold at least one point.
    for (std::size_t k = 0; k <= ring.size(); ++k) {
        const NVaro::BandPoint& p = ring[k % ring.size()];
        if (k > 0) {
            text += ',';
        }
        text += '[';
        text += FormatNumber(p.x);
        text += ',';
        text += FormatNumber(p.y);
        text += ']';
    }
    text += ']';
}

}  // namespace

void WriteBandsGeoJson(const std::vector<NVaro::ContourBand>& bands, const std::string& path,
                       const std::string& shownName, const std::string& crsMember) {
    std::vector<const NVaro::ContourBand*> written;
    for (const NVaro::ContourBand& band : bands) {
        if (!band.polygons.empty()) {
            written.push_back(&band);
        }
    }
    TextOutput out(path, shownName);
    out.Line("{\"type\":\"FeatureCollection\"" + crsMember + ",\"features\":[");
    for (std::size_t k = 0; k < written.size(); ++k) {
        const NVaro::ContourBand& band = *written[k];
        std::string text =
            "{\"type\":\"Feature\",\"properties\":{\"lower\":" + boundText(band.lower) +
            ",\"upper\":" + boundText(band.upper) +
            "},\"geometry\":{\"type\":\"MultiPolygon\",\"coordinates\":[";
        for (std::size_t p = 0; p < band.polygons.size(); ++p) {
            const NVaro::BandPolygon& polygon = band.polygons[p];
            text += p > 0 ? ",[" : "[";
            appendRing(polygon.outer, text);
            for (const NVaro::BandRing& hole : polygon.holes) {
                text += ',';
                appendRing(hole, text);
            }
            text += ']';
        }
        text += "]}}";
        if (k + 1 < written.size()) {
            text += ',';
        }
        out.Line(text);
    }
    out.Line("]}");
    out.Close();
}

}  // namespace varo_cli
