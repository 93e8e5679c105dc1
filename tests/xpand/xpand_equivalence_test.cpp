// The optimised node loop (ranges of ring sides, fault buckets, the event search that passes
// over runs of empty rings, several threads) against the literal node loop, bit for bit, with
// the run statistics and the search state left by the last node, over every named octant set-up.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "octant_setups.h"

namespace {

using octant_setups::Coverage;
using octant_setups::OctantSetup;
using octant_setups::Outcome;
using octant_setups::RunOptions;

// A whole-grid run of the set-up; the gridder releases its node-location index at the end of
// the grid.
Outcome run(const OctantSetup& s, RunOptions options) {
    Outcome o = runWholeGrid(s, options);
    EXPECT_EQ(o.indexCells, 0) << "node-location index kept after the run";
    return o;
}

std::size_t undefinedCount(const Outcome& o) {
    std::size_t count = 0;
    for (const double v : o.values) {
        count += NVaro::IsUndefinedValue(v, 1e-10) ? 1 : 0;
    }
    return count;
}

TEST(XpandEquivalence, OptimisedLoopMatchesTheLiteralLoopBitForBit) {
    for (const OctantSetup& s : octant_setups::all()) {
        SCOPED_TRACE(s.name);
        const Outcome literal = run(s, RunOptions{.literal = true, .threads = 1});
        EXPECT_EQ(literal.visited, s.nx * s.ny - 1);
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            expectSameRun(literal, run(s, RunOptions{.threads = threads}));
        }
    }
}

TEST(XpandEquivalence, ThreadCountDoesNotChangeAnyBit) {
    for (const OctantSetup& s : octant_setups::all()) {
        SCOPED_TRACE(s.name);
        const Outcome one = run(s, RunOptions{.threads = 1});
        for (const int threads : {2, 3, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            expectSameRun(one, run(s, RunOptions{.threads = threads}));
        }
    }
}

// The set-ups do what they are there for: the faulted horizons have both estimated and
// undefined nodes (faults, border, the node set beforehand), the long strips are estimated all
// along (the far nodes did search past the saturated tables), and the undefined block stays
// undefined.
TEST(XpandEquivalence, SetUpsReachWhatTheyTest) {
    for (const OctantSetup& s : octant_setups::all()) {
        SCOPED_TRACE(s.name);
        const Outcome o = run(s, RunOptions{.threads = 2});
        switch (s.coverage) {
            case Coverage::any:
                break;
            case Coverage::estimatedAndUndefined: {
                EXPECT_GT(o.examined, 0);
                std::size_t undefined = 0;
                for (const double v : o.values) {
                    undefined += v == NVaro::kUndefinedValue ? 1 : 0;
                }
                EXPECT_GT(undefined, 0u);
                EXPECT_LT(undefined, o.values.size() / 2);
                break;
            }
            case Coverage::everyNodeEstimated:
                EXPECT_EQ(undefinedCount(o), 0u);
                EXPECT_GT(o.bandWidth, 0);
                break;
            case Coverage::blockStaysUndefined:
                EXPECT_EQ(undefinedCount(o), static_cast<std::size_t>(s.undefinedBefore.count()));
                break;
        }
    }
}

}  // namespace
