// Level labels along the index contours of map.svg: where they stand, turned along the line,
// and their white halo that keeps them readable over the relief and the lines.
#pragma once

#include <string>
#include <vector>

#include "map_inputs.h"
#include "map_layout.h"
#include "svg_writer.h"

namespace varo_cli {

struct ContourLabel {
    double x = 0.0, y = 0.0;  // page units, the centre of the text
    double angle = 0.0;       // degrees, clockwise on the page, within [-90, 90]
    std::string text;
};

// Adds the labels of one contour line to `labels`, in page coordinates: the middle of a line of
// moderate length, every 420 page units along a long one; none on lines shorter than 140.
// Labels keep 90 units from each other (those already in `labels` too) and 12 from the frame,
// and never stand upside down.
void PlaceContourLabels(const Frame& frame, const Polyline& line, const std::string& text,
                        std::vector<ContourLabel>& labels);

void DrawContourLabels(SvgDocument& svg, const std::vector<ContourLabel>& labels);

}  // namespace varo_cli
