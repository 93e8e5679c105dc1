// Variogram models: every type's gamma at 0, inside, at and beyond its range against values
// worked out by hand, nested sums, the Matern shape against the Bessel function, geometric
// anisotropy, the bounded / sill / practical-range queries, Check, and the text form (round trip
// bit for bit, refusals naming what is wrong).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/same_bits.h"
#include "varo/kriging/variogram.h"

namespace {

using NKGrid::Variogram;
using NKGrid::VariogramStructure;
using NKGrid::VariogramType;
using varo_test::SameBits;

// For kPower the range argument carries the exponent, so Structure(kPower, 2, 1.5) at h = 4 means
// 2 * 4^1.5 = 16. Only kMatern shapes use smoothness; its default of 0.5 is the value at which the
// Matern model equals the exponential. The last two defaults, azimuth 0 and ratio 1, leave a
// structure isotropic, so tests that don't care about direction can omit them.
VariogramStructure Structure(VariogramType type, double sill, double range, double smoothness = 0.5,
                             double azimuth = 0.0, double ratio = 1.0) {
    // The members are assigned by name, so the helper does not depend on their order in
    // VariogramStructure.
    VariogramStructure s;
    s.type = type;
    s.sill = sill;
    s.range = range;
    s.smoothness = smoothness;
    s.azimuth = azimuth;
    s.ratio = ratio;
    return s;
}

// K_1(1), from the tables of the modified Bessel functions (Abramowitz and Stegun, table 9.8).
constexpr double kBesselK1At1 = 0.60190723019723457474;

// One point on one structure's curve. The expected value is for a model without nugget; the test
// adds the nugget itself, so a new row must not include it.
struct ValueCase {
    const char* name;
    VariogramStructure structure;
    double h;
    double expected;  // worked out by hand, sill 2
};

// Each row goes through ValueAt and then through Value in two directions, first without a nugget
// and then with one.
TEST(VariogramValue, EveryTypeAtZeroInsideAtAndBeyondItsRange) {
    // Both the exponential and the gaussian shape have risen to 1 - e^-1 of the sill at h = a, so
    // with sill 2 these rows expect about 1.264.
    const double e1 = std::exp(-1.0);
    const std::vector<ValueCase> cases = {
        {"spherical at 0", Structure(VariogramType::kSpherical, 2, 100), 0.0, 0.0},
        // 1.5 * 0.5 - 0.5 * 0.125 = 0.6875
        {"spherical at half its range", Structure(VariogramType::kSpherical, 2, 100), 50, 1.375},
        {"spherical at its range", Structure(VariogramType::kSpherical, 2, 100), 100, 2.0},
        {"spherical beyond", Structure(VariogramType::kSpherical, 2, 100), 1e6, 2.0},
        {"exponential at 0", Structure(VariogramType::kExponential, 2, 100), 0.0, 0.0},
        {"exponential at a", Structure(VariogramType::kExponential, 2, 100), 100, 2 * (1 - e1)},
        {"exponential at 3a: 95%", Structure(VariogramType::kExponential, 2, 100), 300,
         2 * (1 - std::exp(-3.0))},
        {"exponential far beyond", Structure(VariogramType::kExponential, 2, 100), 1e5, 2.0},
        {"gaussian at a / 2", Structure(VariogramType::kGaussian, 2, 100), 50,
         2 * (1 - std::exp(-0.25))},
        {"gaussian at a", Structure(VariogramType::kGaussian, 2, 100), 100, 2 * (1 - e1)},
        {"gaussian at sqrt(3) a: 95%", Structure(VariogramType::kGaussian, 2, 100),
         100 * std::sqrt(3.0), 2 * (1 - std::exp(-3.0))},
        {"matern 0.5 is exponential", Structure(VariogramType::kMatern, 2, 100, 0.5), 100,
         2 * (1 - e1)},
        // 2^(1-1.5)/Gamma(1.5) x^1.5 K_1.5(x) = (1 + x) e^-x
        {"matern 1.5 at a", Structure(VariogramType::kMatern, 2, 100, 1.5), 100, 2 * (1 - 2 * e1)},
        // (1 + x + x^2/3) e^-x at x = 2
        {"matern 2.5 at 2a", Structure(VariogramType::kMatern, 2, 100, 2.5), 200,
         2 * (1 - (1 + 2 + 4.0 / 3.0) * std::exp(-2.0))},
        // 2^0/Gamma(1) 1^1 K_1(1)
        {"matern 1 at a", Structure(VariogramType::kMatern, 2, 100, 1.0), 100,
         2 * (1 - kBesselK1At1)},
        {"matern 1 at 0", Structure(VariogramType::kMatern, 2, 100, 1.0), 0.0, 0.0},
        {"matern 1 far beyond", Structure(VariogramType::kMatern, 2, 100, 1.0), 1e6, 2.0},
        {"power 1.5 at 4", Structure(VariogramType::kPower, 2, 1.5), 4, 16.0},
        {"power 1 is a line", Structure(VariogramType::kPower, 2, 1.0), 250, 500.0},
        {"power at 0", Structure(VariogramType::kPower, 2, 0.5), 0.0, 0.0},
        {"linear inside its range", Structure(VariogramType::kLinear, 2, 100), 25, 0.5},
        {"linear at its range", Structure(VariogramType::kLinear, 2, 100), 100, 2.0},
        {"linear beyond its range", Structure(VariogramType::kLinear, 2, 100), 400, 2.0},
        {"linear without range", Structure(VariogramType::kLinear, 2, 0), 400, 800.0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Variogram model(0.0, {c.structure});
        // The tolerance is absolute up to an expected value of 1 and relative above it: the row
        // that expects 800 may be off by 8e-12, the one that expects 0.5 by 1e-14.
        EXPECT_NEAR(model.ValueAt(c.h), c.expected, 1e-14 * std::max(1.0, c.expected));
        // With ratio 1 only the length of the offset counts, so h eastward must give the same
        // gamma as the plain distance.
        EXPECT_NEAR(model.Value(c.h, 0.0), c.expected, 1e-14 * std::max(1.0, c.expected));
        // The same distance the other way along the other axis: neither the sign nor the axis of
        // the offset may change an isotropic model.
        EXPECT_NEAR(model.Value(0.0, -c.h), c.expected, 1e-14 * std::max(1.0, c.expected));
        // The nugget adds for every distance above 0, and gamma(0) stays 0.
        const Variogram withNugget(0.25, {c.structure});
        // The comparison with 0 is strict because gamma jumps at the origin. The spherical row at
        // h = 50 expects 1.375 + 0.25 = 1.625, while the rows at h = 0 expect 0 and not 0.25.
        EXPECT_NEAR(withNugget.ValueAt(c.h), c.h > 0 ? c.expected + 0.25 : 0.0,
                    1e-14 * std::max(1.0, c.expected));
    }
}

// The parts are chosen to sit in different regimes at one distance: one already flat at its sill,
// one still rising and one that never levels off.
TEST(VariogramValue, NestedStructuresAdd) {
    // At h = 150: nugget 0.1 + spherical 1 (beyond 100, at its sill) + exponential 0.5 of a = 300
    // at h/a = 0.5 + linear slope 0.002 (unbounded) times 150.
    const Variogram model(0.1, {Structure(VariogramType::kSpherical, 1.0, 100),
                                Structure(VariogramType::kExponential, 0.5, 300),
                                Structure(VariogramType::kLinear, 0.002, 0)});
    // In numbers: 0.1 + 1.0 + 0.5 * 0.39347 + 0.3, which is about 1.59673.
    const double expected = 0.1 + 1.0 + 0.5 * (1 - std::exp(-0.5)) + 0.002 * 150;
    EXPECT_NEAR(model.ValueAt(150), expected, 1e-14);
    EXPECT_NEAR(model.Value(90, 120), expected, 1e-14);  // 90-120-150 triangle
    // The comparison is exact: at offset (0, 0) the nugget must be left out altogether, not merely
    // be small.
    EXPECT_EQ(model.Value(0, 0), 0.0);
    // Just off 0 the nugget is all there is.
    EXPECT_NEAR(model.ValueAt(1e-9), 0.1, 1e-8);
}

// The Matern shape by the Bessel function itself in long double (whose range holds K_k(x) where
// a double overflows), for smoothnesses on and off the closed forms.
TEST(VariogramValue, MaternFollowsTheBesselFunction) {
    // The half-integer values 0.5, 1.5 and 2.5 have a closed form as a polynomial times e^-x; the
    // others need the Bessel function. The large ones strain the number range: K_99.5(0.001) is
    // about 1e483, far above the largest double of about 1.8e308.
    for (const double k : {0.2, 0.5, 0.8, 1.0, 1.5, 2.5, 3.7, 12.0, 60.0, 99.5}) {
        const Variogram model(0.0, {Structure(VariogramType::kMatern, 1.0, 50, k)});
        // These are multiples of the range, h / a, not distances; the call to ValueAt below
        // multiplies them by the range of 50.
        for (const double x : {1e-3, 0.05, 0.3, 1.0, 2.5, 7.0, 30.0, 60.0}) {
            const long double kk = k;
            const long double xx = x;
            // Gamma is 1 minus the Matern correlation 2^(1-k) / Gamma(k) * x^k * K_k(x), with sill
            // 1. For large k and small x, the huge K_k(x) and the tiny x^k cancel to a number near
            // 1, so the intermediate products need the wide exponent range.
            const long double expected = 1.0L - std::pow(2.0L, 1.0L - kk) / std::tgamma(kk) *
                                                    std::pow(xx, kk) * std::cyl_bessel_k(kk, xx);
            EXPECT_NEAR(model.ValueAt(50 * x), static_cast<double>(expected), 2e-12)
                << "smoothness " << k << ", h/a " << x;
        }
    }
}

TEST(VariogramValue, MaternStaysFiniteAtTheExtremes) {
    // Sill and range are both 1 here, so h is h / a itself and gamma must stay between 0 and 1.
    for (const double k : {0.05, 1.0, 1.5, 7.3, 50.0, 100.0}) {
        const Variogram model(0.0, {Structure(VariogramType::kMatern, 1.0, 1.0, k)});
        // Starting from 0 makes the first pass of the rising check also refuse a gamma clearly
        // below 0.
        double previous = 0.0;
        // The distances must stay in ascending order, since each gamma is compared with the one
        // before it.
        for (const double h : {1e-300, 1e-30, 1e-8, 1e-3, 1.0, 100.0, 1e4, 1e7, 1e300}) {
            const double g = model.ValueAt(h);
            ASSERT_TRUE(std::isfinite(g)) << "smoothness " << k << ", h " << h;
            // Where the Bessel function overflows, the logs cost precision (about 1e-12).
            EXPECT_GE(g, previous - 1e-10) << "rises with h: smoothness " << k << ", h " << h;
            // There is no tolerance at the top: a correlation that rounding pushed below 0 would
            // lift gamma above the sill and fail here.
            EXPECT_LE(g, 1.0) << "smoothness " << k << ", h " << h;
            previous = g;
        }
        // The sill must be reached exactly. Multiplying the factors directly would fail here: for
        // smoothness 1.5, x^1.5 = 1e450 overflows to infinity while K_1.5(x) underflows to 0, and
        // infinity times 0 is NaN.
        EXPECT_EQ(model.ValueAt(1e300), 1.0) << "smoothness " << k;
    }
    // Below 1e-300 the series about 0 takes over from the Bessel function without a step beyond
    // the rounding of 1 - correlation (1e-16) above it.
    for (const double k : {0.05, 0.3, 0.8, 1.0, 3.7}) {
        const Variogram model(0.0, {Structure(VariogramType::kMatern, 1.0, 1.0, k)});
        // The two distances lie one part in 1e9 to either side of 1e-300. They are so close that a
        // visible difference in gamma would come from the change of method and not from the curve.
        const double below = model.ValueAt(1e-300 * (1 - 1e-9));
        const double above = model.ValueAt(1e-300 * (1 + 1e-9));
        EXPECT_NEAR(below, above, 1e-15) << "smoothness " << k;
        // 1e-310 is below the smallest normal double, about 2.2e-308, so it is held with fewer
        // significant digits, and dividing by it or taking powers of it can leave the double
        // range.
        const double subnormal = model.ValueAt(1e-310);
        // The distance is smaller than the one behind `below`, so gamma may not be larger. A NaN
        // fails as well, because both comparisons with it are false.
        EXPECT_TRUE(subnormal >= 0.0 && subnormal <= below) << "smoothness " << k;
    }
}

// A point d along the major axis sees gamma(d), one d along the minor axis gamma(d / ratio).
TEST(VariogramValue, AnisotropyScalesTheMinorAxis) {
    // The range and the sill are not part of a row: the loop picks them, so a row only says which
    // shape is turned and squeezed, and how.
    struct Case {
        const char* name;
        VariogramType type;
        double azimuth;
        double ratio;
    };
    const std::vector<Case> cases = {
        {"spherical, north", VariogramType::kSpherical, 0.0, 0.5},
        {"exponential, 30 degrees", VariogramType::kExponential, 30.0, 0.5},
        {"gaussian, east", VariogramType::kGaussian, 90.0, 0.25},
        {"matern, 135 degrees", VariogramType::kMatern, 135.0, 0.7},
        {"linear, -45 degrees", VariogramType::kLinear, -45.0, 0.4},
        {"power, 200 degrees", VariogramType::kPower, 200.0, 0.3},
    };
    // The arc cosine of -1 gives pi without relying on the non-standard M_PI macro.
    const double pi = std::acos(-1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the power type this number is the exponent, which must lie in (0, 2], so the 400
        // used as a length for the other types cannot serve.
        const double range = c.type == VariogramType::kPower ? 1.2 : 400.0;
        const VariogramStructure s = Structure(c.type, 1.0, range, 1.3, c.azimuth, c.ratio);
        const Variogram model(0.05, {s});
        // The reference has the same shape, nugget and size but azimuth 0 and ratio 1, so the two
        // models can differ only through the anisotropy.
        const Variogram isotropic(0.05, {Structure(c.type, 1.0, range, 1.3)});
        // The azimuth is in degrees clockwise from north, which is why the sine goes with x and
        // the cosine with y below: 90 degrees gives (1, 0), east, and 30 degrees gives (0.5,
        // 0.866).
        const double a = c.azimuth * pi / 180.0;
        // The distances reach both sides of the range of 400. In the spherical row with ratio 0.5,
        // d = 390 is still rising along the major axis, but along the minor axis it counts as 390
        // / 0.5 = 780 and sits at the sill.
        for (const double d : {30.0, 150.0, 390.0}) {
            // Major axis: (sin az, cos az); minor axis: perpendicular to it.
            EXPECT_NEAR(model.Value(d * std::sin(a), d * std::cos(a)), isotropic.ValueAt(d), 1e-12);
            // The opposite direction must give the same gamma, as a variogram does not depend on
            // which of the two points comes first.
            EXPECT_NEAR(model.Value(-d * std::sin(a), -d * std::cos(a)), isotropic.ValueAt(d),
                        1e-12);
            // (cos az, -sin az) is the major axis turned by a right angle. For azimuth 0 and ratio
            // 0.5 the offset is (d, 0), and d = 150 must read the isotropic curve at 300.
            EXPECT_NEAR(model.Value(d * std::cos(a), -d * std::sin(a)),
                        isotropic.ValueAt(d / c.ratio), 1e-12);
            // ValueAt takes a distance without a direction and reads it along the major axes, so
            // azimuth and ratio have no effect on it.
            EXPECT_NEAR(model.ValueAt(d), isotropic.ValueAt(d), 1e-15);
        }
    }
}

// The public members may change after construction: Value then works the rotation out itself.
TEST(VariogramValue, EditedMembersAreHonoured) {
    // Azimuth 0 makes north the major axis with range 100, and ratio 0.5 leaves a range of 50
    // eastward.
    Variogram model(0.0, {Structure(VariogramType::kExponential, 1.0, 100, 0.5, 0.0, 0.5)});
    const double eastward = model.Value(50, 0);  // minor axis: 50 / 0.5 = 100
    EXPECT_NEAR(eastward, 1 - std::exp(-1.0), 1e-15);
    // Only the azimuth changes. The same offset now lies on the major axis and counts as 50 / 100
    // = 0.5 ranges instead of 1; a rotation kept from construction would still give 1 - e^-1.
    model.structures[0].azimuth = 90.0;  // east is the major axis now
    EXPECT_NEAR(model.Value(50, 0), 1 - std::exp(-0.5), 1e-15);
    // The added structure did not exist at construction, so nothing worked out then can cover it.
    // Its azimuth is 0, unlike that of the first, so the two need separate rotations.
    model.structures.push_back(Structure(VariogramType::kMatern, 1.0, 100, 1.0, 0.0, 0.5));
    // Northward is the minor axis of the first structure, 100 / 0.5 = 200 or two ranges, and the
    // major axis of the second, exactly one range.
    EXPECT_NEAR(model.Value(0, 100), (1 - std::exp(-2.0)) + (1 - kBesselK1At1), 1e-14);
    // Changing the smoothness from 1 to 1.5 moves the second structure from the Bessel function to
    // the closed form (1 + x) e^-x, which is 2 / e at x = 1. Factors computed for the old
    // smoothness would give a wrong sum.
    model.structures[1].smoothness = 1.5;
    EXPECT_NEAR(model.Value(0, 100), (1 - std::exp(-2.0)) + (1 - 2 * std::exp(-1.0)), 1e-14);
}

// IsBounded turns false as soon as one structure has no sill to level off at. TotalSill still adds
// that structure's sill member, a slope or a factor there, to the nugget and the other sills.
// PracticalRange counts it as 0, so the power model beside a spherical one gives 500.
TEST(VariogramQueries, BoundedTotalSillAndPracticalRange) {
    struct Case {
        const char* name;
        Variogram model;
        bool bounded;
        double totalSill;
        double practicalRange;
    };
    const std::vector<Case> cases = {
        {"spherical", Variogram(0.1, {Structure(VariogramType::kSpherical, 1, 500)}), true, 1.1,
         500},
        {"exponential: 3a", Variogram(0, {Structure(VariogramType::kExponential, 2, 100)}), true, 2,
         300},
        {"gaussian: sqrt(3) a", Variogram(0, {Structure(VariogramType::kGaussian, 2, 100)}), true,
         2, 100 * std::sqrt(3.0)},
        {"matern 0.5: as exponential", Variogram(0, {Structure(VariogramType::kMatern, 1, 100)}),
         true, 1, 300},
        {"nested: the largest",
         Variogram(0.2, {Structure(VariogramType::kSpherical, 1, 500),
                         Structure(VariogramType::kExponential, 1, 300)}),
         true, 2.2, 900},
        {"linear with range", Variogram(0, {Structure(VariogramType::kLinear, 1, 250)}), true, 1,
         250},
        {"linear without range", Variogram(0, {Structure(VariogramType::kLinear, 1, 0)}), false, 1,
         0},
        {"power beside spherical",
         Variogram(0, {Structure(VariogramType::kSpherical, 1, 500),
                       Structure(VariogramType::kPower, 1, 1.5)}),
         false, 2, 500},
        {"nugget alone", Variogram(0.3, {}), true, 0.3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.model.IsBounded(), c.bounded);
        EXPECT_NEAR(c.model.TotalSill(), c.totalSill, 1e-15);
        // The tolerance is relative, so the rows that expect 0 allow no deviation at all.
        EXPECT_NEAR(c.model.PracticalRange(), c.practicalRange, 1e-9 * c.practicalRange);
    }
    // Matern 1.5 reaches 1 - e^-3 of its sill where (1 + x) e^-x = e^-3.
    const Variogram matern(0, {Structure(VariogramType::kMatern, 1, 100, 1.5)});
    // Dividing by the range gives x = h / a, about 4.75 here. No closed formula gives this x, so
    // the test puts it back into the equation it must solve instead of comparing it with a number.
    const double x = matern.PracticalRange() / 100;
    EXPECT_NEAR((1 + x) * std::exp(-x), std::exp(-3.0), 1e-12);
}

// Check reports through its return value, an empty string for a usable model and otherwise a
// sentence with the value it got. Structures are counted from 1 in that sentence.
TEST(VariogramCheck, NamesWhatIsWrong) {
    // A NaN is neither below 0 nor above a limit, so a check made only of "is it too small or too
    // large" comparisons would let it pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Variogram model;
        const char* fragment;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"spherical", Variogram(0.1, {Structure(VariogramType::kSpherical, 1, 500)}), ""},
        {"nugget alone", Variogram(0.1, {}), ""},
        {"nugget above the sill", Variogram(5, {Structure(VariogramType::kSpherical, 1, 500)}), ""},
        {"linear of range 0", Variogram(0, {Structure(VariogramType::kLinear, 1, 0)}), ""},
        {"power of exponent 2", Variogram(0, {Structure(VariogramType::kPower, 1, 2)}), ""},
        {"nothing above 0", Variogram(0, {Structure(VariogramType::kSpherical, 0, 500)}),
         "0 at every distance"},
        {"empty model", Variogram(), "0 at every distance"},
        {"negative nugget", Variogram(-0.1, {Structure(VariogramType::kSpherical, 1, 5)}),
         "nugget must be a finite number of 0 or more, got -0.1"},
        {"nan nugget", Variogram(nan, {}), "nugget must be a finite number"},
        {"negative sill", Variogram(0, {Structure(VariogramType::kGaussian, -1, 5)}),
         "structure 1 (gaussian): the sill must be a finite number of 0 or more, got -1"},
        {"infinite sill", Variogram(0, {Structure(VariogramType::kGaussian, inf, 5)}),
         "the sill must be a finite"},
        {"range 0", Variogram(0, {Structure(VariogramType::kSpherical, 1, 0)}),
         "structure 1 (spherical): the range must be a finite number above 0, got 0"},
        {"second structure's range",
         Variogram(0, {Structure(VariogramType::kSpherical, 1, 5),
                       Structure(VariogramType::kExponential, 1, -3)}),
         "structure 2 (exponential): the range must be a finite number above 0, got -3"},
        {"linear of negative range", Variogram(0, {Structure(VariogramType::kLinear, 1, -1)}),
         "(linear): the range must be a finite number of 0 (unbounded) or more"},
        {"power exponent above 2", Variogram(0, {Structure(VariogramType::kPower, 1, 2.5)}),
         "(power): the exponent (range) must lie in (0, 2], got 2.5"},
        {"power exponent 0", Variogram(0, {Structure(VariogramType::kPower, 1, 0)}),
         "must lie in (0, 2], got 0"},
        {"smoothness 0", Variogram(0, {Structure(VariogramType::kMatern, 1, 5, 0.0)}),
         "(matern): the smoothness must lie in (0, 100], got 0"},
        {"smoothness 100", Variogram(0, {Structure(VariogramType::kMatern, 1, 5, 100.0)}), ""},
        {"smoothness above 100", Variogram(0, {Structure(VariogramType::kMatern, 1, 5, 100.5)}),
         "the smoothness must lie in (0, 100], got 100.5"},
        {"ratio above 1", Variogram(0, {Structure(VariogramType::kMatern, 1, 5, 1, 30, 1.5)}),
         "ratio (minor to major range) must lie in (0, 1], got 1.5"},
        {"ratio 0", Variogram(0, {Structure(VariogramType::kSpherical, 1, 5, 1, 30, 0)}),
         "must lie in (0, 1], got 0"},
        {"azimuth nan", Variogram(0, {Structure(VariogramType::kSpherical, 1, 5, 1, nan, 0.5)}),
         "azimuth must be finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = c.model.Check();
        // Accepted rows need their own branch: searching for an empty fragment succeeds in any
        // string, so the other branch would pass whatever Check had answered.
        if (std::string(c.fragment).empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.fragment), std::string::npos) << problem;
        }
    }
}

::testing::AssertionResult SameModel(const Variogram& a, const Variogram& b) {
    // The counts are compared before the loop because it indexes both lists by the size of the
    // first. A plain == on the numbers would not do, as it treats -0.0 and 0.0 as equal.
    if (!SameBits(a.nugget, b.nugget) || a.structures.size() != b.structures.size()) {
        return ::testing::AssertionFailure() << "nugget or structure count differs";
    }
    for (std::size_t k = 0; k < a.structures.size(); ++k) {
        const VariogramStructure& s = a.structures[k];
        const VariogramStructure& t = b.structures[k];
        // The text form carries a smoothness for matern structures alone, so for the other types a
        // value set in the model is lost in the text and must not count as a difference.
        const bool matern = s.type == VariogramType::kMatern;
        if (s.type != t.type || !SameBits(s.sill, t.sill) || !SameBits(s.range, t.range) ||
            (matern && !SameBits(s.smoothness, t.smoothness)) || !SameBits(s.azimuth, t.azimuth) ||
            !SameBits(s.ratio, t.ratio)) {
            // The number is counted from 1, as in the messages of Check.
            return ::testing::AssertionFailure() << "structure " << k + 1 << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

// The rows cover short and full type names, mixed case, blanks around the signs, keys in either
// order and a nugget given as a term of its own. They also fix the defaults: a bare "gaussian" has
// sill 1 and range 1, while a bare "Lin" has sill 1 and range 0, the unbounded line.
TEST(VariogramText, ReadsEveryAcceptedForm) {
    struct Case {
        const char* text;
        Variogram expected;
    };
    const std::vector<Case> cases = {
        {"nugget=0.05,spherical:sill=0.59,range=897",
         Variogram(0.05, {Structure(VariogramType::kSpherical, 0.59, 897)})},
        {"exponential:sill=1,range=300,anisotropy=30/0.5",
         Variogram(0, {Structure(VariogramType::kExponential, 1, 300, 0.5, 30, 0.5)})},
        {"nugget=0.1,sph:sill=1,range=500+gau:sill=0.5,range=2000",
         Variogram(0.1, {Structure(VariogramType::kSpherical, 1, 500),
                         Structure(VariogramType::kGaussian, 0.5, 2000)})},
        {" Nugget = 0.1 , MAT : Sill=2 , SMOOTHNESS=1.5,range=1e+3 + Lin ",
         Variogram(0.1, {Structure(VariogramType::kMatern, 2, 1000, 1.5),
                         Structure(VariogramType::kLinear, 1, 0)})},
        {"sph:range=10,sill=3+nugget=0.2",
         Variogram(0.2, {Structure(VariogramType::kSpherical, 3, 10)})},
        {"power:sill=0.01,range=1.5", Variogram(0, {Structure(VariogramType::kPower, 0.01, 1.5)})},
        {"gaussian", Variogram(0, {Structure(VariogramType::kGaussian, 1, 1)})},
        {"nugget=2.5", Variogram(2.5, {})},
        {"exp:sill=1.5E-3,range=.5",
         Variogram(0, {Structure(VariogramType::kExponential, 1.5e-3, 0.5)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(SameModel(Variogram::Parse(c.text), c.expected));
    }
}

TEST(VariogramText, RoundTripsBitForBit) {
    // The numbers are ones that a short decimal form would lose or that sit at a limit: 0.1 + 0.2
    // is 0.30000000000000004, 5e-324 is the smallest double above 0, 1.7976931348623157e308 the
    // largest finite one, and nextafter(2.0, 0.0) the last exponent below 2.
    const std::vector<Variogram> models = {
        Variogram(0.1 + 0.2, {Structure(VariogramType::kSpherical, 1.0 / 3.0, 897.00641645388707)}),
        Variogram(0, {Structure(VariogramType::kExponential, 5e-324, 1.7976931348623157e308, 0.5,
                                -0.0, 1.0)}),
        Variogram(-0.0, {Structure(VariogramType::kMatern, 2, 100, 2.0 / 3.0, -33.3, 0.1 + 0.7)}),
        Variogram(1e-300, {Structure(VariogramType::kGaussian, 1e22, 3e-7),
                           Structure(VariogramType::kLinear, 0.002, 0),
                           Structure(VariogramType::kPower, 0.5, std::nextafter(2.0, 0.0))}),
        Variogram(0.25, {}),
    };
    for (const Variogram& model : models) {
        const std::string text = model.ToSpec();
        SCOPED_TRACE(text);
        const Variogram back = Variogram::Parse(text);
        EXPECT_TRUE(SameModel(back, model));
        // Writing the parsed model again must give the same text, so the written form is stable as
        // well as exact.
        EXPECT_EQ(back.ToSpec(), text);
    }
    // The written form: nugget first (left out when 0), full type names, smoothness for matern
    // alone, anisotropy only where there is one.
    EXPECT_EQ(Variogram(0, {Structure(VariogramType::kSpherical, 0.59, 897)}).ToSpec(),
              "spherical:sill=0.59,range=897");
    // The linear structure is given a smoothness of 2.0, which must not show up in the text, while
    // its range of 0 must, even though it is the default.
    EXPECT_EQ(Variogram(0.05, {Structure(VariogramType::kMatern, 1, 300, 1.5, 30, 0.5),
                               Structure(VariogramType::kLinear, 0.001, 0, 2.0)})
                  .ToSpec(),
              "nugget=0.05,matern:sill=1,range=300,smoothness=1.5,anisotropy=30/0.5+"
              "linear:sill=0.001,range=0");
}

// A refusal is an std::invalid_argument whose message has three parts: the whole text as given,
// what is wrong with it, and a reminder of the accepted form. The rows mix texts that cannot be
// split into terms and numbers with texts that read well but describe a model Check would refuse.
TEST(VariogramText, RefusesWithTheBadPieceAndTheForm) {
    struct Case {
        const char* text;
        // A part of the message and not the whole of it, so wording outside the fragment can
        // change without touching the row.
        const char* fragment;
    };
    const std::vector<Case> cases = {
        {"", "the text is empty"},
        {"   ", "the text is empty"},
        {"bessel:sill=1,range=5", "unknown type 'bessel' in 'bessel:sill=1'"},
        {"sph:sill=1,range", "'range' is not KEY=VALUE"},
        {"sph:sill=1,exp", "'exp' starts a second structure"},
        {"spline", "unknown type 'spline' in 'spline'"},
        {"sph:sill=one,range=5", "'one' in 'sph:sill=one' is not a number"},
        {"sph:sill=1,range=5m", "'5m' in 'range=5m' is not a number"},
        {"sph:sill=,range=5", "'' in 'sph:sill=' is not a number"},
        {"sph:sill=1,sill=2", "sill is given twice in one structure"},
        {"sph:colour=red", "unknown key 'colour' in 'sph:colour=red'"},
        {"sph:sill=1,range=5,smoothness=1", "smoothness applies to matern structures only"},
        {"exp:sill=1,range=5,anisotropy=30", "anisotropy takes AZIMUTH/RATIO"},
        {"exp:sill=1,range=5,anisotropy=30/2", "ratio (minor to major range) must lie in (0, 1]"},
        {"sill=1,range=5", "'sill=1' belongs to no structure"},
        {"sph:sill=1,range=5,exp:sill=1,range=9",
         "starts a second structure; structures are "
         "joined by '+'"},
        {"sph:sill=1,range=5+", "an empty term between '+' signs"},
        {"+sph", "an empty term"},
        {"sph:sill=1,,range=5", "an empty item between commas"},
        {"nugget=0.1,nugget=0.2,sph", "the nugget is given twice"},
        {"nugget=-0.1,sph", "nugget must be a finite number of 0 or more, got -0.1"},
        {"nugget=0", "the model is 0 at every distance"},
        {"sph:sill=1,range=0",
         "structure 1 (spherical): the range must be a finite number above 0"},
        {"pow:sill=1,range=3", "(power): the exponent (range) must lie in (0, 2], got 3"},
        {"mat:smoothness=-1", "the smoothness must lie in (0, 100], got -1"},
        {"sph:sill=nan", "the sill must be a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Variogram::Parse(c.text);
            // Reached only when Parse returns normally. The failure is recorded without leaving
            // the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a "starts with" test: the message must open with the text exactly as it was
            // passed in, blanks included.
            EXPECT_EQ(message.rfind(std::string("variogram model '") + c.text + "': ", 0), 0u)
                << message;
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
            // The reminder of the form must follow in each refusal, whether the syntax or a value
            // was at fault.
            EXPECT_NE(message.find("; the form is [nugget=N,]TYPE:sill=C,range=A"),
                      std::string::npos)
                << message;
        }
    }
}

}  // namespace
