// Ctrl-C, SIGTERM and SIGHUP: the running job is cancelled through the library's cancellation,
// no output file is written (an existing one is kept), no temporary file is left, and the exit
// status is 128 + the signal (130, 143, 129).
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_runner.h"
#include "varo/grid/surface.h"

namespace varo_test {
namespace {

using Clock = std::chrono::steady_clock;

class CancelTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        // A grid far larger than a test would ever wait for: 4001 x 4001 nodes from 40,000
        // samples takes the gridder many seconds; Ctrl-C must end it within a few.
        File("many.csv", PlaneSamples(200, 10000.0));
        File("border.csv", "0,0\n10000,0\n10000,10000\n0,10000\n");
    }

    // Starts the command, presses Ctrl-C after `delay`, and returns the result and how long
    // the process took to end after the signal. The delay counts from `cue` when one is given
    // (it waits for a phase of the run and says whether it saw it).
    std::pair<RunResult, double> Interrupt(const std::vector<std::string>& arguments,
                                           std::chrono::milliseconds delay, int signal = SIGINT,
                                           const std::function<bool(VaroProcess&)>& cue = {}) {
        VaroProcess process(arguments, Folder());
        // A loaded machine (or a sanitizer build) can take longer than `delay` to reach main():
        // count the delay from the moment the tool catches Ctrl-C.
        EXPECT_TRUE(process.WaitUntilCatching(SIGINT, std::chrono::seconds(60)))
            << "the tool never installed its Ctrl-C handler";
        if (cue) {
            EXPECT_TRUE(cue(process)) << "the run ended before the phase to interrupt";
        }
        std::this_thread::sleep_for(delay);
        const auto signalled = Clock::now();
        process.Signal(signal);
        RunResult result = process.Wait();
        const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
        return {result, seconds};
    }
};

TEST_F(CancelTest, GridStopsWritesNothingAndExits130) {
    File("g.grd", "keep me\n");
    for (const int delayMs : {300, 1500}) {
        const auto [result, seconds] =
            Interrupt({"grid", "many.csv", "--step", "2.5", "-o", "g.grd"},
                      std::chrono::milliseconds(delayMs));
        EXPECT_EQ(result.status, 130) << result.err;
        EXPECT_NE(result.err.find("varo grid: interrupted, no output written"), std::string::npos)
            << result.err;
        EXPECT_LT(seconds, 20.0) << "the job must notice the cancel promptly";
        EXPECT_EQ(ReadBytes(Path("g.grd")), "keep me\n");
        EXPECT_TRUE(HiddenFiles().empty());
    }
}

TEST_F(CancelTest, CtrlCWhileTheGridIsWrittenStopsWithinHalfASecond) {
    // 5001 x 5001 nodes: about 300 MB of Surfer grid text, whose write takes a good part of a
    // second even on every core (it took many seconds when values were printed one by one), or
    // 200 MB of doubles for netCDF, read twice and deflated chunk by chunk.
    std::vector<std::string> names = {"g.grd"};
    if (std::string(VARO_GDAL_PLUGIN_PATH).size() > 0) {
        names.push_back("g.nc");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        File(name, "keep me\n");
        VaroProcess process({"grid", "many.csv", "--step", "2", "-o", name}, Folder());
        // The write has begun once its temporary holds bytes.
        std::string temporary = ".";
        temporary += name;
        const auto deadline = Clock::now() + std::chrono::seconds(300);
        bool writing = false;
        while (!writing && Clock::now() < deadline) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(Folder(), error)) {
                const std::string file = entry.path().filename().string();
                writing = writing || (file.rfind(temporary + ".varo-", 0) == 0 &&
                                      entry.file_size(error) > 0 && !error);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(writing) << "the grid's write never began";
        const auto signalled = Clock::now();
        process.Signal(SIGINT);
        const RunResult result = process.Wait();
        const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
        EXPECT_EQ(result.status, 130) << result.err;
        EXPECT_NE(result.err.find("varo grid: interrupted, no output written"), std::string::npos)
            << result.err;
        EXPECT_LT(seconds, 0.5) << "the writer must notice the cancel within a tenth of a second";
        EXPECT_EQ(ReadBytes(Path(name)), "keep me\n");
        EXPECT_TRUE(HiddenFiles().empty());
    }
}

TEST_F(CancelTest, TerminateAndHangUpStopLikeCtrlC) {
    File("g.grd", "keep me\n");
    const struct {
        int signal;
        int status;
        const char* message;
    } cases[] = {{SIGTERM, 143, "terminated (SIGTERM), no output written"},
                 {SIGHUP, 129, "hung up (SIGHUP), no output written"}};
    for (const auto& c : cases) {
        const auto [result, seconds] =
            Interrupt({"grid", "many.csv", "--step", "2.5", "-o", "g.grd"},
                      std::chrono::milliseconds(600), c.signal);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_LT(seconds, 20.0);
        EXPECT_EQ(ReadBytes(Path("g.grd")), "keep me\n");
        EXPECT_TRUE(HiddenFiles().empty());
    }
}

// A border of 1,000,000 vertices, a comb of 250,000 teeth over the whole height: every row of
// the 4001 x 4001 nodes crosses 500,000 edges, so on two threads the gridder's border pass alone
// takes many seconds. Ctrl-C once the job's threads have started (the pass comes first) ends
// the run within half a second.
TEST_F(CancelTest, GridWithAMillionVertexBorderStopsWithinHalfASecond) {
    std::string comb;
    comb.reserve(30u << 20);
    constexpr int kTeeth = 250000;
    char line[64];
    for (int t = 0; t < kTeeth; ++t) {
        const double x = t * (10000.0 / kTeeth);
        const double half = 0.5 * (10000.0 / kTeeth);
        std::snprintf(line, sizeof line, "%.4f,0\n%.4f,10000\n%.4f,10000\n%.4f,0\n", x, x, x + half,
                      x + half);
        comb += line;
    }
    File("comb.csv", comb);
    File("g.grd", "keep me\n");
    VaroProcess process({"grid", "many.csv", "--border", "comb.csv", "--step", "2.5", "--threads",
                         "2", "-o", "g.grd"},
                        Folder());
    ASSERT_TRUE(process.WaitUntilCatching(SIGINT, std::chrono::seconds(60)));
    // The job's worker and the pass's second thread: the border pass has begun.
    ASSERT_TRUE(process.WaitUntilThreads(3, std::chrono::seconds(60)))
        << "the gridder never started: " << process.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto signalled = Clock::now();
    process.Signal(SIGINT);
    const RunResult result = process.Wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_NE(result.err.find("varo grid: interrupted, no output written"), std::string::npos)
        << result.err;
    EXPECT_LT(seconds, 0.5);
    EXPECT_EQ(ReadBytes(Path("g.grd")), "keep me\n");
    EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(CancelTest, MapStopsAndCreatesNoFolder) {
    const auto [result, seconds] =
        Interrupt({"map", "many.csv", "--border", "border.csv", "--step", "2.5", "-o", "out"},
                  std::chrono::milliseconds(800));
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_NE(result.err.find("interrupted, no output written"), std::string::npos) << result.err;
    EXPECT_LT(seconds, 20.0);
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
    EXPECT_TRUE(HiddenFiles().empty());
}

TEST_F(CancelTest, CvStopsAndWritesNoResiduals) {
    // Ten folds gridded side by side: a step of 5 keeps their grids within a few gigabytes and
    // the run several times longer than the delay.
    File("r.csv", "keep me\n");
    const auto [result, seconds] =
        Interrupt({"cv", "many.csv", "--step", "5", "-o", "r.csv"}, std::chrono::milliseconds(800));
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_NE(result.err.find("varo cv: interrupted, no output written"), std::string::npos)
        << result.err;
    EXPECT_LT(seconds, 20.0) << "the folds must notice the cancel promptly";
    EXPECT_EQ(ReadBytes(Path("r.csv")), "keep me\n");
    EXPECT_TRUE(HiddenFiles().empty());
}

// A cone 3000 high and 100 nodes wide in one corner of an n x n grid, 0 elsewhere: every level
// of the cone is one short closed line, while each level's search still scans the whole grid.
void writeConeDfg(const std::filesystem::path& path, int n) {
    NVaro::CVaroSurface surface;
    ASSERT_EQ(surface.Create(n, n, 0.0, 0.0, 1.0, 1.0), 1);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            surface.SetValue(i, j, std::max(0.0, 3000.0 - 30.0 * std::hypot(i - 110.0, j - 110.0)));
        }
    }
    ASSERT_EQ(surface.WriteDfg(path.c_str()), 1);
}

// Waits until map.svg has been started in the map's temporary folder: the picture is being
// drawn (the files before it are written).
bool drawingThePicture(const std::filesystem::path& folder, VaroProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline && process.ThreadCount() > 0) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".out.", 0) == 0 && std::filesystem::exists(entry.path() / "map.svg")) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Ctrl-C in each phase of a long run, made long by its job: reading a large DFG (at once) and
// tracing it (one thread, 1501 levels), the fault marking of the set-up (a fault of 40,000
// vertices zigzagging across the grid, seconds of marking), a thousand smoothing passes (from the
// moment the gridder's threads have ended), and drawing map.svg (from the moment it is started,
// the grids and GeoJSON files written). Each run ends with 130 within the bound, writes nothing,
// keeps the previous output and removes its temporaries; the time from the signal to the end is
// printed.
TEST_F(CancelTest, EveryPhaseStopsPromptlyAndKeepsThePreviousOutput) {
    writeConeDfg(Path("cone.dfg"), 2000);
    std::string zigzag = "PLINE\n";
    for (int k = 0; k < 40000; ++k) {
        zigzag += (k % 2 == 0 ? "0," : "10000,") + std::to_string((k * 7919) % 10000) + "\n";
    }
    File("zigzag.txt", zigzag);
    File("c.txt", "keep me\n");
    File("g.dfg", "keep me\n");
    std::filesystem::create_directory(Path("out"));
    File("out/keep.txt", "keep me\n");

    const auto threadsEnded = [](VaroProcess& p) {
        return p.WaitUntilThreadsEnded(std::chrono::seconds(120));
    };
    const auto picture = [this](VaroProcess& p) { return drawingThePicture(Folder(), p); };
    const std::vector<std::string> grid = {"grid",   "many.csv", "--extent", "0,10000,0,10000",
                                           "--step", "10",       "-o",       "g.dfg"};
    const auto with = [](std::vector<std::string> arguments,
                         std::initializer_list<std::string> more) {
        arguments.insert(arguments.end(), more);
        return arguments;
    };
    struct Case {
        const char* phase;
        std::vector<std::string> arguments;
        int delayMs;
        std::function<bool(VaroProcess&)> cue;
        const char* message;
    };
    const Case cases[] = {
        {"reading the grid",
         {"contour", "cone.dfg", "--interval", "2", "--threads", "1", "-o", "c.txt"},
         0,
         {},
         "varo contour: interrupted, no output written"},
        {"tracing",
         {"contour", "cone.dfg", "--interval", "2", "--threads", "1", "-o", "c.txt"},
         800,
         {},
         "varo contour: interrupted, no output written"},
        {"marking the faults",
         with(grid, {"--faults", "zigzag.txt"}),
         800,
         {},
         "varo grid: interrupted, no output written"},
        {"smoothing", with(grid, {"--smooth", "1000"}), 300, threadsEnded,
         "varo grid: interrupted, no output written"},
        {"drawing the map",
         {"map", "many.csv", "--border", "border.csv", "--step", "5", "-o", "out"},
         100,
         picture,
         "varo map: interrupted, no output written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        const auto [result, seconds] =
            Interrupt(c.arguments, std::chrono::milliseconds(c.delayMs), SIGINT, c.cue);
        std::printf("Ctrl-C while %s: the tool ended %.0f ms after the signal\n", c.phase,
                    1000.0 * seconds);
        EXPECT_EQ(result.status, 130) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The tool aims at 0.5 s; a loaded test machine gets some slack.
        EXPECT_LT(seconds, 2.0);
        EXPECT_EQ(ReadBytes(Path("c.txt")), "keep me\n");
        EXPECT_EQ(ReadBytes(Path("g.dfg")), "keep me\n");
        EXPECT_EQ(ReadBytes(Path("out/keep.txt")), "keep me\n");
        EXPECT_TRUE(HiddenFiles().empty());
    }
}

}  // namespace
}  // namespace varo_test
