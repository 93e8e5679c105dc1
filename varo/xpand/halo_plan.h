// The halo plan of window runs: which blocks of nodes hold attached samples, the halo that lets
// a window settle every node in one run, and the copies of the samples for the chunks of a
// regular layout whose windows and halos reach them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "varo/xpand/window_job.h"
#include "varo/xpand/window_run.h"

namespace NVaro {

// Which blocks of blockSize x blockSize nodes hold at least one sample that attaches to one of
// their nodes. Built from parts of the sample set and merged; the halo plan reads it.
class CXpandOccupancy {
  public:
    // No block occupied. blockSize below 1 gives 1.
    CXpandOccupancy(const CXpandGrid& grid, int blockSize);
    // A block size that keeps the grid to about 4 million blocks (1 for grids up to that many
    // nodes).
    static int DefaultBlockSize(const CXpandGrid& grid);

    // Marks the blocks of the nodes the samples attach to (the job's location rule).
    void Add(const CXpandJob& job, const CXpandSamples& samples);
    void Mark(int column, int row);
    // Same grid and block size, else std::invalid_argument.
    void Merge(const CXpandOccupancy& other);

    int blockSize() const { return blockSize_; }
    int blockColumns() const { return blockColumns_; }
    int blockRows() const { return blockRows_; }
    // One byte per block, nonzero when occupied: block column + block row * blockColumns.
    std::vector<unsigned char>& blocks() { return blocks_; }
    const std::vector<unsigned char>& blocks() const { return blocks_; }

  private:
    CXpandGrid grid_;
    int blockSize_;
    int blockColumns_;
    int blockRows_;
    std::vector<unsigned char> blocks_;
};

// Halos wide enough that a window run settles every node of its window at once, from the block
// occupancy. For a node whose nearest node with an attached sample lies c nodes away (Chebyshev),
// the ring search has found a sample by ring c: before the first sample no stop rule but the
// scan limit ends a side, and a row side within the scan limit up to ring c reaches that node.
// The first sample found lies at most c steps plus its own offset from its node (half a step
// inside the grid, the density distance outside it) away on each axis; from then on a side is
// scanned only while its squared distance is at most that squared distance times the scan stop
// ratio. The occupancy gives c to within a block. Blocks wholly outside the border hold no node
// that is searched and set no halo.
class CXpandHaloPlan {
  public:
    // Keeps a reference to the job.
    CXpandHaloPlan(const CXpandJob& job, const CXpandOccupancy& occupancy);
    // The halo for the window, at most max(columns, rows) (which covers the grid).
    int Halo(const CXpandWindow& window) const;

  private:
    const CXpandJob& job_;
    int blockSize_;
    int blockColumns_;
    int blockRows_;
    std::vector<std::int32_t> distance_;   // Chebyshev block distance to an occupied block, or -1
    std::vector<unsigned char> searched_;  // 0: every node of the block lies outside the border
};

// A regular layout of chunks over the grid: chunk (a, b) spans columns a * width ...
// (a + 1) * width - 1 and rows b * height ... (b + 1) * height - 1, the last ones up to the
// grid's end; its index is a + b * chunkColumns.
struct CXpandChunkLayout {
    int width = 1;
    int height = 1;
    int chunkColumns = 0;
    int chunkRows = 0;

    // std::invalid_argument for a width or height below 1.
    CXpandChunkLayout(const CXpandGrid& grid, int chunkWidth, int chunkHeight);
    std::int64_t count() const { return std::int64_t{chunkColumns} * chunkRows; }
};

// The copies of the samples for the chunks whose window widened by its halo (halos[chunk], one
// per chunk of the layout) holds the node the sample attaches to: (sample, chunk) pairs appended
// to the two vectors, sample by sample. Samples that attach nowhere are left out.
void AssignXpandChunks(const CXpandJob& job, const CXpandChunkLayout& layout,
                       std::span<const std::int64_t> halos, const CXpandSamples& samples,
                       std::vector<std::int64_t>& sampleIndex,
                       std::vector<std::int64_t>& chunkIndex);

}  // namespace NVaro
