// The gridding road of the tool: node counts and the memory check before anything is
// allocated, the gridder run (octant search or kriging) with faults and border, and the fault
// polylines for drawing. Shared by the grid, map and demo commands.
#pragma once

#include <string>
#include <vector>

#include "map_inputs.h"
#include "varo/base/curve.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"

namespace varo_cli {

enum class GridMethod { kXpand, kKriging };

struct Extent {
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
};

// Node counts of a grid over the extent with the steps, by the surface's rule (steps to the
// last node, plus one node when the extent is not a whole number of steps), as doubles so that
// absurd requests can be measured and refused before they overflow.
struct NodeCounts {
    double columns = 0.0;
    double rows = 0.0;
    double Total() const { return columns * rows; }
};
NodeCounts NodeCountsFor(const Extent& extent, double dx, double dy);

// The largest grid the tool accepts on this machine, in nodes: what the physical memory holds
// at the bytes a node costs along the whole road (values, smoothing copy, mesh triples, writers),
// and never beyond what the library's int node counts can address.
double NodeLimit();

// Node counts of the grid over the extent; refuses (CliError, with the counts in the message) a
// grid beyond NodeLimit and one of fewer than 4 x 4 nodes, which the gridder cannot estimate.
NodeCounts CheckGridSize(const Extent& extent, double dx, double dy, const std::string& stepText);
// CheckGridSize, then the surface over the extent.
void CreateSurface(NVaro::CVaroSurface& surface, const Extent& extent, double dx, double dy,
                   const std::string& stepText);

struct GridJob {
    std::string samplesPath;  // for messages
    NVaro::CVaroScatterData* samples = nullptr;
    const NBase::CCurve* border = nullptr;  // null: none
    std::string faultsPath;                 // empty: none
    GridMethod method = GridMethod::kXpand;
    int divisor = 0;  // 0: the gridder's default (8)
    int threads = 0;  // 0: every core
};

// Grids the samples into the surface. Throws Interrupted after Ctrl-C and CliError when the
// gridder refuses the run (the library's message is in the text).
void RunGridder(const GridJob& job, NVaro::CVaroSurface& surface);

// Fault polylines of a fault file, read by the library's fault reader. Prints a warning when
// the file holds no fault.
std::vector<Polyline> ReadFaultLines(const std::string& path);

Polyline ToPolyline(const NBase::CCurve& curve);

}  // namespace varo_cli
