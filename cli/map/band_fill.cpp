/*
 * Paints contour bands as SVG paths, one for each band that has polygons. DrawBands gathers a
 * band's outer rings and holes into a single path string through appendRing, then fills it with
 * the colour from BandColour.
 */
#include "band_fill.h"

#include <cmath>
#include <string>

namespace varo_cli {
namespace {

void appendRing(const Frame& frame, const NVaro::BandRing& ring, std::string& d) {
    for (std::size_t k = 0; k < ring.size(); ++k) {
        // After 'L', further coordinate pairs continue the line, so three points give 'Mx yLx y x
        // yZ'.
        d += k == 0 ? "M" : (k == 1 ? "L" : " ");
        d += PageUnits(frame.PageX(ring[k].x));
        d += ' ';
        d += PageUnits(frame.PageY(ring[k].y));
    }
    d += 'Z';
}

}  // namespace

Rgb BandColour(const ColourScale& scale, const NVaro::ContourBand& band) {
    const ValueRange& range = scale.Range();
    // An open-ended band has no midpoint, so it takes the colour at that end of the scale; a band
    // from 10 to 20 takes the colour of 15.
    if (!std::isfinite(band.lower)) {
        return scale.Colour(range.lo);
    }
    if (!std::isfinite(band.upper)) {
        return scale.Colour(range.hi);
    }
    return scale.Colour(0.5 * (band.lower + band.upper));
}

void DrawBands(SvgDocument& svg, const Frame& frame, const std::vector<NVaro::ContourBand>& bands,
               const ColourScale& scale) {
    for (const NVaro::ContourBand& band : bands) {
        if (band.polygons.empty()) {
            continue;
        }
        std::string d;
        for (const NVaro::BandPolygon& polygon : band.polygons) {
            appendRing(frame, polygon.outer, d);
            for (const NVaro::BandRing& hole : polygon.holes) {
                appendRing(frame, hole, d);
            }
        }
        // Under the nonzero rule a hole stays unfilled only if it winds opposite to its outer
        // ring, so appendRing must keep the point order.
        svg.Line(SvgElement("path")
                     .Set("d", d)
                     .Set("fill", HexColour(BandColour(scale, band)))
                     .Set("fill-rule", "nonzero")
                     .Closed());
    }
}

GapCells GapCellsOf(const MapPicture& picture) {
    return picture.bands != nullptr ? GapCells::kAnyNodeUndefined : GapCells::kWhollyUndefined;
}

}  // namespace varo_cli
