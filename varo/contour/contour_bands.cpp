// Filled contours: every triangle of every defined cell gives its bands their boundary pieces
// (the level chords, the edges of the defined area, the border), row chunk by row chunk, counted
// first and then written into memory sized by the count; each band's pieces are then closed into
// rings and the rings into polygons.
#include "varo/contour/contour_bands.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "varo/base/detail/thread_runner.h"
#include "varo/contour/contour_tracer.h"
#include "varo/contour/detail/band_border.h"
#include "varo/contour/detail/band_parts.h"

namespace NVaro {

namespace detail {

// The index of the first level not below z, so a value equal to a level falls in the band under
// it. With levels 10 and 20, z = 10 gives band 0, 10.5 gives 1 and 25 gives 2. The binary search
// needs the levels in ascending order.
int LevelSet::BandOf(double z) const {
    return static_cast<int>(std::lower_bound(levels.begin(), levels.end(), z) - levels.begin());
}

// The point where edge a-b meets a level, worked out from the high end towards the low end
// whichever way the edge is given. Two triangles that run along a shared edge in opposite
// directions thus get the same bits and the same key, which lets their pieces join. The level must
// separate the ends: one z above it, the other at or below it.
BandVertex LevelCrossing(const BandVertex& a, const BandVertex& b, std::uint64_t edgeId, int level,
                         const LevelSet& levels) {
    const double value = levels.levels[static_cast<std::size_t>(level)];
    const BandVertex& high = a.z > value ? a : b;
    const BandVertex& low = a.z > value ? b : a;
    const double dz = high.z - low.z;
    // t is the share of the way from high to low: for z 30 and 10 and level 15 it is 15 / 20 =
    // 0.75.
    double t = dz > 0.0 ? (high.z - value) / dz : 0.0;
    t = std::min(1.0, t);
    // A low end lying exactly on the level is returned as the node itself, key included, so that
    // the edges meeting there share one vertex instead of each making its own.
    if (t >= 1.0) {
        return low;
    }
    BandVertex p;
    p.x = high.x - t * (high.x - low.x);
    p.y = high.y - t * (high.y - low.y);
    // Rounding can put the crossing exactly on an end. That end is then returned with its own key,
    // since one position under two keys would leave a piece of zero length.
    if (p.x == high.x && p.y == high.y) {
        return high;
    }
    if (p.x == low.x && p.y == low.y) {
        return low;
    }
    // Unique for each pair of edge and level, because level is less than the number of levels.
    // With 3 levels, edge 5 at level 2 gives 17 and edge 6 at level 0 gives 18.
    p.key =
        MakeKey(PointKind::kCrossing, edgeId * static_cast<std::uint64_t>(levels.levels.size()) +
                                          static_cast<std::uint64_t>(level));
    p.z = value;
    // A point on the level belongs to the band below it, as in BandOf.
    p.band = level;
    return p;
}

namespace {

// The edge a -> b of a triangle with nothing defined beyond it: its pieces between the level
// crossings, each given to the band it runs in.
void emitOpenEdge(const BandVertex& a, const BandVertex& b, std::uint64_t edgeId, int row,
                  const LevelSet& levels, EdgeSink& sink) {
    BandVertex previous = a;
    auto piece = [&](int band, const BandVertex& to) {
        // Compared by key: a crossing that fell on a node or on the previous point adds no empty
        // piece.
        if (to.key != previous.key) {
            sink.Add(band, previous, to, row);
            previous = to;
        }
    };
    // Rising, the stretch that ends at a level lies in the band of the same index. From band 1 to
    // band 3, level 1 closes the piece in band 1 and level 2 the piece in band 2.
    if (a.band < b.band) {
        for (int level = a.band; level < b.band; ++level) {
            piece(level, LevelCrossing(a, b, edgeId, level, levels));
        }
    } else {
        // Falling, the stretch that ends at a level lies in the band above it. From band 3 to band
        // 1, level 2 closes the piece in band 3 and level 1 the piece in band 2.
        for (int level = a.band - 1; level >= b.band; --level) {
            piece(level + 1, LevelCrossing(a, b, edgeId, level, levels));
        }
    }
    // The rest of the edge up to b; for two ends in the same band this is the whole edge.
    piece(b.band, b);
}

}  // namespace

// Expects the corners counter-clockwise, with edge k running from corner k to corner k + 1. Pieces
// are directed so that their band lies on the left, which makes outer rings counter-clockwise and
// holes clockwise once they are joined.
void EmitTriangle(const BandVertex (&corner)[3], const std::uint64_t (&edgeId)[3],
                  const bool (&open)[3], int row, const LevelSet& levels, EdgeSink& sink) {
    const int lowest = std::min({corner[0].band, corner[1].band, corner[2].band});
    const int highest = std::max({corner[0].band, corner[1].band, corner[2].band});
    // Just the levels that separate corners: bands 1, 1 and 3 give levels 1 and 2, and a triangle
    // within one band gives none.
    for (int level = lowest; level < highest; ++level) {
        // Going round the triangle the values rise past the level on one edge (up) and fall
        // past it on another (down); the band above lies between up and down.
        BandVertex up;
        BandVertex down;
        for (int k = 0; k < 3; ++k) {
            const BandVertex& a = corner[k];
            const BandVertex& b = corner[(k + 1) % 3];
            // The level splits the three corners into a low and a high group, neither empty, so
            // exactly one edge rises past it and exactly one falls. Both up and down are therefore
            // set after the loop.
            if (a.band <= level && level < b.band) {
                up = LevelCrossing(a, b, edgeId[k], level, levels);
            } else if (b.band <= level && level < a.band) {
                down = LevelCrossing(a, b, edgeId[k], level, levels);
            }
        }
        // The keys agree when the level just touches the triangle at a low corner lying on it;
        // there is no chord then. Otherwise the chord goes to both bands, once in each direction,
        // as they lie on opposite sides of it.
        if (up.key != down.key) {
            sink.Add(level, up, down, row);
            sink.Add(level + 1, down, up, row);
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (open[k]) {
            emitOpenEdge(corner[k], corner[(k + 1) % 3], edgeId[k], row, levels, sink);
        }
    }
}

}  // namespace detail

namespace {

using detail::BandEdge;
using detail::BandVertex;
using detail::EdgeSink;
using detail::GridFrame;
using detail::LevelSet;

// Cannot clash with a real band: with at most 16383 levels the highest band index is 16383.
constexpr std::uint16_t kUndefinedBand = 0xFFFF;
constexpr std::size_t kMaxLevels = 16383;
// Cell rows per chunk of work: the chunks, not the threads, fix the order of the pieces.
constexpr int kChunkRows = 8;

// The finite test has to be there for NaN, which would pass the comparison. A value equal to the
// limit counts as defined.
bool isDefined(double v) {
    return std::isfinite(v) && !(v < CVaroContour::kUndefinedBelow);
}

std::vector<double> preparedLevels(std::span<const double> given) {
    std::vector<double> levels(given.begin(), given.end());
    // Checked before sorting, because a NaN breaks the ordering std::sort relies on.
    for (const double level : levels) {
        if (!std::isfinite(level)) {
            throw std::invalid_argument("contour bands: the level " + std::to_string(level) +
                                        " is not a finite number");
        }
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    // Tested after repeats are removed, so only distinct levels count towards the limit: 20, 10,
    // 20 counts as two.
    if (levels.size() > kMaxLevels) {
        throw std::invalid_argument("contour bands: " + std::to_string(levels.size()) +
                                    " distinct levels, more than the " +
                                    std::to_string(kMaxLevels) + " a run takes");
    }
    return levels;
}

// Everything the chunks of one run read.
struct BandRun {
    GridFrame grid;
    // Borrowed from the surface, row after row with nx values each, as node() indexes them.
    const double* values = nullptr;
    LevelSet levels;
    std::vector<std::uint16_t> nodeBand;    // kUndefinedBand for undefined nodes
    // Bytes rather than std::vector<bool>: rows are filled by different threads, and packed bits
    // of neighbouring rows could share a byte.
    std::vector<std::uint8_t> cellDefined;  // all four corners defined
    const detail::BandBorder* border = nullptr;

    std::size_t node(int i, int j) const {
        return static_cast<std::size_t>(i) +
               static_cast<std::size_t>(j) * static_cast<std::size_t>(grid.nx);
    }
    // Gives the same answer as BandOf(f) == band with two comparisons instead of a search. The
    // first band has no lower limit and the last no upper one.
    bool centreInBand(double f, int band) const {
        const std::span<const double> l = levels.levels;
        return (band == 0 || f > l[static_cast<std::size_t>(band) - 1]) &&
               (static_cast<std::size_t>(band) == l.size() ||
                f <= l[static_cast<std::size_t>(band)]);
    }
};

// The pieces of the cell rows of one chunk.
void emitChunk(const BandRun& run, int chunk, EdgeSink& sink, detail::BorderScratch& scratch,
               std::vector<std::uint8_t>& rowInside) {
    const GridFrame& g = run.grid;
    const int firstRow = chunk * kChunkRows;
    // The last chunk may be short: 20 node rows make 19 cell rows, so chunk 2 covers rows 16 to
    // 18.
    const int lastRow = std::min(firstRow + kChunkRows, g.ny - 1);
    const double* z = run.values;
    for (int j = firstRow; j < lastRow; ++j) {
        if (run.border != nullptr) {
            run.border->RowInside(j, rowInside, scratch);
        }
        const double y0 = g.NodeY(j);
        const double y1 = g.NodeY(j + 1);
        const double yc = g.CentreY(j);
        for (int i = 0; i + 1 < g.nx; ++i) {
            const std::int64_t cell = g.CellIndex(i, j);
            if (run.cellDefined[static_cast<std::size_t>(cell)] == 0) {
                continue;
            }
            const bool touched = run.border != nullptr && run.border->IsTouched(cell);
            // A cell the border does not touch is taken or left whole, so one flag per cell
            // decides. Touched cells go on to be cut triangle by triangle.
            if (run.border != nullptr && !touched && rowInside[static_cast<std::size_t>(i)] == 0) {
                continue;
            }
            const std::size_t n00 = run.node(i, j);
            const std::size_t n10 = n00 + 1;
            const std::size_t n01 = n00 + static_cast<std::size_t>(g.nx);
            const std::size_t n11 = n01 + 1;
            const int b00 = run.nodeBand[n00];
            const int b10 = run.nodeBand[n10];
            const int b01 = run.nodeBand[n01];
            const int b11 = run.nodeBand[n11];
            // South, east, north, west, the order of corners and sideEdge below. The grid limit is
            // tested first in each entry, so the neighbour look-up never leaves the array; a row
            // holds nx - 1 cells, hence that step to the rows below and above.
            const bool openSide[4] = {
                j == 0 || run.cellDefined[static_cast<std::size_t>(cell - (g.nx - 1))] == 0,
                i + 2 == g.nx || run.cellDefined[static_cast<std::size_t>(cell + 1)] == 0,
                j + 2 == g.ny || run.cellDefined[static_cast<std::size_t>(cell + (g.nx - 1))] == 0,
                i == 0 || run.cellDefined[static_cast<std::size_t>(cell - 1)] == 0,
            };
            // The tracer's centre: the corners summed as it sums them entering from the south.
            const double f = (z[n00] + z[n10] + z[n01] + z[n11]) * 0.25;
            // The centre is tested too, since rounding in the sum can carry the mean just past a
            // level that all four corners are on one side of.
            if (!touched && b00 == b10 && b00 == b01 && b00 == b11 && !openSide[0] &&
                !openSide[1] && !openSide[2] && !openSide[3] && run.centreInBand(f, b00)) {
                continue;  // the cell lies inside one band: no piece
            }
            const double x0 = g.NodeX(i);
            const double x1 = g.NodeX(i + 1);
            // Counter-clockwise from the south-west corner, as EmitTriangle needs.
            const BandVertex corners[4] = {
                {g.NodeKey(i, j), x0, y0, z[n00], b00},
                {g.NodeKey(i + 1, j), x1, y0, z[n10], b10},
                {g.NodeKey(i + 1, j + 1), x1, y1, z[n11], b11},
                {g.NodeKey(i, j + 1), x0, y1, z[n01], b01},
            };
            const BandVertex centre{g.CentreKey(i, j), g.CentreX(i), yc, f, run.levels.BandOf(f)};
            const std::uint64_t sideEdge[4] = {g.HorizontalEdge(i, j), g.VerticalEdge(i + 1, j),
                                               g.HorizontalEdge(i, j + 1), g.VerticalEdge(i, j)};
            bool cornerInside[4] = {true, true, true, true};
            bool centreInside = true;
            std::span<const std::uint32_t> near;
            if (touched) {
                // Rows are passed in half steps so that centres have whole numbers too: for j = 3
                // the corners are at 6 and 8 and the centre at 7.
                cornerInside[0] = run.border->PointInside(x0, 2 * j);
                cornerInside[1] = run.border->PointInside(x1, 2 * j);
                cornerInside[2] = run.border->PointInside(x1, 2 * j + 2);
                cornerInside[3] = run.border->PointInside(x0, 2 * j + 2);
                centreInside = run.border->PointInside(centre.x, 2 * j + 1);
                near = run.border->EdgesNear(cell);
            }
            for (int k = 0; k < 4; ++k) {
                const int k1 = (k + 1) % 4;
                const BandVertex triangle[3] = {corners[k], corners[k1], centre};
                // Neighbouring triangles name their common diagonal by the same id, so a crossing
                // on it gets the same key from both.
                const std::uint64_t edgeId[3] = {sideEdge[k], g.DiagonalEdge(i, j, k1),
                                                 g.DiagonalEdge(i, j, k)};
                // The diagonals are never open: another triangle of the same cell lies beyond
                // each.
                const bool open[3] = {openSide[k], false, false};
                if (touched) {
                    const bool inside[3] = {cornerInside[k], cornerInside[k1], centreInside};
                    // The number 4 * cell + k is unique to the triangle: cell 10 has 40 to 43,
                    // cell 11 starts at 44.
                    run.border->EmitTriangle(
                        triangle, edgeId, open, inside, j,
                        4 * static_cast<std::uint64_t>(cell) + static_cast<std::uint64_t>(k), near,
                        run.levels, sink, scratch);
                } else {
                    detail::EmitTriangle(triangle, edgeId, open, j, run.levels, sink);
                }
            }
        }
    }
}

}  // namespace

double RingArea(const BandRing& ring) {
    if (ring.size() < 3) {
        return 0.0;
    }
    // Relative to the first vertex, so that large coordinates do not swamp the products.
    const double ox = ring[0].x;
    const double oy = ring[0].y;
    double twice = 0.0;
    // A fan of triangles from the first vertex; the two sides at that vertex add nothing, so an
    // open ring needs no closing step. The unit square taken counter-clockwise gives 1 + 1 = 2,
    // halved to 1, and clockwise -1.
    for (std::size_t k = 1; k + 1 < ring.size(); ++k) {
        twice += (ring[k].x - ox) * (ring[k + 1].y - oy) - (ring[k + 1].x - ox) * (ring[k].y - oy);
    }
    return 0.5 * twice;
}

std::vector<ContourBand> TraceContourBands(const CVaroSurface& surface,
                                           std::span<const double> levels,
                                           const ContourBandOptions& options) {
    BandRun run;
    const std::vector<double> sorted = preparedLevels(levels);
    run.levels.levels = sorted;
    const std::size_t bandCount = sorted.size() + 1;
    std::vector<ContourBand> bands(bandCount);
    // The outermost limits keep their infinite defaults.
    for (std::size_t b = 0; b < bandCount; ++b) {
        if (b > 0) {
            bands[b].lower = sorted[b - 1];
        }
        if (b < sorted.size()) {
            bands[b].upper = sorted[b];
        }
    }
    GridFrame& g = run.grid;
    g.nx = surface.xnum();
    g.ny = surface.ynum();
    g.xmin = surface.xmin();
    g.ymin = surface.ymin();
    g.dx = surface.dx();
    g.dy = surface.dy();
    // Written as a negated comparison so that a NaN step is refused as well.
    if (!(g.dx > 0.0) || !(g.dy > 0.0) || !std::isfinite(g.dx) || !std::isfinite(g.dy)) {
        throw std::invalid_argument("contour bands: the grid steps must be positive, not " +
                                    std::to_string(g.dx) + " and " + std::to_string(g.dy));
    }
    std::optional<detail::BandBorder> border;
    if (options.border != nullptr) {
        border.emplace(*options.border, g);
    }
    // Comes after the checks on levels and steps, so bad arguments are refused even for a grid
    // without cells. The bands returned have their limits set and no polygons.
    if (g.nx < 2 || g.ny < 2 || surface.data() == nullptr) {
        return bands;
    }
    run.values = surface.data();
    run.border = border ? &*border : nullptr;

    NBase::detail::WorkerTeam team(options.threads);
    const int nx = g.nx;
    const int ny = g.ny;
    run.nodeBand.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    team.ForEach(ny, [&](std::int64_t j) {
        for (int i = 0; i < nx; ++i) {
            const std::size_t n = run.node(i, static_cast<int>(j));
            const double v = run.values[n];
            run.nodeBand[n] =
                isDefined(v) ? static_cast<std::uint16_t>(run.levels.BandOf(v)) : kUndefinedBand;
        }
    });
    run.cellDefined.resize(static_cast<std::size_t>(g.CellCount()));
    // A separate pass, because a cell also reads the node row above it, which another thread may
    // fill in the pass before.
    team.ForEach(ny - 1, [&](std::int64_t jj) {
        const int j = static_cast<int>(jj);
        for (int i = 0; i + 1 < nx; ++i) {
            const std::size_t n = run.node(i, j);
            const std::size_t up = n + static_cast<std::size_t>(nx);
            run.cellDefined[static_cast<std::size_t>(g.CellIndex(i, j))] =
                run.nodeBand[n] != kUndefinedBand && run.nodeBand[n + 1] != kUndefinedBand &&
                run.nodeBand[up] != kUndefinedBand && run.nodeBand[up + 1] != kUndefinedBand;
        }
    });

    // Count, then write: chunk c's pieces of band b go after those of the chunks before it.
    const int chunkCount = (ny - 1 + kChunkRows - 1) / kChunkRows;
    // One row of bandCount counters per chunk, so chunks count side by side without sharing an
    // entry.
    std::vector<std::int64_t> counts(static_cast<std::size_t>(chunkCount) * bandCount, 0);
    struct MemberScratch {
        detail::BorderScratch border;
        std::vector<std::uint8_t> rowInside;
    };
    // One per team member, not per chunk: a member works on one chunk at a time and reuses the
    // buffers in both passes.
    std::vector<MemberScratch> scratch(static_cast<std::size_t>(team.size()));
    for (MemberScratch& s : scratch) {
        s.rowInside.resize(static_cast<std::size_t>(nx));
    }
    team.ForEachOnMember(chunkCount, [&](std::int64_t c, int member) {
        EdgeSink sink{std::span<std::int64_t>(counts).subspan(
            static_cast<std::size_t>(c) * bandCount, bandCount)};
        MemberScratch& s = scratch[static_cast<std::size_t>(member)];
        emitChunk(run, static_cast<int>(c), sink, s.border, s.rowInside);
    });
    std::vector<std::vector<BandEdge>> edges(bandCount);
    std::vector<std::int64_t> offsets(counts.size(), 0);
    for (std::size_t b = 0; b < bandCount; ++b) {
        // A running sum over the chunks of one band: counts 5, 0 and 7 give offsets 0, 5 and 5 and
        // a total of 12.
        std::int64_t total = 0;
        for (std::size_t c = 0; c < static_cast<std::size_t>(chunkCount); ++c) {
            offsets[c * bandCount + b] = total;
            total += counts[c * bandCount + b];
        }
        edges[b].resize(static_cast<std::size_t>(total));
    }
    // Taken after the resizing above; the vectors must not grow again until the writing pass is
    // over, or these pointers dangle.
    std::vector<BandEdge*> out(bandCount);
    for (std::size_t b = 0; b < bandCount; ++b) {
        out[b] = edges[b].data();
    }
    // Must emit exactly what the counting pass did, since one piece more would land in the next
    // chunk's range. Those ranges are disjoint, so no lock is needed and the order does not depend
    // on which thread takes a chunk.
    team.ForEachOnMember(chunkCount, [&](std::int64_t c, int member) {
        EdgeSink sink{out, std::span<std::int64_t>(offsets).subspan(
                               static_cast<std::size_t>(c) * bandCount, bandCount)};
        MemberScratch& s = scratch[static_cast<std::size_t>(member)];
        emitChunk(run, static_cast<int>(c), sink, s.border, s.rowInside);
    });

    const bool byPosition = border.has_value();
    team.ForEach(static_cast<std::int64_t>(bandCount), [&](std::int64_t b) {
        const auto band = static_cast<std::size_t>(b);
        bands[band].polygons = detail::AssembleBand(edges[band], byPosition);
        // Swapping with an empty vector gives the memory back as soon as the band is done; clear()
        // would keep the capacity.
        std::vector<BandEdge>().swap(edges[band]);
    });
    return bands;
}

}  // namespace NVaro
