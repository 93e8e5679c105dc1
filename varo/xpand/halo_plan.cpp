/*
 * Bounds how far past its edges a window of nodes has to look for samples, and hands out the
 * samples accordingly. Attached samples first mark coarse blocks of nodes, and partial occupancies
 * can be merged into one. The plan turns the marks into block distances once, in its constructor,
 * so marking must be complete before the plan is built. Halo combines those distances with the
 * blocks the border rules out to bound the search of every node in a window. The halos, one per
 * chunk, then decide which chunks receive a copy of each sample.
 */
#include "varo/xpand/halo_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "varo/xpand/detail/window_job_state.h"

namespace NVaro {

CXpandOccupancy::CXpandOccupancy(const CXpandGrid& grid, int blockSize)
    : grid_(grid), blockSize_(std::max(blockSize, 1)) {
    // Rounds up, so a partial last block counts: 10 columns in blocks of 4 give 9 / 4 + 1 = 3. An
    // empty grid gives no blocks.
    blockColumns_ = grid.columns > 0 ? (grid.columns - 1) / blockSize_ + 1 : 0;
    blockRows_ = grid.rows > 0 ? (grid.rows - 1) / blockSize_ + 1 : 0;
    blocks_.assign(static_cast<std::size_t>(blockColumns_) * static_cast<std::size_t>(blockRows_),
                   0);
}

int CXpandOccupancy::DefaultBlockSize(const CXpandGrid& grid) {
    constexpr double kMostBlocks = 4194304.0;  // 2^22
    const double nodes = static_cast<double>(std::max<std::int64_t>(grid.nodeCount(), 0));
    int size = std::max(1, static_cast<int>(std::ceil(std::sqrt(nodes / kMostBlocks))));
    // The square root assumes that blocks tile the grid evenly. Partial blocks and thin grids can
    // exceed the limit, so the size grows until the rounded-up count fits: 10,000,000 x 1 nodes
    // start at size 2 with 5,000,000 blocks and end at size 3 with 3,333,334.
    while (std::ceil(grid.columns / static_cast<double>(size)) *
               std::ceil(grid.rows / static_cast<double>(size)) >
           kMostBlocks) {
        ++size;
    }
    return size;
}

void CXpandOccupancy::Mark(int column, int row) {
    // A node outside the grid is ignored, as its index could fall in another row's block or past
    // the array.
    if (column < 0 || row < 0 || column >= grid_.columns || row >= grid_.rows) {
        return;
    }
    blocks_[static_cast<std::size_t>(column / blockSize_) +
            static_cast<std::size_t>(row / blockSize_) * static_cast<std::size_t>(blockColumns_)] =
        1;
}

void CXpandOccupancy::Add(const CXpandJob& job, const CXpandSamples& samples) {
    detail::ForEachAttachedSample(
        job, samples, "occupancy",
        [this](std::size_t, std::int64_t, int column, int row) { Mark(column, row); });
}

void CXpandOccupancy::Merge(const CXpandOccupancy& other) {
    if (other.blockSize_ != blockSize_ || other.blockColumns_ != blockColumns_ ||
        other.blockRows_ != blockRows_ || other.blocks_.size() != blocks_.size()) {
        throw std::invalid_argument("occupancy: merged occupancies differ in grid or block size");
    }
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
        // A plain union, so the order of merges does not matter and merging the same part twice
        // changes nothing. Bytes are brought back to 0 or 1 because blocks() lets callers write
        // other nonzero values.
        blocks_[k] = (blocks_[k] != 0 || other.blocks_[k] != 0) ? 1 : 0;
    }
}

namespace {

// Per block: 0 when every node of the block lies outside the border (none is searched), else 1.
// Blocks that a border edge passes through or near are kept: points along every edge, less than
// half a block apart, mark the block of their nearest node and its eight neighbours, so a block
// left unmarked has no edge across its cells and lies wholly on one side. That side is the side
// of its centre, found by the crossings of the horizontal line through the centres of its row of
// blocks with the border (far from every edge, so rounding cannot change it).
std::vector<unsigned char> searchedBlocks(const CXpandJob& job, int blockSize, int blockColumns,
                                          int blockRows) {
    const std::size_t w = static_cast<std::size_t>(blockColumns);
    const std::size_t h = static_cast<std::size_t>(blockRows);
    // Starts with every block kept, which is also the answer of each early return. Keeping a block
    // needlessly can only widen a halo, while dropping a searched one could make a halo too small.
    std::vector<unsigned char> searched(w * h, 1);
    const NBase::CCurve* border = job.Border();
    const CXpandGrid& grid = job.Grid();
    if (border == nullptr || border->Count() < 3 || w == 0 || h == 0) {
        return searched;
    }
    const int n = border->Count();
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(border->x(k)) || !std::isfinite(border->y(k))) {
            return searched;
        }
    }
    std::vector<unsigned char> near(w * h, 0);
    const double b = static_cast<double>(blockSize);
    const auto blockX = [&](double x) {
        // Adding 0.5 rounds to the nearest node before the division into blocks: with b = 4, a
        // point 3.6 steps from xmin gives 4.1 / 4 and falls in block 1, the block of node 4. The
        // clamp moves points beyond the grid to the edge blocks and keeps the cast within range.
        const double t = std::floor(((x - grid.xmin) / grid.dx + 0.5) / b);
        return static_cast<std::int64_t>(std::clamp(t, 0.0, static_cast<double>(w - 1)));
    };
    const auto blockY = [&](double y) {
        const double t = std::floor(((y - grid.ymin) / grid.dy + 0.5) / b);
        return static_cast<std::int64_t>(std::clamp(t, 0.0, static_cast<double>(h - 1)));
    };
    const auto markAround = [&](std::int64_t bx, std::int64_t by) {
        for (std::int64_t y = std::max<std::int64_t>(by - 1, 0);
             y <= std::min<std::int64_t>(by + 1, static_cast<std::int64_t>(h) - 1); ++y) {
            for (std::int64_t x = std::max<std::int64_t>(bx - 1, 0);
                 x <= std::min<std::int64_t>(bx + 1, static_cast<std::int64_t>(w) - 1); ++x) {
                near[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * w] = 1;
            }
        }
    };
    // Taken from the smaller node step so that points stay under half a block apart on both axes:
    // b = 8, dx = 10 and dy = 5 give 18, against blocks 80 wide and 40 high.
    const double spacing = 0.45 * b * std::min(grid.dx, grid.dy);
    for (int k = 0; k < n; ++k) {
        const double x0 = border->x(k);
        const double y0 = border->y(k);
        const double x1 = border->x((k + 1) % n);
        const double y1 = border->y((k + 1) % n);
        const double steps = std::ceil(std::hypot(x1 - x0, y1 - y0) / spacing);
        // Negated so that a NaN step count also ends here; the cast below needs a finite value.
        if (!(steps < 1e8)) {
            return searched;  // an edge far longer than the grid: keep every block
        }
        const auto count = static_cast<std::int64_t>(steps);
        for (std::int64_t t = 0; t <= count; ++t) {
            // Coincident vertices give a count of 0, and f = 0 then marks their one point without
            // dividing by zero.
            const double f = count == 0 ? 0.0 : static_cast<double>(t) / static_cast<double>(count);
            markAround(blockX(x0 + f * (x1 - x0)), blockY(y0 + f * (y1 - y0)));
        }
    }
    std::vector<double> crossings;
    for (std::size_t by = 0; by < h; ++by) {
        // Centre of the block row: halfway between its first and last node.
        const std::int64_t r0 = static_cast<std::int64_t>(by) * blockSize;
        const std::int64_t r1 = std::min<std::int64_t>(r0 + blockSize, grid.rows) - 1;
        const double yc = 0.5 * (grid.y(static_cast<int>(r0)) + grid.y(static_cast<int>(r1)));
        crossings.clear();
        for (int k = 0; k < n; ++k) {
            const double ax = border->x(k), ay = border->y(k);
            const double bx = border->x((k + 1) % n), byv = border->y((k + 1) % n);
            // The half-open test counts a vertex lying on the line once when the border passes
            // through it. With yc = 5, the edge from 3 to 5 is no crossing and the edge from 5 to
            // 8 is one. A horizontal edge never passes the test, so the division below has a
            // nonzero divisor.
            if ((ay <= yc) != (byv <= yc)) {
                crossings.push_back(ax + (yc - ay) / (byv - ay) * (bx - ax));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t bx = 0; bx < w; ++bx) {
            const std::size_t at = bx + by * w;
            if (near[at] != 0) {
                continue;
            }
            const std::int64_t c0 = static_cast<std::int64_t>(bx) * blockSize;
            const std::int64_t c1 = std::min<std::int64_t>(c0 + blockSize, grid.columns) - 1;
            const double xc = 0.5 * (grid.x(static_cast<int>(c0)) + grid.x(static_cast<int>(c1)));
            const auto left = std::lower_bound(crossings.begin(), crossings.end(), xc);
            // An odd number of crossings to the left means inside: with crossings at 2 and 10, a
            // centre at 5 has one and is inside, while a centre at 12 has two and is outside.
            const bool inside = ((left - crossings.begin()) % 2) == 1;
            searched[at] = inside ? 1 : 0;
        }
    }
    return searched;
}

}  // namespace

// The Chebyshev distance transform of the occupied blocks, by the two passes of the chamfer with
// unit weights over the eight neighbours, which is exact for that metric.
CXpandHaloPlan::CXpandHaloPlan(const CXpandJob& job, const CXpandOccupancy& occupancy)
    : job_(job),
      blockSize_(occupancy.blockSize()),
      blockColumns_(occupancy.blockColumns()),
      blockRows_(occupancy.blockRows()) {
    constexpr std::int32_t kFar = std::numeric_limits<std::int32_t>::max() - 1;
    const std::size_t w = static_cast<std::size_t>(blockColumns_);
    const std::size_t h = static_cast<std::size_t>(blockRows_);
    const std::vector<unsigned char>& blocks = occupancy.blocks();
    distance_.resize(w * h);
    for (std::size_t k = 0; k < distance_.size(); ++k) {
        // Distances are worked out from the marks as they stand now; marking the occupancy
        // afterwards does not change the plan.
        distance_[k] = blocks[k] != 0 ? 0 : kFar;
    }
    const auto relax = [&](std::size_t at, std::size_t from) {
        const std::int32_t via = distance_[from] == kFar ? kFar : distance_[from] + 1;
        distance_[at] = std::min(distance_[at], via);
    };
    // The first pass takes distances only from the left and from the row above, which are already
    // settled for this direction. From one occupied block at (0, 0), block (3, 2) gets 3 by way of
    // (2, 1), which holds 2.
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t at = x + y * w;
            if (x > 0) {
                relax(at, at - 1);
            }
            if (y > 0) {
                relax(at, at - w);
                if (x > 0) {
                    relax(at, at - w - 1);
                }
                if (x + 1 < w) {
                    relax(at, at - w + 1);
                }
            }
        }
    }
    // The second pass runs backwards and brings in distances from the right and from below.
    // Testing before the decrement lets the unsigned indexes visit 0 and still stop.
    for (std::size_t y = h; y-- > 0;) {
        for (std::size_t x = w; x-- > 0;) {
            const std::size_t at = x + y * w;
            if (x + 1 < w) {
                relax(at, at + 1);
            }
            if (y + 1 < h) {
                relax(at, at + w);
                if (x + 1 < w) {
                    relax(at, at + w + 1);
                }
                if (x > 0) {
                    relax(at, at + w - 1);
                }
            }
        }
    }
    for (std::int32_t& d : distance_) {
        // Steps between neighbours join all blocks, so kFar survives only when no block at all is
        // occupied, and then every distance becomes -1.
        if (d == kFar) {
            d = -1;
        }
    }
    searched_ = searchedBlocks(job, blockSize_, blockColumns_, blockRows_);
}

int CXpandHaloPlan::Halo(const CXpandWindow& window) const {
    const CXpandGrid& grid = job_.Grid();
    // Comes first because the block indexes below are formed from the window's bounds without
    // further checks.
    detail::CheckWindowInGrid(grid, window);
    const int whole = std::max(grid.columns, grid.rows);
    if (!job_.EstimatesNodes()) {
        return 0;  // no node is searched
    }
    // Margins against rounding: node coordinates are formed as origin + index * step, so
    // differences of them differ from index differences times the step by a few ulps.
    constexpr double kSlack = 1.0 + 1e-9;
    const double overhang = std::sqrt(job_.DensityLimit()) * kSlack;
    const double reach = std::sqrt(job_.ScanLimit());
    const double smallerStep = std::min(grid.dx, grid.dy);
    // The limits are squared distances, hence the roots. Without finite values there is no useful
    // bound, so the halo that covers the grid is returned.
    if (!std::isfinite(overhang) || !std::isfinite(reach) || !(smallerStep > 0.0)) {
        return whole;
    }
    const double ratio = job_.Settings().scanStopRatio;
    const std::int64_t b = blockSize_;
    double halo = 0.0;
    for (std::int64_t by = window.row0 / b; by <= window.row1 / b; ++by) {
        for (std::int64_t bx = window.column0 / b; bx <= window.column1 / b; ++bx) {
            const auto block = static_cast<std::size_t>(bx + by * blockColumns_);
            if (searched_[block] == 0) {
                continue;
            }
            const std::int32_t d = distance_[block];
            if (d < 0) {
                return whole;  // no sample attaches anywhere
            }
            // Nodes of this block within the window, and the farthest Chebyshev distance from
            // one of them to a node with an attached sample.
            const std::int64_t c0 = std::max<std::int64_t>(bx * b, window.column0);
            const std::int64_t c1 = std::min<std::int64_t>(bx * b + b - 1, window.column1);
            const std::int64_t r0 = std::max<std::int64_t>(by * b, window.row0);
            const std::int64_t r1 = std::min<std::int64_t>(by * b + b - 1, window.row1);
            // The worst case puts the node at one end of its block and the sample's node at the
            // far end of a block d away. With b = 4 and d = 2, node 0 and node 11 are 11 apart,
            // and (2 + 1) * 4 - 1 = 11.
            const double c = static_cast<double>((std::int64_t{d} + 1) * b - 1);
            // Past the scan limit a row side may end before ring c, so finding a sample by that
            // ring is no longer assured and the bound below would not hold.
            if (c >= whole || c * grid.dy * kSlack > reach) {
                return whole;
            }
            // Samples beyond the grid attach to its edge nodes and can lie farther from them than
            // half a step. The larger offset is needed only when a node within c steps can be on
            // an edge.
            const bool edgeX = c0 - c <= 0 || c1 + c >= grid.columns - 1;
            const bool edgeY = r0 - c <= 0 || r1 + c >= grid.rows - 1;
            const double offsetX = std::max(0.5 * grid.dx * kSlack, edgeX ? overhang : 0.0);
            const double offsetY = std::max(0.5 * grid.dy * kSlack, edgeY ? overhang : 0.0);
            const double ax = c * grid.dx * kSlack + offsetX;
            const double ay = c * grid.dy * kSlack + offsetY;
            const double first = ax * ax + ay * ay;
            // Turns the farthest distance still scanned into rings, using the smaller step as it
            // needs the most rings. With both steps 1, c = 2 and a ratio of 1, away from the
            // grid's edges, ax = ay = 2.5 and first = 12.5; the root 3.54 rounds up to 4, rings is
            // 5 and farthest is 6.
            const double rings = std::ceil(std::sqrt(first * ratio) * kSlack / smallerStep) + 1.0;
            const double farthest = std::max(c, rings) + 1.0;
            // The window itself already supplies this many nodes on every side of the block part.
            // If farthest is 6 and the part lies 4 nodes from the nearest window side, only 2 more
            // are needed; a part touching a side gets no reduction.
            const double inside = static_cast<double>(std::min(
                {c0 - window.column0, window.column1 - c1, r0 - window.row0, window.row1 - r1}));
            halo = std::max(halo, farthest - inside);
            if (halo >= whole) {
                return whole;
            }
        }
    }
    // The cast loses nothing, since every term is a whole number. A window whose blocks all lie
    // outside the border keeps the initial 0.
    return static_cast<int>(halo);
}

CXpandChunkLayout::CXpandChunkLayout(const CXpandGrid& grid, int chunkWidth, int chunkHeight)
    : width(chunkWidth), height(chunkHeight) {
    if (chunkWidth < 1 || chunkHeight < 1) {
        throw std::invalid_argument("chunks must be positive");
    }
    // Rounds up like the blocks do: 25 columns in chunks of 10 give 3, the last one 5 columns
    // wide.
    chunkColumns = grid.columns > 0 ? (grid.columns - 1) / chunkWidth + 1 : 0;
    chunkRows = grid.rows > 0 ? (grid.rows - 1) / chunkHeight + 1 : 0;
}

void AssignXpandChunks(const CXpandJob& job, const CXpandChunkLayout& layout,
                       std::span<const std::int64_t> halos, const CXpandSamples& samples,
                       std::vector<std::int64_t>& sampleIndex,
                       std::vector<std::int64_t>& chunkIndex) {
    const CXpandGrid& grid = job.Grid();
    if (halos.size() != static_cast<std::size_t>(layout.count())) {
        throw std::invalid_argument("chunk assignment: one halo per chunk is needed");
    }
    const std::int64_t width = layout.width;
    const std::int64_t height = layout.height;
    const std::int64_t narrow = std::min(width, height);
    // Chunks whose halo exceeds their neighbours' reach are tested one by one; the others
    // through the few chunk columns and rows within the widest ordinary halo.
    std::int64_t ordinary = 0;
    std::vector<std::int64_t> wide;
    for (std::int64_t k = 0; k < layout.count(); ++k) {
        const std::int64_t h = halos[static_cast<std::size_t>(k)];
        // Kept apart so that one very wide halo does not enlarge the range of chunks tried for
        // each sample. With chunks of 10 x 20 and halos 4, 7 and 35, the last goes to the wide
        // list and ordinary is 7.
        if (h > narrow) {
            wide.push_back(k);
        } else {
            ordinary = std::max(ordinary, h);
        }
    }
    const auto reaches = [&](std::int64_t k, int column, int row) {
        const std::int64_t a = k % layout.chunkColumns;
        const std::int64_t b = k / layout.chunkColumns;
        const std::int64_t h = halos[static_cast<std::size_t>(k)];
        const std::int64_t c0 = a * width - h;
        // The chunk is cut to the grid before the halo is added: with 25 columns, width 10 and
        // halo 4, chunk column 2 reaches from 16 to 28.
        const std::int64_t c1 = std::min<std::int64_t>((a + 1) * width, grid.columns) - 1 + h;
        const std::int64_t r0 = b * height - h;
        const std::int64_t r1 = std::min<std::int64_t>((b + 1) * height, grid.rows) - 1 + h;
        return column >= c0 && column <= c1 && row >= r0 && row <= r1;
    };
    const auto assign = [&](std::size_t s, std::int64_t, int column, int row) {
        // Division truncates toward zero, so a negative difference gives 0 or less and the maximum
        // makes it 0. Column 12 with ordinary 4 and width 10 tries chunk columns 0 and 1.
        const std::int64_t a0 = std::max<std::int64_t>((column - ordinary) / width, 0);
        const std::int64_t a1 =
            std::min<std::int64_t>((column + ordinary) / width, layout.chunkColumns - 1);
        const std::int64_t b0 = std::max<std::int64_t>((row - ordinary) / height, 0);
        const std::int64_t b1 =
            std::min<std::int64_t>((row + ordinary) / height, layout.chunkRows - 1);
        for (std::int64_t b = b0; b <= b1; ++b) {
            for (std::int64_t a = a0; a <= a1; ++a) {
                const std::int64_t k = a + b * layout.chunkColumns;
                // Wide chunks are left to the loop below, or they could be paired twice with one
                // sample. The exact test is still needed, as a chunk's own halo may be smaller
                // than ordinary.
                if (halos[static_cast<std::size_t>(k)] <= narrow && reaches(k, column, row)) {
                    sampleIndex.push_back(static_cast<std::int64_t>(s));
                    chunkIndex.push_back(k);
                }
            }
        }
        for (const std::int64_t k : wide) {
            if (reaches(k, column, row)) {
                sampleIndex.push_back(static_cast<std::int64_t>(s));
                chunkIndex.push_back(k);
            }
        }
    };
    detail::ForEachAttachedSample(job, samples, "chunk assignment", assign);
}

}  // namespace NVaro
