// Where R and its gstat package are installed: ordinary, simple and universal kriging of the
// meuse data set (log zinc) onto meuse.grid's 3103 nodes, with spherical and exponential models
// plus nugget over the 16 and 32 nearest samples and over every sample, computed by gstat's
// krige() in an R process and by CKrigingEstimator and CKrigingGridder, agree in estimate and
// variance. gstat and this engine read the models alike (spherical range a, exponential gamma = c
// (1 - exp(-h / a))) and take the same nearest samples. gstat breaks distance ties by its own
// order: on meuse.grid one node (2731) has its 32nd and 33rd nearest samples at the same distance,
// and there gstat takes the same one as this engine (the lower index), so no node is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kriging_test_support.h"
#include "support/bytes.h"
#include "support/gdal_readback.h"
#include "support/scratch_folder.h"
#include "varo/kriging/kriging_engine.h"

namespace {

using NKGrid::CKrigingEstimator;
using NKGrid::CKrigingSettings;
using NKGrid::KrigingKind;
using NKGrid::Variogram;
using NKGrid::VariogramType;

// Writes samples.csv (x, y, log zinc), nodes.csv (meuse.grid) and gstat.csv (case, node, pred,
// var) into the folder named by its argument, numbers with 17 significant digits.
constexpr char kScript[] = R"(
suppressPackageStartupMessages({library(sp); library(gstat)})
out <- commandArgs(trailingOnly = TRUE)[1]
data(meuse); data(meuse.grid)
meuse$z <- log(meuse$zinc)
put <- function(frame, name) {
  cols <- lapply(frame, function(v) if (is.numeric(v)) sprintf("%.17g", v) else v)
  write.table(as.data.frame(cols), file.path(out, name), sep = ",", quote = FALSE,
              row.names = FALSE)
}
put(data.frame(x = meuse$x, y = meuse$y, z = meuse$z), "samples.csv")
put(data.frame(x = meuse.grid$x, y = meuse.grid$y), "nodes.csv")
coordinates(meuse) <- ~x + y
grid <- meuse.grid; coordinates(grid) <- ~x + y
models <- list(sph = vgm(0.59, "Sph", 897, 0.05), exp = vgm(0.71, "Exp", 340, 0.03))
res <- list()
run <- function(name, formula, model, nmax, beta = NULL) {
  k <- if (is.null(beta)) krige(formula, meuse, grid, model = model, nmax = nmax, debug.level = 0)
       else krige(formula, meuse, grid, model = model, nmax = nmax, beta = beta, debug.level = 0)
  res[[name]] <<- data.frame(case = name, node = seq_along(k$var1.pred) - 1,
                             pred = k$var1.pred, var = k$var1.var)
}
for (m in names(models)) for (n in c(16, 32, Inf)) run(sprintf("%s_%s", m, n), z ~ 1, models[[m]], n)
run("simple_sph_16", z ~ 1, models$sph, 16, beta = mean(meuse$z))
run("simple_sph_Inf", z ~ 1, models$sph, Inf, beta = mean(meuse$z))
run("universal_sph_32", z ~ x + y, models$sph, 32)
run("universal_sph_Inf", z ~ x + y, models$sph, Inf)
put(do.call(rbind, res), "gstat.csv")
)";

// The rows of a comma-separated file after its header line, each split into its fields.
std::vector<std::vector<std::string>> ReadRows(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, ',')) {
            fields.push_back(field);
        }
        rows.push_back(fields);
    }
    return rows;
}

struct Result {
    double pred, var;
};

TEST(KrigingBesideGstat, MeuseEstimatesAndVariancesAgreeWithKrige) {
    VARO_SKIP_WITHOUT_PROGRAMS("Rscript") << "R (Debian r-base-core) is not installed";
    if (varo_test::RunCommand("Rscript -e 'library(gstat); library(sp)'").status != 0) {
        GTEST_SKIP() << "R's gstat or sp package (Debian r-cran-gstat) is not installed";
    }
    varo_test::ScratchFolder folder;
    varo_test::WriteBytes(folder.path("agree.R"), kScript);
    const varo_test::CommandOutput r =
        varo_test::RunCommand("Rscript " + varo_test::Quoted(folder.path("agree.R")) + " " +
                              varo_test::Quoted(folder.root()));
    ASSERT_EQ(r.status, 0) << r.out;

    std::vector<kriging_test::Point> samples;
    for (const auto& row : ReadRows(folder.path("samples.csv"))) {
        samples.push_back({std::stod(row[0]), std::stod(row[1]), std::stod(row[2])});
    }
    std::vector<std::pair<double, double>> nodes;
    for (const auto& row : ReadRows(folder.path("nodes.csv"))) {
        nodes.emplace_back(std::stod(row[0]), std::stod(row[1]));
    }
    std::map<std::string, std::vector<Result>> gstat;
    for (const auto& row : ReadRows(folder.path("gstat.csv"))) {
        gstat[row[0]].push_back({std::stod(row[2]), std::stod(row[3])});
    }
    ASSERT_EQ(samples.size(), 155u);
    ASSERT_EQ(nodes.size(), 3103u);

    const Variogram spherical(0.05, {{VariogramType::kSpherical, 0.59, 897.0}});
    const Variogram exponential(0.03, {{VariogramType::kExponential, 0.71, 340.0}});
    double mean = 0.0;
    for (const auto& s : samples) {
        mean += s.z;
    }
    mean /= static_cast<double>(samples.size());
    struct Case {
        const char* name;
        const Variogram& variogram;
        KrigingKind kind;
        int neighbours;
        double tolerance;  // relative
    };
    // Measured: 1.5e-15 of the estimate and 1e-14 of the variance for ordinary and simple
    // kriging; 2e-10 for universal kriging, whose drift gstat takes in map coordinates (x about
    // 180000, y about 330000), which costs it digits in the drift's system. The bounds leave
    // margins of 10^5 and 500 for another BLAS's rounding.
    const Case cases[] = {
        {"sph_16", spherical, KrigingKind::kOrdinary, 16, 1e-10},
        {"sph_32", spherical, KrigingKind::kOrdinary, 32, 1e-10},
        {"sph_Inf", spherical, KrigingKind::kOrdinary, 0, 1e-10},
        {"exp_16", exponential, KrigingKind::kOrdinary, 16, 1e-10},
        {"exp_32", exponential, KrigingKind::kOrdinary, 32, 1e-10},
        {"exp_Inf", exponential, KrigingKind::kOrdinary, 0, 1e-10},
        {"simple_sph_16", spherical, KrigingKind::kSimple, 16, 1e-10},
        {"simple_sph_Inf", spherical, KrigingKind::kSimple, 0, 1e-10},
        {"universal_sph_32", spherical, KrigingKind::kUniversal, 32, 1e-7},
        {"universal_sph_Inf", spherical, KrigingKind::kUniversal, 0, 1e-7},
    };
    const kriging_test::Columns columns = kriging_test::ColumnsOf(samples);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Result>& theirs = gstat[c.name];
        ASSERT_EQ(theirs.size(), nodes.size());
        CKrigingSettings settings;
        settings.variogram = c.variogram;
        settings.kind = c.kind;
        settings.mean = mean;
        settings.neighbours = c.neighbours;
        settings.minNeighbours = c.kind == KrigingKind::kUniversal ? 3 : 1;
        const CKrigingEstimator estimator(
            settings, NKGrid::MergeCoincidentSamples(columns.x, columns.y, columns.z), nullptr);
        ASSERT_EQ(estimator.Samples().size(), samples.size());
        CKrigingEstimator::Workspace ws;
        double worstPred = 0.0, worstVar = 0.0;
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const auto [x, y] = nodes[k];
            double value = 0.0, sd = 0.0;
            ASSERT_EQ(estimator.Estimate(x, y, ws, value, &sd),
                      CKrigingEstimator::Outcome::kEstimated);
            const double pred = theirs[k].pred;
            const double var = theirs[k].var;
            worstPred = std::max(worstPred, std::fabs(value - pred) / std::fabs(pred));
            worstVar = std::max(worstVar, std::fabs(sd * sd - var) / std::fabs(var));
            EXPECT_NEAR(value, pred, c.tolerance * std::fabs(pred)) << "node " << k;
            EXPECT_NEAR(sd * sd, var, c.tolerance * std::fabs(var)) << "node " << k;
        }
        std::cout << c.name << ": largest relative difference " << worstPred << " (estimate), "
                  << worstVar << " (variance)\n";
        // The gridder over the 40 m lattice that holds meuse.grid's nodes gives the same there.
        double xlo = HUGE_VAL, ylo = HUGE_VAL, xhi = -HUGE_VAL, yhi = -HUGE_VAL;
        for (const auto& [x, y] : nodes) {
            xlo = std::min(xlo, x);
            ylo = std::min(ylo, y);
            xhi = std::max(xhi, x);
            yhi = std::max(yhi, y);
        }
        NVaro::CVaroSurface surface = kriging_test::MakeSurface(
            static_cast<int>(std::lround((xhi - xlo) / 40.0)) + 1,
            static_cast<int>(std::lround((yhi - ylo) / 40.0)) + 1, xlo, ylo, 40.0, 40.0);
        NVaro::CVaroSurface stddev;
        NVaro::CVaroScatterData data = kriging_test::MakeData(samples);
        NKGrid::CKrigingGridder gridder;
        gridder.SetSettings(settings);
        gridder.SetStdSurface(&stddev);
        ASSERT_TRUE(gridder.GenerateGrid(surface, data)) << gridder.GetLastError();
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const int i = static_cast<int>(std::lround((nodes[k].first - xlo) / 40.0));
            const int j = static_cast<int>(std::lround((nodes[k].second - ylo) / 40.0));
            ASSERT_EQ(surface.x(i), nodes[k].first);
            ASSERT_EQ(surface.y(j), nodes[k].second);
            const double sd = stddev.z(i, j);
            EXPECT_NEAR(surface.z(i, j), theirs[k].pred, c.tolerance * std::fabs(theirs[k].pred))
                << "node " << k;
            EXPECT_NEAR(sd * sd, theirs[k].var, c.tolerance * std::fabs(theirs[k].var))
                << "node " << k;
        }
    }
}

}  // namespace
