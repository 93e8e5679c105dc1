// The contour level selection of the mesh generator: one significant digit, first level cut
// toward zero, levels from their index, and a sound answer for every pair of doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "varo/mesh/mesh_generator.h"

namespace {

using GridLib::CMeshGenerator;

struct LevelCase {
    const char* name;
    double zmin;
    double zmax;
    double interval;  // worked out by hand
    double s;         // the level of index 0
    int firstIndex;   // index of the first level kept (not below zmin)
    int count;
};

// Level k of the list is s + k * interval exactly: computed from its index, not by adding the
// interval again and again (which drifts for 0.08 and 0.9).
TEST(ContourLevels, WorkedExamples) {
    const LevelCase cases[] = {
        {"37.2 to 812.9: interval 30, s = 30, first kept level 60", 37.2, 812.9, 30.0, 30.0, 1, 26},
        {"-1.234 to 0.5: interval 0.08 from -1.23", -1.234, 0.5, 0.08, -1.23, 0, 22},
        {"0 to 30: interval 1", 0.0, 30.0, 1.0, 0.0, 0, 31},
        {"-50 to -10: interval 2, both ends are levels", -50.0, -10.0, 2.0, -50.0, 0, 21},
        {"0 to 19.9: e = 0.995, p = 1, interval 0.9", 0.0, 19.9, 0.9, 0.0, 0, 23},
        {"e = 1.5 cut to 1: s is zmin itself", 0.5, 30.5, 1.0, 0.5, 0, 31},
        {"e exactly 1 stays 1: s is zmin", 0.25, 20.25, 1.0, 0.25, 0, 21},
        {"e = 38.85 on negative zmin: -77.7 cut toward zero", -777.0, 0.0, 30.0, -770.0, 0, 26},
        {"small range: e = 0.000123 -> 0.0001", 2.0, 2.00246, 0.0001, 2.0, 0, 25},
        {"beyond 32 bits, e > 1: 1e12 to 1e12 + 100", 1e12, 1e12 + 100.0, 5.0, 1e12, 0, 21},
        {"beyond 32 bits after scaling, e < 1: 3e8 * 10", 3e8, 3e8 + 10.0, 0.5, 3e8, 0, 21},
        {"beyond 32 bits, negative", -5e9, -5e9 + 40.0, 2.0, -5e9, 0, 21},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> levels = CMeshGenerator::ContourLevels(c.zmin, c.zmax);
        ASSERT_EQ(static_cast<int>(levels.size()), c.count);
        for (std::size_t m = 0; m < levels.size(); ++m) {
            const double k = static_cast<double>(c.firstIndex) + static_cast<double>(m);
            EXPECT_EQ(levels[m], k * c.interval + c.s) << "level " << m;
            EXPECT_GE(levels[m], c.zmin) << "level " << m;
            EXPECT_LE(levels[m], c.zmax) << "level " << m;
        }
    }
}

// The two lists of the table, written out by hand.
TEST(ContourLevels, ListsWrittenOut) {
    std::vector<double> expected;
    for (int k = 2; k <= 27; ++k) {
        expected.push_back(k * 30.0 + 0.0);  // s = 30: levels 60 ... 810
    }
    EXPECT_EQ(CMeshGenerator::ContourLevels(37.2, 812.9), expected);
    EXPECT_EQ(CMeshGenerator::ContourLevels(37.2, 812.9).back(), 810.0);

    const std::vector<double> small = CMeshGenerator::ContourLevels(-1.234, 0.5);
    ASSERT_EQ(small.size(), 22u);
    EXPECT_EQ(small[0], -1.23);
    EXPECT_EQ(small[1], 1 * 0.08 + -1.23);
    EXPECT_NEAR(small[1], -1.15, 1e-12);
    EXPECT_NEAR(small.back(), 0.45, 1e-12);
}

TEST(ContourLevels, NoLevels) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double zmin;
        double zmax;
    };
    const Case cases[] = {
        {"flat grid 100 to 100.00001 (e = 5e-7)", 100.0, 100.00001},
        {"exactly flat", 7.0, 7.0},
        {"range of zero extent at zero", 0.0, 0.0},
        {"spread just below the limit: e = 0.99e-6", 0.0, 1.98e-5},
        {"downward range", 30.0, 0.0},
        {"NaN low", nan, 1.0},
        {"NaN high", 0.0, nan},
        {"infinite high", 0.0, inf},
        {"infinite low", -inf, 0.0},
        {"both infinite", -inf, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(CMeshGenerator::ContourLevels(c.zmin, c.zmax).empty());
    }
    // Just above the limit the list is not empty.
    EXPECT_FALSE(CMeshGenerator::ContourLevels(0.0, 2.2e-5).empty());
}

// Exact arithmetic never needs more than 42 levels (the cut interval is more than a 40th of the
// range, and the first level lies within one interval below zmin). Every finite range keeps
// that bound, with strictly increasing levels inside [zmin, zmax], also where rounding would
// swallow the interval or the difference of the ends overflows.
TEST(ContourLevels, BoundedAndIncreasingForExtremeRanges) {
    const double big = std::numeric_limits<double>::max();
    struct Case {
        const char* name;
        double zmin;
        double zmax;
    };
    const Case cases[] = {
        {"interval below half an ulp of zmin", 1e20, 1e20 + 131072.0},
        {"interval below an ulp, range of one ulp", 1e20, std::nextafter(1e20, 2e20)},
        {"whole double range (difference overflows)", -big, big},
        {"zero to the largest double", 0.0, big},
        {"huge negative, small spread", -9e18, -9e18 + 4096.0},
        {"tiny values with just enough spread", 1e-3, 1e-3 + 2.5e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> levels = CMeshGenerator::ContourLevels(c.zmin, c.zmax);
        EXPECT_FALSE(levels.empty());
        EXPECT_LE(levels.size(), 42u);
        for (std::size_t k = 0; k < levels.size(); ++k) {
            EXPECT_TRUE(std::isfinite(levels[k]));
            EXPECT_GE(levels[k], c.zmin);
            EXPECT_LE(levels[k], c.zmax);
            if (k > 0) {
                EXPECT_GT(levels[k], levels[k - 1]) << "level " << k;
            }
        }
    }

    // The same over many ranges of every magnitude (fixed seed).
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> exponent(-5.0, 300.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 20000; ++trial) {
        const double scale = std::pow(10.0, exponent(random));
        const double a = unit(random) * scale;
        const double spread = std::pow(10.0, exponent(random)) * std::fabs(unit(random));
        const double b = a + spread;
        if (!std::isfinite(b) || (b - a) / 20.0 < 1e-6) {
            continue;
        }
        const std::vector<double> levels = CMeshGenerator::ContourLevels(a, b);
        ASSERT_FALSE(levels.empty()) << a << " " << b;
        ASSERT_LE(levels.size(), 42u) << a << " " << b;
        for (std::size_t k = 1; k < levels.size(); ++k) {
            ASSERT_GT(levels[k], levels[k - 1]) << a << " " << b;
        }
        ASSERT_GE(levels.front(), a);
        ASSERT_LE(levels.back(), b);
    }
}

}  // namespace
