// The colour bar of map.svg: the relief's colour ramp from the structurally high values at the
// top to the low ones at the bottom, its caption and value ticks.
#pragma once

#include <string>
#include <vector>

#include "colour_ramp.h"
#include "levels.h"
#include "map_layout.h"
#include "svg_writer.h"
#include "varo/contour/contour_bands.h"

namespace varo_cli {

// The bar shows the scale's ramp evenly from end to end or, given the bands of a banded map, a
// step per band in its colour (BandColour) from where the scale puts its lower level to where it
// puts its upper one, within the range. The ends carry the range's values and ticks stand where
// the scale puts the index levels, or a round step of the range when fewer than three index
// levels fall on it. The scale's range is valid.
void DrawColourBar(SvgDocument& svg, const MapLayout& layout, const std::string& caption,
                   const ColourScale& scale, const LevelChoice& levels,
                   const std::vector<NVaro::ContourBand>* bands = nullptr);

}  // namespace varo_cli
