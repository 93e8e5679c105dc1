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

// The sample dots labels keep clear of: centres in page units and their radius.
struct LabelObstacles {
    std::vector<XY> dots;
    double dotRadius = 0.0;
};

// The page area a label covers with its halo: a rectangle about its centre, turned with it.
struct LabelBox {
    double x = 0.0, y = 0.0;                    // centre
    double halfLength = 0.0, halfHeight = 0.0;  // along and across the text
    double alongX = 1.0, alongY = 0.0;          // unit vector along the text
};

LabelBox BoxOf(const ContourLabel& label);
// Whether the boxes share any point (separating axes).
bool BoxesOverlap(const LabelBox& a, const LabelBox& b);
// Whether the box comes nearer than `radius` to the point.
bool BoxMeetsDot(const LabelBox& box, double x, double y, double radius);

// Adds the labels of one contour line to `labels`, in page coordinates: about the middle of a
// line of moderate length, about every 420 page units along a long one; none on lines shorter
// than 140. Each label is tried at its place and then at steps of 15 units either way along the
// line, up to 105, and stands at the first place where its box keeps clear of every dot, of
// every label already in `labels` (their centres 90 units apart at least) and of the frame's
// edges by 12; where none is clear that label is left out. Labels never stand upside down.
void PlaceContourLabels(const Frame& frame, const Polyline& line, const std::string& text,
                        const LabelObstacles& obstacles, std::vector<ContourLabel>& labels);

void DrawContourLabels(SvgDocument& svg, const std::vector<ContourLabel>& labels);

}  // namespace varo_cli
