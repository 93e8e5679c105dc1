// TKriging: the bordered system of the linear semivariogram, exact interpolation, slope
// invariance, the estimate against an independent solve and the dual weights.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "varo/kriging/kriging_model.h"

namespace {

using Sample = NKGrid::TPoint3D<double>;
using Samples = std::vector<Sample>;
using Model = NKGrid::TKriging<double, Samples::iterator>;

// The z values stay between 1750 and 2350, so the relative tolerances in the tests never shrink to
// zero. A fixed seed repeats the same samples from run to run.
Samples RandomSamples(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
    Samples samples;
    for (int k = 0; k < n; ++k) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        samples.push_back({x, y, 2000.0 + 0.3 * x - 0.2 * y + 50.0 * std::sin(x / 90.0)});
    }
    return samples;
}

// The ordinary-kriging estimate by another route: the system [G 1; 1' 0] [lambda; mu] =
// [g(x); 1] solved by Gaussian elimination in long double.
double IndependentEstimate(const Samples& samples, double slope, double x, double y) {
    const std::size_t n = samples.size() + 1;
    // Filling with ones sets the border row and column and also the right side of the last row,
    // which makes the weights add up to 1. Only the corner, the distances and the other right
    // sides are overwritten below. The samples must be at different places, or two rows are equal
    // and there is no solution.
    std::vector<std::vector<long double>> a(n, std::vector<long double>(n + 1, 1.0L));
    a[n - 1][n - 1] = 0.0L;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = 0; j + 1 < n; ++j) {
            a[i][j] = slope * std::hypot(static_cast<long double>(samples[i].x - samples[j].x),
                                         static_cast<long double>(samples[i].y - samples[j].y));
        }
        a[i][n] = slope * std::hypot(static_cast<long double>(samples[i].x - x),
                                     static_cast<long double>(samples[i].y - y));
    }
    // Row exchange is essential here: the distance of a sample to itself is 0, so the very first
    // diagonal entry is zero and could not be divided by.
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t best = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[best][c])) {
                best = r;
            }
        }
        std::swap(a[c], a[best]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const long double f = a[r][c] / a[c][c];
            // The loop runs up to and including column n, so the right side is reduced together
            // with the matrix.
            for (std::size_t k = c; k <= n; ++k) {
                a[r][k] -= f * a[c][k];
            }
        }
    }
    std::vector<long double> w(n);
    // The index is unsigned, so the test comes before the decrement; the body sees n - 1 down to 0
    // and the loop ends without wrapping.
    for (std::size_t r = n; r-- > 0;) {
        long double s = a[r][n];
        for (std::size_t k = r + 1; k < n; ++k) {
            s -= a[r][k] * w[k];
        }
        w[r] = s / a[r][r];
    }
    long double estimate = 0.0L;
    // The last unknown is the multiplier mu. It belongs to the constraint and carries no sample
    // value, so it is left out of the sum.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        estimate += w[k] * samples[k].z;
    }
    return static_cast<double>(estimate);
}

TEST(KrigingModel, OneSampleGivesItsValueEverywhere) {
    Samples samples = {{10.0, 20.0, 7.5}};
    Model model(samples.begin(), samples.end(), 1.0);
    // The order is the number of samples plus one for the constraint row. With one sample that row
    // alone fixes the weight at 1, so the distance to the point has no influence.
    EXPECT_EQ(model.Order(), 2);
    for (auto [x, y] : {std::pair{10.0, 20.0}, {0.0, 0.0}, {-500.0, 1e4}, {10.5, 19.0}}) {
        EXPECT_NEAR(model.Estimate(x, y, samples.begin(), samples.end()), 7.5, 1e-12);
    }
}

TEST(KrigingModel, TwoSamplesGiveTheMeanHalfwayAndTheirValuesAtThemselves) {
    Samples samples = {{0.0, 0.0, 10.0}, {4.0, 3.0, 20.0}};
    Model model(samples.begin(), samples.end(), 1.0);
    // The samples are 5 apart and the point is 2.5 from both. The equations 5 * w2 + mu = 2.5 and
    // 5 * w1 + mu = 2.5 with w1 + w2 = 1 give weights of 0.5 and mu = 0, hence 15.
    EXPECT_NEAR(model.Estimate(2.0, 1.5, samples.begin(), samples.end()), 15.0, 1e-12);
    EXPECT_NEAR(model.Estimate(0.0, 0.0, samples.begin(), samples.end()), 10.0, 1e-12);
    EXPECT_NEAR(model.Estimate(4.0, 3.0, samples.begin(), samples.end()), 20.0, 1e-12);
}

TEST(KrigingModel, InterpolatesEverySampleExactly) {
    for (int n : {3, 17, 150}) {
        Samples samples = RandomSamples(n, 7u + static_cast<unsigned>(n));
        Model model(samples.begin(), samples.end(), 1.0);
        for (const Sample& s : samples) {
            EXPECT_NEAR(model.Estimate(s.x, s.y, samples.begin(), samples.end()), s.z,
                        1e-9 * std::fabs(s.z))
                << "n " << n;
        }
    }
}

TEST(KrigingModel, EstimateAgreesWithAnIndependentSolve) {
    Samples samples = RandomSamples(40, 3u);
    Model model(samples.begin(), samples.end(), 1.0);
    std::mt19937 random(5);
    // The range goes 100 beyond the samples on every side, so points outside the cloud can be
    // drawn too.
    std::uniform_real_distribution<double> coordinate(-100.0, 1100.0);
    for (int k = 0; k < 20; ++k) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        const double expected = IndependentEstimate(samples, 1.0, x, y);
        EXPECT_NEAR(model.Estimate(x, y, samples.begin(), samples.end()), expected,
                    1e-10 * std::fabs(expected));
    }
}

// The slope multiplies the distances on both sides of the system. The weights therefore stay the
// same and only mu is scaled, so estimates may differ by rounding alone.
TEST(KrigingModel, EstimatesDoNotDependOnTheSlope) {
    Samples samples = RandomSamples(30, 11u);
    Model reference(samples.begin(), samples.end(), 1.0);
    for (double slope : {1e-3, 0.5, 3.0, 1e4}) {
        Model model(samples.begin(), samples.end(), slope);
        for (auto [x, y] : {std::pair{12.0, 800.0}, {500.0, 500.0}, {-300.0, 50.0}}) {
            const double expected = reference.Estimate(x, y, samples.begin(), samples.end());
            EXPECT_NEAR(model.Estimate(x, y, samples.begin(), samples.end()), expected,
                        1e-10 * std::fabs(expected))
                << "slope " << slope;
        }
    }
}

TEST(KrigingModel, EmptyRangeThrowsNumericException) {
    Samples samples;
    try {
        Model model(samples.begin(), samples.end(), 1.0);
        // This is reached only if the constructor returns; the exception has to come from building
        // the model, before any estimate is asked for.
        ADD_FAILURE() << "no exception";
    } catch (const NKGrid::NumericException& e) {
        EXPECT_STREQ(e.what(), "Numeric Exception");
    }
    // The exception is also a BaseException and a std::runtime_error.
    EXPECT_THROW(Model(samples.begin(), samples.end(), 1.0), NKGrid::BaseException);
    EXPECT_THROW(Model(samples.begin(), samples.end(), 1.0), std::runtime_error);
}

TEST(KrigingModel, FirstPivotIsTheUnbiasednessRow) {
    for (int n : {1, 2, 5, 64, 300}) {
        Samples samples = RandomSamples(n, 100u + static_cast<unsigned>(n));
        Model model(samples.begin(), samples.end(), 1.0);
        ASSERT_EQ(model.Pivots().size(), static_cast<std::size_t>(n + 1));
        // Pivot indices count from 0, so n is the last row, the one that holds the ones. Distances
        // in the first column are usually far larger than 1, so a plain search for the largest
        // unscaled entry would normally choose another row.
        EXPECT_EQ(model.Pivots()[0], n) << "n " << n;
    }
}

TEST(KrigingModel, DegenerateSampleSetsBuildWithoutException) {
    struct Case {
        const char* name;
        Samples samples;
    };
    const Case cases[] = {
        {"two samples at the same place", {{5, 5, 1}, {5, 5, 3}, {9, 1, 2}}},
        {"the same sample twice", {{5, 5, 1}, {5, 5, 1}}},
        {"collinear samples", {{0, 0, 1}, {1, 1, 2}, {2, 2, 4}, {5, 5, 3}}},
    };
    for (const Case& c : cases) {
        // The model's iterator type is the non-const one, and the case is const, so the samples
        // are copied first.
        Samples samples = c.samples;
        ASSERT_NO_THROW(Model(samples.begin(), samples.end(), 1.0)) << c.name;
        Model model(samples.begin(), samples.end(), 1.0);
        // Two samples at one place make the system singular, and no particular value is required
        // then, only a finite one. The collinear samples are all at different places, and the next
        // test holds them to exact values.
        EXPECT_TRUE(std::isfinite(model.Estimate(3.0, 1.0, samples.begin(), samples.end())))
            << c.name;
    }
}

TEST(KrigingModel, CollinearSamplesAreStillInterpolatedExactly) {
    Samples samples = {{0, 0, 1}, {1, 1, 2}, {2, 2, 4}, {5, 5, 3}};
    Model model(samples.begin(), samples.end(), 1.0);
    for (const Sample& s : samples) {
        EXPECT_NEAR(model.Estimate(s.x, s.y, samples.begin(), samples.end()), s.z, 1e-12);
    }
}

TEST(KrigingModel, EstimateReadsOnlyTheModelsSamplesFromFirst) {
    // The model is built over the first three samples; Estimate is handed the longer list and a
    // last iterator that is not used.
    Samples samples = {{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {5, 5, 1000}};
    Model model(samples.begin(), samples.begin() + 3, 1.0);
    // The value for each weight is read by counting on from first, so first must point to the
    // samples the model was built from, in the same order. Passing begin as last as well shows
    // that it does not limit the reading.
    EXPECT_NEAR(model.Estimate(10, 0, samples.begin(), samples.begin()), 2.0, 1e-12);
}

TEST(KrigingModel, DualWeightsGiveTheEstimate) {
    Samples samples = RandomSamples(120, 21u);
    Model model(samples.begin(), samples.end(), 2.0);
    std::vector<double> w;
    // The weights come from one solve with the sample values on the right side. Because the matrix
    // is symmetric, they then serve every point: the estimate is a constant plus the weighted
    // semivariogram values, with no further solve per point.
    model.DualWeights(samples.begin(), w);
    ASSERT_EQ(w.size(), samples.size() + 1);
    for (auto [x, y] : {std::pair{1.0, 2.0}, {333.0, 777.0}, {999.0, 0.5}}) {
        double dual = w.back();
        for (std::size_t k = 0; k < samples.size(); ++k) {
            // The factor 2.0 is the slope given to the model. The weights are tied to that slope,
            // so the sum has to use the same one; the constant in w.back() is already in the
            // total.
            dual += 2.0 * std::hypot(samples[k].x - x, samples[k].y - y) * w[k];
        }
        const double direct = model.Estimate(x, y, samples.begin(), samples.end());
        EXPECT_NEAR(dual, direct, 1e-9 * std::fabs(direct));
    }
}

}  // namespace

namespace {

TEST(KrigingModel, EstimateManyEqualsEstimateBitForBit) {
    Samples samples = RandomSamples(90, 31u);
    // This repeats the place of sample 5 with z lower by 4, so the equality is tested where
    // rounding decides the result and any difference in the order of operations would show.
    samples.push_back({samples[5].x, samples[5].y, samples[5].z - 4.0});  // a singular system
    Model model(samples.begin(), samples.end(), 1.0);
    std::vector<double> xs, ys;
    // The thirteen points run from (-50, 1000) to (946, 148); one more is added exactly on the
    // doubled sample.
    for (int k = 0; k < 13; ++k) {
        xs.push_back(-50.0 + 83.0 * k);
        ys.push_back(1000.0 - 71.0 * k);
    }
    xs.push_back(samples[5].x);
    ys.push_back(samples[5].y);
    // The output must already have room for all points, as only a bare pointer is passed. The
    // scratch vector may start empty.
    std::vector<double> out(xs.size());
    std::vector<double> scratch;
    model.EstimateMany(xs.data(), ys.data(), static_cast<int>(xs.size()), samples.begin(),
                       out.data(), scratch);
    for (std::size_t l = 0; l < xs.size(); ++l) {
        // No tolerance is allowed, so the batch form must do the same operations in the same order
        // as Estimate for each point.
        EXPECT_EQ(out[l], model.Estimate(xs[l], ys[l], samples.begin(), samples.end())) << l;
    }
}

}  // namespace
