// The command line as a user meets it: --help on every command, --version, exit statuses and
// one-line refusals of unknown commands, options and extensions.
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/gdal_readback.h"

namespace varo_test {
namespace {

using CommandLineTest = CliTest;

// Runs the four commands with both spellings of the help flag, then the program's own help. Help
// that was asked for is a success: status 0, the text on standard output and nothing on standard
// error, so that it can be piped into a pager.
TEST_F(CommandLineTest, EveryCommandHasHelpOnStdout) {
    // Typed as std::string rather than auto: with auto the elements would be plain char pointers,
    // which the checks below could not join with +.
    for (const std::string command : {"grid", "contour", "map", "demo"}) {
        for (const std::string flag : {"--help", "-h"}) {
            const RunResult r = Run({command, flag});
            EXPECT_EQ(r.status, 0) << command << " " << flag;
            // rfind from position 0 can match only at index 0, so this is a starts-with test: text
            // printed ahead of the usage line fails it.
            EXPECT_EQ(r.out.rfind("Usage: varo " + command, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--help"), std::string::npos) << command;
            EXPECT_TRUE(r.err.empty()) << r.err;
        }
    }
    const RunResult top = Run({"--help"});
    EXPECT_EQ(top.status, 0);
    // The two spaces before the name and the one after it tie the match to an entry in the list of
    // commands. A name that only occurs within a longer word does not count.
    for (const std::string command : {"grid", "contour", "map", "demo"}) {
        EXPECT_NE(top.out.find("  " + command + " "), std::string::npos) << command;
    }
}

// Pairs each command with options its help has to mention. The check runs one way: an option
// removed from the help fails here, while one added to the help passes unnoticed until it is also
// put in this table.
TEST_F(CommandLineTest, HelpNamesEveryOptionOfTheCommand) {
    const struct {
        std::string command;
        std::vector<std::string> options;
    } cases[] = {
        {"grid",
         {"--step", "--extent", "--border", "--faults", "--method", "--divisor", "--smooth",
          "--threads", "--output", "--quiet", "--tension", "--convergence", "--max-iterations",
          "--limits", "--blank"}},
        {"contour",
         {"--interval", "--levels", "--border", "--filled", "--output", "--threads", "--quiet"}},
        {"map",
         {"--border", "--faults", "--step", "--output", "--title", "--units", "--method",
          "--tension", "--convergence", "--max-iterations", "--limits", "--blank"}},
    };
    for (const auto& c : cases) {
        const RunResult r = Run({c.command, "--help"});
        for (const std::string& option : c.options) {
            // A plain substring search, so the layout and order of the help text are free to
            // change.
            EXPECT_NE(r.out.find(option), std::string::npos) << c.command << " " << option;
        }
    }
}

// Compares the whole output, final newline included, so a new version number has to be changed
// here too.
TEST_F(CommandLineTest, VersionPrintsNameAndVersion) {
    const RunResult r = Run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "varo 0.1.0\n");
}

// Each case is a command line that must be refused with status 2, a message containing the
// expected text and no output. The cases run one after another in the same test folder.
TEST_F(CommandLineTest, UsageMistakesAreOneLineWithStatusTwo) {
    // Four well-formed samples on the corners of a unit square. With valid data, the refusal has
    // to come from the arguments and not from the file. The contour cases name a g.dfg that this
    // test does not write, so their mistakes must be reported without a readable grid.
    const std::string samples = File("s.csv", "0,0,1\n1,0,2\n0,1,3\n1,1,4\n");
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        std::string expected;  // part of the one stderr line
    } cases[] = {
        {"no command", {}, "Usage: varo COMMAND"},
        {"unknown command", {"gird"}, "varo: unknown command 'gird'"},
        {"unknown top option", {"--frobnicate"}, "unknown option '--frobnicate'"},
        {"unknown grid option",
         {"grid", samples, "--stepp", "1", "-o", "g.grd"},
         "varo grid: unknown option '--stepp' (see 'varo grid --help')"},
        {"unknown short option", {"grid", samples, "-x"}, "unknown option '-x'"},
        {"option without its value",
         {"grid", samples, "-o", "g.grd", "--step"},
         "option '--step' needs a value"},
        {"flag with a value", {"grid", samples, "--quiet=yes"}, "option '--quiet' takes no value"},
        {"missing samples", {"grid", "--step", "1", "-o", "g.grd"}, "missing SAMPLES file"},
        {"two inputs",
         {"grid", samples, samples, "--step", "1", "-o", "g.grd"},
         "unexpected argument"},
        {"cv without samples", {"cv", "--step", "1"}, "missing SAMPLES file"},
        {"variogram with two inputs",
         {"variogram", samples, "extra.csv"},
         "unexpected argument 'extra.csv'"},
        {"missing output", {"grid", samples, "--step", "1"}, "missing -o OUT"},
        {"missing step", {"grid", samples, "-o", "g.grd"}, "missing --step"},
        {"unknown grid extension",
         {"grid", samples, "--step", "1", "-o", "g.xyz"},
         "unknown grid extension '.xyz' (expected .grd, .dfg, .asc, .tif, .nc, .zmap or .irap)"},
        {"unknown value type",
         {"grid", samples, "--step", "1", "-o", "g.grd", "--type", "int16"},
         "--type int16: expected float64 or float32"},
        {"value type of a grid that has its own",
         {"grid", samples, "--step", "1", "-o", "g.grd", "--type", "float32"},
         "--type applies to .tif and .nc grids; g.grd stores its values in its own way"},
        {"grid without extension",
         {"grid", samples, "--step", "1", "-o", "grid"},
         "unknown grid extension"},
        {"unknown method",
         {"grid", samples, "--step", "1", "-o", "g.grd", "--method", "idw"},
         "--method: unknown method 'idw' (expected xpand, kriging or mincurv)"},
        {"divisor with kriging",
         {"grid", samples, "--step", "1", "-o", "g.grd", "--method", "kriging", "--divisor", "4"},
         "--divisor applies to --method xpand only"},
        {"step not a number",
         {"grid", samples, "--step", "ten", "-o", "g.grd"},
         "--step: 'ten' is not a number"},
        {"hexadecimal step",
         {"grid", samples, "--step", "0x10", "-o", "g.grd"},
         "--step: '0x10' is not a number (decimal"},
        {"infinite step",
         {"grid", samples, "--step", "inf", "-o", "g.grd"},
         "'inf' is out of range"},
        {"hexadecimal threads",
         {"grid", samples, "--step", "1", "-o", "g.grd", "--threads", "0x8"},
         "--threads: '0x8' is not a whole number"},
        {"three steps",
         {"grid", samples, "--step", "1,2,3", "-o", "g.grd"},
         "--step: expected 1 to 2 comma-separated numbers, got 3"},
        {"extent of three numbers",
         {"grid", samples, "--step", "1", "-o", "g.grd", "--extent", "0,1,2"},
         "--extent: expected 4 comma-separated numbers, got 3"},
        {"inverted extent",
         {"grid", samples, "--step", "1", "-o", "g.grd", "--extent", "5,1,0,1"},
         "XMAX must exceed XMIN"},
        {"threads zero",
         {"grid", samples, "--step", "1", "-o", "g.grd", "--threads", "0"},
         "--threads: 0 is outside 1 to 4096"},
        {"blank value not a number",
         {"grid", samples, "--step", "1", "-o", "g.grd", "--blank-value", "blank"},
         "--blank-value: 'blank' is not a number"},
        {"blank value without a Surfer grid",
         {"grid", samples, "--step", "1", "-o", "g.zmap", "--blank-value", "0"},
         "--blank-value applies to Surfer .grd files; neither -o g.zmap is one"},
        {"unknown contour extension",
         {"contour", "g.dfg", "-o", "c.dxf"},
         "unknown contour extension '.dxf' (expected .txt, .geojson, .gpkg or .shp)"},
        {"interval and levels",
         {"contour", "g.dfg", "-o", "c.txt", "--interval", "5", "--levels", "1,2"},
         "give either --interval or --levels, not both"},
        {"contour threads zero",
         {"contour", "g.dfg", "-o", "c.txt", "--threads", "0"},
         "--threads: 0 is outside 1 to 4096"},
        {"contour threads not a number",
         {"contour", "g.dfg", "-o", "c.txt", "--threads", "all"},
         "--threads: 'all' is not a whole number"},
        {"map without border",
         {"map", samples, "--step", "1", "-o", "out"},
         "missing --border FILE"},
        {"demo with two folders", {"demo", "a", "b"}, "unexpected argument 'b'"},
    };
    for (const auto& c : cases) {
        const RunResult r = Run(c.arguments);
        // Status 2 is kept for usage mistakes; a run that fails while writing its output exits
        // with 1, as the last test of this file checks.
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
        // A run with no arguments prints its usage on standard error, and that text is exempt from
        // the one-line rule.
        if (!c.arguments.empty()) {
            EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        }
        // Messages belong on standard error alone, so a script that captures standard output does
        // not take a refusal for a result.
        EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out;
        // A refused run must not leave a grid behind. The folder is shared by the cases, so a
        // g.grd written by one of them makes the later ones fail as well; the first name reported
        // is the one to look at.
        EXPECT_FALSE(std::filesystem::exists(Path("g.grd"))) << c.name;
    }
}

// Uses TEST and not the fixture, because it builds a shell command itself. /dev/full is the Linux
// device on which every write fails with ENOSPC.
TEST(CommandLine, AFullStandardOutputIsAFailure) {
    // The summary of a run that cannot reach standard output: exit 1 with a message, as GNU
    // tools do, not 0 with the summary lost.
    for (const char* arguments : {" --version", " --help"}) {
        // The order of the redirections matters. 2>&1 first points standard error at the captured
        // output, then standard output alone moves to /dev/full. The other way round, both would
        // go to the full device and the message would be lost.
        const CommandOutput r =
            RunCommand("{ " + Quoted(VaroPath()) + arguments + " 2>&1 > /dev/full; }", false);
        EXPECT_EQ(r.status, 1) << arguments;
        // The part after the last colon is the system's own text for ENOSPC, so the check covers
        // the reported cause as well as the fact of failure.
        EXPECT_NE(r.out.find("cannot write to standard output: No space left on device"),
                  std::string::npos)
            << r.out;
    }
}

}  // namespace
}  // namespace varo_test
