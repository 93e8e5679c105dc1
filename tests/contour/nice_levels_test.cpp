// The automatic round contour levels: the interval worked out by hand for named ranges, and the
// properties every choice keeps (round, strictly increasing, within the range, 10 to 20 levels,
// index levels on the multiples of five intervals, clean shortest decimals).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "varo/contour/nice_levels.h"

namespace {

// Significant digits of the shortest text that reads back to v ("0.3" has 1, 0.1 * 3 has 17).
int shortestDigits(double v) {
    char text[64];
    const char* end = std::to_chars(text, text + sizeof text, v).ptr;
    std::string digits;
    for (const char* p = text; p != end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits += *p;
        }
    }
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return 1;
    }
    const auto last = digits.find_last_not_of('0');
    return static_cast<int>(last - first + 1);
}

TEST(NiceLevels, IntervalsWorkedOutByHand) {
    const struct {
        const char* name;
        double zmin, zmax;
        double interval;  // by hand: the candidate with 10..20 multiples nearest to 15
        std::size_t count;
        double first;
    } cases[] = {
        // 20: 24 multiples, 25: 18 (1975..2400), 50: 9.
        {"demo depth horizon", 1955.9, 2422.7, 25.0, 18, 1975.0},
        // 50: 34, 100: 17 (200..1800), 200: 9.
        {"meuse zinc", 113.0, 1839.0, 100.0, 17, 200.0},
        // 5: 21 (95..195), 10: 10 (100..190).
        {"R volcano", 94.0, 195.0, 10.0, 10, 100.0},
        // 2: 16, 2.5: 13, 5: 7; 16 is nearer 15.
        {"plane 0 to 30", 0.0, 30.0, 2.0, 16, 0.0},
        // 1e-10: 11 (1 .. 1.000000001), 2e-10: 6, 5e-11: 21.
        {"tiny span at 1", 1.0, 1.0 + 1e-9, 1e-10, 11, 1.0},
        // 5e-10: 17 (-3e-9 .. 5e-9), 1e-9: 9.
        {"tiny span across zero", -3e-9, 5e-9, 5e-10, 17, -3e-9},
        // 1e11: 11, 5e10: 21, 2e11: 6.
        {"huge", 0.0, 1e12, 1e11, 11, 0.0},
        // 5e11: 19 (-7e12 .. 2e12), 1e12: 10; 19 is nearer 15 than 10.
        {"huge across zero", -7.3e12, 2.2e12, 5e11, 19, -7e12},
        // 50: 16 (-800 .. -50), 100: 8.
        {"negative", -812.9, -37.2, 50.0, 16, -800.0},
        // 0.1: 18 (-1.2 .. 0.5), 0.2: 9, 0.25: 7.
        {"across zero", -1.234, 0.5, 0.1, 18, -1.2},
        // 5: 21, 10: 11 (-40 .. 60).
        {"across zero, whole", -40.0, 60.0, 10.0, 11, -40.0},
        // 2.5: 13 (2.5 .. 32.5) against 2: 16 (2 .. 32)? 16 is nearer; 2 it is.
        {"offset range", 1.3, 33.1, 2.0, 16, 2.0},
        // 0.25: 16 (0.25 .. 4), 0.5: 8, 0.2: 20: 16 is nearer 15.
        {"quarter steps", 0.2, 4.1, 0.25, 16, 0.25},
    };
    for (const auto& c : cases) {
        const NVaro::NiceLevels nice = NVaro::ChooseNiceLevels(c.zmin, c.zmax);
        EXPECT_EQ(nice.interval, c.interval) << c.name;
        ASSERT_EQ(nice.levels.size(), c.count) << c.name;
        EXPECT_EQ(nice.levels.front(), c.first) << c.name;
    }
}

TEST(NiceLevels, EveryChoiceIsRoundIncreasingWithinRangeWithIndexLevels) {
    const struct {
        const char* name;
        double zmin, zmax;
    } cases[] = {
        {"demo", 1955.9, 2422.7},      {"meuse", 113.0, 1839.0},
        {"volcano", 94.0, 195.0},      {"tiny", 1.0, 1.0 + 1e-9},
        {"tiny at zero", 0.0, 3e-9},   {"huge", 0.0, 1e12},
        {"huge offset", 1e12, 1.7e12}, {"negative", -812.9, -37.2},
        {"across zero", -1.234, 0.5},  {"thin at depth", 2500.0, 2500.37},
        {"wide", -3.1e300, 4.7e300},   {"small values", 1e-200, 7e-200},
    };
    for (const auto& c : cases) {
        const NVaro::NiceLevels nice = NVaro::ChooseNiceLevels(c.zmin, c.zmax);
        const std::vector<double>& levels = nice.levels;
        ASSERT_GE(levels.size(), 10u) << c.name;
        ASSERT_LE(levels.size(), 20u) << c.name;
        // The interval is 1, 2, 2.5 or 5 times a power of ten.
        const double power = std::pow(10.0, std::floor(std::log10(nice.interval)));
        const double mantissa = nice.interval / power;
        const bool roundMantissa =
            std::fabs(mantissa - 1.0) < 1e-9 || std::fabs(mantissa - 2.0) < 1e-9 ||
            std::fabs(mantissa - 2.5) < 1e-9 || std::fabs(mantissa - 5.0) < 1e-9;
        EXPECT_TRUE(roundMantissa) << c.name << ": interval " << nice.interval;
        // Each level is the double nearest to its decimal: off by half a unit in the last place.
        const double eps = std::numeric_limits<double>::epsilon();
        int indexLevels = 0;
        for (std::size_t n = 0; n < levels.size(); ++n) {
            const double level = levels[n];
            EXPECT_GE(level, c.zmin) << c.name;
            EXPECT_LE(level, c.zmax) << c.name;
            if (n > 0) {
                EXPECT_GT(level, levels[n - 1]) << c.name;
                EXPECT_NEAR(level - levels[n - 1], nice.interval,
                            1e-9 * nice.interval + 2 * eps * std::fabs(level))
                    << c.name;
            }
            const double multiple = level / nice.interval;
            EXPECT_NEAR(multiple, std::round(multiple), 1e-6 + 4 * eps * std::fabs(multiple))
                << c.name << ": " << level;
            // A clean decimal: a product k * interval in floating point would print 17 digits.
            EXPECT_LE(shortestDigits(level), 15) << c.name << ": " << level;
            const double fifths = level / (5.0 * nice.interval);
            const bool onFive =
                std::fabs(fifths - std::round(fifths)) < 1e-6 + 4 * eps * std::fabs(fifths);
            EXPECT_EQ(nice.IsIndexLevel(n), onFive) << c.name << ": " << level;
            indexLevels += onFive ? 1 : 0;
        }
        EXPECT_GE(indexLevels, 2) << c.name;  // 10 consecutive multiples hold two of five
    }
}

TEST(NiceLevels, FlatAndUnusableRangesGetNone) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double zmin, zmax;
    } cases[] = {
        {"flat grid", 7.0, 7.0},
        {"flat at zero", 0.0, 0.0},
        {"below the relative width", 1e6, 1e6 + 1e-7},
        {"near the smallest doubles", 0.0, 1e-300},
        {"downwards", 5.0, 1.0},
        {"not a number", std::nan(""), 1.0},
        {"infinite", 0.0, inf},
        {"wider than the doubles", -1e308, 1e308},
    };
    for (const auto& c : cases) {
        const NVaro::NiceLevels nice = NVaro::ChooseNiceLevels(c.zmin, c.zmax);
        EXPECT_TRUE(nice.levels.empty()) << c.name;
        EXPECT_EQ(nice.interval, 0.0) << c.name;
    }
}

}  // namespace
