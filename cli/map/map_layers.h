// The layers drawn inside the frame of map.svg, over the relief: contour lines with the index
// lines thicker and labelled, the border, the faults and the sample dots, plain or coloured by
// residual.
#pragma once

#include <string>
#include <vector>

#include "geojson_output.h"
#include "levels.h"
#include "map_inputs.h"
#include "map_layout.h"
#include "svg_writer.h"

namespace varo_cli {

// SVG path data of the line in page coordinates ("M92.0 84.0L...", closed by "Z" when `close`
// and it has three points or more).
std::string PagePathData(const Frame& frame, const Polyline& line, bool close);

// Ordinary lines first, index lines over them, then the labels of the index lines, kept clear
// of the samples' dots of `dotRadius`.
void DrawContours(SvgDocument& svg, const Frame& frame, const std::vector<ContourLine>& contours,
                  const LevelChoice& levels, const std::vector<XY>& samples, double dotRadius);

// The radius of the sample dots: DrawSamples' or, when coloured by residual,
// DrawSamplesByResidual's.
double SampleDotRadius(const Frame& frame, std::size_t samples, bool byResidual);

// A border of fewer than three vertices is left out.
void DrawBorder(SvgDocument& svg, const Frame& frame, const Polyline& border);

void DrawFaults(SvgDocument& svg, const Frame& frame, const std::vector<Polyline>& faults);

// Dots that shrink as the samples crowd the frame.
void DrawSamples(SvgDocument& svg, const Frame& frame, const std::vector<XY>& samples);

// The same dots filled by residual on the diverging ramp (ResidualColour), scaled to the
// largest |residual|, each with a thin dark outline; samples whose residual is NaN are hollow
// grey rings. residuals holds one value per sample.
void DrawSamplesByResidual(SvgDocument& svg, const Frame& frame, const std::vector<XY>& samples,
                           const std::vector<double>& residuals);

}  // namespace varo_cli
