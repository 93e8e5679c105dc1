// The event search far past its saturated gap tables against the literal node loop, bit for bit,
// where it matters most: nodes that meet their first samples hundreds of rings out exactly at the
// end of a ring side (a row side's corner, a column side's last row), which a test of the exact
// keys one ring too strict would pass over. The grids are large in both directions and only the
// nodes on such lines are estimated (the others are set undefined before the run), so that the
// literal loop stays quick. Then the levels of those keys against a plain scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "octant_setups.h"
#include "varo/xpand/detail/octant_engine.h"

namespace {

using octant_setups::OctantSetup;
using octant_setups::Outcome;
using octant_setups::Point;
using octant_setups::RunOptions;

struct Node {
    int column, row;
};

struct FarCase {
    const char* name;
    double dx, dy;
    std::vector<Node> samples;  // one sample on each of these nodes
};

constexpr int kSize = 300;
// The nodes estimated have no sample within this many rings: their searches start where the
// saturated gap tables no longer tell the rings apart.
constexpr int kFar = 240;

// On or beside a diagonal through a sample node (where ring sides meet the sample at their ends)
// and far from every sample.
bool chosen(const FarCase& c, int column, int row) {
    bool beside = false;
    for (const Node& s : c.samples) {
        const int dc = column - s.column;
        const int dr = row - s.row;
        if (std::max(std::abs(dc), std::abs(dr)) < kFar) {
            return false;
        }
        beside = beside || std::abs(std::abs(dc) - std::abs(dr)) <= 1;
    }
    return beside;
}

bool sampleNode(const FarCase& c, int column, int row) {
    return std::any_of(c.samples.begin(), c.samples.end(),
                       [&](const Node& s) { return s.column == column && s.row == row; });
}

TEST(XpandFarSearch, SidesMeetingFarSamplesAtTheirEndsMatchTheLiteralLoop) {
    const int last = kSize - 1;
    const std::vector<FarCase> cases = {
        {"top_right", 1.0, 1.0, {{last, last}, {last - 2, last}, {last, last - 3}}},
        {"bottom_left", 1.0, 1.0, {{0, 0}, {2, 0}, {0, 3}}},
        {"top_left_uneven_steps", 0.5, 2.0, {{0, last}, {1, last}, {0, last - 2}}},
        {"bottom_right_uneven_steps", 3.0, 0.25, {{last, 0}, {last - 1, 1}, {last, 2}}},
    };
    for (const FarCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point> points;
        for (const Node& n : c.samples) {
            points.push_back({n.column * c.dx, n.row * c.dy, 100.0 + n.column - 0.5 * n.row});
        }
        const OctantSetup s{.name = c.name,
                            .nx = kSize,
                            .ny = kSize,
                            .dx = c.dx,
                            .dy = c.dy,
                            .samples = octant_setups::points([points] { return points; }),
                            .divisor = 1,
                            .undefinedWhere = [&c](int column, int row) {
                                return !chosen(c, column, row) && !sampleNode(c, column, row);
                            }};
        const Outcome literal = runWholeGrid(s, RunOptions{.literal = true, .threads = 1});
        // Every chosen node found the samples (they lie within the scan limit of all of them).
        int far = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int column = 0; column < kSize; ++column) {
                if (chosen(c, column, row)) {
                    ++far;
                    EXPECT_FALSE(NVaro::IsUndefinedValue(
                        literal.values[static_cast<std::size_t>(row) * kSize + column]))
                        << column << ", " << row;
                }
            }
        }
        EXPECT_GT(far, 100);
        expectSameRun(literal, runWholeGrid(s, RunOptions{.threads = 1}));
        expectSameRun(literal, runWholeGrid(s, RunOptions{.threads = 4}));
    }
}

// The next group that passes, through the levels, against a scan of the first level: lines of
// lengths about the group sizes of each level, keys sparse (most groups never pass) or dense, and
// starts anywhere, before and after the line too.
TEST(XpandFarSearch, GapKeyLevelsFindTheGroupsAPlainScanFinds) {
    using NVaro::detail::GapKeys;
    constexpr std::int32_t kNever = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kNeverLeast = std::numeric_limits<std::int32_t>::max();
    std::mt19937 random(777);
    const auto pick = [&random](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    for (const std::int64_t entries : {1, 15, 16, 17, 255, 256, 257, 4095, 4097, 70001}) {
        for (const int sparseness : {2, 300}) {
            SCOPED_TRACE(std::to_string(entries) + " entries, 1 group in " +
                         std::to_string(sparseness));
            constexpr std::size_t kLines = 3;
            GapKeys keys;
            keys.Reset(kLines, entries);
            const std::int64_t groups = keys.levelGroups[0];
            ASSERT_EQ(groups, (entries + 15) / 16);
            for (std::size_t line = 0; line < kLines; ++line) {
                for (std::int64_t g = 0; g < groups; ++g) {
                    const bool set = pick(1, sparseness) == 1;
                    keys.MostAt(line)[g] =
                        set ? static_cast<std::int32_t>(pick(0, entries)) : kNever;
                    keys.LeastAt(line)[g] =
                        set ? static_cast<std::int32_t>(pick(0, entries)) : kNeverLeast;
                }
            }
            keys.Complete(kLines);
            for (int query = 0; query < 400; ++query) {
                const std::size_t line = static_cast<std::size_t>(pick(0, kLines - 1));
                const std::int64_t from = pick(-20, entries + 20);
                const auto key = static_cast<std::int32_t>(pick(0, entries));
                const std::int32_t* most = keys.MostAt(line);
                const std::int32_t* least = keys.LeastAt(line);
                std::int64_t first = -1;
                for (std::int64_t g = std::max<std::int64_t>(from, 0) / 16;
                     from < entries && g < groups; ++g) {
                    if (most[g] >= key) {
                        first = std::max({from, g * 16, std::int64_t{0}});
                        break;
                    }
                }
                std::int64_t lastAtMost = -1;
                for (std::int64_t g = std::min(from, entries - 1) / 16; from >= 0 && g >= 0; --g) {
                    if (least[g] <= key) {
                        lastAtMost = std::min({from, g * 16 + 15, entries - 1});
                        break;
                    }
                }
                EXPECT_EQ(keys.FirstAtLeast(line, from, key), first) << from << " " << key;
                EXPECT_EQ(keys.LastAtMost(line, from, key), lastAtMost) << from << " " << key;
            }
        }
    }
}

}  // namespace
