// The run of the octant-search gridder over a rectangular window of the grid's nodes: it needs
// only the samples attached to the window and to a halo of nodes around it, reports the nodes
// whose search reached the halo's edge, and settles them with wider halos. Its values are those
// of CVaroXpand's run over the whole grid, bit for bit.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "varo/xpand/window_job.h"

namespace NVaro {

// Samples of a window run, as views; id holds each sample's position in the whole set (empty:
// the positions are 0, 1, 2 ...). The order does not matter.
struct CXpandSamples {
    std::span<const double> x;
    std::span<const double> y;
    std::span<const double> z;
    std::span<const std::int64_t> id;
};

// The values of a window's nodes, row by row with x fastest, -999999 where undefined; and the
// nodes whose ring search reached the edge of the halo before a stop rule ended it, as ascending
// node keys of the whole grid. The values of those nodes are not set (they hold -999999) until a
// run with a wider halo settles them.
struct CXpandWindowResult {
    CXpandWindow window;
    std::vector<double> values;
    std::vector<std::int64_t> unresolved;

    double& at(int column, int row) {
        return values[static_cast<std::size_t>(row - window.row0) *
                          static_cast<std::size_t>(window.columns()) +
                      static_cast<std::size_t>(column - window.column0)];
    }
};

// One run over the window with a halo of `halo` nodes (0 or more) on each side. The samples must
// include every sample that attaches to a node of the window widened by the halo; others are
// ignored. The node index is sized by the window and its halo. `threads` (below 1: every core)
// share the rows; the result does not depend on their number.
CXpandWindowResult RunXpandWindow(const CXpandJob& job, const CXpandWindow& window, int halo,
                                  const CXpandSamples& samples, int threads = 1);

// Runs the unresolved nodes of a result again with a halo of `halo` nodes around their bounding
// box; the samples must include every sample attached to a node of that box widened by the halo
// (see UnresolvedRegion). Nodes that reach the wider halo's edge stay unresolved.
void RerunXpandUnresolved(const CXpandJob& job, CXpandWindowResult& result, int halo,
                          const CXpandSamples& samples, int threads = 1);
// The same over an explicit region of nodes, which must hold every unresolved node; the samples
// must include every sample attached to a node of the region.
void RerunXpandUnresolved(const CXpandJob& job, CXpandWindowResult& result,
                          const CXpandWindow& region, const CXpandSamples& samples,
                          int threads = 1);
// The nodes whose samples RerunXpandUnresolved needs; empty when nothing is unresolved.
CXpandWindow UnresolvedRegion(const CXpandJob& job, const CXpandWindowResult& result, int halo);

// Samples for a rectangle of nodes: at least every sample attached to one of its nodes, appended
// to the four vectors (which arrive empty).
using CXpandSampleSource =
    std::function<void(const CXpandWindow& nodes, std::vector<double>& x, std::vector<double>& y,
                       std::vector<double>& z, std::vector<std::int64_t>& id)>;

struct CXpandWindowStatistics {
    int runs = 0;                 // window runs, the first one included
    int widestHalo = 0;           // halo of the last run
    std::int64_t rerunNodes = 0;  // nodes run again, over all widenings
};

// A window run that settles every node: the first run with `halo`, then the nodes left
// unresolved again with twice the halo each time until none is left (at the latest when the
// halo covers the whole grid, where no search can reach its edge). With a widest halo of 0 or
// more, the halo never grows beyond it (the source is never asked for more than the window
// widened by it, and the last widening runs the nodes left over that whole region) and nodes
// that its run leaves unresolved stay in the result's unresolved list.
CXpandWindowResult GridXpandWindow(const CXpandJob& job, const CXpandWindow& window, int halo,
                                   const CXpandSampleSource& source, int threads = 1,
                                   CXpandWindowStatistics* statistics = nullptr,
                                   int widestHalo = -1);

}  // namespace NVaro
