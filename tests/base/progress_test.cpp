// NProgress::CProgressThreadBase: the work runs on a real worker thread, a refused run does no
// work, observers see caption and positions and can cancel, and exceptions reach the caller.
#include "varo/base/progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/cancel_observer.h"

namespace {

using NProgress::CProgressThreadBase;
using NProgress::ProgressObserver;

// A job that walks positions 0 .. total-1 and stops when told to.
class CountingJob : public CProgressThreadBase {
  public:
    // The total serves as both the loop bound and the total sent with each report, so a total of 0
    // would report nothing and leave reached at -1.
    explicit CountingJob(int total) : CProgressThreadBase(nullptr), total_(total) {}

    bool IsCanThread() override { return allowed; }

    bool allowed = true;
    bool result = true;
    // Empty unless a test sets it. DoThreadWork checks it first, because calling an empty
    // std::function throws std::bad_function_call.
    std::function<void()> action;  // run inside the work, before the loop
    int reached = -1;              // last position reported and accepted
    int calls = 0;
    // Starts as the id that stands for no thread, which lets a test tell that the work stored a
    // real one.
    std::thread::id workerId;

  protected:
    // Runs on the worker but writes plain members without a lock. The tests read them after
    // DoModal has returned, so they depend on the work having ended by then.
    bool DoThreadWork() override {
        ++calls;
        workerId = std::this_thread::get_id();
        if (action) {
            action();
        }
        for (int k = 0; k < total_; ++k) {
            // The casts select the overload that takes a position and a total, not the one that
            // takes a caption and a flag. The report comes before the assignment to reached, so a
            // refused position is not counted: a cancel at 5 leaves reached at 4.
            if (!SetProgressInfo(static_cast<std::int64_t>(k), static_cast<std::int64_t>(total_))) {
                break;
            }
            reached = k;
        }
        // A cancelled loop still returns the preset result, so cancellation and the job's own
        // answer can be checked separately.
        return result;
    }

  private:
    int total_;
};

class RecordingObserver : public ProgressObserver {
  public:
    void OnStart(const std::string& caption) override {
        captions.push_back(caption);
        startThread = std::this_thread::get_id();
    }
    bool OnProgress(std::int64_t position, std::int64_t total) override {
        positions.push_back(position);
        totals.push_back(total);
        progressThread = std::this_thread::get_id();
        return position < cancelAt;
    }
    void OnFinish(bool cancelled) override { finishes.push_back(cancelled); }
    bool OnPoll() override {
        ++polls;
        return pollAnswer;
    }

    std::int64_t cancelAt = 1 << 30;
    bool pollAnswer = true;
    int polls = 0;
    std::vector<std::string> captions;
    std::vector<std::int64_t> positions;
    std::vector<std::int64_t> totals;
    std::vector<bool> finishes;
    std::thread::id startThread;
    std::thread::id progressThread;
};

TEST(Progress, DoModalRunsTheWorkOnAnotherThreadAndReturnsItsResult) {
    for (const bool result : {true, false}) {
        CountingJob job(3);
        job.result = result;
        EXPECT_EQ(job.DoModal(), result);
        EXPECT_EQ(job.calls, 1);
        EXPECT_NE(job.workerId, std::thread::id());
        EXPECT_NE(job.workerId, std::this_thread::get_id());
        EXPECT_EQ(job.reached, 2) << "the work has ended when DoModal returns";
    }
}

TEST(Progress, RefusedRunDoesNoWork) {
    CountingJob job(3);
    RecordingObserver observer;
    job.SetObserver(&observer);
    job.allowed = false;
    EXPECT_FALSE(job.DoModal());
    // The refusal has to come before DoThreadWork is entered, since calls is raised on its first
    // line.
    EXPECT_EQ(job.calls, 0);
    EXPECT_TRUE(observer.captions.empty());
    EXPECT_TRUE(observer.positions.empty());
}

TEST(Progress, ObserverSeesCaptionPositionsAndFinish) {
    CountingJob job(4);
    RecordingObserver observer;
    job.SetObserver(&observer);
    job.SetProgressInfo("Generate Grid...", true);
    EXPECT_TRUE(job.DoModal());
    ASSERT_EQ(observer.captions.size(), 1u);
    EXPECT_EQ(observer.captions[0], "Generate Grid...");
    EXPECT_EQ(observer.positions, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(observer.totals, (std::vector<std::int64_t>{4, 4, 4, 4}));
    EXPECT_EQ(observer.finishes, std::vector<bool>{false});
    EXPECT_EQ(observer.progressThread, job.workerId) << "positions come from the worker";
}

TEST(Progress, ObserverCancelStopsTheJob) {
    CountingJob job(100);
    RecordingObserver observer;
    observer.cancelAt = 5;
    job.SetObserver(&observer);
    job.SetProgressInfo("Trace Contour...", false);
    EXPECT_TRUE(job.DoModal()) << "the job decides its own result after a cancel";
    EXPECT_EQ(job.reached, 4);
    // Positions 0 to 4 are accepted and 5 is recorded and refused, which makes six entries
    // although reached stops at 4.
    EXPECT_EQ(observer.positions.size(), 6u) << "nothing is reported after the cancel";
    EXPECT_EQ(observer.finishes, std::vector<bool>{true});
    EXPECT_TRUE(job.IsCancelled());

    // A later run starts uncancelled.
    observer.cancelAt = 1 << 30;
    // The same job object runs again, so the cancelled state of the first run must be cleared.
    // With the limit raised, all 100 positions pass and the last one is 99.
    EXPECT_TRUE(job.DoModal());
    EXPECT_EQ(job.reached, 99);
    EXPECT_FALSE(job.IsCancelled());
}

TEST(Progress, CancelFromAnotherThreadIsSeenAtTheNextReport) {
    CountingJob job(10);
    job.action = [&job] {
        // The cancel is issued from inside the running work and joined before the loop starts, so
        // it is certain to precede the report of position 0. That report is refused and reached
        // keeps its initial -1.
        std::thread canceller([&job] { job.Cancel(); });
        canceller.join();
    };
    job.DoModal();
    EXPECT_EQ(job.reached, -1);
}

// ShouldGoOn asks the observer's OnPoll, which is no report; a stop there cancels the job.
// While DoModal runs a cancel counts at once; outside it the cancel of an earlier run does not.
TEST(Progress, ShouldGoOnPollsWithoutReportingAndCountsOnlyTheRunsOwnCancel) {
    CountingJob job(5);
    RecordingObserver observer;
    job.SetObserver(&observer);
    EXPECT_TRUE(job.ShouldGoOn());
    EXPECT_EQ(observer.polls, 1);
    EXPECT_TRUE(observer.positions.empty()) << "a poll is not a report";
    observer.pollAnswer = false;
    EXPECT_FALSE(job.ShouldGoOn());
    EXPECT_TRUE(job.IsCancelled());

    // The run cancelled at its third report leaves the job cancelled; outside a run that no
    // longer stops anything, while inside the next run a cancel does at once.
    observer.pollAnswer = true;
    observer.cancelAt = 2;
    job.DoModal();
    ASSERT_TRUE(job.IsCancelled());
    EXPECT_TRUE(job.ShouldGoOn());
    observer.cancelAt = 1 << 30;
    bool goOnAfterCancel = true;
    int pollsInside = 0;
    job.action = [&] {
        job.Cancel();
        pollsInside = observer.polls;
        goOnAfterCancel = job.ShouldGoOn();
        pollsInside = observer.polls - pollsInside;
    };
    job.reached = -1;
    job.DoModal();
    EXPECT_FALSE(goOnAfterCancel);
    EXPECT_EQ(pollsInside, 0) << "a cancelled run does not ask the observer";
    EXPECT_EQ(job.reached, -1);
}

// The host's process-wide check stops every job at its next report, whatever its observer says;
// without a check nothing is cancelled.
TEST(Progress, ProcessWideCheckStopsTheJobAtItsNextReport) {
    EXPECT_FALSE(NProgress::CancellationRequested());
    {
        // Reports 0 and 1 ask questions 1 and 2; the third question says stop.
        varo_test::CancelFromQuestion check(3);
        CountingJob job(10);
        RecordingObserver observer;
        job.SetObserver(&observer);
        EXPECT_TRUE(job.DoModal());
        EXPECT_EQ(job.reached, 1);
        EXPECT_EQ(observer.positions, (std::vector<std::int64_t>{0, 1}))
            << "the observer is not asked once the check has said stop";
        EXPECT_EQ(observer.finishes, std::vector<bool>{true});
        EXPECT_EQ(check.questions(), 3);
    }
    EXPECT_FALSE(NProgress::CancellationRequested()) << "the check is uninstalled with its owner";
    CountingJob job(10);
    EXPECT_TRUE(job.DoModal());
    EXPECT_EQ(job.reached, 9);
}

TEST(Progress, DefaultObserverServesJobsWithoutTheirOwn) {
    RecordingObserver fallback;
    // The call hands back the observer it replaces, which is kept so that it can be put back
    // below.
    ProgressObserver* previous = NProgress::SetDefaultProgressObserver(&fallback);
    CountingJob job(2);
    job.SetProgressInfo("Generate Grid...", true);
    job.DoModal();
    RecordingObserver own;
    CountingJob other(3);
    other.SetObserver(&own);
    other.DoModal();
    // Restores the earlier default before fallback goes out of scope, so later tests are not left
    // with a pointer to a dead local. The returned pointer also shows that fallback was still
    // installed.
    EXPECT_EQ(NProgress::SetDefaultProgressObserver(previous), &fallback);
    // Only the two positions of the first job arrive here. The second job has its own observer,
    // and its three positions go there instead.
    EXPECT_EQ(fallback.positions, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(fallback.captions, std::vector<std::string>{"Generate Grid..."});
    EXPECT_EQ(own.positions.size(), 3u);
}

TEST(Progress, ExceptionInTheWorkIsRethrownByDoModal) {
    CountingJob job(3);
    // Throws on the worker before the loop, so no position is reported and the exception has to
    // cross threads to reach the catch below.
    job.action = [] { throw std::runtime_error("solver failed"); };
    try {
        job.DoModal();
        FAIL() << "DoModal should rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "solver failed");
    }
    EXPECT_EQ(job.reached, -1);
}

}  // namespace
