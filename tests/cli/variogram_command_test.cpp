// varo variogram as a user meets it: the lags in the JSON against every pair of the sample file
// counted plainly, for the lag and direction options; the model string parses back to the
// nugget and structures written beside it, and its weighted error is the one those lags give;
// the table and the model on stdout, the SVG picture; samples at one position merged with one
// warning; refusals of bad input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/json_value.h"
#include "varo/kriging/variogram.h"

namespace varo_test {
namespace {

struct Sample {
    double x, y, z;
};

// A field with a structure of about 300 m and a little noise, on a jittered 14 x 14 lattice.
double Field(double x, double y) {
    // The noise is a fixed function of position rather than a random draw, so the same coordinates
    // give the same z in every run.
    return 100.0 + 8.0 * std::sin(x / 160.0) * std::cos(y / 210.0) +
           0.5 * std::sin(x * 0.37 + y * 0.91);
}

// Reads the samples back from the CSV text, so the expected lags start from the same rounded
// decimals that the command sees. Lines without three leading numbers are skipped.
std::vector<Sample> ReadSamples(const std::string& text) {
    std::vector<Sample> samples;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Sample s{};
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &s.x, &s.y, &s.z) == 3) {
            samples.push_back(s);
        }
    }
    return samples;
}

// The diagonal of the samples' bounding box.
double Diagonal(const std::vector<Sample>& s) {
    // The first sample seeds all four limits, so the list must not be empty.
    double xmin = s[0].x, xmax = s[0].x, ymin = s[0].y, ymax = s[0].y;
    for (const Sample& p : s) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    return std::sqrt((xmax - xmin) * (xmax - xmin) + (ymax - ymin) * (ymax - ymin));
}

// distance is the mean over the pairs that fell into the lag, not the middle of the lag's
// interval.
struct Lag {
    double distance = 0.0;
    double gamma = 0.0;
    long pairs = 0;
};

// Every pair i < j: within the cutoff, within the wedge when tolerance < 90, in the lag
// (k w, (k + 1) w].
std::vector<Lag> PlainLags(const std::vector<Sample>& s, double cutoff, double width,
                           double azimuth, double tolerance) {
    const double pi = std::acos(-1.0);
    // One slot more than the whole widths that fit, for the part lag at the end: a cutoff of 500
    // and a width of 60 give 8 + 1 = 9 slots, and d = 500 lands in the last, index 8. The sums are
    // long double to keep rounding well below the tolerances of the comparison.
    std::vector<long double> distance(static_cast<std::size_t>(cutoff / width) + 1, 0.0L);
    std::vector<long double> squares(distance.size(), 0.0L);
    std::vector<long> pairs(distance.size(), 0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Starting at i + 1 takes each pair once and never pairs a sample with itself.
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            const double dx = s[j].x - s[i].x;
            const double dy = s[j].y - s[i].y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d > cutoff) {
                continue;
            }
            // A half-angle of 90 degrees admits every direction, so the angle need not be computed
            // at all.
            if (tolerance < 90.0) {
                // With dx as the first argument, atan2 measures clockwise from the y axis, so a
                // pair pointing along +x has azimuth 90.
                double angle =
                    std::fmod(std::fabs(std::atan2(dx, dy) * 180.0 / pi - azimuth), 180.0);
                // A pair has no sense of direction, so differences near 180 count as near 0. For
                // azimuth 90, a pair pointing to -90 differs by 180, which fmod turns into 0 and
                // admits; a difference of 170 becomes 10.
                if (std::min(angle, 180.0 - angle) > tolerance) {
                    continue;
                }
            }
            // Rounding up and taking one off puts the upper bound into the lower lag: with a width
            // of 60, d = 60 goes to lag 0 and d = 60.1 to lag 1. The samples must lie at distinct
            // positions, since a distance of 0 belongs to no lag here.
            const auto bin = static_cast<std::size_t>(std::ceil(d / width)) - 1;
            distance[bin] += d;
            squares[bin] += static_cast<long double>(s[j].z - s[i].z) * (s[j].z - s[i].z);
            ++pairs[bin];
        }
    }
    std::vector<Lag> lags;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        // Lags without pairs are left out, which avoids a division by zero. An index in the result
        // is therefore not necessarily the number of the lag interval.
        if (pairs[k] > 0) {
            // Gamma is half the mean squared difference: two pairs differing by 2 and 4 give (4 +
            // 16) / (2 * 2) = 5.
            lags.push_back({static_cast<double>(distance[k] / pairs[k]),
                            static_cast<double>(squares[k] / (2.0L * pairs[k])), pairs[k]});
        }
    }
    return lags;
}

class VariogramCommandTest : public CliTest {
  protected:
    // text_ is kept beside the parsed samples because the merging test builds its files by adding
    // lines to it.
    void SetUp() override {
        CliTest::SetUp();
        text_ = LatticeSamples(14, 1400.0, 77u, Field);
        File("wells.csv", text_);
        samples_ = ReadSamples(text_);
    }
    std::string text_;
    std::vector<Sample> samples_;
};

TEST_F(VariogramCommandTest, JsonHoldsThePlainLagsAndAModelThatParsesBack) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Azimuth and tolerance repeat by hand what the options say, as PlainLags does not see the
        // command line. Where no direction is given, 0 and 90 stand for all pairs.
        double azimuth;
        double tolerance;
    };
    const std::vector<Case> cases = {
        {"defaults", {}, 0, 90},
        {"ten lags to 500", {"--lags", "10", "--max-lag", "500"}, 0, 90},
        {"lags 60 wide", {"--lag-width", "60"}, 0, 90},
        {"eastward, 20 degrees either way", {"--azimuth", "90", "--tolerance", "20"}, 90, 20},
        {"gaussian model given", {"--model", "nugget=0.1,gau:range=200"}, 0, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"variogram", "wells.csv", "-o",
                                              "fit.json",  "--svg",     "fit.svg"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = Run(arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const JsonValue json = ParseJson(ReadBytes(Path("fit.json")));

        // The lags: pairs exact, means to rounding (they are summed in another order).
        const double cutoff = json["max_lag"].number;
        const double width = json["lag_width"].number;
        if (c.options.empty()) {
            // A third of the diagonal, cut into 15 lags, is the default. The comparison is exact,
            // so the command has to reach the same double.
            EXPECT_EQ(cutoff, Diagonal(samples_) / 3.0);
            EXPECT_EQ(width, cutoff / 15.0);
        }
        const std::vector<Lag> expected =
            PlainLags(samples_, cutoff, width, c.azimuth, c.tolerance);
        const JsonValue& lags = json["lags"];
        // The sizes must agree before the loop indexes both lists; this also shows that the
        // command leaves out empty lags as PlainLags does.
        ASSERT_EQ(lags.items.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(lags[k]["pairs"].number, expected[k].pairs) << "lag " << k;
            EXPECT_NEAR(lags[k]["distance"].number, expected[k].distance,
                        1e-12 * expected[k].distance)
                << "lag " << k;
            EXPECT_NEAR(lags[k]["gamma"].number, expected[k].gamma, 1e-11 * expected[k].gamma)
                << "lag " << k;
        }

        // The model string gives back the numbers written beside it.
        const std::string spec = json["model"].text;
        const NKGrid::Variogram model = NKGrid::Variogram::Parse(spec);
        // Exact comparison, here and for the sills and ranges: the model string has to carry
        // enough digits for each number to survive being written and parsed.
        EXPECT_EQ(model.nugget, json["nugget"].number) << spec;
        const JsonValue& structures = json["structures"];
        ASSERT_EQ(structures.items.size(), model.structures.size());
        for (std::size_t k = 0; k < model.structures.size(); ++k) {
            EXPECT_EQ(model.structures[k].sill, structures[k]["sill"].number) << spec;
            EXPECT_EQ(model.structures[k].range, structures[k]["range"].number) << spec;
        }
        if (c.name == std::string("gaussian model given")) {
            ASSERT_EQ(structures.items.size(), 1u);
            // The option used the short form gau, while the JSON writes the type in full.
            EXPECT_EQ(structures[0]["type"].text, "gaussian");
        }
        // Its weighted error is the one of these lags, along the direction they were taken in.
        double sse = 0.0;
        const double pi = std::acos(-1.0);
        for (const JsonValue& lag : lags.items) {
            const double h = lag["distance"].number;
            // Splits h into x and y by azimuth, the angle counted from the y axis: azimuth 90
            // gives x = h and y nearly 0. An anisotropic model would give another value in another
            // direction.
            const double g = model.Value(h * std::sin(c.azimuth * pi / 180.0),
                                         h * std::cos(c.azimuth * pi / 180.0));
            // Each lag weighs its pair count over the squared distance, so near and well-filled
            // lags dominate. For example, 100 pairs at h = 50 with a misfit of 0.2 add 100 / 2500
            // * 0.04 = 0.0016.
            sse += lag["pairs"].number / (h * h) * (lag["gamma"].number - g) *
                   (lag["gamma"].number - g);
        }
        EXPECT_NEAR(json["weighted_sse"].number, sse, 1e-9 * sse);
        EXPECT_TRUE(json["converged"].boolean);

        // stdout: the heading, a header line, one line per lag, the model and its error.
        const std::vector<std::string> out = Lines(r.out);
        ASSERT_EQ(out.size(), expected.size() + 4) << r.out;
        // The 196 samples are the 14 x 14 lattice; rfind from position 0 tests for a prefix.
        EXPECT_EQ(out[0].rfind("wells.csv: 196 samples, lags of ", 0), 0u) << out[0];
        EXPECT_EQ(out[out.size() - 2], "model: " + spec);
        EXPECT_EQ(out.back().rfind("weighted error: ", 0), 0u) << out.back();

        const std::string svg = ReadBytes(Path("fit.svg"));
        EXPECT_NE(svg.find(">distance</text>"), std::string::npos);
        EXPECT_NE(svg.find(">semivariance</text>"), std::string::npos);
        EXPECT_NE(svg.find("<title>variogram: " + spec + "</title>"), std::string::npos);
        // The picture must hold one circle for each lag and no others. Searching on from at + 1
        // steps past the match just counted.
        std::size_t circles = 0;
        for (std::size_t at = svg.find("<circle"); at != std::string::npos;
             at = svg.find("<circle", at + 1)) {
            ++circles;
        }
        EXPECT_EQ(circles, expected.size());
        EXPECT_TRUE(HiddenFiles().empty());
    }
}

TEST_F(VariogramCommandTest, FixedPartsOfTheModelAreWritten) {
    const RunResult r =
        Run({"variogram", "wells.csv", "-o", "fit.json", "--model",
             "nugget=0.1,matern:range=300,smoothness=2.5,anisotropy=30/0.5+linear"});
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonValue json = ParseJson(ReadBytes(Path("fit.json")));
    const JsonValue& structures = json["structures"];
    ASSERT_EQ(structures.items.size(), 2u);
    EXPECT_EQ(structures[0]["type"].text, "matern");
    // The smoothness and the anisotropy are compared exactly with the option text, so a fit that
    // moved them even slightly would fail here.
    EXPECT_EQ(structures[0]["smoothness"].number, 2.5);
    EXPECT_EQ(structures[0]["anisotropy"]["azimuth"].number, 30.0);
    EXPECT_EQ(structures[0]["anisotropy"]["ratio"].number, 0.5);
    EXPECT_EQ(structures[1]["type"].text, "linear");
    EXPECT_EQ(structures[1]["range"].number, 0.0) << "a linear structure of range 0 stays";
    // Properties that a structure does not have are absent from the JSON, not written with a
    // default.
    EXPECT_FALSE(structures[1].Has("smoothness"));
    EXPECT_FALSE(structures[1].Has("anisotropy"));
    const NKGrid::Variogram model = NKGrid::Variogram::Parse(json["model"].text);
    EXPECT_EQ(model.structures[0].smoothness, 2.5);
    EXPECT_EQ(model.structures[0].azimuth, 30.0);
}

// Three positions hold more than one sample: each counts once with the mean of its z values,
// so the lags are those of the file with the means written out.
TEST_F(VariogramCommandTest, SamplesAtOnePositionAreMergedWithOneWarning) {
    // Together with the first line of repeated.csv, two positions hold three samples each: 99, 101
    // and 103 at (0.5, 0.5), and 99, 100 and 104 at (700, 700). Both means are 101, the z values
    // written in merged.csv.
    const std::string extra = "0.5,0.5,101\n0.5,0.5,103\n700,700,99\n700,700,100\n700,700,104\n";
    // The samples at (0.5, 0.5) stand at both ends of the file, so merging must find equal
    // positions that are not on neighbouring lines.
    File("repeated.csv", "0.5,0.5,99\n" + text_ + extra);
    File("merged.csv", "0.5,0.5,101\n" + text_ + "700,700,101\n");
    const RunResult repeated = Run({"variogram", "repeated.csv", "-o", "repeated.json"});
    ASSERT_EQ(repeated.status, 0) << repeated.err;
    // Compares the whole of stderr, so a second warning, for instance one per position, would
    // fail.
    EXPECT_EQ(Lines(repeated.err),
              std::vector<std::string>{"varo variogram: warning: repeated.csv: 6 samples share 2 "
                                       "positions; each position counts once, with the mean z of "
                                       "its samples"});
    const RunResult merged = Run({"variogram", "merged.csv", "-o", "merged.json"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.err, "");
    const JsonValue a = ParseJson(ReadBytes(Path("repeated.json")));
    const JsonValue b = ParseJson(ReadBytes(Path("merged.json")));
    ASSERT_EQ(a["lags"].items.size(), b["lags"].items.size());
    for (std::size_t k = 0; k < a["lags"].items.size(); ++k) {
        EXPECT_EQ(a["lags"][k]["pairs"].number, b["lags"][k]["pairs"].number);
        EXPECT_NEAR(a["lags"][k]["gamma"].number, b["lags"][k]["gamma"].number,
                    1e-12 * b["lags"][k]["gamma"].number);
    }
}

// A smooth field rises like a parabola near 0: an exponential model wants a range without end.
TEST_F(VariogramCommandTest, AFitThatDoesNotSettleIsAWarning) {
    const RunResult r = Run({"variogram", "wells.csv", "--model", "exp", "-o", "fit.json"});
    // A fit that does not settle still counts as success: the model is written, and the warning
    // and the converged flag tell of it.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err),
              std::vector<std::string>{
                  "varo variogram: warning: the fit did not settle: a range ran to the limit of "
                  "its search (a tenth of the shortest to ten times the longest lag distance); "
                  "the lags may not level off within --max-lag, or the model does not suit them"});
    const JsonValue json = ParseJson(ReadBytes(Path("fit.json")));
    EXPECT_FALSE(json["converged"].boolean);
    // The range stops at the upper limit of the search, ten times the longest lag distance. The
    // lags are in rising order, so the last one is the longest.
    EXPECT_NEAR(json["structures"][0]["range"].number,
                10.0 * json["lags"].items.back()["distance"].number, 1e-6);
}

TEST_F(VariogramCommandTest, RefusesBadInputWithOneLine) {
    File("two.csv", "1,2,3\n4,5,6\n");
    // Four samples pass the check for at least 3 samples, so it must be the count of positions
    // that refuses this file. pair.csv does the same with three samples at two positions.
    File("spot.csv", "5,5,1\n5,5,2\n5,5,4\n5,5,8\n");
    File("pair.csv", "0,0,1\n0,0,2\n10,0,3\n");
    // A constant z makes every difference, and so every gamma, 0, which leaves the fit nothing to
    // scale to.
    File("flat.csv", LatticeSamples(4, 400.0, 1u, [](double, double) { return 7.0; }));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string fragment;
        // As for the sample command, 2 marks a fault in the options and 1 a fault found in the
        // files or while computing.
        int status;
    };
    // Some limits follow from the numbers: a width of 0.01 passes 10000 lags once the largest lag
    // exceeds 100, and sph+exp has 5 free parameters, a nugget with two sills and two ranges,
    // against 3 lags.
    const std::vector<Case> cases = {
        {"two samples",
         {"variogram", "two.csv", "-o", "fit.json"},
         "two.csv: 2 samples found, at least 3 are needed",
         1},
        {"all samples on one spot",
         {"variogram", "spot.csv", "-o", "fit.json"},
         "spot.csv: the samples lie at 1 position, a variogram needs at least 3",
         1},
        {"two positions after merging",
         {"variogram", "pair.csv", "-o", "fit.json"},
         "the samples lie at 2 distinct positions",
         1},
        {"bad model",
         {"variogram", "wells.csv", "--model", "bessel:range=5", "-o", "fit.json"},
         "--model: variogram model 'bessel:range=5': unknown type 'bessel'",
         2},
        {"model refused by its check",
         {"variogram", "wells.csv", "--model", "sph:range=-5", "-o", "fit.json"},
         "the range must be a finite number above 0, got -5",
         2},
        {"azimuth without tolerance",
         {"variogram", "wells.csv", "--azimuth", "45", "-o", "fit.json"},
         "--azimuth needs --tolerance T",
         2},
        {"tolerance beyond 90",
         {"variogram", "wells.csv", "--azimuth", "45", "--tolerance", "120", "-o", "fit.json"},
         "--tolerance 120: the half-angle must lie in 0 to 90 degrees",
         2},
        {"lags and lag width",
         {"variogram", "wells.csv", "--lags", "10", "--lag-width", "50", "-o", "fit.json"},
         "give --lags or --lag-width, not both",
         2},
        {"too many lags",
         {"variogram", "wells.csv", "--lag-width", "0.01", "-o", "fit.json"},
         "makes more than 10000 lags; give a wider lag",
         2},
        {"no pair within the largest lag",
         {"variogram", "wells.csv", "--max-lag", "5", "-o", "fit.json"},
         "wells.csv: no pair of samples lies within the largest lag distance 5; give a larger "
         "--max-lag",
         1},
        {"constant z",
         {"variogram", "flat.csv", "-o", "fit.json"},
         "flat.csv: variogram fit: every lag's gamma is 0",
         1},
        {"too few lags for the model",
         {"variogram", "wells.csv", "--lags", "3", "--model", "sph+exp", "-o", "fit.json"},
         "variogram fit: 3 lags for 5 free parameters",
         1},
        {"missing output folder",
         {"variogram", "wells.csv", "-o", "no/such/fit.json"},
         "no/such/fit.json: cannot write, folder 'no/such' does not exist",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Run(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        // One line only: a refusal must not be accompanied by warnings or by a second message from
        // a later step.
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("varo variogram: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        // No case may create fit.json in the folder they share, and a refusal must not leave a
        // temporary file either.
        EXPECT_FALSE(std::filesystem::exists(Path("fit.json")));
        EXPECT_TRUE(HiddenFiles().empty());
    }
}

}  // namespace
}  // namespace varo_test
