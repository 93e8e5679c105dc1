// The parts the filled-contour builder is made of (not installed): point keys, the directed
// boundary edges each triangle contributes to its bands, the border's exact tests with their
// tie rule, and the ring assembly. contour_bands.cpp drives them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "varo/contour/contour_bands.h"

namespace NVaro::detail {

// Every boundary point has a key that names it exactly, so that the two triangles on either side
// of an edge, and the two ends of consecutive boundary edges, meet on equal keys rather than on
// equal coordinates. The kind sits in the top three bits.
enum class PointKind : std::uint64_t {
    kNode = 0,            // grid node, id = i + j * nx
    kCentre = 1,          // cell centre, id = i + j * (nx - 1)
    kCrossing = 2,        // a level on a triangle edge, id = edge * levelCount + level
    kBorderCrossing = 3,  // a border edge across a triangle edge, id = edge | borderEdge << 37
    kBorderVertex = 4,    // a border vertex, id = its index
    kFragmentLevel = 5,   // a level on a border piece, id = triangle << 24 | counter
};

constexpr std::uint64_t MakeKey(PointKind kind, std::uint64_t id) {
    return static_cast<std::uint64_t>(kind) << 61 | id;
}
constexpr PointKind KindOf(std::uint64_t key) {
    return static_cast<PointKind>(key >> 61);
}

// One directed piece of a band's boundary: the band lies on its left.
struct BandEdge {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    double x = 0.0;  // the start point
    double y = 0.0;
    double toX = 0.0;  // the end point
    double toY = 0.0;
    std::int32_t row = 0;  // the cell row the piece lies in
    std::int32_t band = 0;
};

// Receives the pieces of a run: first counting them per band, then writing each band's pieces
// into memory sized by that count (the two passes run the same code and give the same pieces).
class EdgeSink {
  public:
    // Counting pass: counts[band] is incremented per piece.
    explicit EdgeSink(std::span<std::int64_t> counts) : counts_(counts) {}
    // Writing pass: piece k of band b goes to out[b][cursor[b]++].
    EdgeSink(std::span<BandEdge* const> out, std::span<std::int64_t> cursor)
        : counts_(cursor), out_(out), writing_(true) {}

    template <class Point>
    void Add(int band, const Point& from, const Point& to, int row) {
        const auto b = static_cast<std::size_t>(band);
        if (writing_) {
            out_[b][counts_[b]] = BandEdge{from.key, to.key, from.x, from.y, to.x, to.y, row, band};
        }
        ++counts_[b];
    }

  private:
    std::span<std::int64_t> counts_;
    std::span<BandEdge* const> out_;
    bool writing_ = false;
};

// Where the nodes and centres of the grid are, and the ids of its triangle edges: the
// horizontal edges (i, j)-(i + 1, j), the vertical edges (i, j)-(i, j + 1), and the four
// diagonals of each cell from corner k (0 = (i, j), 1 = (i + 1, j), 2 = (i + 1, j + 1),
// 3 = (i, j + 1)) to the centre. Coordinates as the line tracer computes them.
struct GridFrame {
    int nx = 0;
    int ny = 0;
    double xmin = 0.0;
    double ymin = 0.0;
    double dx = 0.0;
    double dy = 0.0;

    double NodeX(int i) const { return xmin + static_cast<double>(i) * dx; }
    double NodeY(int j) const { return ymin + static_cast<double>(j) * dy; }
    // Halves summed, as the tracer does: the same bits whichever diagonal it takes.
    double CentreX(int i) const { return NodeX(i) * 0.5 + NodeX(i + 1) * 0.5; }
    double CentreY(int j) const { return NodeY(j) * 0.5 + NodeY(j + 1) * 0.5; }
    std::int64_t CellIndex(int i, int j) const {
        return static_cast<std::int64_t>(i) + static_cast<std::int64_t>(j) * (nx - 1);
    }
    std::int64_t CellCount() const {
        return static_cast<std::int64_t>(nx - 1) * static_cast<std::int64_t>(ny - 1);
    }
    std::uint64_t NodeKey(int i, int j) const {
        return MakeKey(PointKind::kNode,
                       static_cast<std::uint64_t>(i) +
                           static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(nx));
    }
    std::uint64_t CentreKey(int i, int j) const {
        return MakeKey(PointKind::kCentre, static_cast<std::uint64_t>(CellIndex(i, j)));
    }
    std::uint64_t HorizontalEdge(int i, int j) const {
        return static_cast<std::uint64_t>(i) +
               static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(nx - 1);
    }
    std::uint64_t VerticalEdge(int i, int j) const {
        return static_cast<std::uint64_t>(nx - 1) * static_cast<std::uint64_t>(ny) +
               static_cast<std::uint64_t>(i) +
               static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(nx);
    }
    std::uint64_t DiagonalEdge(int i, int j, int corner) const {
        return static_cast<std::uint64_t>(nx - 1) * static_cast<std::uint64_t>(ny) +
               static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny - 1) +
               4 * static_cast<std::uint64_t>(CellIndex(i, j)) + static_cast<std::uint64_t>(corner);
    }
};

// A triangle corner or boundary point: key, position, value and band (the count of levels below
// the value: band b holds levels[b - 1] < z <= levels[b]).
struct BandVertex {
    std::uint64_t key = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int band = 0;
};

// Points closer than a few units in the last place are one point: a border crossing computed
// through a level crossing, or a level crossing through a border vertex, lands one rounding away
// from it, and the two together would make a spike of no width.
inline bool SamePoint(double ax, double ay, double bx, double by) {
    if (ax == bx && ay == by) {
        return true;
    }
    const double scale = std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by)});
    const double tolerance = 8.0 * std::numeric_limits<double>::epsilon() * scale;
    return std::fabs(ax - bx) <= tolerance && std::fabs(ay - by) <= tolerance;
}
inline bool SamePoint(const BandPoint& a, const BandPoint& b) {
    return SamePoint(a.x, a.y, b.x, b.y);
}

// The levels and what every triangle routine reads of them.
struct LevelSet {
    std::span<const double> levels;
    // Band of a value: the number of levels strictly below it.
    int BandOf(double z) const;
};

// Crossing of levels[level] on the triangle edge a-b (exactly one end above the level), as the
// line tracer computes it: from the end above, t = (z_high - level) / (z_high - z_low) of the way
// to the end below, t at most 1. A crossing that lands on an end takes that end's key, so that a
// level through a node leaves no sliver.
BandVertex LevelCrossing(const BandVertex& a, const BandVertex& b, std::uint64_t edgeId, int level,
                         const LevelSet& levels);

// The pieces of one triangle (corners counter-clockwise) without a border: a chord for every level
// crossing it, both ways (the band above on the left of one, the band below on the left of the
// other), and, when `open[k]` (nothing defined on the other side of edge k), the edge's pieces
// between its level crossings.
void EmitTriangle(const BandVertex (&corner)[3], const std::uint64_t (&edgeId)[3],
                  const bool (&open)[3], int row, const LevelSet& levels, EdgeSink& sink);

// Rings of one band's pieces: closed at equal keys (at equal positions when `byPosition`,
// as a border's pieces need), split where a ring passes a point twice,
// counter-clockwise rings are outer rings and clockwise ones holes, each hole given to the outer
// ring around it. `edges` is reordered and rewritten.
std::vector<BandPolygon> AssembleBand(std::vector<BandEdge>& edges, bool byPosition);

}  // namespace NVaro::detail
