// varo cv, cv --compare, grid --method auto and map --cv: the residual CSV against the scores
// line for every fold scheme, the same bytes for any thread count, kriging leave-one-out against
// the ordinary kriging systems solved here, the ranked comparison with its failed candidate and
// its winner run on its own, the automatic choice against 'varo grid' with the winner's options,
// the map's residuals against 'varo cv', and refusals.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace varo_test {
namespace {

// These constants are initialised in the order they are written, and kDemoGeometry further down
// uses them too, so kData must stay ahead of the paths built from it.
const std::string kData = VARO_DEMO_DATA_DIR;
const std::string kSamples = kData + "/samples.csv";
const std::string kBorder = kData + "/border.csv";
const std::string kFaults = kData + "/faults.txt";

// Text that does not start with a number gives 0 rather than an error, so callers check the shape
// of a line or row themselves where it matters.
double Number(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// The counts start at -1, which no real count can equal, so a line that failed to parse cannot
// pass a later comparison of n or undefined by chance.
struct Scores {
    double rmse = 0.0, mae = 0.0, me = 0.0;
    long n = -1, undefined = -1;
};

// The scores line "rmse=R mae=M me=E n=N undefined=U" (read field by field: std::regex trips
// gcc 12's uninitialised-use warning in the sanitizer builds).
Scores ParseScores(const std::string& line) {
    static const char* const kNames[] = {"rmse=", "mae=", "me=", "n=", "undefined="};
    std::istringstream fields(line);
    std::string values[5];
    bool matches = true;
    for (int k = 0; k < 5; ++k) {
        std::string field;
        // The && chain stops reading at the first field that is absent, out of order or has no
        // value after its "=", and matches then stays false for the remaining turns.
        matches = matches && static_cast<bool>(fields >> field) && field.rfind(kNames[k], 0) == 0 &&
                  field.size() > std::strlen(kNames[k]);
        if (matches) {
            values[k] = field.substr(std::strlen(kNames[k]));
        }
    }
    std::string rest;
    // A sixth field makes the line invalid too.
    matches = matches && !(fields >> rest);
    Scores scores;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // cannot be used in a function that returns one. The caller gets default scores after a
    // failure.
    EXPECT_TRUE(matches) << "not a scores line: '" << line << "'";
    if (matches) {
        scores = {Number(values[0]), Number(values[1]), Number(values[2]), std::stol(values[3]),
                  std::stol(values[4])};
    }
    return scores;
}

// Six significant digits, as the scores line prints them.
void ExpectSixDigits(double printed, double exact, const std::string& what) {
    // Rounding to six significant digits is off by at most half a unit of the sixth digit, which
    // relative to the value is largest, 5e-6, when the leading digits are 1.00000. For 12.3456789
    // printed as 12.3457 the error is 2.1e-5 and the bound 6.2e-5. The tiny constant keeps the
    // tolerance above zero when exact is 0.
    EXPECT_NEAR(printed, exact, 5e-6 * std::fabs(exact) + 1e-300) << what;
}

// predicted and residual are set together or not at all: a sample without a prediction has both
// fields empty in the CSV but still has its fold, counted from 0.
struct ResidualRow {
    double x = 0.0, y = 0.0, z = 0.0;
    std::optional<double> predicted, residual;
    int fold = -1;
};

// The rows of a residual CSV, after checking its header and its CR LF line ends.
std::vector<ResidualRow> ReadResiduals(const std::filesystem::path& path) {
    const std::string text = ReadBytes(path);
    std::size_t lineEnds = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\n') {
            ++lineEnds;
            EXPECT_TRUE(k > 0 && text[k - 1] == '\r') << path << ": a line ends without CR LF";
        }
    }
    const std::vector<std::string> lines = Lines(text);
    // Equal counts mean that the last row is terminated as well, not just those before it.
    EXPECT_EQ(lineEnds, lines.size()) << path;
    std::vector<ResidualRow> rows;
    if (lines.empty()) {
        ADD_FAILURE() << path << " is empty";
        return rows;
    }
    EXPECT_EQ(lines[0], "x,y,z,predicted,residual,fold");
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> f = Fields(lines[k]);
        // A row of the wrong width is reported and left out, since the indexing below needs all
        // six fields. The caller then sees fewer rows than samples.
        if (f.size() != 6) {
            ADD_FAILURE() << path << ": row " << k << " has " << f.size() << " fields";
            continue;
        }
        ResidualRow row{Number(f[0]), Number(f[1]), Number(f[2]), {}, {}, std::stoi(f[5])};
        // One field empty without the other is an error, which is why testing f[3] alone is enough
        // below.
        EXPECT_EQ(f[3].empty(), f[4].empty()) << "row " << k << ": " << lines[k];
        if (!f[3].empty()) {
            row.predicted = Number(f[3]);
            row.residual = Number(f[4]);
        }
        rows.push_back(row);
    }
    return rows;
}

// The samples of a comma-separated x,y,z file, in order.
std::vector<std::array<double, 3>> ReadSamples(const std::string& path) {
    std::vector<std::array<double, 3>> samples;
    for (const std::string& line : Lines(ReadBytes(path))) {
        const std::vector<std::string> f = Fields(line);
        // Lines with fewer than three fields are dropped. A header line with three or more would
        // come back as zeros, so this suits only files without one.
        if (f.size() >= 3) {
            samples.push_back({Number(f[0]), Number(f[1]), Number(f[2])});
        }
    }
    return samples;
}

// Recomputes the scores from the rows as an independent check of the printed line. Residuals 3, -1
// and one empty give rmse = sqrt(10 / 2) = 2.236, mae = 2, me = 1, n = 2 and undefined = 1. Rows
// without a residual count only in undefined, and if no row has one the three means are NaN.
Scores ScoresOf(const std::vector<ResidualRow>& rows) {
    double squares = 0.0, absolute = 0.0, sum = 0.0;
    Scores scores{0.0, 0.0, 0.0, 0, 0};
    for (const ResidualRow& row : rows) {
        if (!row.residual) {
            ++scores.undefined;
            continue;
        }
        squares += *row.residual * *row.residual;
        absolute += std::fabs(*row.residual);
        sum += *row.residual;
        ++scores.n;
    }
    scores.rmse = std::sqrt(squares / static_cast<double>(scores.n));
    scores.mae = absolute / static_cast<double>(scores.n);
    scores.me = sum / static_cast<double>(scores.n);
    return scores;
}

// The first list is taken by value, so shared lists such as kDemoGeometry stay unchanged and calls
// can be nested to build a command line.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs of spaces count as one separator: in "a  b" the second space is found right at start, so no
// empty word is added. That lets it split both padded table columns and option strings, as long as
// no option value contains a space.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find(' ', start);
        if (end != start) {
            words.push_back(text.substr(start, end - start));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return words;
}

// Passed alike to cv, grid and map, since their outputs can be compared byte for byte only if
// border, faults and step agree.
const std::vector<std::string> kDemoGeometry = {"--border", kBorder,  "--faults",
                                                kFaults,    "--step", "100"};

class CvCommandTest : public CliTest {};

TEST_F(CvCommandTest, ResidualCsvReproducesTheScoresForEveryFoldScheme) {
    struct Case {
        std::string name;
        std::vector<std::string> folds;
        int count;
    };
    // The last member is the number of folds each scheme must produce: 10 when none is named, and
    // one for each of the 320 samples with leave-one-out.
    const std::vector<Case> cases = {
        {"default blocks", {}, 10},
        {"random, seed 3", {"--folds", "5", "--seed", "3"}, 5},
        {"blocks of 2000 in 4 folds", {"--folds", "block:2000,4"}, 4},
        {"leave-one-out", {"--folds", "loo"}, 320},
    };
    const std::vector<std::array<double, 3>> samples = ReadSamples(kSamples);
    ASSERT_EQ(samples.size(), 320u);
    for (const Case& c : cases) {
        const RunResult r =
            Run(Joined(Joined({"cv", kSamples, "-o", "r.csv"}, kDemoGeometry), c.folds));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const std::vector<std::string> out = Lines(r.out);
        // Without -q the output is a summary line starting with "cv: ", then the scores line.
        ASSERT_EQ(out.size(), 2u) << c.name << ": " << r.out;
        EXPECT_EQ(out[0].rfind("cv: ", 0), 0u) << out[0];
        const Scores printed = ParseScores(out[1]);

        const std::vector<ResidualRow> rows = ReadResiduals(Path("r.csv"));
        ASSERT_EQ(rows.size(), samples.size()) << c.name;
        std::set<int> folds;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // Coordinates and z are compared exactly, and row k must belong to sample k, so the
            // CSV has to keep both the input's order and its values.
            EXPECT_EQ(rows[k].x, samples[k][0]) << c.name << ", row " << k;
            EXPECT_EQ(rows[k].y, samples[k][1]) << c.name << ", row " << k;
            EXPECT_EQ(rows[k].z, samples[k][2]) << c.name << ", row " << k;
            EXPECT_GE(rows[k].fold, 0) << c.name;
            EXPECT_LT(rows[k].fold, c.count) << c.name;
            folds.insert(rows[k].fold);
            if (rows[k].predicted) {
                // Exact equality of parsed numbers holds only if the CSV prints enough digits for
                // predicted, z and residual to read back as the same doubles.
                EXPECT_EQ(*rows[k].residual, *rows[k].predicted - rows[k].z) << c.name;
            }
        }
        // The range check above allows unused fold numbers; the size of the set shows that each
        // one was used.
        EXPECT_EQ(folds.size(), static_cast<std::size_t>(c.count)) << c.name << ": folds used";

        const Scores recomputed = ScoresOf(rows);
        EXPECT_EQ(printed.n, recomputed.n) << c.name;
        EXPECT_EQ(printed.undefined, recomputed.undefined) << c.name;
        // Samples may go without a prediction, but with only a few left the score comparisons
        // would prove little.
        EXPECT_GT(recomputed.n, 200) << c.name;
        ExpectSixDigits(printed.rmse, recomputed.rmse, c.name + ": rmse");
        ExpectSixDigits(printed.mae, recomputed.mae, c.name + ": mae");
        ExpectSixDigits(printed.me, recomputed.me, c.name + ": me");

        // -q keeps the scores line alone, and nothing else changes.
        const RunResult quiet =
            Run(Joined(Joined({"cv", kSamples, "-q", "-o", "q.csv"}, kDemoGeometry), c.folds));
        ASSERT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(Lines(quiet.out), std::vector<std::string>{out[1]}) << c.name;
        EXPECT_EQ(ReadBytes(Path("q.csv")), ReadBytes(Path("r.csv"))) << c.name;
    }
}

TEST_F(CvCommandTest, ResidualsDoNotDependOnTheThreadCount) {
    for (const std::vector<std::string>& method :
         {std::vector<std::string>{"--method", "xpand"},
          std::vector<std::string>{"--method", "mincurv", "--tension", "0.4"}}) {
        std::vector<std::string> files;
        // One thread against eight, with the thread count in the file name so that neither run
        // overwrites the other's residuals.
        for (const std::string threads : {"1", "8"}) {
            const RunResult r = Run(Joined(
                Joined({"cv", kSamples, "-q", "--threads", threads, "-o", "t" + threads + ".csv"},
                       kDemoGeometry),
                method));
            ASSERT_EQ(r.status, 0) << method[1] << ": " << r.err;
            files.push_back(ReadBytes(Path("t" + threads + ".csv")));
        }
        // Two empty files would also compare equal, so the size is checked first.
        EXPECT_GT(files[0].size(), 1000u) << method[1];
        EXPECT_EQ(files[0], files[1]) << method[1] << ": 1 and 8 threads differ";
    }
}

// gamma of the models the test below gives the tool.
double Gamma(const std::string& model, double h) {
    // The nugget is a jump just off zero, so gamma is 0 at h = 0 even for the second model. At h =
    // 30 that model gives 0.5 + 2 * (1 - exp(-1)) = 1.764. A slope of 1 is enough for the linear
    // model, because scaling gamma by a positive factor leaves the kriging weights as they are.
    if (h == 0.0) {
        return 0.0;
    }
    if (model == "linear") {
        return h;
    }
    return 0.5 + 2.0 * (1.0 - std::exp(-h / 30.0));  // nugget=0.5,exponential:sill=2,range=30
}

// The ordinary kriging estimate at (x, y) from the samples, by Gaussian elimination with partial
// pivoting of the system [Gamma 1; 1' 0] [w; mu] = [gamma0; 1].
double OrdinaryKriging(const std::string& model, const std::vector<std::array<double, 3>>& s,
                       double x, double y) {
    const std::size_t n = s.size();
    // Filling everything with 1 already sets the border row and column and the right-hand side of
    // the last equation, the one that makes the weights sum to 1. The extra column n + 1 holds the
    // right-hand sides. The samples must lie at distinct positions, or two rows would be equal and
    // the system singular.
    std::vector<std::vector<double>> a(n + 1, std::vector<double>(n + 2, 1.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            a[i][j] = Gamma(model, std::hypot(s[i][0] - s[j][0], s[i][1] - s[j][1]));
        }
        a[i][n + 1] = Gamma(model, std::hypot(s[i][0] - x, s[i][1] - y));
    }
    a[n][n] = 0.0;
    for (std::size_t col = 0; col <= n; ++col) {
        // Row exchange is required here, not just better for accuracy: gamma is 0 at zero
        // distance, so the whole diagonal starts out as 0 and the first division would fail
        // without it.
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row <= n; ++row) {
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) {
                pivot = row;
            }
        }
        std::swap(a[col], a[pivot]);
        // Clears the column above the pivot as well as below, which leaves a diagonal matrix and
        // needs no back substitution.
        for (std::size_t row = 0; row <= n; ++row) {
            if (row != col) {
                const double f = a[row][col] / a[col][col];
                for (std::size_t k = col; k <= n + 1; ++k) {
                    a[row][k] -= f * a[col][k];
                }
            }
        }
    }
    double estimate = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each weight is its right-hand side over its diagonal entry. The last unknown, mu, does
        // not enter the estimate.
        estimate += a[i][n + 1] / a[i][i] * s[i][2];
    }
    return estimate;
}

TEST_F(CvCommandTest, KrigingLeaveOneOutSolvesEachRefitsSystem) {
    // Five scattered positions with no two alike, so the four samples left in each fold give a
    // solvable system.
    const std::vector<std::array<double, 3>> samples = {{0.0, 0.0, 10.0},
                                                        {40.0, 5.0, 14.0},
                                                        {10.0, 35.0, 7.5},
                                                        {45.0, 50.0, 16.0},
                                                        {22.0, 18.0, 11.0}};
    std::string text;
    for (const auto& s : samples) {
        // std::to_string writes six decimals, which is exact for these values, so the tool and the
        // solver below work from the same numbers.
        text +=
            std::to_string(s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]) + "\n";
    }
    File("five.csv", text);
    for (const std::string model : {"linear", "nugget=0.5,exponential:sill=2,range=30"}) {
        std::vector<std::string> args = {"cv",  "five.csv", "--method", "kriging", "--folds",
                                         "loo", "-q",       "-o",       "loo.csv"};
        // The linear case passes no --variogram at all, so it also fixes which model cv uses by
        // default with so few samples.
        if (model != "linear") {
            args.insert(args.end(), {"--variogram", model});
        }
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << model << ": " << r.err;
        const std::vector<ResidualRow> rows = ReadResiduals(Path("loo.csv"));
        ASSERT_EQ(rows.size(), samples.size());
        for (std::size_t k = 0; k < samples.size(); ++k) {
            std::vector<std::array<double, 3>> training = samples;
            // Leaves out sample k and predicts at its position from the other four, as fold k of
            // the tool has to.
            training.erase(training.begin() + static_cast<std::ptrdiff_t>(k));
            const double expected = OrdinaryKriging(model, training, samples[k][0], samples[k][1]);
            ASSERT_TRUE(rows[k].predicted) << model << ", sample " << k;
            // The tolerance is relative for estimates above 1 in size and absolute below, because
            // the two solvers may round differently.
            EXPECT_NEAR(*rows[k].predicted, expected, 1e-9 * std::max(1.0, std::fabs(expected)))
                << model << ", sample " << k;
            // Leave-one-out numbers its folds by the sample's place in the input.
            EXPECT_EQ(rows[k].fold, static_cast<int>(k));
        }
    }
}

TEST_F(CvCommandTest, CompareRanksTheStandardGriddersAndItsWinnerRunsAlike) {
    // 3481 samples: every fold trains on more than the 3000 of one global kriging system, so
    // that candidate fails while the local one runs.
    File("lattice.csv", LatticeSamples(59, 10000.0, 7u, [](double x, double y) {
             return 1000.0 + 50.0 * std::sin(x / 1500.0) + 0.01 * y;
         }));
    const RunResult r = Run({"cv", "lattice.csv", "--step", "250", "--compare", "-o", "best.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = Lines(r.out);
    const auto header = std::find_if(
        out.begin(), out.end(), [](const std::string& line) { return line.rfind("rank", 0) == 0; });
    ASSERT_NE(header, out.end()) << r.out;
    // The table runs from below its header to just before the last two lines, which are the "best:
    // " line and the winner's scores.
    const std::vector<std::string> rows(header + 1, out.end() - 2);
    const std::vector<std::string> names = {"xpand, divisor 1",
                                            "xpand, divisor 4",
                                            "xpand, divisor 8",
                                            "mincurv, tension 0",
                                            "mincurv, tension 0.25",
                                            "mincurv, tension 0.5",
                                            "mincurv, tension 0.75",
                                            "kriging, fitted variogram, all samples",
                                            "kriging, fitted variogram, 32 neighbours"};
    ASSERT_EQ(rows.size(), names.size()) << r.out;
    std::vector<std::string> seen;
    double previousRmse = 0.0;
    bool failedSeen = false;
    for (const std::string& row : rows) {
        // The rank column is six characters wide, as in "   1  ", so the name begins at offset 6.
        const std::string rest = row.substr(6);  // after "rank  "
        // Matching the name together with the two spaces after it is needed because "mincurv,
        // tension 0" is also the beginning of "mincurv, tension 0.25".
        const auto name = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return rest.rfind(n + "  ", 0) == 0;
        });
        ASSERT_NE(name, names.end()) << row;
        seen.push_back(*name);
        const std::vector<std::string> cells = Words(rest.substr(name->size()));
        ASSERT_FALSE(cells.empty()) << row;
        // A failed candidate has a dash for its rank and a reason instead of scores, so it is left
        // out of the rmse ordering.
        if (*name == "kriging, fitted variogram, all samples") {
            EXPECT_EQ(cells[0], "failed:") << row;
            EXPECT_EQ(row.substr(0, 4), "   -") << row;
            failedSeen = true;
            continue;
        }
        // Failed candidates come after every ranked one.
        EXPECT_FALSE(failedSeen) << "a ranked row after a failed one: " << row;
        const double rmse = Number(cells[0]);
        // Ranks go by rising rmse, and ties are allowed.
        EXPECT_GE(rmse, previousRmse) << row;
        previousRmse = rmse;
    }
    EXPECT_TRUE(failedSeen);
    // Sorting both lists compares them regardless of rank. Together with the equal sizes it shows
    // that each candidate appears exactly once.
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> sortedNames = names;
    std::sort(sortedNames.begin(), sortedNames.end());
    EXPECT_EQ(seen, sortedNames);

    // "best: NAME (OPTIONS)" names the first row; its own run gives the same scores and bytes.
    const std::string& best = out[out.size() - 2];
    const auto open = best.find(" (--method ");
    ASSERT_TRUE(best.rfind("best: ", 0) == 0 && open != std::string::npos) << best;
    // The 6 is the length of "best: ", so the name ends where " (--method " begins.
    const std::string bestName = best.substr(6, open - 6);
    // Starts after the space and the bracket, and the length, 3 less than what remains from open,
    // drops the closing bracket as well. "best: N (--method m)" gives "--method m".
    const std::string options = best.substr(open + 2, best.size() - open - 3);
    ASSERT_EQ(rows[0].rfind("   1  " + bestName + "  ", 0), 0u) << best << " / " << rows[0];
    // Compares the printed text rather than the numbers: the first score in the winner's table row
    // must have the same digits as the rmse of the final line.
    EXPECT_EQ(Words(out.back())[0], "rmse=" + Words(rows[0].substr(6 + bestName.size()))[0])
        << out.back() << " / " << rows[0];
    // Runs the winner with the options exactly as printed, which shows that they are complete
    // enough to repeat its result.
    const RunResult alone = Run(
        Joined({"cv", "lattice.csv", "--step", "250", "-q", "-o", "alone.csv"}, Words(options)));
    ASSERT_EQ(alone.status, 0) << options << ": " << alone.err;
    EXPECT_EQ(Lines(alone.out).back(), out.back()) << options;
    EXPECT_EQ(ReadBytes(Path("alone.csv")), ReadBytes(Path("best.csv"))) << options;
}

TEST_F(CvCommandTest, MethodAutoGridsAsTheWinnersOptionsDo) {
    const RunResult automatic =
        Run(Joined({"grid", kSamples, "--method", "auto", "-q", "-o", "auto.grd"}, kDemoGeometry));
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    const std::vector<std::string> err = Lines(automatic.err);
    // Even with -q the choice is reported, as a single line on the error stream.
    ASSERT_EQ(err.size(), 1u) << automatic.err;
    EXPECT_EQ(err[0].rfind("varo grid: method auto: chose ", 0), 0u) << err[0];
    const auto from = err[0].find("(--method ");
    // Searching from the end finds the bracket that closes the options just before the rmse. With
    // from at the opening bracket, the substring below holds the options without either bracket.
    const auto to = err[0].rfind(") (rmse ");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to > from) << err[0];
    const std::string options = err[0].substr(from + 1, to - from - 1);

    const RunResult chosen = Run(Joined(
        Joined({"grid", kSamples, "-q", "-o", "chosen.grd"}, kDemoGeometry), Words(options)));
    ASSERT_EQ(chosen.status, 0) << options << ": " << chosen.err;
    EXPECT_EQ(ReadBytes(Path("auto.grd")), ReadBytes(Path("chosen.grd"))) << options;

    // The same winner as the comparison of 'varo cv' on the grid's geometry.
    const RunResult compare = Run(Joined({"cv", kSamples, "--compare", "-q"}, kDemoGeometry));
    ASSERT_EQ(compare.status, 0) << compare.err;
    const std::vector<std::string> out = Lines(compare.out);
    ASSERT_GE(out.size(), 2u);
    const std::string& best = out[out.size() - 2];
    EXPECT_NE(best.find("(" + options + ")"), std::string::npos) << best << " / " << err[0];
    // substr(5) drops "rmse=" from the scores line, so the two commands have to print the same
    // digits for the winner.
    EXPECT_NE(err[0].find("(rmse " + Words(out.back())[0].substr(5) + ")"), std::string::npos)
        << err[0] << " / " << out.back();
}

TEST_F(CvCommandTest, MapCvWritesTheResidualsOfVaroCvAndColoursTheSamples) {
    // An empty method stands for map run without --method; the second turn names a gridder
    // explicitly.
    for (const std::vector<std::string>& method :
         {std::vector<std::string>{}, std::vector<std::string>{"--method", "mincurv"}}) {
        const std::string name = method.empty() ? "default road" : "mincurv";
        // Removes the map of the previous turn, so the files read below can only come from this
        // run.
        std::filesystem::remove_all(Path("map"));
        const RunResult map =
            Run(Joined(Joined({"map", kSamples, "--cv", "-o", "map"}, kDemoGeometry), method));
        ASSERT_EQ(map.status, 0) << name << ": " << map.err;
        // The default road's gridder is cross-validated as the octant search of divisor 8.
        const RunResult cv =
            Run(Joined(Joined({"cv", kSamples, "-o", "cv.csv"}, kDemoGeometry),
                       method.empty() ? std::vector<std::string>{"--divisor", "8"} : method));
        ASSERT_EQ(cv.status, 0) << name << ": " << cv.err;
        // map --cv must write the very bytes of varo cv and end with the same scores line, so the
        // rows read from cv.csv below describe the map as well.
        EXPECT_EQ(ReadBytes(Path("map/residuals.csv")), ReadBytes(Path("cv.csv"))) << name;
        EXPECT_EQ(Lines(map.out).back(), Lines(cv.out).back()) << name;

        const std::vector<ResidualRow> rows = ReadResiduals(Path("cv.csv"));
        // Finds the residual of largest size and its sign, which set the ends of the map's colour
        // ramp. The first one wins a tie.
        double largest = 0.0;
        bool largestPositive = false;
        long undefined = 0;
        for (const ResidualRow& row : rows) {
            if (!row.residual) {
                ++undefined;
            } else if (std::fabs(*row.residual) > largest) {
                largest = std::fabs(*row.residual);
                largestPositive = *row.residual > 0.0;
            }
        }
        char ends[64];
        // The ramp is symmetric about zero and its label has three significant digits with
        // explicit signs: a largest size of 12.345 gives "-12.3 to +12.3".
        std::snprintf(ends, sizeof ends, "%+.3g to %+.3g", -largest, largest);
        const std::string svg = ReadBytes(Path("map/map.svg"));
        EXPECT_NE(svg.find(">residual (predicted - z)<"), std::string::npos) << name;
        // The angle brackets tie the match to a whole text element, so a longer label that merely
        // contains these numbers does not count.
        EXPECT_NE(svg.find(std::string(">") + ends + "<"), std::string::npos)
            << name << ": " << ends;
        // The legend entry checked next is about samples without a prediction, so the data must
        // contain some for the check to mean anything.
        ASSERT_GT(undefined, 0) << "the demo border leaves samples outside";
        EXPECT_NE(svg.find(">No prediction (" + std::to_string(undefined) + ")<"),
                  std::string::npos)
            << name;
        // The sample of the largest |residual| takes the ramp's end: red above z, blue below.
        const std::string end = largestPositive ? "#b2182b" : "#2166ac";
        EXPECT_NE(svg.find("fill=\"" + end + "\" stroke="), std::string::npos)
            << name << ": " << end;
    }
}

TEST_F(CvCommandTest, RefusesWhatCannotRun) {
    // Takes the first nine demo samples, a count that --method auto refuses. at() throws if the
    // demo file ever has fewer lines.
    const std::vector<std::string> demo = Lines(ReadBytes(kSamples));
    std::string nine;
    for (std::size_t k = 0; k < 9; ++k) {
        nine += demo.at(k) + "\n";
    }
    File("nine.csv", nine);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<std::string> cv = Joined({"cv", kSamples, "-o", "r.csv"}, kDemoGeometry);
    // Status 2 marks a command line that is wrong whatever the samples are; status 1 marks one
    // that fails only against the data, such as 400 folds for 320 positions. Messages of the
    // second kind begin with the file's name.
    const std::vector<Case> cases = {
        {"no fold", Joined(cv, {"--folds", "0"}), 2, "--folds 0: at least 2 folds"},
        {"one fold", Joined(cv, {"--folds", "1"}), 2, "--folds 1: at least 2 folds"},
        {"no fold scheme", Joined(cv, {"--folds", "abc"}), 2, "--folds abc: expected loo"},
        {"negative block", Joined(cv, {"--folds", "block:-5"}), 2,
         "--folds block:-5: the block size must be positive"},
        {"more folds than samples", Joined(cv, {"--folds", "400"}), 1,
         "samples.csv: the samples lie at 320 positions, fewer than the 400 folds"},
        {"one block for every sample", Joined(cv, {"--folds", "block:100000"}), 1,
         "samples.csv: a block size of 100000 puts every sample in one block"},
        {"compare with a method", Joined(cv, {"--compare", "--method", "mincurv"}), 2,
         "--compare cross-validates the standard set"},
        {"compare with a gridder option", Joined(cv, {"--compare", "--divisor", "4"}), 2,
         "--divisor sets a gridder's option, but --compare chooses"},
        {"xpand without a step", {"cv", kSamples, "-o", "r.csv"}, 2, "missing --step"},
        {"auto with a gridder option",
         Joined({"grid", kSamples, "--method", "auto", "--tension", "0.3", "-o", "r.grd"},
                kDemoGeometry),
         2, "--tension sets a gridder's option, but --method auto chooses"},
        {"auto on nine samples",
         {"grid", "nine.csv", "--method", "auto", "--step", "100", "-o", "r.grd"},
         1,
         "nine.csv: 9 samples, too few for --method auto"},
        {"folds without --cv",
         Joined({"map", kSamples, "--folds", "5", "-o", "map"}, kDemoGeometry), 2,
         "--folds sets the folds of --cv"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // One line of error output for each refusal, with no warnings or usage text around it.
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        // No refused run may leave an output behind. All three names are checked after each case,
        // and since no case should write one, a file that slips through shows up at once.
        for (const std::string output : {"r.csv", "r.grd", "map"}) {
            EXPECT_FALSE(std::filesystem::exists(Path(output))) << c.name << ": " << output;
        }
    }
}

}  // namespace
}  // namespace varo_test
