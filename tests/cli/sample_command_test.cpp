// varo sample: the CSV rows against the library's own sampling of the same grid, residuals and
// empty fields, stdout and -o alike, the warning about points outside the grid, and refusals.
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/same_bits.h"
#include "varo/grid/grid_sampling.h"
#include "varo/grid/surface.h"

namespace varo_test {
namespace {

// An empty or non-numeric text yields 0.0 without an error, so the tests check with empty()
// whether a field is blank instead of relying on the number.
double Number(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// Holds one surface twice: in memory as surface_, from which the tests compute the expected
// values, and as top.dfg, which the command reads.
class SampleCommandTest : public CliTest {
  protected:
    // 11 x 6 nodes over [0, 100] x [0, 50], a curved surface with node (3, 2) undefined.
    void SetUp() override {
        CliTest::SetUp();
        // Eleven nodes 10 apart reach x = 100 and six reach y = 50, the limits quoted by the
        // warning about points outside the grid.
        surface_.Create(11, 6, 0.0, 0.0, 10.0, 10.0);
        for (int j = 0; j < 6; ++j) {
            for (int i = 0; i < 11; ++i) {
                const double x = surface_.x(i);
                const double y = surface_.y(j);
                // The x * y term gives most nodes values without a short decimal form, such as
                // 1200 / 700 = 1.714... at (40, 30), so the bit comparisons hold only if file and
                // CSV carry enough digits.
                surface_.SetValue(i, j, 1000.0 + 0.3 * x - 0.2 * y + x * y / 700.0);
            }
        }
        // Has to follow the loop, which sets every node and would overwrite it. The node lies at
        // (30, 20), a corner of the cell that holds the point (31, 21).
        surface_.SetValue(3, 2, NVaro::kUndefinedValue);
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // grid file.
        ASSERT_EQ(surface_.WriteDfg(Path("top.dfg").c_str()), 1);
    }

    NVaro::CVaroSurface surface_;
};

// z counts only when hasZ is true; the 0.0 given otherwise just fills the place.
struct Point {
    double x;
    double y;
    bool hasZ;
    double z;
};

// Points with and without z: inside defined cells, on a node, on the last column, next to the
// undefined node, and one outside.
const std::vector<Point> kPoints = {
    {12.5, 7.25, true, 1003.0}, {40.0, 30.0, true, 1012.5}, {100.0, 33.3, false, 0.0},
    {31.0, 21.0, true, 1005.0}, {57.1, 44.9, false, 0.0},   {120.0, 10.0, true, 999.0},
};

// Must hold the points of kPoints in the same order, because rows are matched to points by index.
// The separators vary on purpose: comma, blank, comma with blank, and one CRLF line end.
std::string PointsText() {
    // A header line, blanks and a comment mixed in, as users' files have them.
    return "x,y,z\n# wells\n12.5,7.25,1003\n40 30 1012.5\n\n100,33.3\r\n31,21,1005\n"
           "57.1, 44.9\n120,10,999\n";
}

TEST_F(SampleCommandTest, RowsHoldTheLibraryValuesAndResiduals) {
    File("wells.csv", PointsText());
    // Pairs the name given on the command line with the library's enumerator, so that both sides
    // sample by the same method.
    for (const auto& [name, method] : {std::pair{"bilinear", NVaro::SamplingMethod::kBilinear},
                                       std::pair{"nearest", NVaro::SamplingMethod::kNearest}}) {
        const RunResult r = Run({"sample", "top.dfg", "wells.csv", "--method", name});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), kPoints.size() + 1) << name << ": " << r.out;
        EXPECT_EQ(lines[0], "x,y,z,value,residual");
        int empty = 0;
        for (std::size_t k = 0; k < kPoints.size(); ++k) {
            const Point& p = kPoints[k];
            const std::vector<std::string> f = CsvFields(lines[k + 1]);
            ASSERT_EQ(f.size(), 5u) << name << ": " << lines[k + 1];
            // Exact equality works because the written text has to read back as the double nearest
            // to the input decimal, for example 57.1.
            EXPECT_EQ(Number(f[0]), p.x) << lines[k + 1];
            EXPECT_EQ(Number(f[1]), p.y) << lines[k + 1];
            EXPECT_EQ(f[2].empty(), !p.hasZ) << lines[k + 1];
            const double expected = NVaro::SampleSurface(surface_, p.x, p.y, method);
            // Without a value there is no residual either, even when the point has a z: (120, 10)
            // comes with z = 999 and still ends in two empty fields.
            if (NVaro::IsUndefinedValue(expected)) {
                ++empty;
                EXPECT_TRUE(f[3].empty() && f[4].empty()) << name << ": " << lines[k + 1];
                continue;
            }
            EXPECT_TRUE(SameBits(Number(f[3]), expected)) << name << ": " << lines[k + 1];
            if (p.hasZ) {
                EXPECT_TRUE(SameBits(Number(f[4]), expected - p.z)) << name << ": " << lines[k + 1];
            } else {
                EXPECT_TRUE(f[4].empty()) << name << ": " << lines[k + 1];
            }
        }
        // (31, 21) lies in a cell with the undefined corner, which is also its nearest node, and
        // (120, 10) outside: empty for both methods.
        EXPECT_EQ(empty, 2) << name;
        EXPECT_NE(r.err.find("1 line is not a point (first at line 1)"), std::string::npos)
            << r.err;
        // Only (120, 10) is counted here. The point (31, 21) has an empty value too, but it lies
        // inside the grid and lacks only a defined node.
        EXPECT_NE(r.err.find("1 of 6 points lies outside the grid top.dfg (x 0 to 100, y 0 to 50)"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(SampleCommandTest, OutputFileHoldsTheSameCsvAndTheSummaryGoesToStdout) {
    File("wells.csv", PointsText());
    const RunResult toStdout = Run({"sample", "top.dfg", "wells.csv"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    const RunResult toFile = Run({"sample", "top.dfg", "wells.csv", "-o", "out.csv"});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(ReadBytes(Path("out.csv")), toStdout.out);
    // Residuals by the library route, averaged here.
    double sum = 0.0;
    int count = 0;
    for (const Point& p : kPoints) {
        // The runs above give no --method, so this also ties the command's default to bilinear.
        const double v = NVaro::SampleSurface(surface_, p.x, p.y, NVaro::SamplingMethod::kBilinear);
        // Leaves (12.5, 7.25) and (40, 30), with residuals of about -0.571 and -4.786 and a mean
        // near -2.678. The summary's 4 defined points include the two without z, which cannot
        // enter the mean.
        if (p.hasZ && !NVaro::IsUndefinedValue(v)) {
            sum += v - p.z;
            ++count;
        }
    }
    const std::vector<std::string> summary = Lines(toFile.out);
    ASSERT_EQ(summary.size(), 1u) << toFile.out;
    EXPECT_EQ(summary[0].rfind("out.csv: 6 points, 4 defined, mean residual ", 0), 0u)
        << summary[0];
    // The mean is the last word of the line, so the text after the final blank is parsed.
    EXPECT_NEAR(Number(summary[0].substr(summary[0].rfind(' ') + 1)), sum / count, 1e-12);
    EXPECT_EQ(count, 2);

    const RunResult quiet = Run({"sample", "top.dfg", "wells.csv", "-o", "q.csv", "-q"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(SampleCommandTest, PointsAllOutsideAreAWarningAndEmptyValues) {
    // The last point is only 0.001 above the upper edge, so clamping to the grid or a loose
    // tolerance would show up as a value.
    File("far.csv", "500,500,1\n-1,20\n50,50.001\n");
    const RunResult r = Run({"sample", "top.dfg", "far.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[1], "500,500,1,,");
    // Three trailing commas stand for the empty z, value and residual, which keeps five fields in
    // a row without z.
    EXPECT_EQ(lines[2], "-1,20,,,");
    EXPECT_EQ(lines[3], "50,50.001,,,");
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("far.csv: all 3 points lie outside the grid top.dfg"), std::string::npos)
        << r.err;
}

TEST_F(SampleCommandTest, RefusalsNameTheFileAndWriteNothing) {
    File("wells.csv", PointsText());
    // No line starts with two numbers, so the file opens normally but offers no point.
    File("names.csv", "well,depth\nA-1,1200\nB-2\n");
    File("not_a_grid.dfg", "DSAA\n2 2\n");
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::string expected;
        // Status 1 goes with a file that cannot be used, 2 with a wrong command line.
        int status;
    };
    const std::vector<Case> cases = {
        {"grid missing",
         {"sample", "none.dfg", "wells.csv", "-o", "out.csv"},
         "none.dfg: cannot open grid file",
         1},
        {"points missing",
         {"sample", "top.dfg", "none.csv", "-o", "out.csv"},
         "none.csv: cannot open points file",
         1},
        {"no x,y line",
         {"sample", "top.dfg", "names.csv", "-o", "out.csv"},
         "names.csv: no point found (x,y or x,y,z per line)",
         1},
        {"not a DFG grid",
         {"sample", "not_a_grid.dfg", "wells.csv", "-o", "out.csv"},
         "not_a_grid.dfg: not a DFG grid",
         1},
        {"unknown method",
         {"sample", "top.dfg", "wells.csv", "--method", "cubic", "-o", "out.csv"},
         "--method cubic: expected bilinear or nearest",
         2},
        {"points operand missing", {"sample", "top.dfg"}, "missing POINTS file", 2},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        // The cases share one folder and none may create out.csv, so a file left by one case would
        // also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(Path("out.csv"))) << c.name;
    }
}

}  // namespace
}  // namespace varo_test
