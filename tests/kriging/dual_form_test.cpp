// The pieces behind the gridder's sweeps: the Cholesky solver, the dual weights of the pinned
// kernel against the direct estimate, and the coincident-sample check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/same_bits.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/kriging/detail/dual_form.h"
#include "varo/kriging/detail/spd_solver.h"
#include "varo/kriging/kriging_model.h"

namespace {

using NBase::detail::WorkerTeam;
using NKGrid::detail::CholeskyDecompose;
using NKGrid::detail::CholeskySolve;

// Symmetric with entries in [-1, 1] off the diagonal and n on it: strictly diagonally dominant,
// so positive definite.
std::vector<double> RandomSpd(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Each pair below the diagonal is drawn once and written to both (i, j) and (j, i), which
        // keeps the matrix symmetric. Storage is row by row, with element (i, j) at i * n + j.
        for (int j = 0; j < i; ++j) {
            const double v = value(random);
            a[static_cast<std::size_t>(i * n + j)] = v;
            a[static_cast<std::size_t>(j * n + i)] = v;
        }
        a[static_cast<std::size_t>(i * n + i)] = n;
    }
    return a;
}

TEST(CholeskySolver, SolvesPositiveDefiniteSystems) {
    // The sizes run from a single element through both sides of 64 to 1030, which lies above the
    // 1024 where the factorisation starts to work in blocks. No team is passed, so the blocked
    // path is also covered without threads.
    for (int n : {1, 3, 4, 5, 63, 64, 65, 150, 1030}) {
        const std::vector<double> a = RandomSpd(n, 3u + static_cast<unsigned>(n));
        // The decomposition overwrites its input with the factor, so the original matrix is kept
        // to build the right-hand side.
        std::vector<double> l = a;
        ASSERT_TRUE(CholeskyDecompose(l.data(), static_cast<std::size_t>(n), n, nullptr)) << n;
        std::vector<double> x(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            x[static_cast<std::size_t>(k)] = std::cos(k);
        }
        std::vector<double> b(static_cast<std::size_t>(n), 0.0);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                b[static_cast<std::size_t>(i)] +=
                    a[static_cast<std::size_t>(i * n + j)] * x[static_cast<std::size_t>(j)];
            }
        }
        // The solver replaces b by the solution. As b was built as a times the known x, it must
        // now hold x again.
        CholeskySolve(l.data(), static_cast<std::size_t>(n), n, b.data());
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(b[static_cast<std::size_t>(k)], x[static_cast<std::size_t>(k)], 1e-10)
                << "n " << n;
        }
    }
}

TEST(CholeskySolver, RefusesMatricesThatAreNotPositiveDefinite) {
    struct Case {
        const char* name;
        std::vector<double> a;
    };
    // In the indefinite case the second pivot is 1 - 2 * 2 = -3, and in the singular case it is 1
    // - 1 = 0. The NaN case needs care because every ordered comparison with NaN is false: a test
    // that refuses pivots <= 0 would let it pass.
    const Case cases[] = {
        {"indefinite", {1, 2, 2, 1}},
        {"singular", {1, 1, 1, 1}},
        {"negative diagonal", {-1, 0, 0, 1}},
        {"not finite", {std::numeric_limits<double>::quiet_NaN(), 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // The decomposition writes into its array, and the cases are const, so it works on a copy.
        std::vector<double> a = c.a;
        EXPECT_FALSE(CholeskyDecompose(a.data(), 2, 2, nullptr)) << c.name;
    }
}

TEST(CholeskySolver, TeamGivesTheSameFactorBitForBit) {
    // Above 1024 the factorisation works in blocks shared by the team.
    const int n = 1100;
    const std::vector<double> a = RandomSpd(n, 77u);
    std::vector<double> serial = a;
    ASSERT_TRUE(CholeskyDecompose(serial.data(), n, n, nullptr));
    // The number of threads must not change the order in which any element's terms are added,
    // since a different order could round differently and fail the bitwise comparison.
    for (int threads : {2, 5}) {
        WorkerTeam team(threads);
        std::vector<double> shared = a;
        ASSERT_TRUE(CholeskyDecompose(shared.data(), n, n, &team));
        // The factor is the lower triangle: columns 0 ... i of row i.
        for (int i = 0; i < n; ++i) {
            // Row 2 starts at element 2200 and contributes 3 entries. What lies to the right of
            // the diagonal is not part of the factor and is left out of the comparison.
            const auto row = static_cast<std::size_t>(i * n);
            const auto length = static_cast<std::size_t>(i + 1);
            EXPECT_TRUE(varo_test::SameBits(std::span(serial).subspan(row, length),
                                            std::span(shared).subspan(row, length)))
                << "row " << i << " threads " << threads;
        }
    }
}

TEST(PinnedDualWeights, AgreeWithTheDirectEstimate) {
    using Sample = NKGrid::TPoint3D<double>;
    // One generator runs through all cases, so the samples of a case depend on the draws before
    // it; inserting or reordering cases changes the data of the later ones.
    std::mt19937 random(8);
    std::uniform_real_distribution<double> coordinate(0.0, 500.0);
    struct Case {
        const char* name;
        int n;
        bool sampleOnCentroid;
        double slope;
    };
    for (const Case& c :
         {Case{"three samples", 3, false, 1.0}, Case{"two hundred", 200, false, 1.0},
          Case{"a sample on the centroid", 40, true, 1.0}, Case{"slope 3", 50, false, 3.0}}) {
        std::vector<Sample> samples;
        for (int k = 0; k < c.n; ++k) {
            const double x = coordinate(random);
            const double y = coordinate(random);
            // The values stay between 80 and 220, well away from 0, so the relative tolerances
            // below keep a useful size.
            samples.push_back({x, y, 100.0 + 0.2 * x + std::sin(y / 30.0) * 20.0});
        }
        if (c.sampleOnCentroid) {
            double cx = 0, cy = 0;
            for (const Sample& s : samples) {
                cx += s.x;
                cy += s.y;
            }
            // The centroid of the set including the new sample stays where it is.
            samples.push_back({cx / c.n, cy / c.n, 111.0});
        }
        std::vector<double> xs, ys, zs;
        for (const Sample& s : samples) {
            xs.push_back(s.x);
            ys.push_back(s.y);
            zs.push_back(s.z);
        }
        // Taken from the samples and not from c.n, because the centroid case has 41 points where
        // c.n says 40.
        const int n = static_cast<int>(samples.size());
        std::vector<double> weights, scratch;
        // The weights are solved for once per sample set and belong to these positions, values and
        // slope, so the dual form below must be built with the same arrays and the same slope.
        ASSERT_TRUE(NKGrid::detail::PinnedDualWeights(xs.data(), ys.data(), zs.data(), n, c.slope,
                                                      weights, scratch, nullptr))
            << c.name;
        const NKGrid::detail::DualForm dual(xs.data(), ys.data(), weights.data(), n, c.slope);
        // The reference takes the direct route and makes its estimate for each position from the
        // samples, so an error in the dual weights does not carry over to it.
        NKGrid::TKriging<double, std::vector<Sample>::iterator> model(samples.begin(),
                                                                      samples.end(), c.slope);
        for (int k = 0; k < 25; ++k) {
            // The 25 positions run from (-50, 520) to (550, -32), so the line starts and ends
            // outside the 0 .. 500 square and checks extrapolation as well as the interior.
            const double x = -50.0 + 25.0 * k;
            const double y = 520.0 - 23.0 * k;
            const double expected = model.Estimate(x, y, samples.begin(), samples.end());
            EXPECT_NEAR(dual.Evaluate(x, y), expected, 1e-9 * std::fabs(expected)) << c.name;
        }
        // The estimate has to pass through the data: at a sample's own position it returns that
        // sample's z.
        for (const Sample& s : samples) {
            EXPECT_NEAR(dual.Evaluate(s.x, s.y), s.z, 1e-9 * std::fabs(s.z)) << c.name;
        }
    }
}

TEST(CoincidentPoints, FindsSharedPositionsOnly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
        bool expected;
    };
    // Both coordinates must match in the same sample, and the matching pair need not be adjacent:
    // samples 0 and 2 share (3, 4). Zero and negative zero compare equal although their bits
    // differ, so a check on bit patterns would miss them, while NaN is unequal even to itself.
    const Case cases[] = {
        {"distinct", {0, 1, 0}, {0, 0, 1}, false},
        {"same x only", {1, 1}, {0, 2}, false},
        {"shared position", {3, 1, 3}, {4, 0, 4}, true},
        {"zero and negative zero", {0.0, -0.0}, {5, 5}, true},
        {"not-a-number never coincides", {nan, nan}, {1, 1}, false},
        {"empty", {}, {}, false},
    };
    for (const Case& c : cases) {
        // For the empty case data() may be a null pointer, so the count of 0 has to keep the
        // function from reading it.
        EXPECT_EQ(NKGrid::detail::HasCoincidentPoints(c.xs.data(), c.ys.data(),
                                                      static_cast<int>(c.xs.size())),
                  c.expected)
            << c.name;
    }
}

}  // namespace
