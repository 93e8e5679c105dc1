// The copies of the samples for the chunks of a regular layout: every sample that attaches to a
// node goes to exactly the chunks whose window widened by its halo holds that node, checked
// against a scan of every chunk, for halos narrower and wider than a chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "varo/xpand/halo_plan.h"
#include "window_fixture.h"

namespace {

using namespace window_fixture;

// Compares the pairs from AssignXpandChunks with a brute-force list that tests every located
// sample against every widened chunk window. The fixed seed repeats the same halos on each run
// with the same library.
TEST(XpandChunkAssignment, EverySampleReachesTheChunksWhoseHaloHoldsItsNode) {
    std::mt19937 random(7);
    std::size_t pairs = 0;  // over every case: the comparison is not of empty lists only
    for (const OctantSetup& s : octant_setups::all()) {
        SCOPED_TRACE(s.name);
        const CVaroScatterData data = s.samples(s);
        const CXpandJob job = jobOf(s, data);
        const CXpandGrid& grid = job.Grid();
        const auto n = static_cast<std::size_t>(data.Size());
        const CXpandSamples samples{std::span<const double>(data.xData(), n),
                                    std::span<const double>(data.yData(), n),
                                    std::span<const double>(data.zData(), n),
                                    {}};
        // Chunks of unequal sides, square ones, and strips one column wide, so that a mix-up of
        // width and height shows.
        for (const auto& [width, height] : {std::pair{7, 5}, std::pair{16, 16}, std::pair{1, 40}}) {
            const NVaro::CXpandChunkLayout layout(grid, width, height);
            // Rounds up so that a partial last chunk counts: 20 columns at width 7 give 26 / 7 = 3
            // chunks.
            ASSERT_EQ(layout.chunkColumns, (grid.columns + width - 1) / width);
            ASSERT_EQ(layout.chunkRows, (grid.rows + height - 1) / height);
            // Halos from none to beyond a chunk's size, some wider than the grid.
            std::vector<std::int64_t> halos(static_cast<std::size_t>(layout.count()));
            for (std::int64_t& h : halos) {
                h = std::uniform_int_distribution<int>(0, 3 * std::max(width, height))(random);
            }
            // A halo of columns plus rows covers the whole grid from any chunk, so the first chunk
            // must receive every sample that has a node.
            halos.front() = grid.columns + grid.rows;
            std::vector<std::int64_t> sampleIndex;
            std::vector<std::int64_t> chunkIndex;
            NVaro::AssignXpandChunks(job, layout, halos, samples, sampleIndex, chunkIndex);
            ASSERT_EQ(sampleIndex.size(), chunkIndex.size());
            std::vector<std::pair<std::int64_t, std::int64_t>> got;
            for (std::size_t k = 0; k < sampleIndex.size(); ++k) {
                got.emplace_back(sampleIndex[k], chunkIndex[k]);
            }
            // Checked before the sort below, which would hide a wrong order. Samples must come in
            // ascending order; the order of the chunks within one sample is left open.
            ASSERT_TRUE(std::is_sorted(sampleIndex.begin(), sampleIndex.end()));
            // The expected list is built by ascending sample, then chunk, so sorting lets the two
            // be compared directly; a pair assigned twice still fails.
            std::sort(got.begin(), got.end());
            std::vector<std::pair<std::int64_t, std::int64_t>> expected;
            for (std::size_t k = 0; k < n; ++k) {
                int column = 0;
                int row = 0;
                // A sample without a node must appear in no chunk, yet it keeps its number: k
                // counts all samples, not just the located ones.
                if (!job.Locate(static_cast<std::int64_t>(k), samples.x[k], samples.y[k],
                                samples.z[k], column, row)) {
                    continue;
                }
                for (std::int64_t c = 0; c < layout.count(); ++c) {
                    // Chunks are numbered row by row: with 3 chunk columns, chunk 5 has a = 2 and
                    // b = 1.
                    const int a = static_cast<int>(c % layout.chunkColumns);
                    const int b = static_cast<int>(c / layout.chunkColumns);
                    // Window bounds are inclusive and clipped to the grid: at width 7 on 20
                    // columns, chunk column 2 spans 14 to min(21, 20) - 1 = 19.
                    const CXpandWindow chunk{a * width, std::min((a + 1) * width, grid.columns) - 1,
                                             b * height, std::min((b + 1) * height, grid.rows) - 1};
                    const int halo = static_cast<int>(halos[static_cast<std::size_t>(c)]);
                    if (chunk.Widened(halo, grid).contains(column, row)) {
                        expected.emplace_back(static_cast<std::int64_t>(k), c);
                    }
                }
            }
            EXPECT_EQ(got, expected) << width << " x " << height;
            pairs += expected.size();
        }
    }
    // Guards against a setup in which hardly any sample finds a node, where equal lists would
    // prove little.
    EXPECT_GT(pairs, 1000u);
}

// A chunk width of 0 must be refused by the layout itself, and a halo list that does not match the
// chunk count by the assignment.
TEST(XpandChunkAssignment, RefusesEmptyChunksAndAHaloListOfTheWrongLength) {
    const OctantSetup& s = octant_setups::all().front();
    const CVaroScatterData data = s.samples(s);
    const CXpandJob job = jobOf(s, data);
    EXPECT_THROW(NVaro::CXpandChunkLayout(job.Grid(), 0, 4), std::invalid_argument);
    const NVaro::CXpandChunkLayout layout(job.Grid(), 8, 8);
    std::vector<std::int64_t> sampleIndex;
    std::vector<std::int64_t> chunkIndex;
    // One entry more than there are chunks; the halos are all 0, so only the length is at odds
    // with the layout.
    const std::vector<std::int64_t> halos(static_cast<std::size_t>(layout.count()) + 1, 0);
    EXPECT_THROW(
        NVaro::AssignXpandChunks(job, layout, halos, CXpandSamples{}, sampleIndex, chunkIndex),
        std::invalid_argument);
}

}  // namespace
