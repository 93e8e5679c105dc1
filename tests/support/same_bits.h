// Bit-for-bit comparison of doubles, value arrays and grids: the bit patterns are compared, so
// -0.0 differs from 0.0 and a NaN equals only a NaN of the same payload. A failure names the
// first differing node (column and row when the row length is known) with both values in full
// precision and hex bits, and how many nodes differ.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "varo/grid/surface.h"

namespace varo_test {

// The value with 17 significant digits and its bits: "2012.5 [0x409f720000000000]".
std::string DescribeBits(double value);

::testing::AssertionResult SameBits(double a, double b);

// Node n of an array with `columns` per row is column n % columns, row n / columns; with
// columns 0 a failure names the index alone.
::testing::AssertionResult SameBits(std::span<const double> a, std::span<const double> b,
                                    int columns = 0);

// The value array of a surface, node (i, j) at i + j * xnum.
inline std::span<const double> ValuesOf(const NVaro::CVaroSurface& surface) {
    return {surface.data(), surface.nodeCount()};
}

// Same shape and same bits at every node.
::testing::AssertionResult SameBits(const NVaro::CVaroSurface& a, const NVaro::CVaroSurface& b);

}  // namespace varo_test
