// The gaps the gridders leave along faults: nodes next to a fault that no sample reaches from
// their side stay undefined, and the relief would show them as stair-step notches beside the
// fault line. A band along each fault, under its line, covers the cells left wholly undefined
// (the relief reaches into cells with a defined corner) or, under filled contour bands, which
// leave out every cell with an undefined corner, the cells with any undefined corner.
#pragma once

#include <vector>

#include "map_inputs.h"
#include "map_layout.h"
#include "svg_writer.h"
#include "varo/grid/surface.h"

namespace varo_cli {

// Which cells a fault's band covers: those whose four nodes are undefined, or those with at least
// one undefined node.
enum class GapCells { kWhollyUndefined, kAnyNodeUndefined };

// Per segment of `fault` (fault.size() - 1 of them), the half-width in map units of the band
// that covers the gap cells of the grid whose centre lies inside the border and within three
// cells of the fault, and to which that segment is the nearest; 0 for a segment without such a
// cell. A border of fewer than three vertices counts as none.
std::vector<double> FaultGapHalfWidths(const NVaro::CVaroSurface& grid, const Polyline& fault,
                                       const Polyline& border,
                                       GapCells cells = GapCells::kWhollyUndefined);

// The bands of the segments that have a gap, each as wide as its gap and with round ends, so
// that the pieces join and cover the gaps round a fault's tips.
void DrawFaultGaps(SvgDocument& svg, const Frame& frame, const NVaro::CVaroSurface& grid,
                   const std::vector<Polyline>& faults, const Polyline& border,
                   GapCells cells = GapCells::kWhollyUndefined);

}  // namespace varo_cli
