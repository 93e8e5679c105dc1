// The printf-exact number formatting against snprintf itself, byte for byte: special values,
// subnormals, the ends of the double range, signed zeros, halfway cases that round at the last
// digit, and random bit patterns, in every format and precision the writers use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "varo/base/detail/printf_numbers.h"

namespace {

using Formatter = char* (*)(char*, char*, double, int, bool);

char* Fixed(char* first, char* last, double v, int precision, bool) {
    return NBase::detail::FormatFixed(first, last, v, precision);
}
char* Exponent(char* first, char* last, double v, int precision, bool upper) {
    return NBase::detail::FormatExponent(first, last, v, precision, upper);
}
char* General(char* first, char* last, double v, int precision, bool upper) {
    return NBase::detail::FormatGeneral(first, last, v, precision, upper);
}

std::vector<double> Values() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values = {
        0.0, -0.0, inf, -inf, nan, -nan, 1e308, -1e308, std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(), -5e-324,
        1e-308,
        // Halfway and near-halfway at the last printed digit.
        0.5, 1.5, 2.5, -2.5, 0.125, 0.0000005, 0.0000015, 1.0000005, 2.6749999999999998, 999999.5,
        9.9999995, 0.1, 0.3, 95.2, 1e15 + 0.5, 123456789012345678.0, 1e22, 1e23, -999999.0,
        1.70141e+38, 9999900.0,
        // Exact ties at 6 and 2 decimals (an odd multiple of 2^-7, of 2^-3), and the edges of
        // the integer route: value * 10^6 near 2^64, value * 10^17 near 2^64.
        0.0078125, -0.0234375, 2015.0078125, 0.375, -0.625, 18446744073709.55, 18446744073709.5,
        18446744073710.0, 0.18446744073709551, 0.18446744073709552, 9.223372036854775e12};
    std::mt19937_64 random(20270102);
    for (int k = 0; k < 100000; ++k) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        // Values of the size maps hold, with few binary digits: many exact ties.
        const double w =
            std::ldexp(static_cast<double>(random() % 100000000), -static_cast<int>(random() % 40));
        values.push_back(w);
        values.push_back(-w * 1000.0);
    }
    return values;
}

TEST(PrintfNumbers, GiveSnprintfsBytesInEveryFormat) {
    struct Case {
        const char* format;  // printf's, with the precision as *
        Formatter formatter;
        bool upper;
        std::vector<int> precisions;
    };
    const Case cases[] = {
        {"%.*f", Fixed, false, {0, 1, 2, 4, 6, 10, 11, 17, 18}},
        {"%.*e", Exponent, false, {0, 6, 17}},
        {"%.*E", Exponent, true, {6, 17}},
        {"%.*g", General, false, {0, 1, 6, 17}},
        {"%.*G", General, true, {6, 17}},
    };
    const std::vector<double> values = Values();
    for (const Case& c : cases) {
        for (const int precision : c.precisions) {
            long mismatches = 0;
            for (const double v : values) {
                char expected[400];
                char actual[400];
                std::snprintf(expected, sizeof expected, c.format, precision, v);
                char* end = c.formatter(actual, actual + sizeof actual, v, precision, c.upper);
                ASSERT_NE(end, nullptr);
                const std::string ours(actual, end);
                if (ours != expected && ++mismatches <= 5) {
                    ADD_FAILURE() << c.format << " precision " << precision << ": printf gives "
                                  << expected << ", ours " << ours;
                }
            }
            EXPECT_EQ(mismatches, 0) << c.format << " precision " << precision;
        }
    }
}

TEST(PrintfNumbers, RefuseABufferTooSmall) {
    char buffer[4];
    EXPECT_EQ(NBase::detail::FormatFixed(buffer, buffer + sizeof buffer, 12345.0), nullptr);
    EXPECT_EQ(NBase::detail::FormatExponent(buffer, buffer + 3, -std::nan(""), 6, true), nullptr);
    char large[NBase::detail::kMaxFixedChars];
    EXPECT_NE(NBase::detail::FormatFixed(large, large + sizeof large,
                                         -std::numeric_limits<double>::max(), 17),
              nullptr);
}

}  // namespace
