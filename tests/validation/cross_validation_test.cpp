// Cross-validation: folds that partition the samples (positions kept together, blocks kept
// whole, seeds repeated), kriging leave-one-out by the closed form against one refit per sample,
// grid-based folds against gridding the training samples by hand, the same predictions for any
// thread count, the comparison's ranking and failures, and, where R's gstat is installed,
// leave-one-out residuals equal to krige.cv's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cancel_observer.h"
#include "support/r_script.h"
#include "support/same_bits.h"
#include "support/scratch_folder.h"
#include "varo/base/detail/segment_index.h"
#include "varo/grid/grid_sampling.h"
#include "varo/validation/cross_validation.h"
#include "varo/xpand/xpand.h"

namespace {

using NVaro::CrossValidationError;
using NVaro::CrossValidationJob;
using NVaro::FoldPlan;
using NVaro::FoldScheme;
using NVaro::FoldSettings;
using NVaro::ValidatedGridder;

// Three parallel arrays: index k is one sample in x, y and z, and the same k indexes a plan's fold
// and a result's predictions.
struct Samples {
    std::vector<double> x, y, z;
};

// A smooth surface with some noise at uniformly scattered positions over 1000 x 800.
Samples Scattered(int n, unsigned seed) {
    // The seed fixes the engine's sequence, but the standard leaves the distributions' algorithm
    // to the library. Positions can therefore differ between standard libraries, which is why the
    // tests check bounds and relations, not stored values.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(0.0, 1000.0), uy(0.0, 800.0), noise(-2.0, 2.0);
    Samples s;
    for (int k = 0; k < n; ++k) {
        const double x = ux(random), y = uy(random);
        s.x.push_back(x);
        s.y.push_back(y);
        // The wave gives 100 +/- 20, the slope adds 0 to 10 and the noise +/- 2, so z stays
        // between 78 and 132. Limits on errors further down are to be read against that span.
        s.z.push_back(100.0 + 20.0 * std::sin(x / 170.0) * std::cos(y / 230.0) + 0.01 * x +
                      noise(random));
    }
    return s;
}

NVaro::CVFault Fault(std::initializer_list<std::pair<double, double>> points) {
    NVaro::CVFault fault;
    for (const auto& p : points) {
        fault.AddPoint(p.first, p.second);
    }
    return fault;
}

// The extent is the rectangle Scattered draws from, so samples lie within the grid whatever the
// step.
NVaro::CGridGeometry Grid(double step) {
    return NVaro::CGridGeometry::FromExtent(0.0, 1000.0, 0.0, 800.0, step, step);
}

TEST(FoldPlan, FoldsPartitionTheSamplesAndKeepPositionsAndBlocksTogether) {
    Samples s = Scattered(400, 1);
    // Twins: samples 10 and 11 at sample 3's position.
    for (int k : {10, 11}) {
        // Three samples now share one position, so 400 samples have 398 positions. That is the
        // number of folds leave-one-out has to give below.
        s.x[k] = s.x[3];
        s.y[k] = s.y[3];
    }
    // The values are scheme, number of folds, block size and seed. The block size matters to the
    // block scheme and is left 0 here.
    const FoldSettings random{FoldScheme::kRandom, 7, 0.0, 42};
    const FoldSettings block{FoldScheme::kBlock, 5, 150.0, 42};
    for (const FoldSettings& settings : {random, block}) {
        const FoldPlan plan = NVaro::PlanFolds(s.x, s.y, settings);
        ASSERT_EQ(plan.count, settings.folds);
        std::vector<int> sizes(static_cast<std::size_t>(plan.count), 0);
        for (const int f : plan.fold) {
            ASSERT_GE(f, 0);
            ASSERT_LT(f, plan.count);
            ++sizes[static_cast<std::size_t>(f)];
        }
        const auto [fewest, most] = std::minmax_element(sizes.begin(), sizes.end());
        EXPECT_GT(*fewest, 0);
        EXPECT_EQ(plan.fold[10], plan.fold[3]);
        EXPECT_EQ(plan.fold[11], plan.fold[3]);
        if (settings.scheme == FoldScheme::kRandom) {
            // 398 positions over 7 folds are 56 or 57 each (7 * 56 + 6 = 398). The twins' position
            // brings two samples more than a single one, so sizes can differ by 1 + 2 = 3.
            EXPECT_LE(*most - *fewest, 3);  // dealt in turn: the twins' position counts 3
        } else {
            // Works out the blocks again without the plan: squares of 150 counted from the
            // smallest x and y. The offsets are never negative, so the cast rounds down; a sample
            // 310 to the right of x0 is in column 2.
            std::map<std::pair<long, long>, int> foldOfBlock;
            const double x0 = *std::min_element(s.x.begin(), s.x.end());
            const double y0 = *std::min_element(s.y.begin(), s.y.end());
            for (std::size_t k = 0; k < s.x.size(); ++k) {
                const std::pair<long, long> key{static_cast<long>((s.x[k] - x0) / 150.0),
                                                static_cast<long>((s.y[k] - y0) / 150.0)};
                // emplace leaves an existing entry alone, so at->second stays the fold of the
                // block's first sample and each later sample of the block is compared with it.
                const auto [at, inserted] = foldOfBlock.emplace(key, plan.fold[k]);
                EXPECT_EQ(at->second, plan.fold[k]) << "a block split over two folds";
            }
            // The map has entries only for blocks that hold a sample, so the plan must count
            // occupied blocks, not the cells of the whole rectangle.
            EXPECT_EQ(plan.blocks, static_cast<std::int64_t>(foldOfBlock.size()));
            EXPECT_LT(*most - *fewest, 60);  // blocks of about 20 samples, balanced
        }
        // The same seed repeats the folds, another one changes them.
        EXPECT_EQ(NVaro::PlanFolds(s.x, s.y, settings).fold, plan.fold);
        FoldSettings other = settings;
        other.seed = 43;
        EXPECT_NE(NVaro::PlanFolds(s.x, s.y, other).fold, plan.fold);
    }
    // The 0 given for the folds plays no part here: the count comes from the distinct positions.
    const FoldPlan loo = NVaro::PlanFolds(s.x, s.y, {FoldScheme::kLeaveOneOut, 0, 0.0, 0});
    EXPECT_EQ(loo.count, 398);
    EXPECT_EQ(loo.fold[11], loo.fold[3]);
    // 398 different numbers for a count of 398 mean that no fold is left empty.
    EXPECT_EQ(std::set<int>(loo.fold.begin(), loo.fold.end()).size(), 398u);
    // A block size of 0 asks the plan to choose one, and blockSize reports the choice. The x range
    // is the longer side here, about 1000 against 800, so blocks are about 125 wide.
    const FoldPlan automatic = NVaro::PlanFolds(s.x, s.y, {FoldScheme::kBlock, 10, 0.0, 0});
    const auto [xlo, xhi] = std::minmax_element(s.x.begin(), s.x.end());
    EXPECT_DOUBLE_EQ(automatic.blockSize, (*xhi - *xlo) / 8.0);  // an eighth of the longer side
    EXPECT_GE(automatic.blocks, 20);
}

TEST(FoldPlan, RefusesFoldsTheSamplesCannotFill) {
    const Samples s = Scattered(30, 2);
    // Each case breaks one rule for 30 samples over 1000 x 800. Blocks of 5000 cover everything at
    // once; blocks of 400 give at most 3 x 2 = 6 for 10 folds; and 1000 / 1e-300 is about 1e303
    // blocks across, far more than an integer index can number.
    const struct {
        FoldSettings settings;
        const char* message;
    } cases[] = {
        {{FoldScheme::kRandom, 1, 0.0, 0}, "2 or more folds"},
        {{FoldScheme::kRandom, 31, 0.0, 0}, "30 positions, fewer than the 31 folds"},
        {{FoldScheme::kBlock, 5, 5000.0, 0}, "puts every sample in one block"},
        {{FoldScheme::kBlock, 5, -10.0, 0}, "must be positive"},
        {{FoldScheme::kBlock, 10, 400.0, 0}, "fewer than the 10 folds"},
        {{FoldScheme::kBlock, 5, 1e-300, 0}, "too small"},
    };
    for (const auto& c : cases) {
        // The message is checked along with the type, so EXPECT_THROW would not be enough.
        // Reaching ADD_FAILURE means the settings were accepted.
        try {
            NVaro::PlanFolds(s.x, s.y, c.settings);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const CrossValidationError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // Three samples at one position make a single fold, and leaving it out would leave nothing to
    // train on.
    const std::vector<double> one{5.0, 5.0, 5.0};
    EXPECT_THROW(NVaro::PlanFolds(one, one, {FoldScheme::kLeaveOneOut, 0, 0.0, 0}),
                 CrossValidationError);
}

TEST(Scores, CountUndefinedPredictionsApart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> predicted{1.0, nan, 5.0, 2.0};
    const std::vector<double> z{2.0, 7.0, 1.0, 2.0};
    // Predicted minus observed is -1, undefined, 4 and 0. The squares sum to 17, the magnitudes to
    // 5 and the signed values to 3, each divided by the 3 defined samples, not by 4. The mean
    // error of +1 also fixes the sign: observed minus predicted would give -1.
    const NVaro::CrossValidationScores scores = NVaro::ScoreResiduals(predicted, z);
    EXPECT_EQ(scores.n, 3);
    EXPECT_EQ(scores.undefined, 1);
    EXPECT_DOUBLE_EQ(scores.rmse, std::sqrt(17.0 / 3.0));
    EXPECT_DOUBLE_EQ(scores.mae, 5.0 / 3.0);
    EXPECT_DOUBLE_EQ(scores.me, 1.0);
}

// The estimate at each sample from an estimator made without it: leave-one-out done the long
// way.
std::vector<double> RefitEach(const Samples& s, const NKGrid::CKrigingSettings& settings,
                              const std::vector<NVaro::CVFault>& faults) {
    // lines holds the addresses of these copies, so ranged must not grow or go away while the
    // index is in use. GetRange is called on each copy before the index is built from it.
    std::vector<NVaro::CVFault> ranged = faults;
    std::vector<const NVaro::CVFault*> lines;
    for (auto& f : ranged) {
        f.GetRange();
        lines.push_back(&f);
    }
    const NBase::detail::SegmentIndex index(lines, 0.0, 0.0, 1000.0, 800.0);
    std::vector<double> out;
    for (std::size_t k = 0; k < s.x.size(); ++k) {
        NKGrid::CKrigingSamples training;
        for (std::size_t m = 0; m < s.x.size(); ++m) {
            if (m != k) {
                training.x.push_back(s.x[m]);
                training.y.push_back(s.y[m]);
                training.z.push_back(s.z[m]);
                // The id is the sample's number in the full set, not its place in the training
                // set: with sample 2 left out, sample 3 stands at index 2 and keeps id 3.
                training.id.push_back(static_cast<std::int64_t>(m));
            }
        }
        // The training arrays are moved into the estimator, so they are built anew for each k.
        // Without faults the estimator gets a null index instead of an empty one.
        const NKGrid::CKrigingEstimator estimator(settings, std::move(training),
                                                  lines.empty() ? nullptr : &index);
        NKGrid::CKrigingEstimator::Workspace ws;
        double value = std::numeric_limits<double>::quiet_NaN();
        // Whatever Estimate leaves in value counts only with kEstimated. Any other outcome becomes
        // NaN, which the caller's isfinite check catches.
        if (estimator.Estimate(s.x[k], s.y[k], ws, value, nullptr) !=
            NKGrid::CKrigingEstimator::Outcome::kEstimated) {
            value = std::numeric_limits<double>::quiet_NaN();
        }
        out.push_back(value);
    }
    return out;
}

TEST(KrigingLeaveOneOut, ClosedFormAndLocalSearchEqualOneRefitPerSample) {
    const Samples s = Scattered(90, 3);
    const std::vector<NVaro::CVFault> faults = {Fault({{300, -10}, {520, 420}, {610, 810}})};
    using NKGrid::Variogram;
    using NKGrid::VariogramType;
    // A model is the nugget followed by its structures, each with type, sill and range: here
    // nugget 2, sill 150, range 400.
    const Variogram spherical{2.0, {{VariogramType::kSpherical, 150.0, 400.0}}};
    const Variogram exponential{0.0, {{VariogramType::kExponential, 120.0, 150.0}}};
    const Variogram linear{0.0, {{VariogramType::kLinear, 1.0, 0.0}}};
    struct Case {
        const char* name;
        Variogram model;
        NKGrid::KrigingKind kind;
        int neighbours;
        bool octants;
        bool withFaults;
    };
    // The number is the neighbours per estimate, 0 meaning all samples. The zero cases must take
    // the closed form and the last two must not, as the closedForm check below demands.
    const Case cases[] = {
        {"ordinary spherical", spherical, NKGrid::KrigingKind::kOrdinary, 0, false, false},
        {"ordinary spherical, fault", spherical, NKGrid::KrigingKind::kOrdinary, 0, false, true},
        {"simple exponential", exponential, NKGrid::KrigingKind::kSimple, 0, false, false},
        {"universal spherical", spherical, NKGrid::KrigingKind::kUniversal, 0, false, false},
        {"ordinary linear, fault", linear, NKGrid::KrigingKind::kOrdinary, 0, false, true},
        {"local 12, fault", spherical, NKGrid::KrigingKind::kOrdinary, 12, false, true},
        {"local 16 octants", exponential, NKGrid::KrigingKind::kOrdinary, 16, true, false},
    };
    const FoldPlan plan = NVaro::PlanFolds(s.x, s.y, {FoldScheme::kLeaveOneOut, 0, 0.0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrossValidationJob job;
        job.method = ValidatedGridder::kKriging;
        job.kriging.variogram = c.model;
        job.kriging.kind = c.kind;
        // Simple kriging works from a known mean, and 100 is the level Scattered builds on. The
        // other kinds estimate the mean or trend themselves.
        job.kriging.mean = 100.0;
        job.kriging.neighbours = c.neighbours;
        job.kriging.octants = c.octants;
        // Universal kriging fits a trend as well, so it asks for three samples where the other
        // kinds do with one.
        job.kriging.minNeighbours = c.kind == NKGrid::KrigingKind::kUniversal ? 3 : 1;
        if (c.withFaults) {
            job.faults = faults;
        }
        const NVaro::CrossValidationResult result = NVaro::CrossValidate(s.x, s.y, s.z, plan, job);
        EXPECT_EQ(result.closedForm, c.neighbours == 0);
        // The refits take job.faults, not faults, so they see the fault just in the cases in which
        // the job does.
        const std::vector<double> refit = RefitEach(s, job.kriging, job.faults);
        for (std::size_t k = 0; k < refit.size(); ++k) {
            ASSERT_TRUE(std::isfinite(refit[k])) << k;
            // The two ways reach the same number by different arithmetic, so they agree to a
            // tolerance and not to the bit: 1e-9 relative to values near 100, which is 1e-7.
            EXPECT_NEAR(result.predicted[k], refit[k], 1e-9 * 100.0) << "sample " << k;
        }
        // Every core and one thread: the same bits.
        job.threads = 1;
        const NVaro::CrossValidationResult serial = NVaro::CrossValidate(s.x, s.y, s.z, plan, job);
        EXPECT_TRUE(varo_test::SameBits(serial.predicted, result.predicted));
    }
}

TEST(GridFolds, EachFoldIsTheGridOfItsTrainingSamplesAndThreadsDoNotMatter) {
    const Samples s = Scattered(300, 4);
    const FoldPlan plan = NVaro::PlanFolds(s.x, s.y, {FoldScheme::kBlock, 6, 0.0, 9});
    NBase::CCurve border;
    // A four-sided border slightly inside the 1000 x 800 rectangle, so that some samples near the
    // edges fall outside it and get no prediction.
    for (const auto& [x, y] :
         {std::pair{20.0, 10.0}, {990.0, 40.0}, {960.0, 790.0}, {5.0, 700.0}}) {
        border.AddPoint(x, y);
    }
    border.SetToClose();
    for (const ValidatedGridder method :
         {ValidatedGridder::kXpand, ValidatedGridder::kMinCurvature}) {
        CrossValidationJob job;
        job.method = method;
        job.grid = Grid(20.0);
        job.faults = {Fault({{300, -10}, {520, 420}, {610, 810}})};
        job.border = border;
        job.threads = 8;
        const NVaro::CrossValidationResult many = NVaro::CrossValidate(s.x, s.y, s.z, plan, job);
        job.threads = 1;
        const NVaro::CrossValidationResult one = NVaro::CrossValidate(s.x, s.y, s.z, plan, job);
        EXPECT_TRUE(varo_test::SameBits(many.predicted, one.predicted));
        EXPECT_GT(many.scores.n, 200);
        EXPECT_GT(many.scores.undefined, 0);  // next to the fault and the border
        // The noise alone has a root mean square of about 1.15 (4 / sqrt(12)), which no gridder
        // can predict. A limit of 6 leaves room for gaps of a whole block but not for predictions
        // unrelated to the surface.
        EXPECT_LT(many.scores.rmse, 6.0);

        // Fold 2 by hand: its training samples gridded, sampled at its own samples.
        NVaro::CVaroScatterData training(300);
        for (std::size_t k = 0; k < s.x.size(); ++k) {
            if (plan.fold[k] != 2) {
                training.SetNext(s.x[k], s.y[k], s.z[k]);
            }
        }
        NVaro::CVaroSurface surface;
        // Origin and steps repeat those of Grid(20.0). The nodes must coincide with the job's for
        // the predictions below to match exactly.
        ASSERT_EQ(surface.Create(job.grid.columns, job.grid.rows, 0.0, 0.0, 20.0, 20.0), 1);
        // Generic because the two gridders are different classes that take the same calls. Faults
        // and border are set before GenerateGrid, and SetBorder gets a local copy so that the
        // shared border stays as it is for the next method.
        const auto grid = [&](auto& gridder) {
            gridder.AddFault(new NVaro::CVFault(job.faults[0]));
            NBase::CCurve b = border;
            gridder.SetBorder(b);
            return gridder.GenerateGrid(surface, training);
        };
        if (method == ValidatedGridder::kXpand) {
            NVaro::CVaroXpand gridder;
            ASSERT_TRUE(grid(gridder));
        } else {
            NVaro::CVaroMinCurvature gridder;
            ASSERT_TRUE(grid(gridder));
        }
        int checked = 0;
        for (std::size_t k = 0; k < s.x.size(); ++k) {
            if (plan.fold[k] == 2) {
                const double v =
                    NVaro::SampleSurface(surface, s.x[k], s.y[k], NVaro::SamplingMethod::kBilinear);
                // The surface marks a missing value with a special number while the result uses
                // NaN, so the two are matched by meaning and not compared directly.
                if (NVaro::IsUndefinedValue(v)) {
                    EXPECT_TRUE(std::isnan(many.predicted[k]));
                } else {
                    EXPECT_EQ(many.predicted[k], v);
                    ++checked;
                }
            }
        }
        // Fold 2 has roughly 300 / 6 = 50 samples. Without this check the loop would also pass if
        // all of them were undefined.
        EXPECT_GT(checked, 20);
    }
}

TEST(GridFolds, CancelStopsTheRunAndNeedsTheGrid) {
    const Samples s = Scattered(200, 5);
    const FoldPlan plan = NVaro::PlanFolds(s.x, s.y, {FoldScheme::kRandom, 10, 0.0, 0});
    // The method stays at its default, which works through a grid: the last check relies on that
    // when it takes the grid away.
    CrossValidationJob job;
    job.grid = Grid(10.0);
    varo_test::CancelAtReport cancel(3);
    job.observer = &cancel;
    const NVaro::CrossValidationResult result = NVaro::CrossValidate(s.x, s.y, s.z, plan, job);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(cancel.cancelled());
    // The observer is removed first, so the exception can come only from the empty grid and not
    // from a cancelled run.
    job.observer = nullptr;
    job.grid = {};
    EXPECT_THROW(NVaro::CrossValidate(s.x, s.y, s.z, plan, job), CrossValidationError);
}

TEST(Comparison, RanksByRmseAndReportsCandidatesThatCannotRun) {
    // More samples than one global kriging system takes (the folds train on 2880, the full run
    // would need all 3200): that candidate fails, with its reason.
    const Samples s = Scattered(3200, 6);
    const FoldPlan plan = NVaro::PlanFolds(s.x, s.y, {FoldScheme::kBlock, 10, 0.0, 0});
    CrossValidationJob base;
    base.grid = Grid(25.0);
    const NKGrid::Variogram model = NVaro::FitCandidateVariogram(s.x, s.y, s.z, {}, 0);
    const NVaro::CandidateSet set = NVaro::StandardCandidates(base, model);
    ASSERT_EQ(set.candidates.size(), 9u);
    const NVaro::Comparison comparison =
        NVaro::CompareCandidates(s.x, s.y, s.z, plan, set.candidates);
    ASSERT_EQ(comparison.ranked.size(), 9u);
    // A candidate that fails has no score to rank, so it belongs behind those that ran.
    const NVaro::CandidateOutcome& last = comparison.ranked.back();
    EXPECT_EQ(last.candidate->name, "kriging, fitted variogram, all samples");
    EXPECT_NE(last.failure.find("at most 3000"), std::string::npos) << last.failure;
    // Stops one short of the end, where the failed candidate stands. The others must have run and
    // be in order of rising rmse, best first, each with more than 3000 of the 3200 samples
    // predicted.
    for (std::size_t k = 0; k + 1 < comparison.ranked.size(); ++k) {
        EXPECT_TRUE(comparison.ranked[k].failure.empty()) << comparison.ranked[k].failure;
        if (k > 0) {
            EXPECT_LE(comparison.ranked[k - 1].scores.rmse, comparison.ranked[k].scores.rmse);
        }
        EXPECT_GT(comparison.ranked[k].scores.n, 3000);
    }
    // Without a variogram the kriging candidates carry the reason instead of running.
    const Samples few = Scattered(12, 7);
    const NVaro::CandidateSet none = NVaro::StandardCandidates(base, std::nullopt, "no lags");
    EXPECT_EQ(none.variogramProblem, "no lags");
    const FoldPlan small = NVaro::PlanFolds(few.x, few.y, {FoldScheme::kRandom, 3, 0.0, 0});
    const NVaro::Comparison without =
        NVaro::CompareCandidates(few.x, few.y, few.z, small, none.candidates);
    // Failed candidates come last, so the two that needed the variogram are at 7 and 8, behind the
    // seven that ran.
    EXPECT_EQ(without.ranked[7].failure, "no lags");
    EXPECT_EQ(without.ranked[8].failure, "no lags");
}

// The meuse samples (log zinc) and gstat's krige.cv leave-one-out with a spherical model plus
// nugget, all samples in every neighbourhood; numbers as hexadecimal floats.
constexpr char kKrigeCv[] = R"(
suppressPackageStartupMessages({library(sp); library(gstat)})
data(meuse)
meuse$z <- log(meuse$zinc)
coordinates(meuse) <- ~x + y
cv <- krige.cv(z ~ 1, meuse, model = vgm(0.59, "Sph", 897, 0.05), verbose = FALSE)
xy <- coordinates(meuse)
cat(sprintf("%a %a %a %a\n", xy[, 1], xy[, 2], meuse$z, cv$residual), sep = "")
)";

TEST(KrigingLeaveOneOut, EqualsGstatKrigeCvOnMeuse) {
    VARO_SKIP_WITHOUT_R_PACKAGES("sp", "gstat") << "comparison with gstat's krige.cv skipped";
    varo_test::ScratchFolder folder;
    const varo_test::CommandOutput r = varo_test::RunRScript(kKrigeCv, folder);
    ASSERT_EQ(r.status, 0) << r.out;
    Samples s;
    std::vector<double> theirs;  // observed - predicted, as gstat reports it
    std::istringstream lines(r.out);
    std::string a, b, c, d;
    // The fields are read as text and converted by strtod because stream extraction does not
    // dependably accept hexadecimal floats. A partial last line ends the loop without a sample.
    while (lines >> a >> b >> c >> d) {
        s.x.push_back(std::strtod(a.c_str(), nullptr));
        s.y.push_back(std::strtod(b.c_str(), nullptr));
        s.z.push_back(std::strtod(c.c_str(), nullptr));
        theirs.push_back(std::strtod(d.c_str(), nullptr));
    }
    // meuse has 155 samples, so output that is empty or cut short stops the test here instead of
    // passing with fewer comparisons.
    ASSERT_EQ(s.x.size(), 155u);
    CrossValidationJob job;
    job.method = ValidatedGridder::kKriging;
    // The same model as the script's vgm(0.59, "Sph", 897, 0.05), in another order: gstat puts the
    // nugget last, here it comes first.
    job.kriging.variogram = {0.05, {{NKGrid::VariogramType::kSpherical, 0.59, 897.0}}};
    const FoldPlan plan = NVaro::PlanFolds(s.x, s.y, {FoldScheme::kLeaveOneOut, 0, 0.0, 0});
    const NVaro::CrossValidationResult result = NVaro::CrossValidate(s.x, s.y, s.z, plan, job);
    // krige.cv uses all samples in the script, so the comparison needs the global closed form and
    // not a local search.
    ASSERT_TRUE(result.closedForm);
    double largest = 0.0;
    for (std::size_t k = 0; k < s.x.size(); ++k) {
        // Observed minus predicted, to match gstat. This is the opposite sign to the mean error of
        // ScoreResiduals.
        const double ours = s.z[k] - result.predicted[k];
        largest = std::max(largest, std::fabs(ours - theirs[k]));
    }
    EXPECT_LT(largest, 1e-6);
    // Printed on success too, so the log shows how far the difference stays below the limit.
    std::printf("largest difference from krige.cv's residuals: %.3g\n", largest);
}

}  // namespace
