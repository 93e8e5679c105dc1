// TMatrix: storage, the unimplemented operations, the Crout decomposition (tie rule, pivot
// replacement, the failing row) and the solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/same_bits.h"
#include "varo/kriging/matrix.h"

namespace {

using varo_test::SameBits;

using NKGrid::MatrixException;
using NKGrid::NumericException;
using NKGrid::TMatrix;

// These tests pin the exact results of TMatrix, mostly with matrices small enough to trace by
// hand. LUDecompose overwrites the matrix with its factors and fills the pivot list and the
// parity; LUSolve then needs both that overwritten matrix and that pivot list, and turns the
// right-hand side into the solution in place. Larger random matrices are checked against
// ReferenceCrout, which therefore has to follow the same order of operations. FromRows builds the
// small square inputs and takes the order from the number of rows, so each row needs at least that
// many values.
TMatrix<double> FromRows(const std::vector<std::vector<double>>& rows) {
    TMatrix<double> m;
    const int n = static_cast<int>(rows.size());
    m.Resize(n, n);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            m(r, c) = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        }
    }
    return m;
}

// The decomposition written out as a textbook Crout loop (running sums in ascending k), to
// compare the library's blocked and threaded code with, bit for bit.
void ReferenceCrout(std::vector<double>& a, int n, std::vector<int>& pivots, int& parity) {
    auto at = [&](int r, int c) -> double& {
        return a[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) +
                 static_cast<std::size_t>(c)];
    };
    std::vector<double> scale(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        double big = 0.0;
        for (int c = 0; c < n; ++c) {
            big = std::max(big, std::fabs(at(r, c)));
        }
        // Each row's score is measured against its own largest entry, so multiplying a whole row
        // by a constant hardly affects the pivot choice. A row of zeros would divide by zero here;
        // callers pass none.
        scale[static_cast<std::size_t>(r)] = 1.0 / big;
    }
    pivots.assign(static_cast<std::size_t>(n), 0);
    parity = 1;
    for (int j = 0; j < n; ++j) {
        // Rows must go downwards: the sum for row i reads at(k, j) for k < i, which has to be
        // final already. Rows up to j give the upper factor, rows below j the lower factor still
        // to be divided by the pivot.
        for (int i = 0; i < n; ++i) {
            double sum = at(i, j);
            for (int k = 0; k < std::min(i, j); ++k) {
                sum -= at(i, k) * at(k, j);
            }
            at(i, j) = sum;
        }
        int p = j;
        double big = 0.0;
        for (int i = j; i < n; ++i) {
            const double t = scale[static_cast<std::size_t>(i)] * std::fabs(at(i, j));
            // With >= the last of several equal scores wins. Changing it to > would pick the
            // earlier row and alter pivots, parity and factors.
            if (t >= big) {
                big = t;
                p = i;
            }
        }
        if (p != j) {
            // The whole row moves, including the multipliers already stored left of column j, so
            // the lower factor stays in step with the row order.
            for (int c = 0; c < n; ++c) {
                std::swap(at(p, c), at(j, c));
            }
            parity = -parity;
            // Only one direction is copied: row j is finished after this step and its scale is not
            // read again.
            scale[static_cast<std::size_t>(p)] = scale[static_cast<std::size_t>(j)];
        }
        // Entry j is the row swapped with row j at step j, not a finished permutation; the swaps
        // have to be replayed in order.
        pivots[static_cast<std::size_t>(j)] = p;
        // The replacement is positive whatever the sign of the small pivot, and a magnitude of
        // exactly 1.5e-16 is kept.
        if (std::fabs(at(j, j)) < 1.5e-16) {
            at(j, j) = 1.5e-16;
        }
        // Multiplying by the reciprocal can round differently from dividing by the pivot, so a
        // plain division here could break the bit-for-bit comparison.
        const double f = 1.0 / at(j, j);
        for (int i = j + 1; i < n; ++i) {
            at(i, j) *= f;
        }
    }
}

TEST(MatrixStorage, ResizeZeroesAndLaysOutRowByRow) {
    TMatrix<double> m;
    EXPECT_EQ(m.FirstDimension(), 0);
    EXPECT_EQ(m.SecondDimension(), 0);
    EXPECT_EQ(m.data(), nullptr);
    m.Resize(4, 3);
    EXPECT_EQ(m.FirstDimension(), 4);
    EXPECT_EQ(m.SecondDimension(), 3);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(m.data()[k], 0.0);
    }
    m(2, 1) = 7.0;
    // The first dimension is the row stride: element (2, 1) lies at 2 * 4 + 1 = 9.
    EXPECT_EQ(m.data()[2 * 4 + 1], 7.0);
    m.Resize(2, 2);
    EXPECT_EQ(m(0, 0), 0.0);
    EXPECT_EQ(m(1, 1), 0.0);
    m.Resize(0, 0);
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_THROW(m.Resize(-1, 2), MatrixException);
}

TEST(MatrixStorage, CopiesAreDeep) {
    TMatrix<double> a = FromRows({{1, 2}, {3, 4}});
    TMatrix<double> b(a);
    b(0, 0) = 9.0;
    EXPECT_EQ(a(0, 0), 1.0);
    TMatrix<double> c;
    c = a;
    a(1, 1) = -1.0;
    EXPECT_EQ(c(1, 1), 4.0);
}

TEST(MatrixStorage, UnimplementedOperationsThrowMatrixException) {
    TMatrix<double> m;
    EXPECT_THROW(m.Read("x"), MatrixException);
    EXPECT_THROW(m.Write("x"), MatrixException);
}

TEST(MatrixDecompose, HandWorkedTwoByTwo) {
    // scale = (1/2, 1/4): column 0 scores 0.5 and 0.75, row 1 is the pivot.
    TMatrix<double> m = FromRows({{1, 2}, {3, 4}});
    std::vector<int> pivots;
    int parity = 0;
    m.LUDecompose(pivots, parity);
    // The second entry is 1 because the last step has only its own row to choose from. One swap in
    // total makes the parity -1.
    EXPECT_EQ(pivots, (std::vector<int>{1, 1}));
    EXPECT_EQ(parity, -1);
    EXPECT_EQ(m(0, 0), 3.0);
    EXPECT_EQ(m(0, 1), 4.0);
    // Written as a product with 1/3, as the decomposition computes it, since the comparison is
    // exact. The last pivot is then 2 - (1/3) * 4, about 2/3.
    EXPECT_EQ(m(1, 0), 1.0 * (1.0 / 3.0));
    EXPECT_EQ(m(1, 1), 2.0 - (1.0 * (1.0 / 3.0)) * 4.0);
}

TEST(MatrixDecompose, EqualScoresGoToTheLaterRow) {
    // Rows (1, 0) and (2, 1) both score 1 in column 0.
    TMatrix<double> m = FromRows({{1, 0}, {2, 1}});
    std::vector<int> pivots;
    int parity = 0;
    m.LUDecompose(pivots, parity);
    // The scales are 1 and 1/2, so the scores are 1 * 1 and 2 * 1/2. After the swap the multiplier
    // is 1/2 and the last pivot 0 - 0.5 * 1 = -0.5.
    EXPECT_EQ(pivots[0], 1);
    EXPECT_EQ(parity, -1);
    EXPECT_EQ(m(0, 0), 2.0);
    EXPECT_EQ(m(1, 0), 0.5);
    EXPECT_EQ(m(1, 1), -0.5);
}

TEST(MatrixDecompose, TinyPivotsAreReplacedBelowTheLimitOnly) {
    // Rows (1, 0) and (1, v) tie in column 0, so they are swapped and the last pivot is -v.
    const double limit = 1.5e-16;
    // The largest double under the limit, so the cases differ from it by a single step.
    const double below = std::nextafter(limit, 0.0);
    struct Case {
        const char* name;
        double v;
        double pivot;
    };
    const Case cases[] = {
        {"zero", 0.0, limit},
        {"just below, positive pivot", -below, limit},
        {"just below, negative pivot", below, limit},
        {"exactly the limit, negative pivot", limit, -limit},
        {"exactly the limit, positive pivot", -limit, limit},
        {"above the limit", -2e-16, 2e-16},
    };
    for (const Case& c : cases) {
        TMatrix<double> m = FromRows({{1, 0}, {1, c.v}});
        std::vector<int> pivots;
        int parity = 0;
        EXPECT_NO_THROW(m.LUDecompose(pivots, parity)) << c.name;
        EXPECT_EQ(pivots[0], 1) << c.name;
        EXPECT_EQ(m(1, 1), c.pivot) << c.name;
    }
}

TEST(MatrixDecompose, RowBelowTheLimitThrowsAndLeavesTheMatrixUnchanged) {
    struct Case {
        const char* name;
        double rowValue;
        bool throws;
    };
    const Case cases[] = {
        {"all-zero row", 0.0, true},
        {"row of 1e-16", 1e-16, true},
        {"row of exactly 1.5e-16", 1.5e-16, false},
    };
    for (const Case& c : cases) {
        // The middle row's largest magnitude is rowValue itself, so this value alone decides
        // whether the row is refused. It stands second, so a row that passes comes before it.
        TMatrix<double> m = FromRows({{4, 1, 2}, {c.rowValue, -c.rowValue, 0}, {1, 5, 3}});
        const TMatrix<double> before(m);
        std::vector<int> pivots;
        int parity = 0;
        if (!c.throws) {
            EXPECT_NO_THROW(m.LUDecompose(pivots, parity)) << c.name;
            continue;
        }
        try {
            m.LUDecompose(pivots, parity);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const NumericException& e) {
            EXPECT_STREQ(e.what(), "Numeric Exception") << c.name;
        }
        EXPECT_TRUE(SameBits(std::span<const double>(m.data(), 9),
                             std::span<const double>(before.data(), 9), 3))
            << c.name;
    }
}

TEST(MatrixDecompose, SingularMatrixDecomposesWithoutException) {
    // Two equal rows cancel: after the swaps the last pivot is 3 - 1 * 3 - 0 * 1 = 0, which is
    // replaced by the limit, so no division by zero occurs.
    TMatrix<double> m = FromRows({{1, 2, 3}, {1, 2, 3}, {0, 1, 1}});
    std::vector<int> pivots;
    int parity = 0;
    EXPECT_NO_THROW(m.LUDecompose(pivots, parity));
    for (int k = 0; k < 9; ++k) {
        EXPECT_TRUE(std::isfinite(m.data()[k]));
    }
}

TEST(MatrixDecompose, OrderAboveTheRowStrideIsRefused) {
    TMatrix<double> m;
    // The order is the second dimension, 3, while a row holds only 2 elements.
    m.Resize(2, 3);
    std::vector<int> pivots;
    int parity = 0;
    EXPECT_THROW(m.LUDecompose(pivots, parity), MatrixException);
}

// The blocked, threaded decomposition against the textbook loop, bit for bit: sizes around the
// panel width (64), the tile shape (6 x 8) and large enough to use several threads.
TEST(MatrixDecompose, BlockedFactorsEqualTheTextbookLoopBitForBit) {
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int n : {1, 2, 5, 7, 63, 64, 65, 129, 200, 301, 389}) {
        std::vector<double> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
        for (double& v : a) {
            v = value(random);
        }
        // A few exact ties and a zero pivot candidate.
        if (n > 3) {
            // Row 0 gets a zero in column 1, and rows 0 and 1 start with the same value. The guard
            // matters for n = 1, where these elements do not exist.
            a[1] = 0.0;
            a[static_cast<std::size_t>(n)] = a[0];
        }
        std::vector<double> expected = a;
        std::vector<int> expectedPivots;
        int expectedParity = 0;
        ReferenceCrout(expected, n, expectedPivots, expectedParity);
        for (int threads : {1, 3, 8}) {
            TMatrix<double> m;
            m.Resize(n, n);
            // The decomposition works in place, so every thread count starts from a fresh copy of
            // the same input.
            std::memcpy(m.data(), a.data(), a.size() * sizeof(double));
            std::vector<int> pivots;
            int parity = 0;
            m.LUDecompose(pivots, parity, threads);
            EXPECT_EQ(pivots, expectedPivots) << "n " << n << " threads " << threads;
            EXPECT_EQ(parity, expectedParity) << "n " << n << " threads " << threads;
            EXPECT_TRUE(SameBits(std::span<const double>(m.data(), a.size()), expected, n))
                << "n " << n << " threads " << threads;
        }
    }
}

TEST(MatrixDecompose, WiderRowStrideKeepsTheTailUntouched) {
    // First dimension 5, order 3: only the leading 3 x 3 block of each row takes part.
    TMatrix<double> m;
    m.Resize(5, 3);
    const double rows[3][3] = {{2, 1, 1}, {4, 3, 3}, {8, 7, 9}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m(r, c) = rows[r][c];
        }
        // Marker values differ per row. Column 0 ties between rows 0 and 1 (2/2 and 4/4), so a
        // swap does happen, and one that moved the full stride would exchange 100 and 101.
        m(r, 3) = 100.0 + r;
        m(r, 4) = 200.0 + r;
    }
    std::vector<int> pivots;
    int parity = 0;
    m.LUDecompose(pivots, parity);
    std::vector<double> b = {4, 10, 24};  // A (1, 1, 1)
    m.LUSolve(pivots, b);
    for (double v : b) {
        EXPECT_NEAR(v, 1.0, 1e-14);
    }
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(m(r, 3), 100.0 + r);
        EXPECT_EQ(m(r, 4), 200.0 + r);
    }
}

TEST(MatrixSolve, SolutionSatisfiesTheOriginalSystem) {
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int n : {1, 3, 50, 257}) {
        TMatrix<double> m;
        m.Resize(n, n);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                // The added 4 puts the diagonal between 3 and 5, away from zero.
                m(r, c) = value(random) + (r == c ? 4.0 : 0.0);
            }
        }
        const TMatrix<double> original(m);
        std::vector<double> x(static_cast<std::size_t>(n));
        for (double& v : x) {
            v = value(random);
        }
        std::vector<double> b(static_cast<std::size_t>(n), 0.0);
        for (int r = 0; r < n; ++r) {
            // Summing in long double keeps rounding in the right-hand side small where that type
            // is wider than double, so the tolerance mainly measures the solver.
            long double s = 0;
            for (int c = 0; c < n; ++c) {
                s += static_cast<long double>(original(r, c)) * x[static_cast<std::size_t>(c)];
            }
            b[static_cast<std::size_t>(r)] = static_cast<double>(s);
        }
        std::vector<int> pivots;
        int parity = 0;
        m.LUDecompose(pivots, parity);
        m.LUSolve(pivots, b);
        for (int k = 0; k < n; ++k) {
            // b now holds the solution and is compared with the x it was built from.
            EXPECT_NEAR(b[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(k)], 1e-12)
                << "n " << n << " k " << k;
        }
    }
}

TEST(MatrixSolve, MismatchedSizesAreRefused) {
    TMatrix<double> m = FromRows({{2, 1}, {1, 3}});
    std::vector<int> pivots;
    int parity = 0;
    m.LUDecompose(pivots, parity);
    std::vector<double> shortB = {1.0};
    EXPECT_THROW(m.LUSolve(pivots, shortB), MatrixException);
    std::vector<double> b = {1.0, 2.0};
    // The length is right here, but 5 is not a row of a 2 x 2 matrix: the entries are checked as
    // well as the sizes.
    std::vector<int> badPivots = {0, 5};
    EXPECT_THROW(m.LUSolve(badPivots, b), MatrixException);
    std::vector<int> shortPivots = {0};
    EXPECT_THROW(m.LUSolve(shortPivots, b), MatrixException);
}

TEST(MatrixDecompose, FloatMatrixUsesTheSameLoop) {
    TMatrix<float> m;
    m.Resize(2, 2);
    m(0, 0) = 1;
    m(0, 1) = 2;
    m(1, 0) = 3;
    m(1, 1) = 4;
    std::vector<int> pivots;
    int parity = 0;
    m.LUDecompose(pivots, parity);
    EXPECT_EQ(pivots, (std::vector<int>{1, 1}));
    // The right-hand side is 1 * 1 + 2 * 2 = 5 and 3 * 1 + 4 * 2 = 11. The looser tolerance allows
    // for single precision.
    std::vector<float> b = {5, 11};  // (1, 2)
    m.LUSolve(pivots, b);
    EXPECT_NEAR(b[0], 1.0f, 1e-5f);
    EXPECT_NEAR(b[1], 2.0f, 1e-5f);
}

}  // namespace
