// Hostile use of the varo tool, through the binary: grids beyond the node limit it states,
// numbers that are not numbers or lie beyond the double range, sample files of garbage, of one
// megabyte lines or of nothing usable, and grids whose values span the double range. Every run
// ends within its time, by itself, with status 0, 1 or 2 and one line on stderr for a refusal.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "varo/grid/surface.h"

namespace varo_test {
namespace {

class HostileCliTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("good.csv", PlaneSamples(8, 1000.0));
    }

    // Runs the tool; a run still going after `seconds` is killed and reported as hung.
    RunResult RunWithin(const std::vector<std::string>& arguments, int seconds = 60) const {
        VaroProcess process(arguments, Folder());
        std::atomic<bool> done{false};
        std::atomic<bool> killed{false};
        std::thread watchdog([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!done && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!done) {
                killed = true;
                process.Signal(SIGKILL);
            }
        });
        RunResult result = process.Wait();
        done = true;
        watchdog.join();
        EXPECT_FALSE(killed) << "varo did not end within " << seconds << " s";
        return result;
    }

    // A DFG grid of 4 x 4 nodes holding the values, row by row.
    void Grid(const std::string& name, const std::vector<double>& values) const {
        NVaro::CVaroSurface surface;
        ASSERT_EQ(surface.Create(4, 4, 0, 0, 10, 10), 1);
        for (std::size_t k = 0; k < values.size(); ++k) {
            surface.data()[k] = values[k];
        }
        ASSERT_EQ(surface.WriteDfg(Path(name).c_str()), 1);
    }
};

struct Refusal {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> expected;  // parts of the one stderr line
    int status;
};

TEST_F(HostileCliTest, GridsBeyondTheStatedNodeLimitAreRefusedBeforeAnyWork) {
    // 46341 x 46341 nodes is the first square beyond 2^31 - 1, the largest limit there can be.
    const std::vector<Refusal> cases = {
        {"just beyond 32-bit node counts",
         {"grid", "good.csv", "--extent", "0,46340,0,46340", "--step", "1", "-o", "g.grd"},
         {"makes a grid of 46341 x 46341 = 2,147,488,281 nodes, more than the limit of"},
         1},
        {"steps of 1e-300",
         {"grid", "good.csv", "--extent", "0,1,0,1", "--step", "1e-300", "-o", "g.grd"},
         {"more than the limit of"},
         1},
        {"extent of the double range",
         {"grid", "good.csv", "--extent", "-1e308,1e308,-1e308,1e308", "--step", "1", "-o",
          "g.grd"},
         {"more than the limit of"},
         1},
        {"a line of 1 x 3 billion nodes",
         {"grid", "good.csv", "--extent", "0,3e9,0,3", "--step", "1", "-o", "g.grd"},
         {"more than the limit of"},
         1},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunWithin(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        for (const std::string& part : c.expected) {
            EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
        }
        // The stated limit: a grouped count of at least 4 x 4 and at most 2^31 - 1 nodes.
        const std::size_t at = r.err.find("the limit of ");
        ASSERT_NE(at, std::string::npos) << r.err;
        std::string digits;
        for (std::size_t k = at + 13; k < r.err.size() && r.err[k] != ' '; ++k) {
            if (r.err[k] != ',') {
                digits += r.err[k];
            }
        }
        const double limit = std::stod(digits);
        EXPECT_GE(limit, 16.0);
        EXPECT_LE(limit, static_cast<double>(INT_MAX));
        EXPECT_FALSE(std::filesystem::exists(Path("g.grd")));
    }
}

TEST_F(HostileCliTest, NumbersThatAreNotFiniteAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"grid", "good.csv", "--step", "nan", "-o", "g.grd"},
        {"grid", "good.csv", "--step", "inf", "-o", "g.grd"},
        {"grid", "good.csv", "--step", "1e400", "-o", "g.grd"},
        {"grid", "good.csv", "--step", "10", "--extent", "nan,1,0,1", "-o", "g.grd"},
        {"grid", "good.csv", "--step", "10", "--extent", "0,-inf,0,1", "-o", "g.grd"},
        {"grid", "good.csv", "--step", "10", "--threads", "99999999999999999999", "-o", "g.grd"},
        {"grid", "good.csv", "--step", std::string(100000, '9'), "-o", "g.grd"},
        {"grid", "good.csv", "--step", "10", "--" + std::string(1 << 16, 'x'), "-o", "g.grd"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[3].substr(0, 40));
        const RunResult r = RunWithin(arguments);
        EXPECT_EQ(r.status, 2) << r.err.substr(0, 300);
        EXPECT_EQ(Lines(r.err).size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(Path("g.grd")));
    }
}

TEST_F(HostileCliTest, HostileSampleFilesEndInARefusalOrAGrid) {
    File("garbage.csv", RandomBytes(1 << 18, 5));
    File("empty.csv", "");
    File("megabyte.csv", std::string(1 << 20, '7') + "\n" + PlaneSamples(6, 100.0));
    File("nan.csv", "nan,0,1\n0,nan,2\n1,1,nan\ninf,2,2\n");
    File("one_point.csv", "50,50,7\n50,50,7\n50,50,7\n50,50,7\n");
    File("huge_z.csv", "0,0,-1e308\n100,0,1e308\n0,100,1e308\n100,100,-1e308\n50,50,0\n");
    struct Case {
        std::string file;
        std::vector<int> statuses;  // what may end the run
    };
    const std::vector<Case> cases = {
        {"garbage.csv", {1}}, {"empty.csv", {1}},     {"megabyte.csv", {0}},
        {"nan.csv", {0, 1}},  {"one_point.csv", {0}}, {"huge_z.csv", {0}},
    };
    for (const Case& c : cases) {
        for (const std::string method : {"xpand", "kriging"}) {
            SCOPED_TRACE(c.file + " " + method);
            std::filesystem::remove(Path("g.dfg"));
            const RunResult r = RunWithin({"grid", c.file, "--extent", "0,100,0,100", "--step",
                                           "10", "--method", method, "-q", "-o", "g.dfg"});
            EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end())
                << r.status << ": " << r.err;
            if (r.status != 0) {
                EXPECT_FALSE(std::filesystem::exists(Path("g.dfg")));
                continue;
            }
            NVaro::CVaroSurface grid;
            ASSERT_EQ(grid.ReadDfg(Path("g.dfg").c_str()), 1);
            for (std::size_t k = 0; k < grid.nodeCount(); ++k) {
                EXPECT_TRUE(std::isfinite(grid.data()[k])) << k;
            }
        }
    }
}

// Found by fuzzing the level choice: a grid whose values span more than the double range gave
// an infinite interval, whose digit loop never ended; an interval far below the values' spacing
// (z near 2^60, interval 1) stepped to levels that adding 1 no longer changes.
TEST_F(HostileCliTest, ContourLevelsOfExtremeGridsEnd) {
    Grid("wide.dfg", {-1e308, -1e308, 1e308, 1e308, -1e308, 0, 0, 1e308, -1e308, 0, 0, 1e308,
                      -1e308, -1e308, 1e308, 1e308});
    std::vector<double> high;
    for (int k = 0; k < 16; ++k) {
        high.push_back(0x1p60 + 256.0 * (k % 5));
    }
    Grid("high.dfg", high);
    {
        const RunResult r = RunWithin({"contour", "wide.dfg", "-q", "-o", "wide.txt"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("no contour interval"), std::string::npos) << r.err;
    }
    {
        const RunResult r =
            RunWithin({"contour", "wide.dfg", "--interval", "1e305", "-q", "-o", "wide.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    {
        const RunResult r =
            RunWithin({"contour", "high.dfg", "--interval", "1", "-q", "-o", "high.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(Path("high.txt")));
    }
}

}  // namespace
}  // namespace varo_test
