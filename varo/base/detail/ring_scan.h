// The inside test of NBase::CCurve::IsInside answered for every node of a grid, row by row: per
// node row, the crossings of the ring's edges with the row decide the nodes between them, and
// the few nodes that a crossing passes within rounding of, or that lie on an edge along the row
// or on a vertex of the row, are decided by the exact predicates of predicates.h. Node for node
// the answer is that of LocatePoint (inside or on the ring), at a cost of about one pass over the
// edges plus one over the nodes instead of their product.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "varo/base/detail/thread_runner.h"

namespace NBase::detail {

class RingScan {
  public:
    // The ring of `count` vertices (xs[k], ys[k]), closing from the last vertex back to the
    // first as LocatePoint reads it, over the nodes (nodeX[i], nodeY[j]). Only views are kept:
    // the vertices and node coordinates must stay in place and unchanged while the scan is used.
    RingScan(const double* xs, const double* ys, int count, std::span<const double> nodeX,
             std::span<const double> nodeY);

    int Columns() const { return static_cast<int>(nodeX_.size()); }
    int Rows() const { return static_cast<int>(nodeY_.size()); }

    // What Row works in: one per thread, made once per run and reused for every row.
    class Scratch {
      public:
        explicit Scratch(const RingScan& scan);

      private:
        friend class RingScan;
        std::vector<unsigned char> toggles_;  // columns + 1: parity changes at crossing columns
        std::vector<unsigned char> marks_;    // per column: 1 flips the parity, 2 on the ring
        std::vector<std::int32_t> runs_;      // columns + 1: +1 / -1 at the ends of ring runs
    };

    // inside[i] = 1 when LocatePoint puts node (i, row) inside the ring or on it, 0 otherwise;
    // inside holds Columns() values. Threads may scan rows at once, each with its own scratch.
    void Row(int row, Scratch& scratch, std::span<unsigned char> inside) const;

  private:
    // An edge (from vertex edge to the next) with the rows whose y lies in its closed y range.
    struct EdgeRows {
        std::int32_t edge;
        std::int32_t firstRow;
        std::int32_t lastRow;
    };

    void rowByPointTests(double y, std::span<unsigned char> inside) const;
    // The first column whose node x lies above v (strictlyAbove) or at or above it: upper_bound
    // or lower_bound over the node x.
    int firstColumn(double v, bool strictlyAbove) const;

    const double* xs_;
    const double* ys_;
    int count_;
    std::span<const double> nodeX_;
    std::span<const double> nodeY_;
    // False when a coordinate is not finite or the nodes are not in ascending order: every node
    // is then asked of LocatePoint itself.
    bool byCrossings_ = false;
    double columnsPerUnit_ = 0.0;  // (columns - 1) / (last node x - first), for guesses
    // The edges by band of bandRows_ consecutive rows: an edge is listed in every band its rows
    // meet, band b's entries being edges_[bandStart_[b]] up to edges_[bandStart_[b + 1]].
    int bandRows_ = 1;
    std::vector<std::int64_t> bandStart_;
    std::vector<EdgeRows> edges_;
};

// Calls body(row, inside) for every row of the scan, rows shared among ResolveThreadCount(threads)
// threads, inside holding Row's answer for the row (valid during the call). goOn() is asked on
// the calling thread before any row starts and again before each further row that thread takes
// (on one thread: before every row); once it answers false the rows not yet started are skipped
// and the function returns false. True when every row was scanned. Each row's answer depends on
// that row alone, never on the thread count.
template <class Body, class GoOn>
bool ForEachScannedRow(const RingScan& scan, int threads, Body&& body, GoOn&& goOn) {
    const int rows = scan.Rows();
    if (rows <= 0) {
        return true;
    }
    if (!goOn()) {
        return false;
    }
    WorkerTeam team(std::min(ResolveThreadCount(threads), rows));
    std::vector<RingScan::Scratch> scratch;
    std::vector<std::vector<unsigned char>> inside;
    scratch.reserve(static_cast<std::size_t>(team.size()));
    inside.reserve(static_cast<std::size_t>(team.size()));
    for (int member = 0; member < team.size(); ++member) {
        scratch.emplace_back(scan);
        inside.emplace_back(static_cast<std::size_t>(scan.Columns()));
    }
    std::atomic<bool> stopped{false};
    bool asked = true;  // for the calling thread's next row; only that thread reads it
    team.ForEachOnMember(rows, [&](std::int64_t row, int member) {
        if (member == 0) {
            if (!asked && !stopped.load(std::memory_order_relaxed) && !goOn()) {
                stopped.store(true, std::memory_order_relaxed);
            }
            asked = false;
        }
        if (stopped.load(std::memory_order_relaxed)) {
            return;
        }
        std::vector<unsigned char>& mask = inside[static_cast<std::size_t>(member)];
        scan.Row(static_cast<int>(row), scratch[static_cast<std::size_t>(member)], mask);
        body(static_cast<int>(row), std::span<const unsigned char>(mask));
    });
    return !stopped.load();
}

}  // namespace NBase::detail
