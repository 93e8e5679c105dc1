// --method kriging as a user meets it: a fitted variogram with a local neighbourhood and the
// standard deviation grid beside the estimate, the local neighbourhood the tool takes on its own
// for large sample sets, samples at one position merged with one warning, and the refusals of
// malformed kriging options.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/grid_file_readers.h"

namespace varo_test {
namespace {

// Node values are compared with this marker exactly, without a tolerance, so a single undefined
// node stops the fitted-model test.
constexpr double kUndefined = -999999.0;

// On the square from 0 to 1000 the values stay between 1460 and 1560. They are far from zero, so a
// tolerance relative to the value makes sense.
double Dome(double x, double y) {
    return 1500.0 + 0.02 * x + 40.0 * std::sin(x / 400.0) * std::cos(y / 300.0);
}

// The dome with measurement noise of a few metres (deterministic), which a fitted model takes
// as its nugget.
double NoisyDome(double x, double y) {
    // The noise depends on the position alone and stays within 3 of Dome, so each run writes the
    // same samples.
    return Dome(x, y) + 3.0 * std::sin(12.9898 * x + 78.233 * y);
}

// Grid fixes the method, extent and step, so the tests differ only in their samples, output name
// and extra options.
class KrigingCommandTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("dome.csv", LatticeSamples(10, 1000.0, 77u, Dome));
        File("noisy.csv", LatticeSamples(12, 1000.0, 78u, NoisyDome));
    }
    // An extent of 0 to 1000 at step 50 gives 1000 / 50 + 1 = 21 nodes a side, the "21 x 21" the
    // report lines are checked for. The extra options follow the fixed ones.
    RunResult Grid(const std::string& samples, const std::string& output,
                   std::vector<std::string> options) {
        std::vector<std::string> arguments = {"grid",     samples,         "--method", "kriging",
                                              "--extent", "0,1000,0,1000", "--step",   "50",
                                              "-o",       output};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return Run(arguments);
    }
};

TEST_F(KrigingCommandTest, FittedModelLocalNeighbourhoodAndStandardDeviation) {
    const RunResult r =
        Grid("noisy.csv", "g.asc", {"--variogram", "auto", "--neighbours", "16", "--std", "s.asc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    // rfind with position 0 can match at the start of the line only, so this is a prefix test; the
    // fitted parameters after the prefix are left open.
    EXPECT_EQ(out[0].rfind("kriging: fitted variogram ", 0), 0u) << out[0];
    EXPECT_EQ(out[1].rfind("g.asc: ESRI ASCII grid of 21 x 21 nodes", 0), 0u) << out[1];
    EXPECT_EQ(out[2].rfind("s.asc: standard deviation, ESRI ASCII grid of 21 x 21 nodes", 0), 0u)
        << out[2];

    const TestGrid g = ReadEsriAscii(Path("g.asc"));
    const TestGrid s = ReadEsriAscii(Path("s.asc"));
    ASSERT_EQ(g.values.size(), s.values.size());
    double largest = 0.0;
    for (std::size_t k = 0; k < g.values.size(); ++k) {
        ASSERT_NE(g.values[k], kUndefined) << k;
        ASSERT_NE(s.values[k], kUndefined) << k;
        EXPECT_GE(s.values[k], 0.0) << k;
        largest = std::max(largest, s.values[k]);
        // Values run along x first: with nx = 21, k = 43 is i = 1, j = 2, one step east and two
        // steps north of the first node.
        const int i = static_cast<int>(k % static_cast<std::size_t>(g.nx));
        const int j = static_cast<int>(k / static_cast<std::size_t>(g.nx));
        // The estimate is held against the dome without noise. Of the 12 allowed, up to 3 can come
        // from the noise and the rest is left to the interpolation.
        EXPECT_NEAR(g.values[k], Dome(g.x0 + i * g.dx, g.y0 + j * g.dy), 12.0) << i << "," << j;
    }
    // A grid of zeros would pass the checks for non-negative values above; this one rules it out.
    EXPECT_GT(largest, 0.0) << "the standard deviation grows away from the samples";
}

TEST_F(KrigingCommandTest, LargeSampleSetsTakeALocalNeighbourhoodAndSaySo) {
    // 55 x 55 samples stand just above the limit of 3000, and no neighbourhood option is given, so
    // the choice is the tool's own.
    File("many.csv", PlaneSamples(55, 1000.0));  // 3025 samples
    const RunResult r = Grid("many.csv", "g.grd", {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kriging: 3,025 samples, more than the 3000 of one global system: each "
                         "node uses its 32 nearest samples (choose with --neighbours)"),
              std::string::npos)
        << r.out;
}

TEST_F(KrigingCommandTest, SamplesAtOnePositionAreMergedWithOneWarning) {
    // Every third sample twice more, at z - 3 and z + 3: the means are the original values, so
    // the grid is the one of the plain file up to the last bits of the means.
    std::istringstream plain(LatticeSamples(10, 1000.0, 77u, Dome));
    std::string doubled;
    std::string line;
    int k = 0;
    int shared = 0;
    while (std::getline(plain, line)) {
        doubled += line + "\n";
        if (k++ % 3 == 0) {
            double x = 0, y = 0, z = 0;
            char comma = 0;
            std::istringstream fields(line);
            fields >> x >> comma >> y >> comma >> z;
            std::ostringstream more;
            // Seventeen significant digits bring a double back unchanged. With the default six,
            // 123.456789 would become 123.457 and the copies would no longer share the position of
            // their original.
            more.precision(17);
            more << x << "," << y << "," << z - 3.0 << "\n" << x << "," << y << "," << z + 3.0;
            doubled += more.str() + "\n";
            ++shared;
        }
    }
    File("doubled.csv", doubled);
    // One pass leaves the variogram to the tool and one names the model, so merging is checked
    // with both.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{},
          std::vector<std::string>{"--variogram", "exponential:sill=400,range=300"}}) {
        const RunResult a = Grid("dome.csv", "a.grd", options);
        const RunResult b = Grid("doubled.csv", "b.grd", options);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const std::vector<std::string> warnings = Lines(b.err);
        // One line in total, however many positions were merged.
        ASSERT_EQ(warnings.size(), 1u) << b.err;
        // Each shared position holds three samples, the original and its two copies: 34 positions
        // would be reported as 102 samples.
        EXPECT_NE(warnings[0].find("doubled.csv: " + std::to_string(3 * shared) +
                                   " samples share " + std::to_string(shared) +
                                   " positions; each position counts once, with the mean z "
                                   "of its samples"),
                  std::string::npos)
            << warnings[0];
        // Same nodes up to the last bits of the means.
        const TestGrid ga = ReadSurferAscii(Path("a.grd"));
        const TestGrid gb = ReadSurferAscii(Path("b.grd"));
        ASSERT_EQ(ga.values.size(), gb.values.size());
        for (std::size_t n = 0; n < ga.values.size(); ++n) {
            // The tolerance is relative: about 1.5e-6 for a value near 1500.
            EXPECT_NEAR(ga.values[n], gb.values[n], 1e-9 * std::fabs(ga.values[n])) << n;
        }
    }
}

TEST_F(KrigingCommandTest, MalformedKrigingOptionsAreRefused) {
    // Each row pairs options with a fragment of the message they must cause. Some rows fail on a
    // single value, others on a combination, such as a minimum of 6 out of 5 neighbours, or a
    // power model, which has no sill.
    const struct {
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {{"--variogram", "spherical:sill=-1,range=5"}, "--variogram spherical:sill=-1,range=5"},
        {{"--variogram", "bogus"}, "--variogram bogus"},
        {{"--octants"}, "--octants needs --neighbours K"},
        {{"--neighbours", "0"}, "--neighbours"},
        {{"--max-distance", "-5"}, "the distance must be positive"},
        {{"--kind", "simple:"}, "--kind simple:MEAN"},
        {{"--kind", "median"}, "expected ordinary, universal or simple:MEAN"},
        {{"--neighbours", "5", "--min-neighbours", "6"}, "--min-neighbours 6 exceeds"},
        {{"--kind", "universal", "--min-neighbours", "2"}, "--min-neighbours 3 or more"},
        {{"--kind", "simple:1500", "--variogram", "power:sill=1,range=1.5"},
         "simple kriging needs a variogram with a sill"},
    };
    for (const auto& c : cases) {
        const RunResult r = Grid("dome.csv", "g.grd", c.options);
        EXPECT_NE(r.status, 0) << c.expected;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        // The rows share one output name, so a file written by one row would make the later rows
        // fail as well.
        EXPECT_FALSE(std::filesystem::exists(Path("g.grd"))) << c.expected;
    }
    // Run is called directly because Grid would add --method kriging. The value 5 only fills the
    // option's place; the complaint must be about the method.
    for (const std::string& option :
         {std::string("--variogram"), std::string("--neighbours"), std::string("--std")}) {
        const RunResult r = Run({"grid", "dome.csv", "--step", "50", "-o", "g.grd", option, "5"});
        EXPECT_NE(r.status, 0) << option;
        EXPECT_NE(r.err.find(option + " applies to --method kriging only"), std::string::npos)
            << r.err;
    }
}

}  // namespace
}  // namespace varo_test
