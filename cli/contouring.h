// The contouring road of the tool: levels from options or from the grid's range, the tracer run
// behind the progress bar, clipping to a border, and the traced lines as plain polylines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geojson_output.h"
#include "levels.h"
#include "varo/base/curve.h"
#include "varo/contour/contour_tracer.h"
#include "varo/grid/surface.h"

namespace varo_cli {

// Smallest and largest defined value of the grid, scanned afresh (the cached range of a surface
// can be stale after smoothing or marking).
struct DefinedRange {
    double zmin = 0.0;
    double zmax = 0.0;
    std::size_t defined = 0;
};
DefinedRange ScanDefinedRange(const NVaro::CVaroSurface& surface);
// "z 1952.61 to 2427.20" or "no defined node".
std::string DescribeValues(const NVaro::CVaroSurface& surface);

// Traces the levels on the surface (progress caption "Trace Contour..."); throws Interrupted
// after Ctrl-C. Clips to the border when one is given.
void TraceContours(NVaro::CVaroContour& tracer, NVaro::CVaroSurface& surface,
                   std::vector<double> levels, const NBase::CCurve* border);

// The tracer's lines with at least 2 points.
std::vector<ContourLine> ContourLinesOf(const NVaro::CVaroContour& tracer);
// How many lines ContourLinesOf gives, without copying them.
std::size_t ContourLineCount(const NVaro::CVaroContour& tracer);

}  // namespace varo_cli
