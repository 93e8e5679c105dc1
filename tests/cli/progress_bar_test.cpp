// The progress bar: drawn on stderr with the job's caption when stderr is a terminal, silent
// with --quiet and whenever stderr is a file or a pipe.
#include <string>

#include "cli/cli_runner.h"

namespace varo_test {
namespace {

class ProgressBarTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("s.csv", PlaneSamples(20, 1000.0));
        // A DFG of the plane for the contour job, written by the tool itself.
        ASSERT_EQ(Run({"grid", "s.csv", "--step", "5", "-q", "-o", "g.dfg"}).status, 0);
    }
    // Runs varo under a pseudo-terminal (util-linux script) and returns what the terminal saw.
    CommandOutput InTerminal(const std::string& arguments) {
        const std::string command = "cd '" + Folder().string() + "' && script -qec \"'" +
                                    std::string(VaroPath()) + "' " + arguments + "\" /dev/null";
        return RunCommand(command);
    }
};

TEST_F(ProgressBarTest, TerminalShowsTheJobCaptionsAndEnds) {
    if (!HaveProgram("script")) {
        GTEST_SKIP() << "script (util-linux) is not installed: no pseudo-terminal to test with";
    }
    const CommandOutput grid = InTerminal("grid s.csv --step 2 -o t.grd");
    EXPECT_EQ(grid.status, 0) << grid.out;
    EXPECT_NE(grid.out.find("Generate Grid..."), std::string::npos) << grid.out;
    EXPECT_NE(grid.out.find("100%"), std::string::npos) << grid.out;

    const CommandOutput contour = InTerminal("contour g.dfg --interval 1 -o c.geojson");
    EXPECT_EQ(contour.status, 0) << contour.out;
    EXPECT_NE(contour.out.find("Trace Contour..."), std::string::npos) << contour.out;

    const CommandOutput quiet = InTerminal("grid s.csv --step 2 --quiet -o q.grd");
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("Generate Grid"), std::string::npos) << quiet.out;
}

TEST_F(ProgressBarTest, NoBarWhenStderrIsAFile) {
    const RunResult r = Run({"grid", "s.csv", "--step", "2", "-o", "f.grd"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(r.out.find("Generate Grid"), std::string::npos);
}

}  // namespace
}  // namespace varo_test
