// The fault walk: the nodes along fault polylines that a gridder leaves undefined. Every segment
// of every fault is walked in equal steps of the smaller node spacing from its first vertex, and
// the node nearest to each vertex and to each step's point is visited.
#pragma once

#include <functional>
#include <span>

#include "varo/grid/grid_geometry.h"
#include "varo/xpand/fault.h"

namespace NVaro {

// Calls visit(column, row) for the node nearest to each walk point of the faults, in fault,
// segment and step order; a node may be visited more than once. Null entries and faults of
// fewer than 2 vertices are passed over; points outside the grid's extent (beyond 1e-10) or not
// finite visit nothing. A segment far longer than the grid is walked only where it can meet the
// grid, with at most a bounded number of points. The walk ends early, with some nodes not
// visited, once the process-wide cancellation check asks to stop.
void ForEachFaultNode(const CGridGeometry& grid, std::span<const CVFault* const> faults,
                      const std::function<void(int column, int row)>& visit);

}  // namespace NVaro
