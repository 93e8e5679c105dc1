// The colour bar of map.svg: the relief's colour ramp from the structurally high values at the
// top to the low ones at the bottom, its caption and value ticks.
#pragma once

#include <string>

#include "colour_ramp.h"
#include "levels.h"
#include "map_layout.h"
#include "svg_writer.h"

namespace varo_cli {

// Ticks stand at the index levels, or at a round step of the range when fewer than three index
// levels fall on it. `range` is valid.
void DrawColourBar(SvgDocument& svg, const MapLayout& layout, const std::string& caption,
                   const ValueRange& range, const LevelChoice& levels, bool elevation);

}  // namespace varo_cli
