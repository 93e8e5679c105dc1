// Where R has gstat and sp: the experimental variogram and the fit of a spherical model with
// nugget on the meuse data set (log zinc), beside gstat's variogram() and fit.variogram() with
// fit.method 7 (weights N_j / h_j^2). The lags agree to rounding (the pairs are summed in another
// order); the fitted parameters to the precision at which gstat's Levenberg-Marquardt iteration
// stops (it ends once the sum of squares changes by less than 1e-5 of itself), and this fit's
// sum of squares is never the larger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/r_script.h"
#include "support/scratch_folder.h"
#include "varo/kriging/variogram.h"

namespace {

// The data, the default cutoff worked out in R (a third of the bounding box's diagonal), gstat's
// lags omnidirectional and 45 degrees either side of north-east, and its fit. Every number in
// C99 hexadecimal, read back exactly.
constexpr const char* kScript = R"(
suppressPackageStartupMessages({library(sp); library(gstat)})
data(meuse)
cat(sprintf("sample %a %a %a\n", as.numeric(meuse$x), as.numeric(meuse$y), log(meuse$zinc)),
    sep = "")
dx <- max(meuse$x) - min(meuse$x)
dy <- max(meuse$y) - min(meuse$y)
cutoff <- sqrt(dx * dx + dy * dy) / 3
width <- cutoff / 15
cat(sprintf("cutoff %a %a\n", cutoff, width))
coordinates(meuse) <- ~x + y
v <- variogram(log(zinc) ~ 1, meuse, cutoff = cutoff, width = width)
cat(sprintf("lag %d %a %a\n", v$np, v$dist, v$gamma), sep = "")
d <- variogram(log(zinc) ~ 1, meuse, cutoff = cutoff, width = width, alpha = 45, tol.hor = 22.5)
cat(sprintf("directional %d %a %a\n", d$np, d$dist, d$gamma), sep = "")
f <- fit.variogram(v, vgm(NA, "Sph", NA, NA), fit.method = 7)
cat(sprintf("fit %a %a %a %a\n", f$psill[1], f$psill[2], f$range[2], attr(f, "SSErr")))
)";

struct GstatOutput {
    std::vector<double> x, y, z;
    double cutoff = 0.0;
    double width = 0.0;
    std::vector<NKGrid::VariogramLag> lags;
    std::vector<NKGrid::VariogramLag> directional;
    double nugget = 0.0, sill = 0.0, range = 0.0, sse = 0.0;
};

double Hex(std::istringstream& in) {
    std::string word;
    in >> word;
    return std::strtod(word.c_str(), nullptr);
}

GstatOutput Parse(const std::string& text) {
    GstatOutput out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "sample") {
            out.x.push_back(Hex(in));
            out.y.push_back(Hex(in));
            out.z.push_back(Hex(in));
        } else if (kind == "cutoff") {
            out.cutoff = Hex(in);
            out.width = Hex(in);
        } else if (kind == "lag" || kind == "directional") {
            NKGrid::VariogramLag lag;
            in >> lag.pairs;
            lag.distance = Hex(in);
            lag.gamma = Hex(in);
            (kind == "lag" ? out.lags : out.directional).push_back(lag);
        } else if (kind == "fit") {
            out.nugget = Hex(in);
            out.sill = Hex(in);
            out.range = Hex(in);
            out.sse = Hex(in);
        }
    }
    return out;
}

void ExpectSameLags(const std::vector<NKGrid::VariogramLag>& ours,
                    const std::vector<NKGrid::VariogramLag>& gstat) {
    ASSERT_EQ(ours.size(), gstat.size());
    for (std::size_t k = 0; k < gstat.size(); ++k) {
        SCOPED_TRACE("lag " + std::to_string(k));
        EXPECT_EQ(ours[k].pairs, gstat[k].pairs);
        EXPECT_NEAR(ours[k].distance, gstat[k].distance, 1e-9 * gstat[k].distance);
        EXPECT_NEAR(ours[k].gamma, gstat[k].gamma, 1e-9 * gstat[k].gamma);
    }
}

TEST(VariogramBesideGstat, MeuseLogZincLagsAndSphericalFit) {
    VARO_SKIP_WITHOUT_R_PACKAGES("sp", "gstat") << "comparison with gstat skipped";
    varo_test::ScratchFolder folder;
    const varo_test::CommandOutput run = varo_test::RunRScript(kScript, folder);
    ASSERT_EQ(run.status, 0) << run.out;
    const GstatOutput gstat = Parse(run.out);
    ASSERT_EQ(gstat.x.size(), 155u) << run.out;
    ASSERT_EQ(gstat.lags.size(), 15u) << run.out;

    const NKGrid::ExperimentalVariogram ours =
        NKGrid::ComputeExperimentalVariogram(gstat.x, gstat.y, gstat.z, {});
    EXPECT_EQ(ours.cutoff, gstat.cutoff);
    EXPECT_EQ(ours.width, gstat.width);
    ExpectSameLags(ours.lags, gstat.lags);

    NKGrid::ExperimentalVariogramSettings northEast;
    northEast.azimuth = 45.0;
    northEast.tolerance = 22.5;
    ExpectSameLags(NKGrid::ComputeExperimentalVariogram(gstat.x, gstat.y, gstat.z, northEast).lags,
                   gstat.directional);

    NKGrid::VariogramStructure spherical;
    spherical.sill = 0.0;
    spherical.range = 0.0;
    const NKGrid::VariogramFit fit =
        NKGrid::FitVariogram(ours, NKGrid::Variogram(0.0, {spherical}));
    ASSERT_EQ(fit.model.structures.size(), 1u);
    // When this was written: nugget 0.050660 (gstat 0.050660), sill 0.590606 (0.590605), range
    // 897.006 (897.001); weighted sums of squares 9.0111943e-06 both.
    EXPECT_TRUE(fit.converged);
    EXPECT_NEAR(fit.model.nugget, gstat.nugget, 1e-3 * gstat.nugget);
    EXPECT_NEAR(fit.model.structures[0].sill, gstat.sill, 1e-3 * gstat.sill);
    EXPECT_NEAR(fit.model.structures[0].range, gstat.range, 1e-3 * gstat.range);
    EXPECT_LE(fit.weightedSse, gstat.sse * (1.0 + 1e-9));
}

}  // namespace
