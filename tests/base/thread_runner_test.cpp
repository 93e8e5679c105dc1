// The library's thread runner on real threads: the thread-count resolution, the worker team's
// index hand-out, the reported run (reports in order before the work, stop at a false report) and
// the committed run (commits in order after the work, within the look-ahead, stop at a false
// commit, exceptions from work and from commit).
#include "varo/base/detail/thread_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using NBase::detail::ForEach;
using NBase::detail::ResolveThreadCount;
using NBase::detail::RunCommitted;
using NBase::detail::RunReported;
using NBase::detail::WorkerTeam;

// Holds some items up so that workers overtake each other and finish out of order.
void Stagger(std::int64_t item) {
    // Delays items 3, 10, 17 and so on, so with several threads their neighbours tend to finish
    // first.
    if (item % 7 == 3) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

// A failure raised by one item, telling which.
struct ItemFailure : std::runtime_error {
    explicit ItemFailure(std::int64_t failedItem)
        : std::runtime_error("item " + std::to_string(failedItem)), item(failedItem) {}
    std::int64_t item;
};

TEST(ThreadRunner, ResolveThreadCountKeepsPositiveCountsAndMapsTheRestToTheHardware) {
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown, and one thread is then
    // expected.
    const int all = hardware == 0 ? 1 : static_cast<int>(hardware);
    struct Case {
        int requested;
        int expected;
    };
    for (const Case& c : {Case{1, 1}, Case{3, 3}, Case{64, 64}, Case{0, all}, Case{-5, all}}) {
        EXPECT_EQ(ResolveThreadCount(c.requested), c.expected) << "requested " << c.requested;
    }
}

TEST(ThreadRunner, ForEachVisitsEveryIndexOnceInAscendingOrderPerMember) {
    constexpr std::int64_t kCount = 2000;
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        WorkerTeam team(threads);
        // Atomics cannot be copied, so the vectors are built by size alone and their counters
        // start at zero.
        std::vector<std::atomic<int>> visits(kCount);
        std::vector<std::atomic<int>> visitsOfCall(kCount);
        // The counters are atomic because several members run the body at once. A skipped index
        // would leave 0 and one handed out twice would leave 2, so the check for exactly 1 catches
        // both.
        team.ForEach(kCount, [&](std::int64_t index) {
            Stagger(index);
            visits[static_cast<std::size_t>(index)].fetch_add(1);
        });
        // The free function takes a thread count in place of an existing team and must give the
        // same coverage.
        ForEach(kCount, threads, [&](std::int64_t index) {
            Stagger(index);
            visitsOfCall[static_cast<std::size_t>(index)].fetch_add(1);
        });
        for (std::int64_t index = 0; index < kCount; ++index) {
            ASSERT_EQ(visits[static_cast<std::size_t>(index)].load(), 1) << "index " << index;
            ASSERT_EQ(visitsOfCall[static_cast<std::size_t>(index)].load(), 1) << "index " << index;
        }

        // Each member takes its indices in ascending order.
        std::vector<std::int64_t> lastOfMember(static_cast<std::size_t>(team.size()), -1);
        std::atomic<int> descending{0};
        team.ForEachOnMember(kCount, [&](std::int64_t index, int member) {
            std::int64_t& last = lastOfMember[static_cast<std::size_t>(member)];
            // Equality counts as a fault too, so a repeated index is caught along with a
            // descending one.
            if (index <= last) {
                descending.fetch_add(1);
            }
            last = index;
        });
        EXPECT_EQ(descending.load(), 0);
    }
}

TEST(ThreadRunner, ForEachStopsHandingOutAtAFailureAndRethrowsItOnceEveryMemberHasStopped) {
    constexpr std::int64_t kCount = 500;
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        WorkerTeam team(threads);
        for (bool onTeam : {true, false}) {
            SCOPED_TRACE(onTeam ? "team" : "call");
            std::atomic<int> inside{0};
            std::vector<std::atomic<int>> visits(kCount);
            const auto body = [&](std::int64_t index) {
                visits[static_cast<std::size_t>(index)].fetch_add(1);
                // Throws before inside is raised, so the failing call does not unbalance the
                // counter. A non-zero value in the catch block therefore means another body was
                // still running when the exception arrived.
                if (index == 40) {
                    throw ItemFailure(index);
                }
                // Slow indices after the failure: the members cannot run through them all.
                inside.fetch_add(1);
                if (index > 40) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                inside.fetch_sub(1);
            };
            try {
                if (onTeam) {
                    team.ForEach(kCount, body);
                } else {
                    ForEach(kCount, threads, body);
                }
                ADD_FAILURE() << "no exception";
            } catch (const ItemFailure& failure) {
                EXPECT_EQ(failure.item, 40);
                EXPECT_EQ(inside.load(), 0);  // nothing still running
            }
            int visited = 0;
            for (std::int64_t index = 0; index < kCount; ++index) {
                const int n = visits[static_cast<std::size_t>(index)].load();
                EXPECT_LE(n, 1) << "index " << index;
                if (index <= 40) {
                    EXPECT_EQ(n, 1) << "index " << index;  // handed out before index 40
                }
                visited += n;
            }
            // If handing out had gone on after the failure, all 500 indices would have been
            // visited.
            EXPECT_LT(visited, kCount);
        }
        // The team is usable afterwards.
        std::atomic<std::int64_t> sum{0};
        team.ForEach(100, [&](std::int64_t index) { sum.fetch_add(index); });
        // 0 + 1 + ... + 99 = 99 * 100 / 2 = 4950. The sum comes out right only if the failed run
        // left neither a stale exception nor a stale index in the team.
        EXPECT_EQ(sum.load(), 4950);
    }
}

TEST(ThreadRunner, ReportedRunReportsInOrderBeforeEachItemAndStopsAtAFalseReport) {
    constexpr std::int64_t kCount = 60;
    struct Case {
        int threads;
        std::int64_t stopAt;  // the report that answers false; kCount: none
    };
    // Each thread count runs to the end, stops at the very first report and stops midway. The last
    // case refuses only the final item, where all the earlier items must still be worked.
    const Case cases[] = {{1, kCount}, {3, kCount}, {8, kCount}, {1, 0},  {3, 0},
                          {8, 0},      {1, 17},     {3, 17},     {8, 17}, {8, kCount - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + " stop at " +
                     std::to_string(c.stopAt));
        const std::thread::id caller = std::this_thread::get_id();
        // A plain vector, because the reports are expected on the calling thread alone. The
        // offCaller counter checks that expectation.
        std::vector<std::int64_t> reports;
        std::vector<std::atomic<bool>> reported(kCount);
        std::vector<std::atomic<int>> worked(kCount);
        std::atomic<int> misplaced{0};  // work before its report, or a worker out of range
        std::atomic<int> offCaller{0};
        const std::int64_t started = RunReported(
            kCount, c.threads,
            [&](std::int64_t item) {
                if (std::this_thread::get_id() != caller) {
                    offCaller.fetch_add(1);
                }
                // Recorded before the stop check, so the refused item appears in reports although
                // its work must not start.
                reports.push_back(item);
                if (item == c.stopAt) {
                    return false;
                }
                reported[static_cast<std::size_t>(item)].store(true);
                return true;
            },
            [&](std::int64_t item, int worker) {
                // The flag is set only for an accepted report. Work on the refused item is
                // therefore counted here as well, not only work that overtakes its report.
                if (!reported[static_cast<std::size_t>(item)].load() || worker < 0 ||
                    worker >= c.threads) {
                    misplaced.fetch_add(1);
                }
                Stagger(item);
                worked[static_cast<std::size_t>(item)].fetch_add(1);
            });

        // With a stop at 17, items 0 to 16 are started and 17 is returned, while 18 reports are
        // made because the refused one counts. Without a stop both numbers are 60.
        const std::int64_t finished = std::min(c.stopAt, kCount);
        EXPECT_EQ(started, finished);
        EXPECT_EQ(offCaller.load(), 0);
        EXPECT_EQ(misplaced.load(), 0);
        const std::int64_t reportCount = c.stopAt < kCount ? c.stopAt + 1 : kCount;
        ASSERT_EQ(static_cast<std::int64_t>(reports.size()), reportCount);
        for (std::int64_t k = 0; k < reportCount; ++k) {
            EXPECT_EQ(reports[static_cast<std::size_t>(k)], k);
        }
        for (std::int64_t item = 0; item < kCount; ++item) {
            EXPECT_EQ(worked[static_cast<std::size_t>(item)].load(), item < finished ? 1 : 0)
                << "item " << item;
        }
    }
}

TEST(ThreadRunner, ReportedRunRethrowsAWorkFailureAfterTheStartedItemsEnded) {
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        std::atomic<int> inside{0};
        // Not atomic, since the reports run on the calling thread, which also reads it after the
        // run has ended.
        std::int64_t lastReport = -1;
        EXPECT_THROW(RunReported(
                         200, threads,
                         [&](std::int64_t item) {
                             lastReport = item;
                             return true;
                         },
                         [&](std::int64_t item, int) {
                             if (item == 10) {
                                 throw ItemFailure(item);
                             }
                             // Slow items after the failure: the reports cannot race to the end.
                             inside.fetch_add(1);
                             if (item > 10) {
                                 // Items 11 to 199 would sleep for 378 ms in total, about 47 ms
                                 // even when spread over 8 threads. That leaves ample time for the
                                 // failure of item 10 to be noticed before the last report.
                                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
                             }
                             inside.fetch_sub(1);
                         }),
                     ItemFailure);
        // The failing item throws before it raises the counter, so zero here means that every
        // other started item had finished before the rethrow.
        EXPECT_EQ(inside.load(), 0);
        EXPECT_LT(lastReport, 199);  // the failure stopped the reports
    }
}

// One committed run over kCount items: work(item) writes the item's value into slot
// item % lookAhead, commit(item) reads it back on the calling thread. A slot overwritten before
// its commit, a commit before its work, a work started beyond the look-ahead or a commit out of
// order is counted.
struct CommitProbe {
    static constexpr std::int64_t kCount = 80;

    // Construct the probe on the thread that will call RunCommitted, because that thread's id is
    // stored as the caller and both Work and Commit compare against it.
    CommitProbe(int threadCount, std::int64_t lookAheadSlots)
        : threads(threadCount),
          lookAhead(lookAheadSlots),
          slots(static_cast<std::size_t>(lookAheadSlots)),
          workedOn(kCount),
          done(kCount),
          caller(std::this_thread::get_id()) {}

    // Gives each item a different value and no item zero: item 0 gives 13 and item 1 gives 7932.
    // An unwritten slot, or one holding the value of another item that shares it, is therefore
    // noticed.
    static std::int64_t ValueOf(std::int64_t item) { return item * 7919 + 13; }

    void Work(std::int64_t item, int worker) {
        inside.fetch_add(1);
        // With 9 items committed and a look-ahead of 4, items up to 12 may start and item 13 may
        // not. The committed count only grows, so reading it late can hide an early start but
        // cannot raise a false alarm.
        if (item >= committed.load() + lookAhead) {
            beyondLookAhead.fetch_add(1);
        }
        if (worker < 0 || worker >= threads) {
            badWorker.fetch_add(1);
        }
        workedOn[static_cast<std::size_t>(item)].store(std::this_thread::get_id() == caller ? 1
                                                                                            : 2);
        Stagger(item);
        // Items a look-ahead apart share a slot: with 4 slots, items 1, 5 and 9 all use slot 1.
        // Item 5 must therefore wait until item 1 has been committed, or it would destroy a value
        // not yet read.
        slots[static_cast<std::size_t>(item % lookAhead)].store(ValueOf(item));
        // Set after the slot is written, so a commit that sees the flag can rely on the value
        // being in place.
        done[static_cast<std::size_t>(item)].store(true);
        inside.fetch_sub(1);
    }

    // Checks that the item's own value is waiting in its slot, and records the commit.
    void Commit(std::int64_t item) {
        // The conditions are checked in order: the right thread, then finished work, then the
        // value still intact in its slot.
        if (std::this_thread::get_id() != caller || !done[static_cast<std::size_t>(item)].load() ||
            slots[static_cast<std::size_t>(item % lookAhead)].load() != ValueOf(item)) {
            badCommit.fetch_add(1);
        }
        // Recorded even when the check failed, so the order of commits can be examined
        // independently of badCommit.
        commits.push_back(item);
    }

    int threads;
    std::int64_t lookAhead;
    // Sized to the look-ahead, not to the item count, which makes premature reuse of a slot
    // visible.
    std::vector<std::atomic<std::int64_t>> slots;
    std::vector<std::atomic<int>> workedOn;  // 0: never, 1: on the caller, 2: on a worker
    std::vector<std::atomic<bool>> done;
    std::vector<std::int64_t> commits;
    std::atomic<std::int64_t> committed{0};  // commits that answered true
    std::atomic<int> inside{0};
    std::atomic<int> beyondLookAhead{0};
    std::atomic<int> badWorker{0};
    std::atomic<int> badCommit{0};
    std::thread::id caller;
};

TEST(ThreadRunner, CommittedRunCommitsInOrderWithinTheLookAheadAndStopsAtAFalseCommit) {
    constexpr std::int64_t kCount = CommitProbe::kCount;
    struct Case {
        int threads;
        std::int64_t lookAhead;
        std::int64_t stopAt;  // the commit that answers false; kCount: none
    };
    // A look-ahead of 1 forces each item to be committed before the next one starts, whatever the
    // thread count. A look-ahead of 200 exceeds the 80 items, so no slot is shared and the window
    // holds nobody back.
    const Case cases[] = {{1, 1, kCount},  {3, 1, kCount},   {3, 4, kCount},     {8, 4, kCount},
                          {8, 32, kCount}, {8, 200, kCount}, {1, 1, 9},          {3, 4, 0},
                          {8, 4, 9},       {8, 32, 9},       {8, 16, kCount - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + " look-ahead " +
                     std::to_string(c.lookAhead) + " stop at " + std::to_string(c.stopAt));
        CommitProbe probe(c.threads, c.lookAhead);
        const std::int64_t committed = RunCommitted(
            kCount, c.threads, c.lookAhead,
            [&](std::int64_t item, int worker) { probe.Work(item, worker); },
            [&](std::int64_t item) {
                probe.Commit(item);
                if (item == c.stopAt) {
                    return false;
                }
                // Stored before answering true. The runner can open the window only after the
                // answer, so a worker let in by this commit already sees the new count and is not
                // reported as being beyond the look-ahead.
                probe.committed.store(item + 1);
                return true;
            });

        // With a stop at 9, the run returns 9 for the items 0 to 8 that were accepted. Ten commits
        // are recorded, because the refused commit of item 9 was still made.
        const std::int64_t finished = std::min(c.stopAt, kCount);
        EXPECT_EQ(committed, finished);
        EXPECT_EQ(probe.inside.load(), 0);  // the workers have stopped
        EXPECT_EQ(probe.beyondLookAhead.load(), 0);
        EXPECT_EQ(probe.badWorker.load(), 0);
        EXPECT_EQ(probe.badCommit.load(), 0);
        const std::int64_t commitCount = c.stopAt < kCount ? c.stopAt + 1 : kCount;
        ASSERT_EQ(static_cast<std::int64_t>(probe.commits.size()), commitCount);
        for (std::int64_t k = 0; k < commitCount; ++k) {
            EXPECT_EQ(probe.commits[static_cast<std::size_t>(k)], k);
        }
        // Every committed item was worked on, on the calling thread alone for one thread and
        // never on it otherwise; nothing past the look-ahead of the last true commit was.
        for (std::int64_t item = 0; item < kCount; ++item) {
            const int where = probe.workedOn[static_cast<std::size_t>(item)].load();
            // With 8 threads, a look-ahead of 32 and a stop at 9, items 0 to 9 must have been
            // worked and items from 41 on must not. Items 10 to 40 lie inside the window and may
            // or may not have started, so they are left unchecked.
            if (item < commitCount) {
                EXPECT_EQ(where, c.threads == 1 ? 1 : 2) << "item " << item;
            } else if (c.threads == 1 || item >= finished + c.lookAhead) {
                EXPECT_EQ(where, 0) << "item " << item;
            }
        }
    }
}

TEST(ThreadRunner, CommittedRunCommitsTheItemsBeforeTheLowestFailedWorkThenRethrows) {
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        std::vector<std::int64_t> commits;
        std::atomic<int> inside{0};
        try {
            RunCommitted(
                CommitProbe::kCount, threads, 8,
                [&](std::int64_t item, int) {
                    inside.fetch_add(1);
                    Stagger(item);
                    // Lowered before either throw below, so the failing items leave the counter
                    // balanced and the final check for zero stays meaningful.
                    inside.fetch_sub(1);
                    // Item 12 fails at once, item 9 a little later: 9 is reported all the same.
                    if (item == 9) {
                        // With several threads the look-ahead of 8 lets items 9 and 12 be in
                        // progress together, and the delay lets 12 fail first. The runner must
                        // then keep that failure back until the lower items are settled. With one
                        // thread, item 9 fails before 12 is reached.
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        throw ItemFailure(item);
                    }
                    if (item == 12) {
                        throw ItemFailure(item);
                    }
                },
                [&](std::int64_t item) {
                    commits.push_back(item);
                    return true;
                });
            ADD_FAILURE() << "no exception";
        } catch (const ItemFailure& failure) {
            EXPECT_EQ(failure.item, 9);
        }
        EXPECT_EQ(inside.load(), 0);
        // Exactly items 0 to 8 are committed: everything below the failed item 9 and nothing from
        // it onwards.
        ASSERT_EQ(commits.size(), 9u);
        for (std::size_t k = 0; k < commits.size(); ++k) {
            EXPECT_EQ(commits[k], static_cast<std::int64_t>(k));
        }
    }
}

TEST(ThreadRunner, CommittedRunRethrowsACommitFailureOnceTheWorkersStopped) {
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        std::atomic<int> inside{0};
        std::atomic<int> workedAfter{0};
        std::atomic<bool> thrown{false};
        std::int64_t lastCommit = -1;
        try {
            RunCommitted(
                CommitProbe::kCount, threads, 4,
                [&](std::int64_t item, int) {
                    inside.fetch_add(1);
                    // Commits 0 to 3 have succeeded when commit 4 throws, so with a look-ahead of
                    // 4 the last item allowed to start is 7. Item 8 would need commit 4 to
                    // succeed, so starting it after the throw is counted as a fault.
                    if (thrown.load() && item >= 4 + 4) {
                        workedAfter.fetch_add(1);
                    }
                    Stagger(item);
                    inside.fetch_sub(1);
                },
                [&](std::int64_t item) {
                    lastCommit = item;
                    if (item == 4) {
                        // Set before the throw, so a worker that starts an item during the
                        // unwinding already sees the flag.
                        thrown.store(true);
                        throw ItemFailure(item);
                    }
                    return true;
                });
            ADD_FAILURE() << "no exception";
        } catch (const ItemFailure& failure) {
            EXPECT_EQ(failure.item, 4);
        }
        EXPECT_EQ(inside.load(), 0);
        // A plain variable written by the commits. A value of 4 shows that no further item was
        // committed after the one that threw, even if its work was already finished.
        EXPECT_EQ(lastCommit, 4);
        EXPECT_EQ(workedAfter.load(), 0);  // the failed commit did not open the window further
    }
}

}  // namespace
