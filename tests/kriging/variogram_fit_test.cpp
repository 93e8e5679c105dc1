// The variogram fit: a known model's gamma sampled on lags, exactly and with a little noise,
// gives the model back; the automatic choice finds the type the lags were made from; fixed parts
// stay as given; a directional variogram of an anisotropic model; ranges that run away are
// reported; refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "varo/kriging/variogram.h"

namespace {

using NKGrid::ExperimentalVariogram;
using NKGrid::FitVariogram;
using NKGrid::FitVariogramAuto;
using NKGrid::Variogram;
using NKGrid::VariogramFit;
using NKGrid::VariogramLag;
using NKGrid::VariogramStructure;
using NKGrid::VariogramType;

// 20 lags from 10 to 580 with pair counts that vary, gamma the model's along (dx, dy) = h times
// the direction, times 1 + noise * sin(2.3 j + 0.7).
ExperimentalVariogram LagsOf(const Variogram& model, double noise = 0.0, double azimuth = 0.0,
                             double tolerance = 90.0) {
    const double pi = std::acos(-1.0);
    ExperimentalVariogram lags;
    lags.azimuth = azimuth;
    lags.tolerance = tolerance;
    for (int j = 0; j < 20; ++j) {
        const double h = 10.0 + 30.0 * j;
        const double dx = h * std::sin(azimuth * pi / 180.0);
        const double dy = h * std::cos(azimuth * pi / 180.0);
        const double gamma = model.Value(dx, dy) * (1.0 + noise * std::sin(2.3 * j + 0.7));
        lags.lags.push_back({h, gamma, 150 + 37 * ((j * 7) % 11)});
    }
    return lags;
}

VariogramStructure Structure(VariogramType type, double sill, double range,
                             double smoothness = 0.5) {
    VariogramStructure s;
    s.type = type;
    s.sill = sill;
    s.range = range;
    s.smoothness = smoothness;
    return s;
}

// The start of a fit: the types (and what stays fixed) of the model, sills and ranges 0 (-1
// for a linear range: 0 there is the unbounded line, which stays).
Variogram StartFor(const Variogram& model) {
    Variogram start = model;
    start.nugget = 0.0;
    for (VariogramStructure& s : start.structures) {
        s.sill = 0.0;
        if (s.type != VariogramType::kLinear) {
            s.range = 0.0;
        } else if (s.range > 0.0) {
            s.range = -1.0;
        }
    }
    return start;
}

void ExpectModel(const Variogram& got, const Variogram& expected, double tolerance) {
    const double scale = expected.nugget + [&] {
        double sills = 0.0;
        for (const VariogramStructure& s : expected.structures) {
            sills += s.sill;
        }
        return sills;
    }();
    EXPECT_NEAR(got.nugget, expected.nugget, tolerance * scale) << got.ToSpec();
    ASSERT_EQ(got.structures.size(), expected.structures.size());
    for (std::size_t k = 0; k < expected.structures.size(); ++k) {
        const VariogramStructure& g = got.structures[k];
        const VariogramStructure& e = expected.structures[k];
        EXPECT_EQ(g.type, e.type);
        EXPECT_NEAR(g.sill, e.sill, tolerance * e.sill) << got.ToSpec();
        EXPECT_NEAR(g.range, e.range, tolerance * std::max(e.range, 1.0)) << got.ToSpec();
        EXPECT_EQ(g.smoothness, e.smoothness);
    }
}

struct FitCase {
    const char* name;
    Variogram model;
    Variogram start;  // empty: StartFor(model)
};

std::vector<FitCase> FitCases() {
    return {
        {"spherical", Variogram(0.1, {Structure(VariogramType::kSpherical, 1.0, 350)}), {}},
        {"exponential", Variogram(0.05, {Structure(VariogramType::kExponential, 2.0, 120)}), {}},
        {"gaussian", Variogram(0.2, {Structure(VariogramType::kGaussian, 1.5, 200)}), {}},
        {"matern 1.5 without nugget",
         Variogram(0.0, {Structure(VariogramType::kMatern, 1.0, 80, 1.5)}),
         {}},
        {"matern 0.8", Variogram(0.3, {Structure(VariogramType::kMatern, 1.0, 150, 0.8)}), {}},
        {"linear with range", Variogram(0.1, {Structure(VariogramType::kLinear, 1.0, 400)}), {}},
        {"linear without range: the slope alone",
         Variogram(0.1, {Structure(VariogramType::kLinear, 0.002, 0)}),
         {}},
        {"power, exponent fitted",
         Variogram(0.1, {Structure(VariogramType::kPower, 0.01, 1.4)}),
         {}},
        {"power, exponent given", Variogram(0.1, {Structure(VariogramType::kPower, 0.01, 1.4)}),
         Variogram(0.0, {Structure(VariogramType::kPower, 0.0, 1.4)})},
        {"spherical and exponential nested, ranges started apart",
         Variogram(0.05, {Structure(VariogramType::kSpherical, 0.6, 150),
                          Structure(VariogramType::kExponential, 0.8, 400)}),
         Variogram(0.0, {Structure(VariogramType::kSpherical, 0.0, 60),
                         Structure(VariogramType::kExponential, 0.0, 900)})},
    };
}

TEST(VariogramFit, RecoversTheModelFromItsExactGamma) {
    for (const FitCase& c : FitCases()) {
        SCOPED_TRACE(c.name);
        const Variogram start = c.start.structures.empty() ? StartFor(c.model) : c.start;
        const VariogramFit fit = FitVariogram(LagsOf(c.model), start);
        EXPECT_TRUE(fit.converged);
        EXPECT_LT(fit.weightedSse, 1e-18) << fit.model.ToSpec();
        ExpectModel(fit.model, c.model, 1e-8);
        EXPECT_EQ(fit.model.Check(), "");
    }
}

// A noise of 0.3 % of gamma moves the parameters by about as much (1.5 % for the nested ranges
// when this was written); the sum of squares the fit reports is the one its model gives, and no
// smaller one lies near it.
TEST(VariogramFit, RecoversTheModelThroughALittleNoise) {
    for (const FitCase& c : FitCases()) {
        SCOPED_TRACE(c.name);
        const Variogram start = c.start.structures.empty() ? StartFor(c.model) : c.start;
        const ExperimentalVariogram lags = LagsOf(c.model, 0.003);
        const VariogramFit fit = FitVariogram(lags, start);
        EXPECT_TRUE(fit.converged);
        ExpectModel(fit.model, c.model, 0.02);

        auto sse = [&](const Variogram& model) {
            double sum = 0.0;
            for (const VariogramLag& lag : lags.lags) {
                const double r = lag.gamma - model.ValueAt(lag.distance);
                sum += lag.pairs / (lag.distance * lag.distance) * r * r;
            }
            return sum;
        };
        EXPECT_NEAR(fit.weightedSse, sse(fit.model), 1e-12 * sse(fit.model));
        // Moving any sill, the nugget or a range by 0.1 % makes the fit worse.
        for (std::size_t p = 0; p < 1 + 2 * fit.model.structures.size(); ++p) {
            for (const double factor : {0.999, 1.001}) {
                Variogram moved = fit.model;
                double& value = p == 0       ? moved.nugget
                                : p % 2 == 1 ? moved.structures[(p - 1) / 2].sill
                                             : moved.structures[(p - 1) / 2].range;
                if (value == 0.0) {
                    continue;
                }
                value *= factor;
                EXPECT_GE(sse(Variogram(moved.nugget, moved.structures)), fit.weightedSse)
                    << "parameter " << p << " times " << factor;
            }
        }
    }
}

TEST(VariogramFit, AutoFindsTheTypeTheLagsWereMadeFrom) {
    const std::vector<Variogram> models = {
        Variogram(0.1, {Structure(VariogramType::kSpherical, 1.0, 300)}),
        Variogram(0.1, {Structure(VariogramType::kExponential, 1.0, 100)}),
        Variogram(0.1, {Structure(VariogramType::kGaussian, 1.0, 150)}),
        Variogram(0.1, {Structure(VariogramType::kMatern, 1.0, 60, 1.5)}),
    };
    for (const Variogram& model : models) {
        SCOPED_TRACE(model.ToSpec());
        const VariogramFit fit = FitVariogramAuto(LagsOf(model, 0.002));
        ASSERT_EQ(fit.model.structures.size(), 1u);
        EXPECT_EQ(fit.model.structures[0].type, model.structures[0].type) << fit.model.ToSpec();
        ExpectModel(fit.model, model, 0.03);
    }
}

// Lags taken eastward of a model whose major axis points north see the minor axis: the fit
// evaluates the model along the variogram's direction and finds the major range.
TEST(VariogramFit, DirectionalLagsOfAnAnisotropicModel) {
    VariogramStructure s = Structure(VariogramType::kExponential, 1.0, 200);
    s.ratio = 0.5;
    const Variogram model(0.05, {s});
    const VariogramFit east = FitVariogram(LagsOf(model, 0.0, 90.0, 15.0), StartFor(model));
    EXPECT_NEAR(east.model.structures[0].range, 200.0, 1e-4);
    EXPECT_EQ(east.model.structures[0].ratio, 0.5);
    // Lags of every direction are fitted along the major axes.
    const VariogramFit all = FitVariogram(LagsOf(model, 0.0, 90.0, 90.0), StartFor(model));
    EXPECT_NEAR(all.model.structures[0].range, 100.0, 1e-4);
}

TEST(VariogramFit, RangesThatRunAwayAreReported) {
    // gamma rising in a straight line: a spherical range grows without end.
    const VariogramFit line =
        FitVariogram(LagsOf(Variogram(0.1, {Structure(VariogramType::kLinear, 0.002, 0)})),
                     Variogram(0, {Structure(VariogramType::kSpherical, 0, 0)}));
    EXPECT_FALSE(line.converged);
    EXPECT_NEAR(line.model.structures[0].range, 5800.0, 1e-6) << "ten times the largest lag";
    // Noise alone: the nugget takes it all, and the structure without sill keeps its start.
    const VariogramFit flat = FitVariogram(
        LagsOf(Variogram(0.4, {})), Variogram(0, {Structure(VariogramType::kGaussian, 0, 0)}));
    EXPECT_TRUE(flat.converged);
    EXPECT_NEAR(flat.model.nugget, 0.4, 1e-12);
    EXPECT_EQ(flat.model.structures[0].sill, 0.0);
    EXPECT_NEAR(flat.model.structures[0].range, 580.0 / 3.0, 1e-9);
}

TEST(VariogramFit, RefusesWhatCannotBeFitted) {
    const Variogram spherical(0, {Structure(VariogramType::kSpherical, 0, 0)});
    ExperimentalVariogram twoLags;
    twoLags.lags = {{10, 0.1, 5}, {20, 0.2, 5}};
    ExperimentalVariogram atZero;
    atZero.lags = {{0, 0.1, 5}};
    ExperimentalVariogram flat;
    flat.lags = {{10, 0, 5}, {20, 0, 5}, {30, 0, 5}, {40, 0, 5}};
    Variogram nine;
    for (int k = 0; k < 9; ++k) {
        nine.structures.push_back(Structure(VariogramType::kExponential, 0, 100));
    }
    VariogramStructure badRatio = Structure(VariogramType::kSpherical, 0, 0);
    badRatio.ratio = 2;
    struct Case {
        const char* name;
        ExperimentalVariogram lags;
        Variogram start;
        const char* fragment;
    };
    const std::vector<Case> cases = {
        {"two lags for nugget, sill and range", twoLags, spherical,
         "2 lags for 3 free parameters (nugget, sills and ranges)"},
        {"no lag", ExperimentalVariogram{}, spherical, "no lag at a distance above 0"},
        {"only pairs at one position", atZero, spherical, "no lag at a distance above 0"},
        {"gamma 0 everywhere", flat, spherical, "every lag's gamma is 0"},
        {"nine structures", LagsOf(Variogram(1, {})), nine,
         "at most 8 structures can be fitted, the model has 9"},
        {"ratio 2", LagsOf(Variogram(1, {})), Variogram(0, {badRatio}),
         "structure 1 (spherical): the anisotropy needs a finite azimuth and a ratio in (0, 1]"},
        {"smoothness 0", LagsOf(Variogram(1, {})),
         Variogram(0, {Structure(VariogramType::kMatern, 0, 0, 0.0)}),
         "(matern): the smoothness must lie in (0, 100], got 0"},
        {"exponent 3", LagsOf(Variogram(1, {})),
         Variogram(0, {Structure(VariogramType::kPower, 0, 3)}),
         "(power): the exponent must lie in (0, 2], got 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FitVariogram(c.lags, c.start);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.fragment), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
