// What sits around the map in map.svg and helps read it: the frame with coordinate ticks, the
// scale bar under it and the north arrow in its top-right corner.
#pragma once

#include <string>

#include "map_layout.h"
#include "svg_writer.h"

namespace varo_cli {

// The frame outline, with ticks and labels at a round step of map units on all four sides.
void DrawFrameAndTicks(SvgDocument& svg, const Frame& frame);

// "Easting" centred under the x tick labels, "Northing" turned along the left of the y tick
// labels and, when `crsName` is not empty, the coordinate system's name under the frame's
// bottom-right corner.
void DrawAxisTitles(SvgDocument& svg, const Frame& frame, const std::string& crsName,
                    bool geographic);

// A bar of four alternating parts about a quarter of the frame wide, in map units taken as
// metres, under the frame.
void DrawScaleBar(SvgDocument& svg, const Frame& frame);

// Drawn inside the frame's clipping, over the map layers.
void DrawNorthArrow(SvgDocument& svg, const Frame& frame);

}  // namespace varo_cli
