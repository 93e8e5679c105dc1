// The legend of map.svg, under the colour bar: one swatch and name per layer the map shows,
// drawn in the same styles as the layers.
#pragma once

#include "map_layout.h"
#include "svg_writer.h"

namespace varo_cli {

struct MapPicture;

void DrawLegend(SvgDocument& svg, const MapLayout& layout, const MapPicture& picture);

}  // namespace varo_cli
