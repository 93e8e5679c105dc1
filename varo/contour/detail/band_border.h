// The border clip of the filled contours (not installed). The cells a border edge comes near are
// cut exactly, triangle by triangle; every other cell lies wholly inside or wholly outside and is
// kept or left out whole.
//
// Tie rule: the exact predicates decide every question of side, and where one answers "on the
// line" the border counts as moved by an infinitely small (e, e * h) with 0 < h << 1 (a
// symbolic perturbation): no border vertex then lies on a triangle edge, no triangle corner on a
// border edge, nothing is collinear, and the answers stay consistent with one another. A border
// along grid lines or through nodes is therefore cut like any other; the areas are those of the
// border itself, the perturbation being infinitely small.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "varo/base/curve.h"
#include "varo/contour/detail/band_parts.h"

namespace NVaro::detail {

// What the exact triangle cut reuses from one triangle to the next on one thread.
struct BorderScratch {
    struct Event {
        double u = 0.0;  // position along the edge from its lower key to its higher key
        int type = 0;    // 0: a level crossing, 1: a border edge crossing
        int level = 0;   // type 0
        std::uint32_t borderEdge = 0;  // type 1
        BandVertex point;
        bool inside = false;  // on the border's inside just before the event (along the edge)
    };
    struct ChordHit {
        int level = 0;
        BandVertex point;
        double along = 0.0;
    };
    std::vector<Event> events[3];
    struct ChordEnds {
        const Event* up = nullptr;
        const Event* down = nullptr;
    };
    std::vector<ChordEnds> chords;  // by level, from the triangle's lowest band
    std::vector<ChordHit> hits;
    std::vector<double> rowCrossings;
};

class BandBorder {
  public:
    // The border as a counter-clockwise ring without repeated vertices, and its indexes over the
    // grid. std::invalid_argument for fewer than 3 distinct vertices, a zero area or a
    // coordinate that is not finite.
    BandBorder(const NBase::CCurve& border, const GridFrame& grid);

    // Whether a border edge comes within a millionth of a step of the closed cell.
    bool IsTouched(std::int64_t cell) const {
        return (touchedBits_[static_cast<std::size_t>(cell >> 6)] >> (cell & 63) & 1u) != 0;
    }
    // The border edges that come near a touched cell.
    std::span<const std::uint32_t> EdgesNear(std::int64_t cell) const;

    // For every cell of row j that no border edge comes near: 1 when it lies inside the border.
    // (The entries of the touched cells are meaningless.)
    void RowInside(int j, std::span<std::uint8_t> inside, BorderScratch& scratch) const;

    // Whether the point at x on status row r is inside the border: row 2 j is the node row j,
    // row 2 j + 1 the centre row of cell row j (the y of the nodes, resp. centres, there).
    bool PointInside(double x, int statusRow) const;

    // The pieces of one triangle of a touched cell, clipped to the border: its chords and open
    // edges where they run inside, and the border's own edges where they cross it. `inside` tells
    // which corners are inside the border; `triangle` numbers the triangle over the grid.
    void EmitTriangle(const BandVertex (&corner)[3], const std::uint64_t (&edgeId)[3],
                      const bool (&open)[3], const bool (&inside)[3], int row,
                      std::uint64_t triangle, std::span<const std::uint32_t> nearEdges,
                      const LevelSet& levels, EdgeSink& sink, BorderScratch& scratch) const;

  private:
    std::size_t vertexCount() const { return xs_.size(); }
    std::uint32_t next(std::uint32_t k) const { return k + 1 == xs_.size() ? 0 : k + 1; }
    // Sign of orient(a, b, border vertex k): +1 left of a->b, -1 right, never 0.
    int vertexSide(double ax, double ay, double bx, double by, std::uint32_t k) const;
    // Sign of orient(border vertex k, border vertex k + 1, c), never 0.
    int sideOfEdge(std::uint32_t k, double cx, double cy) const;
    bool edgeCrosses(std::uint32_t k, const BandVertex& a, const BandVertex& b) const;
    // Whether border edge `first` crosses the edge lo -> hi before border edge `second`, for
    // two crossings computed at the same point.
    bool borderCrossingBefore(std::uint32_t first, std::uint32_t second, const BandVertex& lo,
                              const BandVertex& hi) const;

    GridFrame grid_;
    std::vector<double> xs_;
    std::vector<double> ys_;
    // Status rows: the border edges whose perturbed ends lie on either side of the row's y.
    std::vector<std::uint32_t> rowStart_;
    std::vector<std::uint32_t> rowEdges_;
    // Touched cells, ascending, with the border edges near each.
    std::vector<std::uint64_t> touchedBits_;
    std::vector<std::int64_t> touchedCells_;
    std::vector<std::uint32_t> touchedStart_;
    std::vector<std::uint32_t> touchedEdges_;
};

}  // namespace NVaro::detail
