// Filled contour bands on map.svg: each band between two consecutive levels one SVG path in the
// colour the scale gives its middle value, drawn in place of the relief.
#pragma once

#include <vector>

#include "colour_ramp.h"
#include "fault_gaps.h"
#include "map_layout.h"
#include "map_picture.h"
#include "svg_writer.h"
#include "varo/contour/contour_bands.h"

namespace varo_cli {

// The scale's colour at the band's middle value; the open-ended bands below the first and above
// the last level take the colour of the range's low resp. high end.
Rgb BandColour(const ColourScale& scale, const NVaro::ContourBand& band);

// One path per band with polygons, in band order (low values first), each ring a subpath: outer
// rings counter-clockwise on the map and holes clockwise, so that the nonzero rule leaves the
// holes empty. No outline: the band edges are contour lines, the border or the fault gaps,
// each drawn over the bands.
void DrawBands(SvgDocument& svg, const Frame& frame, const std::vector<NVaro::ContourBand>& bands,
               const ColourScale& scale);

// The bands leave out every cell with an undefined node, the relief only the wholly undefined
// ones: the cells the fault gaps must cover.
GapCells GapCellsOf(const MapPicture& picture);

}  // namespace varo_cli
