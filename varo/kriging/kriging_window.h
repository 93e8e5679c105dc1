// Kriging over a rectangle of nodes of a grid, for runs split into windows (the Dask path): the
// window's nodes are estimated from the samples given, which must include every sample within
// the search distance of a node of the window. The values are those of CKrigingGridder's run
// over the whole grid with the same settings, faults and border, bit for bit, since a node's
// estimate depends only on the samples of its neighbourhood.
#pragma once

#include <vector>

#include "varo/kriging/kriging_engine.h"
#include "varo/xpand/window_job.h"
#include "varo/xpand/window_run.h"

namespace NKGrid {

struct CKrigingWindowResult {
    NVaro::CXpandWindow window;
    std::vector<double> values;  // row by row, x fastest; -999999 where undefined
    std::vector<double> stddev;  // the same layout, when asked for; else empty
};

// job gives the grid, the faults and the nodes the base marks undefined (along faults, outside
// the border); settings must hold a local neighbourhood (neighbours > 0) and a search distance
// (maxDistance > 0), which bound the samples a window needs; std::invalid_argument otherwise,
// and for a window outside the grid. threads below 1: every core.
CKrigingWindowResult RunKrigingWindow(const CKrigingSettings& settings, const NVaro::CXpandJob& job,
                                      const NVaro::CXpandWindow& window,
                                      const NVaro::CXpandSamples& samples, bool withStd,
                                      int threads = 1);

}  // namespace NKGrid
