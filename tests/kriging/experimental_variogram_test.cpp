// The experimental variogram: lags against a plain loop over every pair, the lag edges and the
// cutoff by hand, pairs at one position, directions, the thinning rule, the defaults, refusals,
// and the same bits for every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/same_bits.h"
#include "varo/kriging/variogram.h"
#include "varo/xpand/fault.h"

namespace {

using NKGrid::ComputeExperimentalVariogram;
using NKGrid::ExperimentalVariogram;
using NKGrid::ExperimentalVariogramSettings;
using varo_test::SameBits;

// Three parallel arrays: index k in x, y and z is one sample. Add keeps their lengths equal; code
// that inserts into the arrays directly must do so in all three, because the variogram refuses
// arrays of different lengths.
struct Samples {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    void Add(double px, double py, double pz) {
        x.push_back(px);
        y.push_back(py);
        z.push_back(pz);
    }
};

// n samples over [0, 1000] x [0, 600] of a smooth surface with some noise, from a fixed seed.
Samples RandomSamples(int n, unsigned seed) {
    // The standard fixes the engine's numbers but not those of the distributions, so samples may
    // differ between standard libraries. The tests therefore compare with values worked out from
    // the same samples, not with stored results.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(0.0, 1000.0);
    std::uniform_real_distribution<double> uy(0.0, 600.0);
    std::normal_distribution<double> noise(0.0, 2.0);
    Samples s;
    for (int k = 0; k < n; ++k) {
        // x and y are drawn in statements of their own because the order in which function
        // arguments are evaluated is unspecified; drawing both inside the Add call could swap
        // them.
        const double x = ux(random);
        const double y = uy(random);
        s.Add(x, y, 50.0 * std::sin(x / 170.0) * std::cos(y / 230.0) + noise(random));
    }
    return s;
}

// The diagonal of the samples' bounding box.
double Diagonal(const Samples& s) {
    // Needs at least one sample: for empty arrays minmax_element returns end iterators, which must
    // not be dereferenced.
    const auto [xmin, xmax] = std::minmax_element(s.x.begin(), s.x.end());
    const auto [ymin, ymax] = std::minmax_element(s.y.begin(), s.y.end());
    // The result is compared exactly with the computed default cutoff, so the form of the
    // arithmetic matters: std::hypot, for one, could differ in the last bit.
    return std::sqrt((*xmax - *xmin) * (*xmax - *xmin) + (*ymax - *ymin) * (*ymax - *ymin));
}

// The definition written out: every pair i < j, its distance, the lag (k w, (k + 1) w] it falls
// in (0 in the first), the direction's wedge; sums in long double.
struct ReferenceLag {
    // The mean distance of the pairs in the lag, not the middle of its interval.
    double distance;
    double gamma;
    long pairs;
};

std::vector<ReferenceLag> ReferenceLags(const Samples& s, double cutoff, double width,
                                        double azimuth, double tolerance) {
    const double pi = std::acos(-1.0);
    // The extra bin takes the remainder when the width does not divide the cutoff: 500 / 70 gives
    // 7 + 1 = 8 bins, the last one for distances from 490 to 500. For 400 / 40 the eleventh bin
    // stays empty and is dropped at the end.
    const auto bins = static_cast<std::size_t>(std::floor(cutoff / width)) + 1;
    std::vector<long double> distance(bins, 0.0L);
    std::vector<long double> squares(bins, 0.0L);
    std::vector<long> pairs(bins, 0);
    for (std::size_t i = 0; i < s.x.size(); ++i) {
        for (std::size_t j = i + 1; j < s.x.size(); ++j) {
            const double dx = s.x[j] - s.x[i];
            const double dy = s.y[j] - s.y[i];
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d > cutoff) {
                continue;
            }
            // From 90 degrees on, the wedge covers all directions and the test is skipped. A pair
            // at distance 0 has no direction, so it passes whatever the azimuth.
            if (tolerance < 90.0 && d > 0.0) {
                // The angle between the pair's line and the azimuth, either way along the line.
                double angle = std::fabs(std::atan2(dx, dy) * 180.0 / pi - azimuth);
                // Together with the next line this folds the angle into 0 to 90, so both ways
                // along a line count as one direction. A pair pointing north-west has atan2(dx,
                // dy) = -45 degrees; against azimuth 135 that is 180 apart, which folds to 0. An
                // angle of 170 folds to 10.
                angle = std::fmod(angle, 180.0);
                angle = std::min(angle, 180.0 - angle);
                if (angle > tolerance) {
                    continue;
                }
            }
            // The upper edge belongs to the lag: with width 10, d = 10 gives ceil(1) - 1 = 0 and d
            // = 10.5 gives 2 - 1 = 1. Distance 0 needs its own branch, since 0 - 1 would wrap
            // round to a huge unsigned index.
            const std::size_t bin =
                d == 0.0 ? 0 : static_cast<std::size_t>(std::ceil(d / width)) - 1;
            distance[bin] += d;
            // The difference is taken in double and only the product and the sum in long double,
            // which keeps rounding from building up over a million pairs.
            squares[bin] += static_cast<long double>(s.z[j] - s.z[i]) * (s.z[j] - s.z[i]);
            ++pairs[bin];
        }
    }
    std::vector<ReferenceLag> lags;
    for (std::size_t bin = 0; bin < bins; ++bin) {
        // Empty bins are left out, which also avoids a division by zero. A position in the
        // returned list is therefore not necessarily the bin number.
        if (pairs[bin] > 0) {
            lags.push_back({static_cast<double>(distance[bin] / pairs[bin]),
                            static_cast<double>(squares[bin] / (2.0L * pairs[bin])), pairs[bin]});
        }
    }
    return lags;
}

void ExpectLags(const ExperimentalVariogram& got, const std::vector<ReferenceLag>& expected) {
    // A fatal check, since the loop indexes got.lags by the expected size. It ends only this
    // function; the calling test goes on.
    ASSERT_EQ(got.lags.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("lag " + std::to_string(k));
        EXPECT_EQ(got.lags[k].pairs, expected[k].pairs);
        // The tolerance is relative, so a lag expected at distance 0 must match exactly. Gamma
        // gets ten times more room than the distance.
        EXPECT_NEAR(got.lags[k].distance, expected[k].distance, 1e-12 * expected[k].distance);
        EXPECT_NEAR(got.lags[k].gamma, expected[k].gamma, 1e-11 * expected[k].gamma);
    }
}

TEST(ExperimentalVariogram, AgreesWithEveryPairCountedPlainly) {
    const Samples s = RandomSamples(1500, 11);
    struct Case {
        const char* name;
        double cutoff;
        double width;
        int lags;
        double azimuth;
        double tolerance;
    };
    // A cutoff or width of 0 asks for the default. The number of lags matters only when the width
    // is 0: cutoff 60 with 6 lags gives a width of 10, while cutoff 500 with width 70 fills at
    // most 8 lags and ignores the 15.
    const std::vector<Case> cases = {
        {"defaults: a third of the diagonal, 15 lags", 0, 0, 15, 0, 90},
        {"short cutoff, many cells", 60, 0, 6, 0, 90},
        {"width not dividing the cutoff", 500, 70, 15, 0, 90},
        {"one wide lag", 200, 1000, 15, 0, 90},
        {"north, 20 degrees either way", 400, 40, 15, 0, 20},
        {"east-north-east, 10 degrees", 400, 40, 15, 67.5, 10},
        {"south-east is the same line as north-west", 400, 40, 15, 135, 22.5},
        {"the whole area", 2000, 100, 15, 0, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExperimentalVariogramSettings settings;
        settings.cutoff = c.cutoff;
        settings.width = c.width;
        settings.lags = c.lags;
        settings.azimuth = c.azimuth;
        settings.tolerance = c.tolerance;
        const ExperimentalVariogram got = ComputeExperimentalVariogram(s.x, s.y, s.z, settings);
        // Cutoff and width are checked here on their own, because the reference lags below are
        // built from the returned values and would follow an error in them.
        EXPECT_EQ(got.cutoff, c.cutoff > 0 ? c.cutoff : Diagonal(s) / 3.0);
        const double width = c.width > 0 ? c.width : got.cutoff / c.lags;
        EXPECT_EQ(got.width, width);
        EXPECT_EQ(got.samplesUsed, 1500);
        EXPECT_EQ(got.azimuth, c.azimuth);
        EXPECT_EQ(got.tolerance, c.tolerance);
        ExpectLags(got, ReferenceLags(s, got.cutoff, got.width, c.azimuth, c.tolerance));
    }
}

// Samples on a line at x = 0, 10, 20, 30: pairs 10, 20 and 30 apart fall on the lag edges of a
// width of 10. A lag holds (k w, (k + 1) w], and the pair exactly at the cutoff counts.
TEST(ExperimentalVariogram, LagEdgesAndTheCutoffByHand) {
    // All samples share y = 5, so the distances are exact whole numbers and fall precisely on the
    // lag edges.
    Samples s;
    s.Add(0, 5, 0);
    s.Add(10, 5, 1);
    s.Add(20, 5, 3);
    s.Add(30, 5, 6);
    ExperimentalVariogramSettings settings;
    settings.cutoff = 30;
    settings.width = 10;
    const ExperimentalVariogram got = ComputeExperimentalVariogram(s.x, s.y, s.z, settings);
    ASSERT_EQ(got.lags.size(), 3u);
    // 10 apart: differences 1, 2, 3; 20 apart: 3, 5; 30 apart: 6.
    EXPECT_EQ(got.lags[0].pairs, 3);
    EXPECT_EQ(got.lags[0].distance, 10.0);
    EXPECT_DOUBLE_EQ(got.lags[0].gamma, (1 + 4 + 9) / 6.0);
    EXPECT_EQ(got.lags[1].pairs, 2);
    EXPECT_EQ(got.lags[1].distance, 20.0);
    EXPECT_DOUBLE_EQ(got.lags[1].gamma, (9 + 25) / 4.0);
    EXPECT_EQ(got.lags[2].pairs, 1);
    EXPECT_EQ(got.lags[2].gamma, 36 / 2.0);
    // Just below 30 the farthest pair is left out, and the lags between keep their pairs.
    settings.cutoff = std::nextafter(30.0, 0.0);
    const ExperimentalVariogram shorter = ComputeExperimentalVariogram(s.x, s.y, s.z, settings);
    // The lag from 20 to 30 has lost its only pair and is not listed, so index 1 is now the last
    // lag and still holds the two pairs 20 apart.
    ASSERT_EQ(shorter.lags.size(), 2u);
    EXPECT_EQ(shorter.lags[1].pairs, 2);
}

TEST(ExperimentalVariogram, PairsAtOnePositionCountInTheFirstLag) {
    Samples s;
    s.Add(0, 0, 1);
    s.Add(0, 0, 3);  // the same position: a pair at distance 0
    s.Add(100, 0, 2);
    ExperimentalVariogramSettings settings;
    settings.cutoff = 100;
    settings.width = 50;
    settings.azimuth = 45;  // a pair at distance 0 has no direction and always counts
    settings.tolerance = 10;
    const ExperimentalVariogram directional = ComputeExperimentalVariogram(s.x, s.y, s.z, settings);
    // The two pairs of length 100 run due east, 45 degrees off the azimuth and outside the
    // tolerance of 10, so only the pair at distance 0 is left.
    ASSERT_EQ(directional.lags.size(), 1u);
    EXPECT_EQ(directional.lags[0].pairs, 1);
    EXPECT_EQ(directional.lags[0].distance, 0.0);
    EXPECT_EQ(directional.lags[0].gamma, 2.0);  // (3 - 1)^2 / 2
    settings.tolerance = 90;
    const ExperimentalVariogram all = ComputeExperimentalVariogram(s.x, s.y, s.z, settings);
    // Length 100 equals the cutoff and still counts. With width 50 it falls in the second lag,
    // where the differences 1 and -1 give gamma 2 / 4 = 0.5.
    ASSERT_EQ(all.lags.size(), 2u);
    EXPECT_EQ(all.lags[0].pairs, 1);
    EXPECT_EQ(all.lags[1].pairs, 2);
    EXPECT_EQ(all.lags[1].distance, 100.0);
    EXPECT_EQ(all.lags[1].gamma, (1.0 + 1.0) / 4.0);
}

TEST(ExperimentalVariogram, SamplesThatAreNotFiniteAreLeftOut) {
    Samples s = RandomSamples(300, 5);
    // Copied before the bad samples go in, so it holds just the 300 finite ones.
    Samples clean = s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    s.Add(nan, 10, 1);
    s.Add(10, inf, 1);
    s.Add(10, 10, -inf);
    // One bad sample goes to the front, so that the finite samples are no longer simply the first
    // 300 and their indices shift by one.
    s.x.insert(s.x.begin(), 5.0);
    s.y.insert(s.y.begin(), 5.0);
    s.z.insert(s.z.begin(), nan);
    ExperimentalVariogramSettings settings;
    const ExperimentalVariogram got = ComputeExperimentalVariogram(s.x, s.y, s.z, settings);
    const ExperimentalVariogram expected =
        ComputeExperimentalVariogram(clean.x, clean.y, clean.z, settings);
    EXPECT_EQ(got.samplesUsed, 300);
    // Exact equality shows that the rejected samples do not stretch the bounding box from which
    // the default cutoff is taken.
    EXPECT_EQ(got.cutoff, expected.cutoff);
    ExpectLags(got, ReferenceLags(clean, expected.cutoff, expected.width, 0, 90));
}

// Above maxSamples a stride through the input order is taken: samples floor(k n / m).
TEST(ExperimentalVariogram, ThinsByAFixedStride) {
    const Samples s = RandomSamples(2000, 21);
    ExperimentalVariogramSettings settings;
    settings.maxSamples = 300;
    const ExperimentalVariogram got = ComputeExperimentalVariogram(s.x, s.y, s.z, settings);
    EXPECT_EQ(got.samplesUsed, 300);
    Samples thinned;
    for (long k = 0; k < 300; ++k) {
        // Multiplies before dividing, so the integer division rounds each position down by itself:
        // k = 1 gives 6, k = 2 gives 13 and k = 299 gives 1993. The step is 6 or 7 and no sample
        // is taken twice.
        const auto pick = static_cast<std::size_t>(k * 2000 / 300);
        thinned.Add(s.x[pick], s.y[pick], s.z[pick]);
    }
    // The default cutoff comes from every sample's bounding box, not the thinned one's.
    const ExperimentalVariogram all = ComputeExperimentalVariogram(s.x, s.y, s.z, {});
    EXPECT_EQ(got.cutoff, all.cutoff);
    ExpectLags(got, ReferenceLags(thinned, got.cutoff, got.width, 0, 90));
}

TEST(ExperimentalVariogram, SameBitsForEveryThreadCount) {
    const Samples s = RandomSamples(6000, 3);
    // The default cutoff, a third of the diagonal, and a short one of 80 pair very different
    // numbers of samples, and both must be independent of the threads.
    for (const double cutoff : {0.0, 80.0}) {
        ExperimentalVariogramSettings settings;
        settings.cutoff = cutoff;
        settings.lags = 20;
        const ExperimentalVariogram one = ComputeExperimentalVariogram(s.x, s.y, s.z, settings, 1);
        for (const int threads : {2, 5, 16, 0}) {
            SCOPED_TRACE("cutoff " + std::to_string(cutoff) + ", threads " +
                         std::to_string(threads));
            const ExperimentalVariogram many =
                ComputeExperimentalVariogram(s.x, s.y, s.z, settings, threads);
            ASSERT_EQ(many.lags.size(), one.lags.size());
            for (std::size_t k = 0; k < one.lags.size(); ++k) {
                EXPECT_EQ(many.lags[k].pairs, one.lags[k].pairs);
                // Floating-point sums depend on the order of addition, so equal bits require an
                // order that does not change with the thread count. A tolerance like that of
                // ExpectLags would hide such a change.
                EXPECT_TRUE(SameBits(many.lags[k].distance, one.lags[k].distance));
                EXPECT_TRUE(SameBits(many.lags[k].gamma, one.lags[k].gamma));
            }
        }
    }
}

TEST(ExperimentalVariogram, PairsAcrossAFaultAreLeftOut) {
    // A plane cut by a fault along x = 500 with a throw of 100: only pairs across the fault see
    // the throw. Left out, every lag holds the plane's variation alone, which is exactly what
    // the pairs on one side measure.
    Samples all;
    Samples west;
    Samples east;
    std::mt19937 random(5u);
    std::uniform_real_distribution<double> ux(0.0, 1000.0);
    std::uniform_real_distribution<double> uy(0.0, 600.0);
    for (int k = 0; k < 400; ++k) {
        const double x = ux(random);
        const double y = uy(random);
        const double z = 0.01 * x + (x > 500.0 ? 100.0 : 0.0);
        all.Add(x, y, z);
        (x > 500.0 ? east : west).Add(x, y, z);
    }
    NVaro::CVFault fault;
    // The trace runs 10 beyond the samples' area at both ends, so a straight line between samples
    // on opposite sides has to cross it.
    fault.AddPoint(500.0, -10.0);
    fault.AddPoint(500.0, 610.0);
    // Called once both points are in and before the fault is used; keep that order when adding
    // points.
    fault.GetRange();
    ExperimentalVariogramSettings settings;
    settings.cutoff = 400.0;
    const ExperimentalVariogram across =
        ComputeExperimentalVariogram(all.x, all.y, all.z, settings);
    // The settings hold a pointer to the local fault, which must outlive the computation.
    settings.faults = {&fault};
    const ExperimentalVariogram apart = ComputeExperimentalVariogram(all.x, all.y, all.z, settings);
    ASSERT_EQ(apart.lags.size(), across.lags.size());
    for (std::size_t k = 0; k < apart.lags.size(); ++k) {
        // A mean over the lag. Lags are 400 / 15 = 26.7 wide, so a single pair may be longer than
        // h by up to that much; the 30 added in the bound below covers it. For h = 200 the bound
        // is 0.5 * 2.3^2 = 2.645.
        const double h = apart.lags[k].distance;
        // The plane alone: at most (0.01 h)^2 / 2; the throw adds up to thousands (the more,
        // the more of a lag's pairs cross).
        EXPECT_LE(apart.lags[k].gamma, 0.5 * (0.01 * (h + 30.0)) * (0.01 * (h + 30.0))) << k;
        // A pair across the fault adds about 100^2 / 2 = 5000 before averaging, so some 2 in 100
        // crossing pairs already lift gamma by 100. Short lags have few crossing pairs, hence the
        // margin of only 1 up to h = 150.
        EXPECT_GT(across.lags[k].gamma, apart.lags[k].gamma + (h > 150.0 ? 100.0 : 1.0)) << k;
        EXPECT_LT(apart.lags[k].pairs, across.lags[k].pairs) << k;
    }
    // The pairs kept are those of the two sides.
    std::int64_t kept = 0;
    for (const auto& lag : apart.lags) {
        kept += lag.pairs;
    }
    // The two sides are computed without the fault, so their count does not rest on the rule under
    // test. The cutoff of 400 stays set; a default one would differ with each side's bounding box.
    settings.faults.clear();
    std::int64_t sides = 0;
    for (const Samples* side : {&west, &east}) {
        for (const auto& lag :
             ComputeExperimentalVariogram(side->x, side->y, side->z, settings).lags) {
            sides += lag.pairs;
        }
    }
    // The fault is a straight line, so two samples on the same side cannot have it between them.
    // The pairs kept must thus be exactly those within the west and within the east.
    EXPECT_EQ(kept, sides);
}

TEST(ExperimentalVariogram, NothingToPairGivesNoLags) {
    struct Case {
        const char* name;
        Samples samples;
        double cutoff;
    };
    Samples oneSpot;
    for (int k = 0; k < 5; ++k) {
        oneSpot.Add(7, 7, k);
    }
    Samples single;
    single.Add(1, 2, 3);
    Samples farApart;
    farApart.Add(0, 0, 1);
    farApart.Add(1000, 0, 2);
    // A cutoff of 0 is the default. Five samples at one position have a bounding box without
    // extent, so that default is itself 0 and no lag results, although ten pairs at distance 0
    // exist.
    const std::vector<Case> cases = {
        {"no samples", Samples{}, 0},
        {"one sample", single, 0},
        {"all at one position, default cutoff", oneSpot, 0},
        {"pairs beyond the cutoff", farApart, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExperimentalVariogram got = ComputeExperimentalVariogram(
            c.samples.x, c.samples.y, c.samples.z, ExperimentalVariogramSettings{c.cutoff});
        EXPECT_TRUE(got.lags.empty());
    }
    // With a cutoff given, samples at one position make one lag at distance 0.
    const ExperimentalVariogram spot = ComputeExperimentalVariogram(
        oneSpot.x, oneSpot.y, oneSpot.z, ExperimentalVariogramSettings{10.0});
    ASSERT_EQ(spot.lags.size(), 1u);
    // Five samples make 5 * 4 / 2 = 10 pairs.
    EXPECT_EQ(spot.lags[0].pairs, 10);
    EXPECT_EQ(spot.lags[0].distance, 0.0);
}

TEST(ExperimentalVariogram, RefusesSettingsOutOfRange) {
    const Samples s = RandomSamples(20, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        ExperimentalVariogramSettings settings;
        const char* fragment;
    };
    // Starts each case from the default settings and applies only the given change, so a refusal
    // can be traced to that change.
    auto with = [](auto change) {
        ExperimentalVariogramSettings settings;
        change(settings);
        return settings;
    };
    const std::vector<Case> cases = {
        {"negative cutoff", with([](auto& t) { t.cutoff = -1; }),
         "the cutoff must be a finite distance of 0 (default) or more, got -1"},
        {"nan width", with([&](auto& t) { t.width = nan; }), "the lag width must be a finite"},
        {"no lags", with([](auto& t) { t.lags = 0; }), "the number of lags must be at least 1"},
        {"infinite azimuth",
         with([](auto& t) { t.azimuth = std::numeric_limits<double>::infinity(); }),
         "the azimuth must be finite"},
        {"negative tolerance", with([](auto& t) { t.tolerance = -5; }),
         "the direction tolerance must be 0 degrees or more, got -5"},
        {"maxSamples 1", with([](auto& t) { t.maxSamples = 1; }), "maxSamples must be at least 2"},
        {"too many lags", with([](auto& t) {
             // 100 / 1e-3 asks for 100000 lags, ten times the limit. Each value is acceptable
             // alone; only the quotient is refused.
             t.cutoff = 100;
             t.width = 1e-3;
         }),
         "makes more than 10000 lags; give a wider lag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ComputeExperimentalVariogram(s.x, s.y, s.z, c.settings);
            // Reached only when the call returns without throwing. An exception of another type is
            // not caught here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // Matches part of the message, so rewording an error text in the library means
            // changing the fragment here too.
            EXPECT_NE(std::string(error.what()).find(c.fragment), std::string::npos)
                << error.what();
        }
    }
    // 19 values against the 20 of x and z: arrays of unequal length are refused even with default
    // settings.
    const std::vector<double> shorter(19, 0.0);
    EXPECT_THROW(ComputeExperimentalVariogram(s.x, shorter, s.z, {}), std::invalid_argument);
}

}  // namespace
