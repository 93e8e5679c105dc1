/*
 * The three comparisons build on each other: the surface form checks the shapes and passes the
 * value arrays on with the row length, and the array form counts the differences and remembers the
 * first. DescribeBits words the values in every mismatch message except those about size or shape.
 */
#include "support/same_bits.h"

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace varo_test {

std::string DescribeBits(double value) {
    char text[96];
    // Seventeen significant digits tell any two finite doubles apart; the hex bits also separate
    // NaN payloads.
    std::snprintf(text, sizeof text, "%.17g [0x%016" PRIx64 "]", value,
                  std::bit_cast<std::uint64_t>(value));
    return text;
}

::testing::AssertionResult SameBits(double a, double b) {
    if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << DescribeBits(a) << " vs " << DescribeBits(b);
}

::testing::AssertionResult SameBits(std::span<const double> a, std::span<const double> b,
                                    int columns) {
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: " << a.size() << " vs " << b.size() << " values";
    }
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t n = 0; n < a.size(); ++n) {
        // The count goes up only when the bits differ, as && stops early otherwise; its old value
        // 0 picks out the first difference.
        if (std::bit_cast<std::uint64_t>(a[n]) != std::bit_cast<std::uint64_t>(b[n]) &&
            differing++ == 0) {
            first = n;
        }
    }
    if (differing == 0) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << differing << " of " << a.size() << " values differ in their bits; the first at ";
    if (columns > 0) {
        const auto width = static_cast<std::size_t>(columns);
        // With 3 columns, index 7 is column 1, row 2.
        failure << "column " << first % width << ", row " << first / width << " (index " << first
                << ")";
    } else {
        failure << "index " << first;
    }
    return failure << ": " << DescribeBits(a[first]) << " vs " << DescribeBits(b[first]);
}

::testing::AssertionResult SameBits(const NVaro::CVaroSurface& a, const NVaro::CVaroSurface& b) {
    // Equal value counts are not enough: 2 x 3 and 3 x 2 both hold 6 nodes.
    if (a.xnum() != b.xnum() || a.ynum() != b.ynum()) {
        return ::testing::AssertionFailure() << "shapes differ: " << a.xnum() << " x " << a.ynum()
                                             << " vs " << b.xnum() << " x " << b.ynum() << " nodes";
    }
    return SameBits(ValuesOf(a), ValuesOf(b), a.xnum());
}

}  // namespace varo_test
