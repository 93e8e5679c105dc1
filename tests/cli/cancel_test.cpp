// Ctrl-C, SIGTERM and SIGHUP: the running job is cancelled through the library's cancellation,
// no output file is written (an existing one is kept), no temporary file is left, and the exit
// status is 128 + the signal (130, 143, 129).
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_runner.h"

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
    // the process took to end after the signal.
    std::pair<RunResult, double> Interrupt(const std::vector<std::string>& arguments,
                                           std::chrono::milliseconds delay, int signal = SIGINT) {
        VaroProcess process(arguments, Folder());
        // A loaded machine (or a sanitizer build) can take longer than `delay` to reach main():
        // count the delay from the moment the tool catches Ctrl-C.
        EXPECT_TRUE(process.WaitUntilCatching(SIGINT, std::chrono::seconds(60)))
            << "the tool never installed its Ctrl-C handler";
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
    File("g.grd", "keep me\n");
    // 5001 x 5001 nodes, about 300 MB of Surfer grid text: its write takes a good part of a
    // second even on every core, and took many seconds when values were printed one by one.
    VaroProcess process({"grid", "many.csv", "--step", "2", "-o", "g.grd"}, Folder());
    // The write has begun once its temporary holds bytes.
    const auto deadline = Clock::now() + std::chrono::seconds(300);
    bool writing = false;
    while (!writing && Clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(), error)) {
            const std::string name = entry.path().filename().string();
            writing = writing ||
                      (name.rfind(".g.grd.varo-", 0) == 0 && entry.file_size(error) > 0 && !error);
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
    EXPECT_EQ(ReadBytes(Path("g.grd")), "keep me\n");
    EXPECT_TRUE(HiddenFiles().empty());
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

}  // namespace
}  // namespace varo_test
