// Bad input as a user meets it: every refusal is one line on stderr naming the file (and the
// line where it helps), the exit status is not 0, and no output file appears or is destroyed.
// Lines that are not samples are a warning with their count and first line, and the run goes on.
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace varo_test {
namespace {

// Gives every test the same two valid inputs, so a refusal comes from the one option or file that
// the case spoils. good.csv holds 64 samples, an 8 by 8 set, and border.csv is a square with sides
// of 1000 whose first vertex is not repeated at the end. The node counts expected in the step
// cases depend on that square, so changing it changes them too.
class BadInputTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("good.csv", PlaneSamples(8, 1000.0));
        File("border.csv", "0,0\n1000,0\n1000,1000\n0,1000\n");
    }
};

// One row of a refusal table. File names in the arguments are relative, so a row works only when
// the tool runs in the folder where the fixture wrote its inputs.
struct RefusalCase {
    std::string name;
    std::vector<std::string> arguments;
    // Each part is searched for on its own, in no set order. A row can therefore leave out text
    // that may vary, as the memory case does with the number after "more than the limit of".
    std::vector<std::string> expected;  // parts of the one stderr line
    // In these tables 2 goes with an option that is wrong in itself or does not fit the chosen
    // method, and 1 with a file, a grid size or a set of samples that the run cannot use.
    int status;
};

// Runs each row in the folder of the output and checks status, message and absence of the output.
// The checks are EXPECT, so one failing row does not hide the rest, and the row's name in each
// message tells which one failed.
void ExpectRefusals(const CliTest& test, const std::vector<RefusalCase>& cases,
                    const std::filesystem::path& output) {
    for (const RefusalCase& c : cases) {
        const RunResult r = RunVaro(c.arguments, output.parent_path());
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // The count guards against a second message, such as a follow-up error from a later step,
        // which the search for parts below would not notice.
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        for (const std::string& part : c.expected) {
            EXPECT_NE(r.err.find(part), std::string::npos) << c.name << ": " << r.err;
        }
        // Nothing deletes the output between rows, so a file left by one row also fails the rows
        // after it; the first name reported is the one to look at. For the same reason the output
        // must not exist before the call.
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
        (void)test;
    }
}

// The count in the message is of usable samples, not of lines: two.csv has four lines, but its
// header and its closing comment do not count, which leaves 2. When a line could not be split, the
// message also quotes it, as with the pipes.
TEST_F(BadInputTest, SampleFilesThatCannotBeGridded) {
    File("two.csv", "x,y,z\n1,2,3\n4,5,6\n# end\n");
    File("none.xyz", "# GMT header only\n> segment\n");
    File("pipe_separated.csv", "1|2|3\n4|5|6\n7|8|9\n");
    // A folder with a sample file's name does exist, so it needs a reason of its own instead of
    // "No such file or directory".
    std::filesystem::create_directories(Path("folder.csv"));
    const std::vector<RefusalCase> cases = {
        {"missing file",
         {"grid", "missing.csv", "--step", "10", "-o", "g.grd"},
         {"varo grid: missing.csv: cannot open sample file: No such file or directory"},
         1},
        {"folder instead of a file",
         {"grid", "folder.csv", "--step", "10", "-o", "g.grd"},
         {"folder.csv: cannot open sample file: it is a folder"},
         1},
        {"two samples",
         {"grid", "two.csv", "--step", "10", "-o", "g.grd"},
         {"two.csv: 2 samples found, at least 3 are needed (x,y,z per line)"},
         1},
        {"no sample in columns",
         {"grid", "none.xyz", "--step", "10", "-o", "g.grd"},
         {"none.xyz: 0 samples found, at least 3 are needed (x y z columns per line)"},
         1},
        {"a separator that is none of comma, tab, semicolon, blanks",
         {"grid", "pipe_separated.csv", "--step", "10", "-o", "g.grd"},
         {"pipe_separated.csv: 0 samples found, at least 3 are needed (x,y,z per line; line 1 "
          "'1|2|3' has no 3 numbers between commas, tabs, semicolons or blanks)"},
         1},
    };
    ExpectRefusals(*this, cases, Path("g.grd"));
}

TEST_F(BadInputTest, LinesThatAreNotSamplesAreCountedAndSkipped) {
    const struct {
        std::string name;
        std::string file;
        std::string text;
        std::string warning;
    } cases[] = {
        // The header names the columns: it is no line to warn of.
        {"header and comment", "h.csv", "x,y,z\n" + PlaneSamples(4, 100.0) + "\n# comment\n1;2;3\n",
         "varo grid: warning: h.csv: 2 lines are not samples (first at line 19), skipped"},
        {"one bad line in the middle", "m.csv", "0,0,1\n10,0,2\n10 10 3\n0,10,4\n5,5,5\n",
         "varo grid: warning: m.csv: 1 line is not a sample (first at line 3), skipped"},
        {"columns with a NaN and a short line", "c.xyz",
         "# header\n0 0 1\n10 0 NaN\n10 10 3\n0 10\n0,10,4\n5\t5\t5\n",
         "varo grid: warning: c.xyz: 2 lines are not samples (first at line 3), skipped"},
    };
    for (const auto& c : cases) {
        File(c.file, c.text);
        // The extent is given outright, so the grid is the same whichever lines are skipped: 0 to
        // 10 at step 1.
        const RunResult r =
            Run({"grid", c.file, "--extent", "0,10,0,10", "--step", "1", "-o", "g.asc"});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // The warning must be the only line, so the skipped lines are summed up and not reported
        // one by one.
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.name << ": " << r.err;
        EXPECT_TRUE(std::filesystem::exists(Path("g.asc"))) << c.name;
        // Removed so that the next case has to write its own grid to pass the check above.
        std::filesystem::remove(Path("g.asc"));
    }
}

// A side has length / step + 1 nodes. 1000 / 0.0001 + 1 is 10000001, and its square is the
// 100,000,020,000,001 in the message; the map case takes its 1000 from the border and gets 1000001
// a side. At step 500 the side has 3 nodes, one short of the 4 required. The first three rows fail
// on the sign of the step alone, before any size matters, hence status 2.
TEST_F(BadInputTest, StepsThatMakeNoUsableGrid) {
    const std::vector<RefusalCase> cases = {
        {"zero step",
         {"grid", "good.csv", "--step", "0", "-o", "g.grd"},
         {"--step 0: the step must be positive"},
         2},
        {"negative step",
         {"grid", "good.csv", "--step", "-5", "-o", "g.grd"},
         {"--step -5: the step must be positive"},
         2},
        {"negative dy",
         {"grid", "good.csv", "--step", "5,-5", "-o", "g.grd"},
         {"--step 5,-5: the step must be positive"},
         2},
        {"too large for memory",
         {"grid", "good.csv", "--extent", "0,1000,0,1000", "--step", "0.0001", "-o", "g.grd"},
         {"--step 0.0001 makes a grid of 10000001 x 10000001 = 100,000,020,000,001 nodes",
          "more than the limit of", "; use a larger step"},
         1},
        {"too large on the map",
         {"map", "good.csv", "--border", "border.csv", "--step", "0.001", "-o", "g.grd"},
         {"--step 0.001 makes a grid of 1000001 x 1000001 = 1,000,002,000,001 nodes",
          "; use a larger step"},
         1},
        {"too coarse",
         {"grid", "good.csv", "--extent", "0,1000,0,1000", "--step", "500", "-o", "g.grd"},
         {"--step 500 makes a grid of only 3 x 3 nodes, at least 4 x 4 are needed"},
         1},
    };
    ExpectRefusals(*this, cases, Path("g.grd"));
}

TEST_F(BadInputTest, MinCurvatureOptionsOutOfRange) {
    const std::vector<std::string> grid = {"grid", "good.csv", "--step", "50", "-o", "g.grd"};
    // Returns a copy of the base command with the options added after "-o g.grd", so the rows
    // cannot affect each other. It holds the base by reference and must not outlive it.
    const auto with = [&grid](std::vector<std::string> options) {
        std::vector<std::string> arguments = grid;
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    };
    // The joined spelling with "=" is used here, while other rows pass --method and its value as
    // two arguments, so both forms are exercised.
    const std::string mc = "--method=mincurv";
    // The rows probe the edges of each range. A tension may be 0 but not 1, and the second of two
    // tensions obeys the same bound. One side of --limits may be empty but not both, and LO may
    // equal HI. A blank radius of 0 is allowed and only a negative one refused, with kriging as
    // well as with mincurv. The last rows pair an option with a method that does not take it, or
    // repeat a range check through the map command.
    const std::vector<RefusalCase> cases = {
        {"tension 1",
         with({mc, "--tension", "1"}),
         {"--tension 1: a tension must be at least 0 and below 1"},
         2},
        {"negative tension",
         with({mc, "--tension", "-0.1"}),
         {"--tension -0.1: a tension must be"},
         2},
        {"edge tension 1",
         with({mc, "--tension", "0.3,1"}),
         {"--tension 0.3,1: a tension must be"},
         2},
        {"three tensions",
         with({mc, "--tension", "0.1,0.2,0.3"}),
         {"--tension: expected 1 to 2 comma-separated numbers, got 3"},
         2},
        {"tension not a number",
         with({mc, "--tension", "stiff"}),
         {"--tension: 'stiff' is not a number"},
         2},
        {"convergence 0",
         with({mc, "--convergence", "0"}),
         {"--convergence 0: the limit must be positive"},
         2},
        {"negative convergence",
         with({mc, "--convergence", "-1e-3"}),
         {"--convergence -1e-3: the limit must be positive"},
         2},
        {"convergence nan",
         with({mc, "--convergence", "nan"}),
         {"--convergence: 'nan' is out of range"},
         2},
        {"no iterations",
         with({mc, "--max-iterations", "0"}),
         {"--max-iterations: 0 is outside 1 to 1000000"},
         2},
        {"fractional iterations",
         with({mc, "--max-iterations", "2.5"}),
         {"--max-iterations: '2.5' is not a whole number"},
         2},
        {"one limit without comma",
         with({mc, "--limits", "2000"}),
         {"--limits 2000: expected LO,HI (leave a side empty"},
         2},
        {"three limits", with({mc, "--limits", "1,2,3"}), {"--limits 1,2,3: expected LO,HI"}, 2},
        {"empty limits", with({mc, "--limits", ","}), {"--limits ,: give LO, HI or both"}, 2},
        {"limits reversed",
         with({mc, "--limits", "2500,2000"}),
         {"--limits 2500,2000: LO must not exceed HI"},
         2},
        {"limit not a number",
         with({mc, "--limits", "low,2500"}),
         {"--limits: 'low' is not a number"},
         2},
        {"negative blank",
         with({mc, "--blank", "-10"}),
         {"--blank -10: the radius must be 0 (keep every node) or positive"},
         2},
        {"tension with the default method",
         with({"--tension", "0.3"}),
         {"--tension applies to --method mincurv only"},
         2},
        {"negative blank with kriging",
         with({"--method", "kriging", "--blank", "-5"}),
         {"--blank -5: the radius must be 0 (keep every node) or positive"},
         2},
        {"divisor with mincurv",
         with({mc, "--divisor", "4"}),
         {"--divisor applies to --method xpand only"},
         2},
        {"map: limits with xpand",
         {"map", "good.csv", "--border", "border.csv", "--step", "50", "--limits", "0,1", "-o",
          "g.grd"},
         {"varo map: --limits applies to --method mincurv only"},
         2},
        {"map: iterations out of range",
         {"map", "good.csv", "--border", "border.csv", "--step", "50", mc, "--max-iterations", "-3",
          "-o", "g.grd"},
         {"varo map: --max-iterations: -3 is outside 1 to 1000000"},
         2},
    };
    ExpectRefusals(*this, cases, Path("g.grd"));
}

TEST_F(BadInputTest, MinCurvatureRefusesSamplesItCannotGrid) {
    // Three samples on one line, and samples that all lie outside the grid: the gridder says
    // no, and the tool passes its reason on.
    File("line.csv", "0,0,1\n500,500,2\n1000,1000,3\n");
    // The extent in the first row covers all three samples, so only their lying on the diagonal x
    // = y can be the reason. In the second row the samples are good but the extent starts at 5000,
    // far beyond them, which gives 0 of 64.
    const std::vector<RefusalCase> cases = {
        {"samples on one line",
         {"grid", "line.csv", "--method", "mincurv", "--extent", "0,1000,0,1000", "--step", "50",
          "-o", "g.grd"},
         {"varo grid: line.csv: the gridder refused the run: all samples lie on one line"},
         1},
        {"no sample inside the grid",
         {"grid", "good.csv", "--method", "mincurv", "--extent", "5000,6000,5000,6000", "--step",
          "50", "-o", "g.grd"},
         {"varo grid: good.csv: the gridder refused the run: minimum curvature needs at least 3 "
          "samples inside the grid; 0 of 64 lie inside it"},
         1},
    };
    ExpectRefusals(*this, cases, Path("g.grd"));
}

TEST_F(BadInputTest, BorderAndFaultFiles) {
    File("bad_line.csv", "0,0\n1000,zero\n1000,1000\n");
    // The third line repeats the first vertex to close the ring and is not counted, so the message
    // says 2 and not 3.
    File("two_vertices.csv", "0,0\n1000,0\n0,0\n");
    // Three distinct vertices pass the count, but all have y = 0, so this file reaches the
    // separate check for area.
    File("flat.csv", "0,0\n500,0\n1000,0\n");
    File("no_faults.txt", "these are not faults\n12 34\n");
    const std::vector<RefusalCase> cases = {
        {"missing border",
         {"grid", "good.csv", "--border", "b.csv", "--step", "10", "-o", "g.grd"},
         {"b.csv: cannot open border file: No such file or directory"},
         1},
        {"border line that is no vertex",
         {"grid", "good.csv", "--border", "bad_line.csv", "--step", "10", "-o", "g.grd"},
         {"bad_line.csv:2: expected a border vertex 'x,y', found '1000,zero'"},
         1},
        {"border of two vertices",
         {"grid", "good.csv", "--border", "two_vertices.csv", "--step", "10", "-o", "g.grd"},
         {"two_vertices.csv: a border needs at least 3 vertices, found 2"},
         1},
        {"border without area",
         {"map", "good.csv", "--border", "flat.csv", "--step", "10", "-o", "g.grd"},
         {"flat.csv: the border encloses no area"},
         1},
        {"missing fault file",
         {"grid", "good.csv", "--faults", "f.txt", "--step", "10", "-o", "g.grd"},
         {"f.txt: cannot open fault file: No such file or directory"},
         1},
    };
    ExpectRefusals(*this, cases, Path("g.grd"));

    // A fault file that can be read but holds no fault is only a warning, unlike a missing one.
    // This run succeeds and writes g.grd, so it has to come after the table, which requires that
    // file to be absent.
    const RunResult r =
        Run({"grid", "good.csv", "--faults", "no_faults.txt", "--step", "50", "-o", "g.grd"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("varo grid: warning: no_faults.txt: no fault found"), std::string::npos)
        << r.err;
}

TEST_F(BadInputTest, OutputsThatCannotBeWritten) {
    // The output names of the first and last rows are blocked differently: one lies in a folder
    // that was never made, the other is a plain file where map wants a folder.
    std::filesystem::create_directories(Path("taken.grd"));
    File("file_not_folder", "x");
    const std::vector<RefusalCase> cases = {
        {"missing folder",
         {"grid", "good.csv", "--step", "50", "-o", "no/such/g.grd"},
         {"no/such/g.grd: cannot write, folder 'no/such' does not exist"},
         1},
        {"output is a folder",
         {"grid", "good.csv", "--step", "50", "-o", "taken.grd"},
         {"taken.grd: cannot write, it is a folder"},
         1},
        {"map folder is a file",
         {"map", "good.csv", "--border", "border.csv", "--step", "50", "-o", "file_not_folder"},
         {"file_not_folder: cannot write into it, it is not a folder"},
         1},
    };
    ExpectRefusals(*this, cases, Path("g.grd"));
    // Looks for hidden files left behind by the refused runs, which the check on g.grd alone would
    // not show.
    EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(BadInputTest, FailedRunLeavesTheExistingFileAlone) {
    File("g.grd", "keep me\n");
    File("two.csv", "1,2,3\n4,5,6\n");
    // The three runs fail for different reasons: too few samples, a step far too small, and a
    // fault file that does not exist. The vector type is spelled out because a range-for cannot
    // deduce it from nested braces.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"grid", "two.csv", "--step", "10", "-o", "g.grd"},
          std::vector<std::string>{"grid", "good.csv", "--step", "0.00001", "-o", "g.grd"},
          std::vector<std::string>{"grid", "good.csv", "--method", "kriging", "--step", "50",
                                   "--faults", "nofile.txt", "-o", "g.grd"}}) {
        const RunResult r = Run(arguments);
        EXPECT_NE(r.status, 0) << r.err;
        // Comparing the whole content catches a file that was emptied or partly overwritten, which
        // a test for existence would miss.
        EXPECT_EQ(ReadBytes(Path("g.grd")), "keep me\n") << r.err;
        EXPECT_TRUE(HiddenFiles().empty());
    }
    // A successful run replaces it.
    ASSERT_EQ(Run({"grid", "good.csv", "--step", "50", "-o", "g.grd"}).status, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the file begins
    // with DSAA, and the old text "keep me" is gone.
    EXPECT_EQ(ReadBytes(Path("g.grd")).rfind("DSAA", 0), 0u);
    EXPECT_TRUE(HiddenFiles().empty());
}

}  // namespace
}  // namespace varo_test
