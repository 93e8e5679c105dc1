// Filled contours (isobands) of a grid surface: for levels l0 < l1 < ... < ln-1 the polygons where
// the surface lies between two consecutive levels, and the open-ended bands below l0 and above
// ln-1, with holes, left out where nodes are undefined and optionally clipped to a border.
//
// The surface between the nodes is the line tracer's (CVaroContour): each cell is split into four
// triangles meeting at its centre, whose value is the mean of the four corners, and is linear in
// each triangle. A band's edges are therefore the traced contour lines (same crossing formula on
// the grid edges; on the diagonals the centre value may differ from the tracer's in the last
// bit, since the tracer sums the corners in the order it enters the cell) together with the
// edges of the defined area and the border.
#pragma once

#include <limits>
#include <span>
#include <vector>

#include "varo/base/curve.h"
#include "varo/grid/surface.h"

namespace NVaro {

struct BandPoint {
    double x = 0.0;
    double y = 0.0;
};

// A ring's vertices in order, open: the last point is not a copy of the first (close it to
// write GeoJSON or WKT). At least 3 points, no two consecutive ones equal, never a zero area.
using BandRing = std::vector<BandPoint>;

// One polygon: its outer ring counter-clockwise, its holes clockwise (x east, y north). Rings do
// not cross themselves or each other; rings of one band may touch at single points (a valid
// MultiPolygon in the OGC sense: its polygons' interiors are disjoint and connected).
struct BandPolygon {
    BandRing outer;
    std::vector<BandRing> holes;
};

// The points with lower < z <= upper: a node equal to a level lies in the band below it, as the
// line tracer treats a node equal to the level as low. lower is -infinity for the band below the
// first level, upper +infinity for the band above the last.
struct ContourBand {
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
    std::vector<BandPolygon> polygons;
};

struct ContourBandOptions {
    // Clips every band to this polygon (a simple polygon of at least 3 vertices, either
    // orientation, closed or not). The clip is exact: the band is cut along the border's own
    // edges, and a point on the border belongs to the map. Null: no clipping.
    const NBase::CCurve* border = nullptr;
    // Worker threads: 1 runs on the calling thread, 0 or less uses every core. The bands are the
    // same, bit for bit, whatever the count.
    int threads = 0;
};

// The bands of the surface for the levels, taken sorted with repeats once: levels.size() + 1
// bands (distinct levels), band k between level k - 1 and level k, each with its polygons (none
// where the band does not occur).
//
// Undefined nodes: a value below CVaroContour::kUndefinedBelow (-9999.9, which holds the grid's
// -999999) or not finite. A band covers only cells whose four corners are defined; every other
// cell, and so every cell along a fault (the gridders leave the nodes next to a fault undefined),
// is a gap cut out of every band, its outline a hole or part of an outer ring.
//
// Refused with std::invalid_argument: a level that is not finite, more than 16383 distinct
// levels, steps that are not positive, a border of fewer than 3 distinct vertices or of zero area.
// A surface of fewer than 2 x 2 nodes has no cell: every band is empty.
std::vector<ContourBand> TraceContourBands(const CVaroSurface& surface,
                                           std::span<const double> levels,
                                           const ContourBandOptions& options = {});

// Area of a ring by the shoelace formula: positive for counter-clockwise rings.
double RingArea(const BandRing& ring);

}  // namespace NVaro
