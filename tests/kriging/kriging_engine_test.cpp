// CKrigingEstimator and CKrigingGridder: exact interpolation and the standard deviation at the
// samples, estimate and variance against the kriging system solved directly, local against
// global neighbourhoods, rotated anisotropy, faults and the search limits (octants, search
// distance, minimum count), merged samples, thread counts, refused settings, singular systems
// and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kriging_test_support.h"
#include "support/cancel_observer.h"
#include "support/same_bits.h"
#include "varo/kriging/kriging_engine.h"

namespace {

using kriging_test::Columns;
using kriging_test::ColumnsOf;
using kriging_test::MakeData;
using kriging_test::MakeSurface;
using kriging_test::Point;
using kriging_test::RandomPoints;
using NKGrid::CKrigingEstimator;
using NKGrid::CKrigingGridder;
using NKGrid::CKrigingReport;
using NKGrid::CKrigingSettings;
using NKGrid::KrigingKind;
using NKGrid::Variogram;
using NKGrid::VariogramStructure;
using NKGrid::VariogramType;
using NVaro::CVaroSurface;
using NVaro::kUndefinedValue;
using varo_test::SameBits;

using Faults = std::vector<std::vector<std::pair<double, double>>>;

// ---------------------------------------------------------------------------------------------
// The independent route: the kriging system written out and solved by elimination.

// Solves a x = b (a: n x n, row by row) by Gaussian elimination with partial pivoting; x
// replaces b. False when a pivot is 0.
bool SolveByElimination(std::vector<double> a, std::vector<double>& b) {
    // The order of the system is read from `b`, and `a` must hold n x n values. The matrix is
    // passed by value, so the elimination works on a copy, while `b` is overwritten with the
    // solution; callers that still need the right side keep their own copy.
    const std::size_t n = b.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r) {
            // The strict comparison keeps the upper row when two candidates are equally large.
            // Without the exchange the bordered kriging system could not be solved, because its
            // lower right block is zero and would put a 0 on the diagonal.
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) {
                pivot = r;
            }
        }
        // The largest candidate in the column is 0, so every entry from the diagonal down is 0 and
        // the matrix is singular. The test is for an exact 0: a nearly singular matrix passes and
        // gives a solution with large rounding errors.
        if (a[pivot * n + col] == 0.0) {
            return false;
        }
        if (pivot != col) {
            // Whole rows change places, although the entries left of `col` are already eliminated
            // and are not read again.
            for (std::size_t k = 0; k < n; ++k) {
                std::swap(a[pivot * n + k], a[col * n + k]);
            }
            std::swap(b[pivot], b[col]);
        }
        for (std::size_t r = col + 1; r < n; ++r) {
            // The factor is taken before the inner loop, whose first step overwrites a[r * n +
            // col], the entry it is computed from.
            const double f = a[r * n + col] / a[col * n + col];
            for (std::size_t k = col; k < n; ++k) {
                a[r * n + k] -= f * a[col * n + k];
            }
            b[r] -= f * b[col];
        }
    }
    // The index is unsigned, so it is tested before it is decremented: for n = 3 the body sees r =
    // 2, 1, 0, and for n = 0 it does not run. A condition such as r >= 0 would hold for ever.
    for (std::size_t r = n; r-- > 0;) {
        double s = b[r];
        for (std::size_t k = r + 1; k < n; ++k) {
            // The rows below were solved in earlier passes, so b[k] for k > r already holds x[k]
            // and no longer the right side.
            s -= a[r * n + k] * b[k];
        }
        b[r] = s / a[r * n + r];
    }
    return true;
}

// Holds the variance and not its root, so the tests square the engine's standard deviation before
// comparing.
struct Direct {
    double value = 0.0;
    double variance = 0.0;
};

// Kriging at (x, y) from the samples `set`: for ordinary and universal kriging the bordered
// variogram form [Gamma F; F^T 0] [w; mu] = [gamma0; f0] with F the drift 1 (and x, y, taken
// about the node over a length of 100 so that the system stays well scaled), estimate w^T z and
// variance w^T gamma0 + mu^T f0; for simple kriging the covariance form C w = c0 with C = sill -
// gamma, estimate m + w^T (z - m) and variance sill - w^T c0.
Direct DirectKriging(const CKrigingSettings& settings, const std::vector<Point>& points,
                     const std::vector<int>& set, double x, double y) {
    const Variogram& v = settings.variogram;
    const std::size_t n = set.size();
    // Translates a row of the system into a sample: row i belongs to points[set[i]], so the rows
    // follow the order of `set`.
    const auto at = [&](std::size_t i) -> const Point& {
        return points[static_cast<std::size_t>(set[i])];
    };
    Direct out;
    if (settings.kind == KrigingKind::kSimple) {
        // The covariance form needs a finite sill, so simple kriging may be called here with
        // bounded models only; the comparison test skips the other ones.
        const double sill = v.TotalSill();
        std::vector<double> a(n * n), c0(n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                a[i * n + j] = sill - v.Value(at(j).x - at(i).x, at(j).y - at(i).y);
            }
            c0[i] = sill - v.Value(x - at(i).x, y - at(i).y);
        }
        // The solver replaces its right side, and c0 is needed again for the variance below, hence
        // the copy.
        std::vector<double> w = c0;
        // A non-fatal check, since the fatal ASSERT macros of GoogleTest can be used only in
        // functions that return void. After a failure the code carries on with meaningless
        // weights, and the test is already marked as failed.
        EXPECT_TRUE(SolveByElimination(a, w));
        out.value = settings.mean;
        out.variance = sill;
        // With one sample, sill 1 and c0 = 0.6 the weight is 0.6: the estimate is m + 0.6 (z - m)
        // and the variance 1 - 0.6 * 0.6 = 0.64. Far from the samples c0 tends to 0, which leaves
        // the mean and the full sill.
        for (std::size_t i = 0; i < n; ++i) {
            out.value += w[i] * (at(i).z - settings.mean);
            out.variance -= w[i] * c0[i];
        }
        return out;
    }
    // The number of drift functions: 1, x and y for universal kriging, the constant alone for
    // ordinary kriging. The bordered system gets one extra row and column for each.
    const std::size_t p = settings.kind == KrigingKind::kUniversal ? 3 : 1;
    const std::size_t m = n + p;
    constexpr double kDriftLength = 100.0;
    // The division applies to the two coordinate functions and not to the constant. A sample 50
    // east of the node gets the drift values 1 and 0.5 for k = 0 and 1.
    const auto drift = [&](std::size_t k, const Point& s) {
        return k == 0 ? 1.0 : (k == 1 ? s.x - x : s.y - y) / kDriftLength;
    };
    // The zero fill matters: the p x p block where the drift rows and columns meet is not written
    // below and has to stay 0.
    std::vector<double> a(m * m, 0.0), rhs(m, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            a[i * m + j] = v.Value(at(j).x - at(i).x, at(j).y - at(i).y);
        }
        // Writes F and its transpose together. The rows n to n + p - 1 state the unbiasedness
        // conditions: the weights sum to 1 and, with the linear drift, the weighted sample
        // coordinates reproduce the node.
        for (std::size_t k = 0; k < p; ++k) {
            a[i * m + n + k] = drift(k, at(i));
            a[(n + k) * m + i] = drift(k, at(i));
        }
        rhs[i] = v.Value(x - at(i).x, y - at(i).y);
    }
    rhs[n] = 1.0;  // f0: 1, then the drift's x and y at the node, 0
    std::vector<double> solution = rhs;
    EXPECT_TRUE(SolveByElimination(a, solution));
    for (std::size_t i = 0; i < n; ++i) {
        out.value += solution[i] * at(i).z;
        out.variance += solution[i] * rhs[i];
    }
    // The multiplier of the constant is the whole of mu^T f0, as the other entries of f0 are 0.
    // With one sample and ordinary kriging the weight is 1 and mu = gamma0, so the variance is 2
    // gamma0.
    out.variance += solution[n];
    return out;
}

// The `count` samples nearest to (x, y) (ties to the lower index), in ascending index order;
// count 0: every sample.
std::vector<int> NearestSet(const std::vector<Point>& points, double x, double y, int count) {
    std::vector<int> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    const auto d2 = [&](int k) {
        const Point& p = points[static_cast<std::size_t>(k)];
        return (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
    };
    // The indices start in ascending order and the sort is stable, so samples at equal distance
    // keep the lower index first. Squared distances give the same order as distances.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return d2(a) < d2(b); });
    // A count equal to or above the number of samples cuts nothing and returns them all, like
    // count 0.
    if (count > 0 && static_cast<std::size_t>(count) < order.size()) {
        order.resize(static_cast<std::size_t>(count));
    }
    // Cutting needed the order by distance. The result goes back to index order, so the set no
    // longer tells which sample is nearest.
    std::sort(order.begin(), order.end());
    return order;
}

// The neighbourhood CKrigingSettings describes, by brute force over every sample (no faults):
// within maxDistance; the `neighbours` nearest; with octants the nearest max(1, neighbours / 8)
// of each octant (half-plane of y, then of x, then nearer the y axis than the x axis), none
// farther than kOctantReach times the distance of the neighbours-th nearest sample when there
// are that many.
std::vector<int> BruteForceNeighbourhood(const std::vector<Point>& points, double x, double y,
                                         const CKrigingSettings& s) {
    struct Candidate {
        double d2;
        int index;
        int octant;
    };
    // Distances are compared squared, so the limit is squared too. A maxDistance of 0 means no
    // limit and becomes infinity, which each finite distance passes.
    const double limit2 = s.maxDistance > 0.0 ? s.maxDistance * s.maxDistance : HUGE_VAL;
    std::vector<Candidate> all;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double dx = points[k].x - x;
        const double dy = points[k].y - y;
        const double d2 = dx * dx + dy * dy;
        if (d2 <= limit2) {
            // Codes the octant as 0 to 7 from three yes/no questions. For dx = -3, dy = 5 it is 0
            // + 2 + 1 = 3. Samples on a border are assigned to one side: dy = 0 counts as north,
            // dx = 0 as east, and |dy| = |dx| as nearer the x axis.
            const int octant = 4 * (dy < 0.0 ? 1 : 0) + 2 * (dx < 0.0 ? 1 : 0) +
                               (std::fabs(dy) > std::fabs(dx) ? 1 : 0);
            all.push_back({d2, static_cast<int>(k), octant});
        }
    }
    // Candidates were added in index order, so the stable sort settles equal distances in favour
    // of the lower index, as NearestSet does.
    std::stable_sort(all.begin(), all.end(),
                     [](const Candidate& a, const Candidate& b) { return a.d2 < b.d2; });
    const std::size_t count = static_cast<std::size_t>(s.neighbours);
    std::vector<int> set;
    // With a count of 0 the loop takes all candidates within the distance limit, whatever
    // `octants` says; the settings test expects octants without a count to be refused.
    if (count == 0 || !s.octants) {
        for (std::size_t k = 0; k < all.size() && (count == 0 || k < count); ++k) {
            set.push_back(all[k].index);
        }
    } else {
        // The candidates are sorted, so all[count - 1] is the neighbours-th nearest. Its distance
        // is already squared, therefore the reach factor is applied twice. The limit stops an
        // empty direction from being filled with samples far beyond the others.
        const double reach2 = all.size() >= count
                                  ? all[count - 1].d2 * NKGrid::kOctantReach * NKGrid::kOctantReach
                                  : HUGE_VAL;
        // Integer division: 16 neighbours give 2 per octant, and 20 also give 2, so at most 16
        // samples are taken. Below 8 the quotient is 0 and is raised to 1.
        const std::size_t share = std::max<std::size_t>(1, count / 8);
        std::size_t taken[8] = {};
        // Walking the candidates from near to far makes the first `share` samples met in an octant
        // its nearest ones.
        for (const Candidate& c : all) {
            if (c.d2 <= reach2 && taken[c.octant] < share) {
                ++taken[c.octant];
                set.push_back(c.index);
            }
        }
    }
    std::sort(set.begin(), set.end());
    return set;
}

// Builds the estimator straight from the points, without a grid or faults. Coincident samples are
// merged on the way, while the reference functions above use the points as given, so a comparison
// between the two needs samples at distinct positions.
CKrigingEstimator MakeEstimator(const CKrigingSettings& settings,
                                const std::vector<Point>& points) {
    const Columns c = ColumnsOf(points);
    return CKrigingEstimator(settings, NKGrid::MergeCoincidentSamples(c.x, c.y, c.z), nullptr);
}

CKrigingSettings SettingsOf(Variogram variogram, KrigingKind kind, int neighbours,
                            double mean = 0.0) {
    CKrigingSettings s;
    s.variogram = std::move(variogram);
    s.kind = kind;
    s.neighbours = neighbours;
    s.mean = mean;
    // The linear drift has three unknown coefficients and needs at least three samples;
    // CheckKrigingSettings is expected to refuse a smaller minimum for universal kriging.
    s.minNeighbours = kind == KrigingKind::kUniversal ? 3 : 1;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Gridder runs.

struct GridShape {
    int nx, ny;
    // The position of node (0, 0) and the spacing. An axis of nx nodes spans (nx - 1) * dx, which
    // is why the tests divide 100 by 22 for 23 nodes.
    double x0, y0, dx, dy;
};

// Keeps all that one run leaves behind, so the gridder and its data can go out of scope in
// RunGridder. The error text is there for the failure messages and for the tests that expect a
// refusal.
struct GridRun {
    bool ok = false;
    CVaroSurface value, stddev;
    CKrigingReport report;
    std::string error;
};

// Runs a fresh gridder for each call, so nothing carries over between two runs that a test
// compares. A failed run is returned with ok false and not reported here, because some tests
// expect it.
GridRun RunGridder(const CKrigingSettings& settings, const std::vector<Point>& points,
                   const GridShape& g, const Faults& faults = {}, int threads = 0,
                   bool withStd = true) {
    GridRun run;
    // The surface goes in with the geometry of the grid and comes back with the estimates.
    run.value = MakeSurface(g.nx, g.ny, g.x0, g.y0, g.dx, g.dy);
    NVaro::CVaroScatterData data = MakeData(points);
    CKrigingGridder gridder;
    gridder.SetSettings(settings);
    gridder.SetThreadCount(threads);
    if (!faults.empty()) {
        // AddFaults returns how many fault lines were taken. A line dropped silently would turn a
        // fault test into a plain one, so the number has to match.
        EXPECT_EQ(kriging_test::AddFaults(gridder, faults), static_cast<int>(faults.size()));
    }
    if (withStd) {
        // The gridder is given a pointer into `run`, which has to live until GenerateGrid returns.
        // The surface is handed over without a shape, yet the tests read it node by node
        // afterwards, so they rely on the run to give it the grid's size.
        gridder.SetStdSurface(&run.stddev);
    }
    run.ok = gridder.GenerateGrid(run.value, data);
    run.report = gridder.GetReport();
    run.error = gridder.GetLastError();
    return run;
}

bool Defined(double v) {
    return !NVaro::IsUndefinedValue(v);
}

// Shared by the tests. The models without a nugget suit the exactness test, which follows the
// standard deviation down to 0 and expects it to rise from there as the distance grows.
const Variogram kSpherical{0.0, {{VariogramType::kSpherical, 1.0, 45.0}}};
const Variogram kSphericalNugget{0.1, {{VariogramType::kSpherical, 1.0, 40.0}}};
// Unbounded: it has no sill, so it cannot be used with simple kriging.
const Variogram kPower{0.0, {{VariogramType::kPower, 0.05, 1.5}}};

// ---------------------------------------------------------------------------------------------

TEST(KrigingEngineExactness, EverySampleIsReproducedWithAZeroStandardDeviation) {
    // The power model is paired with ordinary and universal kriging only, as simple kriging needs
    // a sill.
    struct Case {
        const char* name;
        Variogram variogram;
        KrigingKind kind;
        int neighbours;
        double mean;
    };
    const Case cases[] = {
        {"ordinary, spherical, global", kSpherical, KrigingKind::kOrdinary, 0, 0.0},
        {"ordinary, spherical, 10 nearest", kSpherical, KrigingKind::kOrdinary, 10, 0.0},
        {"ordinary, power, global", kPower, KrigingKind::kOrdinary, 0, 0.0},
        {"ordinary, power, 10 nearest", kPower, KrigingKind::kOrdinary, 10, 0.0},
        {"simple, spherical, global", kSpherical, KrigingKind::kSimple, 0, 1000.0},
        {"simple, spherical, 10 nearest", kSpherical, KrigingKind::kSimple, 10, 1000.0},
        {"universal, spherical, global", kSpherical, KrigingKind::kUniversal, 0, 0.0},
        {"universal, power, 10 nearest", kPower, KrigingKind::kUniversal, 10, 0.0},
    };
    const std::vector<Point> points = RandomPoints(70, 100, 100, 21u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CKrigingSettings settings = SettingsOf(c.variogram, c.kind, c.neighbours, c.mean);
        const CKrigingEstimator estimator = MakeEstimator(settings, points);
        // One workspace serves all the estimates of a case, so anything left over from one point
        // that affected the next would show up as a wrong value.
        CKrigingEstimator::Workspace ws;
        // The variance's scale: gamma across the sample area.
        const double scale = settings.variogram.Value(100.0, 0.0);
        for (const Point& p : points) {
            // The standard deviation starts at -1, so an estimator that does not write it fails
            // the check for sd >= 0.
            double value = 0.0, sd = -1.0;
            ASSERT_EQ(estimator.Estimate(p.x, p.y, ws, value, &sd),
                      CKrigingEstimator::Outcome::kEstimated);
            EXPECT_NEAR(value, p.z, 1e-9 * std::fabs(p.z)) << p.x << "," << p.y;
            // The variance is a difference of terms of the order of the sill and keeps a
            // rounding residue: measured up to 7e-15 of the scale, a standard deviation of 1e-7
            // of its square root; the bound leaves a margin of ten.
            EXPECT_LE(sd, 1e-6 * std::sqrt(scale)) << p.x << "," << p.y;
            // A NaN, such as the root of a variance rounded to just below 0, fails this check as
            // well, because comparisons with NaN are false.
            EXPECT_GE(sd, 0.0);
        }
        // Away from a sample, along a ray towards the half-way point to its nearest neighbour,
        // the standard deviation grows.
        for (std::size_t k = 0; k < points.size(); k += 7) {
            const Point& p = points[k];
            // At a sample's own position the nearest sample is the sample itself, at distance 0,
            // so its neighbour is the other of the two. NearestSet returns them by index and not
            // by distance, so k may stand in either place.
            const std::vector<int> two = NearestSet(points, p.x, p.y, 2);
            const Point& q =
                points[static_cast<std::size_t>(two[0] == static_cast<int>(k) ? two[1] : two[0])];
            double previous = 0.0;
            // The ray stops half-way, since beyond that the standard deviation would fall again
            // towards 0 at q. `previous` starts at 0, so the first step must already give a value
            // strictly above it.
            for (const double t : {0.02, 0.1, 0.25, 0.5}) {
                double value = 0.0, sd = 0.0;
                ASSERT_EQ(estimator.Estimate(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), ws,
                                             value, &sd),
                          CKrigingEstimator::Outcome::kEstimated);
                EXPECT_GT(sd, previous) << "sample " << k << ", t " << t;
                previous = sd;
            }
        }
    }
}

TEST(KrigingEngineExactness, APureNuggetGivesTheNeighbourhoodMeanAwayFromSamples) {
    // C = sill I: the ordinary kriging weights are 1/n, the variance sill (1 + 1/n).
    const double sill = 2.5;
    const std::vector<Point> points = RandomPoints(40, 100, 100, 22u);
    std::mt19937 random(23u);
    // The nodes reach 5 beyond the sample area on each side, so extrapolation is covered too. They
    // are random positions, away from the samples, where the formula for the variance holds; at a
    // sample it would be 0.
    std::uniform_real_distribution<double> u(-5.0, 105.0);
    // The global run averages all 40 samples and has the variance 2.5 * (1 + 1/40) = 2.5625; with
    // 7 neighbours it is 2.5 * 8/7, about 2.857.
    for (const int neighbours : {0, 7}) {
        SCOPED_TRACE(neighbours);
        const CKrigingSettings settings =
            SettingsOf(Variogram(sill, {}), KrigingKind::kOrdinary, neighbours);
        const CKrigingEstimator estimator = MakeEstimator(settings, points);
        CKrigingEstimator::Workspace ws;
        for (int k = 0; k < 30; ++k) {
            const double x = u(random), y = u(random);
            // The estimate can match the mean only if the estimator picked the same samples, so
            // this checks the neighbour search along with the weights.
            const std::vector<int> set = NearestSet(points, x, y, neighbours);
            double mean = 0.0;
            for (const int s : set) {
                mean += points[static_cast<std::size_t>(s)].z;
            }
            mean /= static_cast<double>(set.size());
            double value = 0.0, sd = 0.0;
            ASSERT_EQ(estimator.Estimate(x, y, ws, value, &sd),
                      CKrigingEstimator::Outcome::kEstimated);
            EXPECT_NEAR(value, mean, 1e-12 * std::fabs(mean)) << x << "," << y;
            EXPECT_NEAR(sd * sd, sill * (1.0 + 1.0 / static_cast<double>(set.size())), 1e-12)
                << x << "," << y;
        }
    }
}

// Checks the engine against DirectKriging for each usable pairing of model and kriging kind, with
// a global and a local neighbourhood. The two share the variogram's values, so an error in
// Variogram::Value itself would go unnoticed here.
TEST(KrigingEngineDirect, EstimateAndVarianceMatchTheSystemSolvedByElimination) {
    // Two structures whose contributions add up to 1.0; the model built from them puts a nugget of
    // 0.02 on top.
    const std::vector<VariogramStructure> nested = {{VariogramType::kSpherical, 0.6, 25.0},
                                                    {VariogramType::kExponential, 0.4, 20.0}};
    struct Model {
        const char* name;
        Variogram variogram;
    };
    const Model models[] = {
        {"spherical + nugget", kSphericalNugget},
        {"exponential", Variogram(0.0, {{VariogramType::kExponential, 1.0, 15.0}})},
        {"gaussian + nugget", Variogram(0.05, {{VariogramType::kGaussian, 1.0, 20.0}})},
        {"spherical + exponential", Variogram(0.02, nested)},
        {"anisotropic spherical",
         Variogram(0.0, {{VariogramType::kSpherical, 1.0, 70.0, 0.5, 30.0, 0.4}})},
        {"anisotropic spherical + gaussian",
         Variogram(0.05, {{VariogramType::kSpherical, 0.7, 60.0, 0.5, 120.0, 0.5},
                          {VariogramType::kGaussian, 0.3, 15.0}})},
        {"power", kPower},
        {"linear", Variogram(0.0, {{VariogramType::kLinear, 1.0, 0.0}})},
    };
    const std::vector<Point> points = RandomPoints(80, 100, 100, 24u);
    std::mt19937 random(25u);
    std::uniform_real_distribution<double> u(-10.0, 110.0);
    // Drawn once, so all models, kinds and neighbourhoods are compared at the same 25 positions,
    // some of them up to 10 outside the sample area.
    std::vector<std::pair<double, double>> nodes;
    for (int k = 0; k < 25; ++k) {
        nodes.emplace_back(u(random), u(random));
    }
    for (const Model& model : models) {
        for (const KrigingKind kind :
             {KrigingKind::kOrdinary, KrigingKind::kSimple, KrigingKind::kUniversal}) {
            // Without a sill there is no covariance to build the simple kriging system from, on
            // either route.
            if (kind == KrigingKind::kSimple && !model.variogram.IsBounded()) {
                continue;
            }
            for (const int neighbours : {0, 12}) {
                SCOPED_TRACE(std::string(model.name) + ", kind " +
                             std::to_string(static_cast<int>(kind)) + ", neighbours " +
                             std::to_string(neighbours));
                // The mean of 1000 is set for all three kinds, but the direct solution reads it
                // for simple kriging only. If the engine let it into the other two kinds, the
                // values would part.
                const CKrigingSettings settings =
                    SettingsOf(model.variogram, kind, neighbours, 1000.0);
                const CKrigingEstimator estimator = MakeEstimator(settings, points);
                CKrigingEstimator::Workspace ws;
                // The variance can be close to 0 near a sample, so its tolerance is relative to
                // the variogram's value at lag 100 and not to the variance itself.
                const double scale = settings.variogram.Value(100.0, 0.0);
                for (const auto& [x, y] : nodes) {
                    const Direct expected =
                        DirectKriging(settings, points, NearestSet(points, x, y, neighbours), x, y);
                    double value = 0.0, sd = 0.0;
                    ASSERT_EQ(estimator.Estimate(x, y, ws, value, &sd),
                              CKrigingEstimator::Outcome::kEstimated);
                    // The engine factors the covariance form and solves once for dual weights,
                    // the elimination works on the bordered form: the two differ by rounding
                    // times the systems' condition, well below 1e-9 for these models.
                    EXPECT_NEAR(value, expected.value, 1e-9 * std::fabs(expected.value))
                        << x << "," << y;
                    EXPECT_NEAR(sd * sd, expected.variance, 1e-9 * scale) << x << "," << y;
                }
            }
        }
    }
}

// Asking for as many neighbours as there are samples must leave nothing out. The comparison is on
// bits and not within a tolerance, so the local path has to arrive at the same rounding as the
// global one, which depends on the order in which samples enter the system.
TEST(KrigingEngineNeighbourhood, EverySampleAsNeighboursIsTheGlobalResultBitForBit) {
    struct Case {
        const char* name;
        int samples;
        Faults faults;
        KrigingKind kind;
    };
    // With faults a node may see fewer samples than exist, so the local search has to run out of
    // visible samples and still end at the set that the global run uses.
    const Case cases[] = {
        {"60 samples", 60, {}, KrigingKind::kOrdinary},
        {"300 samples (blocked factorisation)", 300, {}, KrigingKind::kOrdinary},
        {"150 samples, faults",
         150,
         {{{30, -5}, {40, 70}}, {{60, 110}, {90, 40}}},
         KrigingKind::kOrdinary},
        {"150 samples, universal, faults", 150, {{{30, -5}, {40, 70}}}, KrigingKind::kUniversal},
    };
    // 23 nodes at 100 / 22 and 19 nodes at 100 / 18 both span 0 to 100, the area of the samples.
    const GridShape shape{23, 19, 0.0, 0.0, 100.0 / 22, 100.0 / 18};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Point> points = RandomPoints(c.samples, 100, 100, 26u);
        const GridRun global =
            RunGridder(SettingsOf(kSphericalNugget, c.kind, 0), points, shape, c.faults);
        ASSERT_TRUE(global.ok) << global.error;
        // Covers a count equal to the number of samples and one above it, such as 60 and 65, where
        // the request cannot be filled.
        for (const int neighbours : {c.samples, c.samples + 5}) {
            const GridRun local = RunGridder(SettingsOf(kSphericalNugget, c.kind, neighbours),
                                             points, shape, c.faults);
            ASSERT_TRUE(local.ok) << local.error;
            EXPECT_TRUE(SameBits(local.value, global.value)) << neighbours;
            EXPECT_TRUE(SameBits(local.stddev, global.stddev)) << neighbours;
            EXPECT_EQ(local.report.nodesEstimated, global.report.nodesEstimated);
        }
    }
}

TEST(KrigingEngineAnisotropy, RotatingDataAndAnisotropyBy90DegreesRotatesTheGrid) {
    // (x, y) -> (y, -x) turns north to east: the azimuth grows by 90 degrees. Node (i, j) of
    // the nx x ny grid lands on node (j, nx - 1 - i) of the ny x nx grid below it; the steps
    // are exact in binary, so the rotated nodes are the same numbers.
    const int nx = 21, ny = 15;
    const double step = 2.5;
    const std::vector<Point> points = RandomPoints(90, (nx - 1) * step, (ny - 1) * step, 27u);
    std::vector<Point> rotated;
    for (const Point& p : points) {
        // The sample at (10, 5) moves to (5, -10) and keeps its value.
        rotated.push_back({p.y, -p.x, p.z});
    }
    // Both structures turn together and stay 50 degrees apart, so the nested model is rotated as a
    // whole.
    const auto model = [](double azimuth) {
        return Variogram(0.02, {{VariogramType::kSpherical, 0.8, 40.0, 0.5, azimuth, 0.3},
                                {VariogramType::kExponential, 0.2, 6.0, 0.5, azimuth + 50, 0.6}});
    };
    for (const KrigingKind kind : {KrigingKind::kOrdinary, KrigingKind::kUniversal}) {
        for (const int neighbours : {0, 10}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ", neighbours " +
                         std::to_string(neighbours));
            const GridRun a = RunGridder(SettingsOf(model(30.0), kind, neighbours), points,
                                         {nx, ny, 0.0, 0.0, step, step});
            // The axes trade their node counts, and the origin moves down to y = -(21 - 1) * 2.5 =
            // -50, so that the rotated nodes run from -50 to 0.
            const GridRun b = RunGridder(SettingsOf(model(120.0), kind, neighbours), rotated,
                                         {ny, nx, 0.0, -(nx - 1) * step, step, step});
            ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
            for (int j = 0; j < ny; ++j) {
                for (int i = 0; i < nx; ++i) {
                    const double va = a.value.z(i, j);
                    // Node (4, 2) lies at (10, 5) and corresponds to node (2, 16) of the rotated
                    // grid, at x = 2 * 2.5 = 5 and y = -50 + 16 * 2.5 = -10, which is (10, 5)
                    // rotated.
                    const double vb = b.value.z(j, nx - 1 - i);
                    // A tolerance and not equal bits: the positions are exact, but the lag
                    // components trade places and the azimuths differ, so the anisotropic
                    // distances may round differently.
                    EXPECT_NEAR(va, vb, 1e-9 * std::fabs(va)) << i << "," << j;
                    EXPECT_NEAR(a.stddev.z(i, j), b.stddev.z(j, nx - 1 - i), 1e-9) << i << "," << j;
                }
            }
        }
    }
}

TEST(KrigingEngineFaults, ANodeSeesOnlyTheSamplesOnItsSideOfTheFault) {
    // A fault at x = 51 across the whole grid; z about 100 to its west and 1000 to its east.
    std::vector<Point> points = RandomPoints(160, 100, 100, 28u);
    std::vector<Point> west, east;
    // The loop changes `points` in place before copying to a side, so the faulted run and the
    // one-sided runs see the same values.
    for (Point& p : points) {
        // The step of 900 between the sides makes a single sample taken from across the fault
        // visible far above the tolerance, while 0.1 z keeps some variation within each side.
        p.z = (p.x < 51.0 ? 100.0 : 1000.0) + 0.1 * p.z;
        (p.x < 51.0 ? west : east).push_back(p);
    }
    // The fault reaches 20 beyond the grid at both ends, so no node can see around it. At x = 51
    // it lies between the node columns 50 and 55, and no node falls on it.
    const Faults fault = {{{51.0, -20.0}, {51.0, 120.0}}};
    const GridShape shape{21, 21, 0.0, 0.0, 5.0, 5.0};
    for (const int neighbours : {0, 8}) {
        SCOPED_TRACE(neighbours);
        const CKrigingSettings settings =
            SettingsOf(kSphericalNugget, KrigingKind::kOrdinary, neighbours);
        const GridRun faulted = RunGridder(settings, points, shape, fault);
        // With 8 neighbours this run takes the 8 nearest western samples. To match it, the faulted
        // run must pass over nearer samples hidden by the fault and go on searching, not take 8
        // first and then drop the hidden ones.
        const GridRun westOnly = RunGridder(settings, west, shape);
        const GridRun eastOnly = RunGridder(settings, east, shape);
        ASSERT_TRUE(faulted.ok && westOnly.ok && eastOnly.ok);
        // Counting the defined nodes keeps the test from passing on an empty grid. The grid has
        // 441 nodes and the bound below allows two columns of 21 to be missing, so at least 399
        // must be defined.
        int defined = 0;
        for (int j = 0; j < shape.ny; ++j) {
            for (int i = 0; i < shape.nx; ++i) {
                const double v = faulted.value.z(i, j);
                if (!Defined(v)) {
                    continue;
                }
                ++defined;
                // At a defined node the side is chosen by the node's own x, so the columns up to
                // 50 are compared with the western run and those from 55 on with the eastern.
                const GridRun& side = faulted.value.x(i) < 51.0 ? westOnly : eastOnly;
                EXPECT_NEAR(v, side.value.z(i, j), 1e-9 * std::fabs(v)) << i << "," << j;
                EXPECT_NEAR(faulted.stddev.z(i, j), side.stddev.z(i, j), 1e-9) << i << "," << j;
            }
        }
        // Only the nodes along the fault are left out.
        EXPECT_GE(defined, shape.nx * shape.ny - 2 * shape.ny);
        EXPECT_EQ(faulted.report.nodesEstimated, defined);
    }
}

TEST(KrigingEngineNeighbourhood, OctantsDistanceAndCountPickTheSamplesABruteForceScanPicks) {
    // With a pure nugget the estimate is the neighbourhood's mean and the variance sill (1 +
    // 1/n): both tell which samples were taken. A dense cluster beside sparse samples makes the
    // octants differ from the nearest samples.
    std::vector<Point> points = RandomPoints(90, 25, 25, 29u);
    for (const Point& p : RandomPoints(30, 100, 100, 30u)) {
        points.push_back(p);
    }
    std::mt19937 random(31u);
    std::uniform_real_distribution<double> uz(0.0, 1000.0);
    // The values are redrawn without any relation to position, so exchanging one sample for a
    // close neighbour shifts the mean: a difference of 100 among 8 samples moves it by 12.5.
    for (Point& p : points) {
        p.z = uz(random);
    }
    struct Case {
        const char* name;
        int neighbours;
        bool octants;
        double maxDistance;
        int minNeighbours;
    };
    // The octant cases cover a share of 2 without remainder (16), one with a remainder (20) and a
    // share of 1 (8). The last two cases combine a count with a distance limit and a minimum, so a
    // node can fail although samples are near.
    const Case cases[] = {
        {"8 nearest", 8, false, 0.0, 1},
        {"16 by octant", 16, true, 0.0, 1},
        {"20 by octant", 20, true, 0.0, 1},
        {"8 by octant", 8, true, 0.0, 1},
        {"every sample within 15", 0, false, 15.0, 1},
        {"10 nearest within 12, at least 4", 10, false, 12.0, 4},
        {"16 by octant within 20, at least 3", 16, true, 20.0, 3},
    };
    const double sill = 1.5;
    std::uniform_real_distribution<double> u(-5.0, 105.0);
    std::vector<std::pair<double, double>> nodes;
    for (int k = 0; k < 60; ++k) {
        nodes.emplace_back(u(random), u(random));
    }
    for (int k = 0; k < 20; ++k) {
        // Dividing by 4 maps the range -5 to 105 onto -1.25 to 26.25, just around the 25 x 25
        // cluster.
        nodes.emplace_back(u(random) / 4.0, u(random) / 4.0);  // in and around the cluster
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a global neighbourhood, then the four search settings of the case replace
        // what SettingsOf chose.
        CKrigingSettings settings = SettingsOf(Variogram(sill, {}), KrigingKind::kOrdinary, 0);
        settings.neighbours = c.neighbours;
        settings.octants = c.octants;
        settings.maxDistance = c.maxDistance;
        settings.minNeighbours = c.minNeighbours;
        const CKrigingEstimator estimator = MakeEstimator(settings, points);
        CKrigingEstimator::Workspace ws;
        int tooFew = 0;
        for (const auto& [x, y] : nodes) {
            const std::vector<int> set = BruteForceNeighbourhood(points, x, y, settings);
            double value = 0.0, sd = 0.0;
            const CKrigingEstimator::Outcome outcome = estimator.Estimate(x, y, ws, value, &sd);
            // The minimum applies to the samples left after the distance and octant limits. In
            // that case the outcome is checked and the estimate is not, since there is no value to
            // compare.
            if (set.size() < static_cast<std::size_t>(c.minNeighbours) || set.empty()) {
                EXPECT_EQ(outcome, CKrigingEstimator::Outcome::kTooFew) << x << "," << y;
                ++tooFew;
                continue;
            }
            ASSERT_EQ(outcome, CKrigingEstimator::Outcome::kEstimated) << x << "," << y;
            double mean = 0.0;
            for (const int s : set) {
                mean += points[static_cast<std::size_t>(s)].z;
            }
            mean /= static_cast<double>(set.size());
            EXPECT_NEAR(value, mean, 1e-9 * std::fabs(mean)) << x << "," << y;
            // The mean shows which samples were taken, the variance how many: 8 give 1.5 * 9/8 =
            // 1.6875 and 7 give 1.5 * 8/7, about 1.714.
            EXPECT_NEAR(sd * sd, sill * (1.0 + 1.0 / static_cast<double>(set.size())), 1e-12)
                << x << "," << y << ": " << set.size() << " samples expected";
        }
        // Makes sure the distance limit had an effect: if no node fell short, the branch for too
        // few samples would go untested without notice.
        if (c.maxDistance > 0.0) {
            EXPECT_GT(tooFew, 0) << "the case should leave some nodes out of reach";
        }
    }
}

TEST(KrigingEngineReport, NodesOutOfReachStayUndefinedAndAreCounted) {
    // Samples in the south-west corner only; nodes with fewer than 4 samples within 20 stay
    // undefined.
    const std::vector<Point> points = RandomPoints(60, 40, 30, 32u);
    // The nodes span 0 to 100 by 0 to 80 while the samples fill 0 to 40 by 0 to 30, so a large
    // part of the grid is more than 20 away from the nearest sample.
    const GridShape shape{26, 21, 0.0, 0.0, 4.0, 4.0};
    for (const int neighbours : {0, 6}) {
        SCOPED_TRACE(neighbours);
        CKrigingSettings settings =
            SettingsOf(kSphericalNugget, KrigingKind::kOrdinary, neighbours);
        settings.maxDistance = 20.0;
        settings.minNeighbours = 4;
        const GridRun run = RunGridder(settings, points, shape);
        ASSERT_TRUE(run.ok) << run.error;
        std::int64_t expectedTooFew = 0;
        for (int j = 0; j < shape.ny; ++j) {
            for (int i = 0; i < shape.nx; ++i) {
                const double x = run.value.x(i), y = run.value.y(j);
                int within = 0;
                for (const Point& p : points) {
                    // A sample at exactly 20 counts as within reach, the same rule as in
                    // BruteForceNeighbourhood.
                    within += std::hypot(p.x - x, p.y - y) <= 20.0 ? 1 : 0;
                }
                // The same test fits both neighbourhoods: the cap of 6 lies above the minimum of
                // 4, so it cannot turn a reached node into an unreached one.
                const bool reached = within >= 4;
                expectedTooFew += reached ? 0 : 1;
                EXPECT_EQ(Defined(run.value.z(i, j)), reached) << i << "," << j;
                EXPECT_EQ(Defined(run.stddev.z(i, j)), reached) << i << "," << j;
            }
        }
        // Guards the counts below: they would say little if nearly all nodes were reached.
        ASSERT_GT(expectedTooFew, 100);
        EXPECT_EQ(run.report.nodesTooFew, expectedTooFew);
        // The grid has 26 * 21 = 546 nodes, and those not counted as too few must all be
        // estimated, as no singular system is expected with a nugget.
        EXPECT_EQ(run.report.nodesEstimated, shape.nx * shape.ny - expectedTooFew);
        EXPECT_EQ(run.report.nodesSingular, 0);
        EXPECT_EQ(run.report.neighbours, neighbours);
        EXPECT_EQ(run.report.samplesUsed, 60);
    }
}

TEST(KrigingEngineMerge, CoincidentSamplesAreMergedByPositionInTheOrderOfTheirIds) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<double> x, y, z;
        // An empty list means that the positions in the input serve as ids, as the expected ids 0,
        // 1, 3 of the first case show.
        std::vector<std::int64_t> ids;
        // The expected samples after merging: the mean value of each group, in ascending order of
        // the group's smallest id, which is also the id it keeps.
        std::vector<double> ex, ey, ez;
        std::vector<std::int64_t> eid;
        // `shared` counts positions that hold more than one sample, `mergedAway` the samples lost
        // by merging. Three samples on one spot therefore give 1 and 2.
        std::int64_t notFinite, shared, mergedAway;
    };
    // In the first case (0, 0) holds the values 1 and 3 and becomes 2, and (1, 1) holds 2 and 6
    // and becomes 4. In the second the smallest ids are 10 at (1, 1), 20 at (2, 2) and 30 at (0,
    // 0), which reverses the input order. In the third, 1e16 + 1 rounds back to 1e16 in double
    // precision, so the sum is 0 only if the ids and not the positions set the order.
    const Case cases[] = {
        {"positions as ids",
         {0, 1, 0, 2, 1},
         {0, 1, 0, 2, 1},
         {1, 2, 3, 4, 6},
         {},
         {0, 1, 2},
         {0, 1, 2},
         {2, 4, 4},
         {0, 1, 3},
         0,
         2,
         2},
        {"given ids: ordered by the smallest id of each group",
         {0, 1, 0, 2, 1},
         {0, 1, 0, 2, 1},
         {1, 2, 3, 4, 6},
         {50, 10, 30, 20, 40},
         {1, 2, 0},
         {1, 2, 0},
         {4, 4, 2},
         {10, 20, 30},
         0,
         2,
         2},
        {"summed in id order: (1e16 + 1) - 1e16 is 0, (1e16 - 1e16) + 1 would be 1",
         {5, 5, 5, 7},
         {5, 5, 5, 7},
         {1e16, -1e16, 1, 3},
         {0, 2, 1, 3},
         {5, 7},
         {5, 7},
         {0, 3},
         {0, 3},
         0,
         1,
         2},
        {"not finite left out; -0 is 0; one coordinate equal is not a shared position",
         {0.0, -0.0, nan, 4, 4, 9},
         {3, 3, 1, 1, 2, HUGE_VAL},
         {1, 2, 3, 4, 5, 6},
         {},
         {0, 4, 4},
         {3, 1, 2},
         {1.5, 4, 5},
         {0, 3, 4},
         2,
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NKGrid::CKrigingSamples s = NKGrid::MergeCoincidentSamples(c.x, c.y, c.z, c.ids);
        // The vectors are compared with ==, for which -0 and 0 are equal, so the sign of a merged
        // zero coordinate is left open.
        EXPECT_EQ(s.x, c.ex);
        EXPECT_EQ(s.y, c.ey);
        EXPECT_EQ(s.z, c.ez);
        EXPECT_EQ(s.id, c.eid);
        EXPECT_EQ(s.notFinite, c.notFinite);
        EXPECT_EQ(s.sharedPositions, c.shared);
        EXPECT_EQ(s.mergedAway, c.mergedAway);
    }
}

TEST(KrigingEngineMerge, DoubledSamplesGridAsTheirMeans) {
    // Every sample twice, with z and z + 2 (integers: the mean z + 1 is exact).
    std::vector<Point> merged = RandomPoints(50, 100, 100, 33u);
    std::vector<Point> doubled;
    for (Point& p : merged) {
        p.z = std::round(p.z);
        doubled.push_back(p);
    }
    // The twin is stored before the value is raised, so the order of the two statements matters: z
    // = 7 gives 7 and 9 in `doubled` and their mean 8 in `merged`. Twin k stands at position 50 +
    // k, so the smallest id of its group is k and the merged samples keep the order of `merged`,
    // which equal bits depend on.
    for (Point& p : merged) {
        doubled.push_back({p.x, p.y, p.z + 2.0});
        p.z += 1.0;
    }
    const GridShape shape{17, 13, 0.0, 0.0, 100.0 / 16, 100.0 / 12};
    for (const int neighbours : {0, 9}) {
        SCOPED_TRACE(neighbours);
        const CKrigingSettings settings =
            SettingsOf(kSphericalNugget, KrigingKind::kOrdinary, neighbours);
        const GridRun a = RunGridder(settings, doubled, shape);
        const GridRun b = RunGridder(settings, merged, shape);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_TRUE(SameBits(a.value, b.value));
        EXPECT_TRUE(SameBits(a.stddev, b.stddev));
        // 100 samples go in; each of the 50 positions is shared and loses one sample.
        EXPECT_EQ(a.report.samplesGiven, 100);
        EXPECT_EQ(a.report.samplesUsed, 50);
        EXPECT_EQ(a.report.sharedPositions, 50);
        EXPECT_EQ(a.report.mergedAway, 50);
    }
}

TEST(KrigingEngineMerge, SamplesOnOneSpotAreRefusedWithAMessage) {
    // The five samples merge into one, and ordinary kriging is then refused as a whole, with a
    // message that counts the samples given and not the one left.
    const std::vector<Point> points(5, Point{3.0, 4.0, 10.0});
    const GridRun run = RunGridder(SettingsOf(kSpherical, KrigingKind::kOrdinary, 0), points,
                                   {5, 5, 0.0, 0.0, 2.0, 2.0});
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.error.find("all 5 samples lie on one spot"), std::string::npos) << run.error;
}

TEST(KrigingEngineThreads, ResultsAreTheSameBitsForEveryThreadCount) {
    const std::vector<Point> points = RandomPoints(250, 100, 80, 34u);
    // The first fault bends at (35, 40), so lines of more than one segment are covered.
    const Faults faults = {{{30, -5}, {35, 40}, {45, 85}}, {{60, 20}, {90, 35}}};
    struct Case {
        const char* name;
        int neighbours;
        bool octants;
        double maxDistance;
    };
    const Case cases[] = {
        {"12 nearest", 12, false, 0.0},
        {"16 by octant within 30", 16, true, 30.0},
        {"global", 0, false, 0.0},
        {"global within 40", 0, false, 40.0},
    };
    const GridShape shape{34, 28, 0.0, 0.0, 3.0, 3.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKrigingSettings settings = SettingsOf(kSphericalNugget, KrigingKind::kOrdinary, 0);
        settings.neighbours = c.neighbours;
        settings.octants = c.octants;
        settings.maxDistance = c.maxDistance;
        // The run on one thread is the reference for the others.
        const GridRun reference = RunGridder(settings, points, shape, faults, 1);
        ASSERT_TRUE(reference.ok) << reference.error;
        // 0 is the value RunGridder passes when a test names no thread count, so the setting that
        // the other tests run with is compared too.
        for (const int threads : {2, 5, 0}) {
            const GridRun run = RunGridder(settings, points, shape, faults, threads);
            ASSERT_TRUE(run.ok) << run.error;
            // Equal bits mean that a node's result may not depend on which thread computed it or
            // on which nodes that thread handled before, for example through a reused workspace.
            EXPECT_TRUE(SameBits(run.value, reference.value)) << threads << " threads";
            EXPECT_TRUE(SameBits(run.stddev, reference.stddev)) << threads << " threads";
            EXPECT_EQ(run.report.nodesEstimated, reference.report.nodesEstimated);
        }
    }
}

TEST(KrigingEngineSettings, SettingsThatCannotRunAreRefusedWithAReason) {
    struct Case {
        const char* name;
        CKrigingSettings settings;
        // A fragment that the refusal must contain, so the test ties each refusal to its reason
        // without fixing the full wording.
        const char* says;  // empty: accepted
    };
    const auto make = [](int neighbours, int minNeighbours, bool octants, double maxDistance,
                         KrigingKind kind, const Variogram& variogram, double mean = 0.0) {
        CKrigingSettings s;
        s.variogram = variogram;
        s.neighbours = neighbours;
        s.minNeighbours = minNeighbours;
        s.octants = octants;
        s.maxDistance = maxDistance;
        s.kind = kind;
        s.mean = mean;
        return s;
    };
    const KrigingKind ok = KrigingKind::kOrdinary;
    const Case cases[] = {
        {"default", CKrigingSettings{}, ""},
        {"16 by octant within 500, at least 4", make(16, 4, true, 500, ok, kSpherical), ""},
        {"universal with 3", make(12, 3, false, 0, KrigingKind::kUniversal, kPower), ""},
        {"simple, bounded", make(8, 1, false, 0, KrigingKind::kSimple, kSpherical, 7.5), ""},
        {"negative neighbours", make(-1, 1, false, 0, ok, kSpherical), "neighbours"},
        {"minimum above the neighbourhood", make(8, 9, false, 0, ok, kSpherical), "exceeds"},
        {"minimum 0", make(8, 0, false, 0, ok, kSpherical), "at least 1"},
        {"octants, global", make(0, 1, true, 0, ok, kSpherical), "octants"},
        {"simple, power", make(8, 1, false, 0, KrigingKind::kSimple, kPower), "sill"},
        {"simple, mean not finite",
         make(8, 1, false, 0, KrigingKind::kSimple, kSpherical, std::nan("")), "mean"},
        {"universal with 2", make(8, 2, false, 0, KrigingKind::kUniversal, kSpherical), "3"},
        {"negative distance", make(8, 1, false, -1, ok, kSpherical), "distance"},
        {"distance not a number", make(8, 1, false, std::nan(""), ok, kSpherical), "distance"},
        {"infinite distance", make(8, 1, false, HUGE_VAL, ok, kSpherical), "distance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = NKGrid::CheckKrigingSettings(c.settings);
        CKrigingGridder gridder;
        // Valid settings whose values differ from those in the refused cases, so a refused call
        // that had already copied some fields would be noticed below.
        CKrigingSettings before = make(24, 2, true, 77.0, ok, kSpherical);
        gridder.SetSettings(before);
        // For accepted settings the check returns an empty text, and SetSettings must agree with
        // it by not throwing.
        if (std::string(c.says).empty()) {
            EXPECT_EQ(problem, "");
            EXPECT_NO_THROW(gridder.SetSettings(c.settings));
            EXPECT_EQ(gridder.GetSettings().neighbours, c.settings.neighbours);
            continue;
        }
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        // Written as try and catch and not as EXPECT_THROW, because the exception's text is
        // compared too: it must be the very message that CheckKrigingSettings returned.
        try {
            gridder.SetSettings(c.settings);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), problem);
        }
        // A refused call must leave the earlier settings in force: 24 neighbours, at least 2,
        // octants, distance 77.
        const CKrigingSettings& kept = gridder.GetSettings();
        EXPECT_EQ(kept.neighbours, 24);
        EXPECT_EQ(kept.minNeighbours, 2);
        EXPECT_TRUE(kept.octants);
        EXPECT_EQ(kept.maxDistance, 77.0);
        // The estimator's constructor has to refuse the settings as well, so code that uses it
        // without a gridder gets the same exception type. Its message is not compared.
        EXPECT_THROW(CKrigingEstimator(c.settings, {}, nullptr), std::invalid_argument);
    }
}

TEST(KrigingEngineSettings, AGlobalNeighbourhoodTakesAtMost3000Samples) {
    // One sample above the limit is enough to trigger the refusal. The message expected below
    // spells out 3000 and 3001, so a change of kMaxGlobalSamples means changing that text too.
    const std::vector<Point> points = RandomPoints(NKGrid::kMaxGlobalSamples + 1, 100, 100, 35u);
    const GridShape shape{6, 6, 0.0, 0.0, 20.0, 20.0};
    const GridRun global =
        RunGridder(SettingsOf(kSpherical, KrigingKind::kOrdinary, 0), points, shape, {}, 0, false);
    EXPECT_FALSE(global.ok);
    EXPECT_NE(global.error.find("at most 3000 samples, 3001 given"), std::string::npos)
        << global.error;
    // The same 3001 samples pass with 16 neighbours, which shows that the limit applies to the
    // global system and not to the size of the data. All 6 * 6 = 36 nodes must be estimated.
    const GridRun local =
        RunGridder(SettingsOf(kSpherical, KrigingKind::kOrdinary, 16), points, shape, {}, 0, false);
    EXPECT_TRUE(local.ok) << local.error;
    EXPECT_EQ(local.report.nodesEstimated, 36);
}

TEST(KrigingEngineSingular, SamplesOnALineGiveUndefinedOrFiniteNodesNeverNaN) {
    // Collinear samples: the linear drift cannot be told from the constant along the line, and
    // a Gaussian model without nugget makes the covariances of close samples nearly equal.
    std::vector<Point> points;
    for (int k = 0; k < 40; ++k) {
        const double t = 2.5 * k;
        // The samples lie on y = 0.5 x + 3 with x from 0 to 97.5, spaced closely against the
        // Gaussian model's 30.
        points.push_back({t, 0.5 * t + 3.0, 50.0 + 10.0 * std::sin(t / 9.0)});
    }
    const Variogram gaussian(0.0, {{VariogramType::kGaussian, 1.0, 30.0}});
    const GridShape shape{21, 21, 0.0, 0.0, 5.0, 5.0};
    for (const KrigingKind kind : {KrigingKind::kOrdinary, KrigingKind::kUniversal}) {
        for (const int neighbours : {0, 8}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ", neighbours " +
                         std::to_string(neighbours));
            const GridRun run = RunGridder(SettingsOf(gaussian, kind, neighbours), points, shape);
            // Systems that cannot be solved concern single nodes; the run as a whole still has to
            // succeed.
            ASSERT_TRUE(run.ok) << run.error;
            for (std::size_t k = 0; k < run.value.nodeCount(); ++k) {
                const double v = run.value.data()[k];
                const double sd = run.stddev.data()[k];
                // The two surfaces must agree on which nodes are defined, so a reader of one can
                // rely on the other.
                EXPECT_EQ(Defined(v), Defined(sd)) << k;
                if (Defined(v)) {
                    EXPECT_TRUE(std::isfinite(v) && std::isfinite(sd))
                        << k << ": " << v << " " << sd;
                }
            }
            // Each of the 441 nodes has to be counted under exactly one of the three outcomes,
            // whichever it is; the test leaves open how many systems are singular.
            EXPECT_EQ(run.report.nodesEstimated + run.report.nodesSingular + run.report.nodesTooFew,
                      shape.nx * shape.ny);
        }
    }
}

TEST(KrigingEngineCancel, ACancelledRunSucceedsWithEveryNodeUndefined) {
    const std::vector<Point> points = RandomPoints(200, 100, 100, 36u);
    const Faults faults = {{{30, -5}, {40, 70}}};
    for (const int neighbours : {0, 10}) {
        for (const bool faulted : {false, true}) {
            // Stopping at the first or the second report covers a run that is cancelled at
            // different stages, in both neighbourhoods and with or without faults.
            for (const int report : {1, 2}) {
                SCOPED_TRACE(std::to_string(neighbours) + " neighbours, faults " +
                             std::to_string(faulted) + ", report " + std::to_string(report));
                CVaroSurface surface = MakeSurface(30, 30, 0.0, 0.0, 100.0 / 29, 100.0 / 29);
                CVaroSurface stddev;
                NVaro::CVaroScatterData data = MakeData(points);
                CKrigingGridder gridder;
                gridder.SetSettings(
                    SettingsOf(kSphericalNugget, KrigingKind::kOrdinary, neighbours));
                gridder.SetThreadCount(3);
                gridder.SetStdSurface(&stddev);
                if (faulted) {
                    kriging_test::AddFaults(gridder, faults);
                }
                varo_test::CancelAtReport observer(report);
                gridder.SetObserver(&observer);
                // A cancelled run counts as a success, so the return value alone does not tell
                // that the grid is empty; callers have to look at the report's `cancelled`.
                ASSERT_TRUE(gridder.GenerateGrid(surface, data));
                EXPECT_TRUE(gridder.GetReport().cancelled);
                // Confirms that the observer did reach its report and cancelled, so the undefined
                // nodes below come from the cancellation.
                EXPECT_TRUE(observer.cancelled());
                for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
                    // Compared for equality with the marker itself. Nodes finished before the
                    // cancellation may not survive, so no partly filled grid can pass for a
                    // complete one, and the same holds for the standard deviations.
                    ASSERT_EQ(surface.data()[k], kUndefinedValue) << k;
                    ASSERT_EQ(stddev.data()[k], kUndefinedValue) << k;
                }
            }
        }
    }
}

}  // namespace
