// --method mincurv as a user meets it: the grid of a smooth surface comes back close to that
// surface and smooth, the tool says in one line how the iterations converged (or warns when they
// ran out), the options reach the gridder, and varo map draws the demo data with the kriging and
// minimum-curvature gridders.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/grid_file_readers.h"

namespace varo_test {
namespace {

constexpr double kUndefined = -999999.0;
const std::string kData = VARO_DEMO_DATA_DIR;

// A tilted surface with a gentle swell: wavelengths of about 1900 m and 1600 m over a
// 1000 m square, so a 50 m grid resolves it with room to spare.
double Swell(double x, double y) {
    return 2000.0 + 0.05 * x - 0.03 * y + 20.0 * std::sin(x / 300.0) * std::cos(y / 250.0);
}

// n x n samples of Swell on a jittered lattice over [0, size]^2, "x,y,z" lines. Deterministic.
std::string SwellSamples(int n, double size) {
    return LatticeSamples(n, size, 2024u, Swell);
}

std::size_t DefinedCount(const TestGrid& grid) {
    return static_cast<std::size_t>(std::count_if(grid.values.begin(), grid.values.end(),
                                                  [](double v) { return v != kUndefined; }));
}

class MinCurvatureCommandTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("swell.csv", SwellSamples(12, 1000.0));
    }
    RunResult Grid(const std::string& output, std::vector<std::string> options) {
        std::vector<std::string> arguments = {"grid",     "swell.csv",     "--method", "mincurv",
                                              "--extent", "0,1000,0,1000", "--step",   "50",
                                              "-o",       output};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return Run(arguments);
    }
};

TEST_F(MinCurvatureCommandTest, GridsASmoothSurfaceCloseToTheSampledOne) {
    const RunResult r = Grid("g.asc", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // The convergence line, then the summary line.
    const std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0].rfind("mincurv: converged on ", 0), 0u) << out[0];
    EXPECT_NE(out[0].find(" iterations (limit "), std::string::npos) << out[0];
    EXPECT_EQ(out[1].rfind("g.asc: ESRI ASCII grid of 21 x 21 nodes", 0), 0u) << out[1];

    const TestGrid g = ReadEsriAscii(Path("g.asc"));
    ASSERT_EQ(g.nx, 21);
    ASSERT_EQ(g.ny, 21);
    ASSERT_EQ(DefinedCount(g), g.values.size()) << "no border, no fault: every node is defined";
    // Against the sampled surface itself: 144 samples resolve it well, so a grid that bends
    // least through them stays within a few decimetres (0.17 rms, 0.76 at worst near the edges
    // when this was written); the octant search misses by 1.3 rms and 6 at worst.
    double error2 = 0.0;
    double largestBend = 0.0;
    for (int j = 0; j < g.ny; ++j) {
        for (int i = 0; i < g.nx; ++i) {
            const double v = g.At(i, j);
            const double truth = Swell(g.x0 + i * g.dx, g.y0 + j * g.dy);
            EXPECT_NEAR(v, truth, 2.0) << "node " << i << ", " << j;
            error2 += (v - truth) * (v - truth);
            if (i > 0 && i + 1 < g.nx) {
                largestBend =
                    std::max(largestBend, std::fabs(g.At(i - 1, j) - 2 * v + g.At(i + 1, j)));
            }
            if (j > 0 && j + 1 < g.ny) {
                largestBend =
                    std::max(largestBend, std::fabs(g.At(i, j - 1) - 2 * v + g.At(i, j + 1)));
            }
        }
    }
    EXPECT_LT(std::sqrt(error2 / static_cast<double>(g.values.size())), 0.5);
    // The swell's own second difference at 50 m is at most 20 * (50 / 250)^2 = 0.8 per axis
    // (and 0.56 along x), this grid's 0.97; a grid with a kink or a flat spot at each sample
    // bends more (the octant search: 8.3, kriging with its linear variogram: 2.3).
    EXPECT_LT(largestBend, 1.6);

    // --quiet: nothing on stdout or stderr, the same grid.
    const RunResult quiet = Grid("q.asc", {"-q"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(quiet.out.empty()) << quiet.out;
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    EXPECT_EQ(ReadBytes(Path("q.asc")), ReadBytes(Path("g.asc")));
}

TEST_F(MinCurvatureCommandTest, RunningOutOfIterationsIsAWarning) {
    const RunResult r = Grid("g.grd", {"--max-iterations", "1", "--convergence", "1e-12"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("varo grid: warning: mincurv: did not converge within 1 iteration on "
                          "the 21 x 21 level",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(", limit 1e-12); raise --max-iterations or --convergence"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("converged on"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("g.grd")));
    // A warning is not quietened.
    const RunResult quiet =
        Grid("q.grd", {"--max-iterations", "1", "--convergence", "1e-12", "--quiet"});
    EXPECT_EQ(quiet.err, r.err);
}

TEST_F(MinCurvatureCommandTest, OptionsReachTheGridder) {
    ASSERT_EQ(Grid("plain.asc", {"-q"}).status, 0);
    const TestGrid plain = ReadEsriAscii(Path("plain.asc"));
    const double plainMax = *std::max_element(plain.values.begin(), plain.values.end());
    ASSERT_GT(plainMax, 2030.0);

    // An upper limit below the surface's top: no node above it.
    ASSERT_EQ(Grid("capped.asc", {"-q", "--limits", ",2020"}).status, 0);
    const TestGrid capped = ReadEsriAscii(Path("capped.asc"));
    ASSERT_EQ(DefinedCount(capped), capped.values.size());
    EXPECT_LE(*std::max_element(capped.values.begin(), capped.values.end()), 2020.0);

    // Tension changes the surface between the samples.
    ASSERT_EQ(Grid("tense.asc", {"-q", "--tension", "0.9,0.5"}).status, 0);
    EXPECT_NE(ReadEsriAscii(Path("tense.asc")).values, plain.values);

    // Blanking: samples on the western half only, a grid out to x = 2000; nodes farther than
    // 300 m from every sample (east of x = 1300 or so) are undefined, those among the samples
    // are not.
    ASSERT_EQ(Run({"grid", "swell.csv", "--method", "mincurv", "--extent", "0,2000,0,1000",
                   "--step", "50", "--blank", "300", "-q", "-o", "blank.asc"})
                  .status,
              0);
    const TestGrid blank = ReadEsriAscii(Path("blank.asc"));
    for (int j = 0; j < blank.ny; ++j) {
        for (int i = 0; i < blank.nx; ++i) {
            const double x = blank.x0 + i * blank.dx;
            if (x >= 1400.0) {
                EXPECT_EQ(blank.At(i, j), kUndefined) << "node " << i << ", " << j;
            } else if (x <= 900.0) {
                EXPECT_NE(blank.At(i, j), kUndefined) << "node " << i << ", " << j;
            }
        }
    }
}

TEST_F(MinCurvatureCommandTest, MapDrawsTheDemoDataWithEachGridder) {
    const struct {
        std::string method;
        std::vector<std::string> options;
        std::string caption;  // in the picture's subtitle
    } cases[] = {
        // The coarse levels of the demo's faulted grid need more than the default 500
        // iterations (the tool would warn).
        {"mincurv", {"--max-iterations", "5000"}, "minimum curvature, tension 0.25"},
        {"kriging", {}, "ordinary kriging"},
        {"xpand", {}, "octant-search gridding, 5 smoothing passes"},
    };
    for (const auto& c : cases) {
        const std::string folder = "map-" + c.method;
        std::vector<std::string> arguments = {"map",      kData + "/samples.csv",
                                              "--border", kData + "/border.csv",
                                              "--faults", kData + "/faults.txt",
                                              "--step",   "150",
                                              "--method", c.method,
                                              "-o",       folder};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = Run(arguments);
        ASSERT_EQ(r.status, 0) << c.method << ": " << r.err;
        EXPECT_TRUE(r.err.empty()) << c.method << ": " << r.err;
        EXPECT_EQ(r.out.find("mincurv: converged on ") == 0, c.method == "mincurv")
            << c.method << ": " << r.out;
        EXPECT_NE(ReadBytes(Path(folder + "/map.svg")).find(c.caption), std::string::npos)
            << c.method;
        const std::string drawing = ReadBytes(Path(folder + "/map.txt"));
        EXPECT_NE(drawing.find("3dmesh"), std::string::npos) << c.method;
        std::size_t points = 0;
        for (auto at = drawing.find("3dPoint  "); at != std::string::npos;
             at = drawing.find("3dPoint  ", at + 1)) {
            ++points;
        }
        EXPECT_GT(points, 200u) << c.method;
        EXPECT_LE(points, 320u) << c.method;
        EXPECT_NE(drawing.find("\r\nPline."), std::string::npos) << c.method;

        // The wells lie at 1950 to 2430 m; outside the border nothing is defined.
        const TestGrid asc = ReadEsriAscii(Path(folder + "/grid.asc"));
        EXPECT_EQ(asc.At(0, asc.ny - 1), kUndefined) << c.method << ": north-west corner";
        std::size_t defined = 0;
        for (const double v : asc.values) {
            if (v != kUndefined) {
                ++defined;
                EXPECT_GT(v, 1850.0) << c.method;
                EXPECT_LT(v, 2530.0) << c.method;
            }
        }
        EXPECT_GT(defined, asc.values.size() / 2) << c.method;
        EXPECT_EQ(ReadEsriAscii(Path(folder + "/grid.asc")).values,
                  ReadDfgFile(Path(folder + "/grid.dfg")).values)
            << c.method;
    }
}

}  // namespace
}  // namespace varo_test
