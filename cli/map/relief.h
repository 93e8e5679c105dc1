// The grid as a colour-shaded relief: the colour ramp over the defined range, lit from the
// north-west, embedded in map.svg as a PNG raster with undefined nodes transparent.
#pragma once

#include "colour_ramp.h"
#include "map_layout.h"
#include "svg_writer.h"
#include "varo/grid/surface.h"

namespace varo_cli {

// The <image> element over the grid's node extent, coloured by `scale` (over the grid's defined
// range, valid); `elevation` says z points up, else z is a depth and shallow values are the
// highs.
void DrawRelief(SvgDocument& svg, const Frame& frame, const NVaro::CVaroSurface& grid,
                const ColourScale& scale, bool elevation);

}  // namespace varo_cli
