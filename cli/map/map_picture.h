// map.svg: the picture a geologist looks at before anything else. The grid as a colour-shaded
// relief (a PNG raster embedded in the SVG, undefined nodes transparent) or as filled bands
// between the contour levels, contour lines with
// every fifth one thicker and labelled, faults, the border, the samples as dots (coloured by
// their cross-validation residual when given), a colour bar with units, a scale bar, a north
// arrow, frame ticks and a title.
#pragma once

#include <string>
#include <vector>

#include "colour_choice.h"
#include "geojson_output.h"
#include "levels.h"
#include "map_inputs.h"
#include "map_numbers.h"
#include "varo/contour/contour_bands.h"
#include "varo/grid/surface.h"

namespace varo_cli {

struct MapPicture {
    const NVaro::CVaroSurface* grid = nullptr;  // may be null or empty: no relief
    // Filled contour bands of the grid at `levels` (clipped to the border), drawn instead of the
    // relief, and the colour bar in steps at the levels; null: the relief.
    const std::vector<NVaro::ContourBand>* bands = nullptr;
    std::vector<ContourLine> contours;
    LevelChoice levels;  // the traced levels, for index lines, labels and the colour bar ticks
    std::vector<Polyline> faults;
    Polyline border;
    std::vector<XY> samples;
    // Per sample, its cross-validation residual (predicted - z), NaN where it has no prediction;
    // empty: plain dots. When given, the dots take a diverging colour by residual and the legend
    // explains it.
    std::vector<double> residuals;
    std::string title;
    std::string subtitle;
    std::string crsName;           // the coordinate system's name, empty when none is given
    bool geographic = false;       // that system's axes are longitude and latitude
    std::string valueLabel = "z";  // caption of the colour bar, with units: "Depth (m)"
    // Depth grids (z positive down) colour the shallowest values warm and light the surface
    // as -z; elevation grids (z up) the other way round.
    bool elevation = false;
    Palette palette = Palette::kRdYlBu;
    // kLog needs a positive grid (the caller checks); kEqualized spreads the colours by the
    // histogram of the defined nodes.
    ColourScaleKind colourScale = ColourScaleKind::kLinear;
};

// The SVG document.
std::string RenderMapSvg(const MapPicture& picture);

// FormatLevel(level, interval), the label text of a level, comes from map_numbers.h.

}  // namespace varo_cli
