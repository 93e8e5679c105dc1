// The library's one thread runner: what a requested thread count means, a fixed team of threads
// that shares index ranges, and runs whose items are reported or committed on the calling thread
// in item order while workers compute them. Work is split by index and results are stored by
// index, so results never depend on how many threads took part.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace NBase::detail {

// The most threads a caller may ask for (the tool's --threads, the module's threads=): far more
// than any machine's cores, few enough that a team of them is cheap to refuse.
inline constexpr int kMaxThreads = 4096;

// A requested thread count made usable: values below 1 mean every hardware thread (1 when the
// hardware does not tell). Never less than 1.
int ResolveThreadCount(int requested);

// A small fixed team of threads: the caller runs a job on itself and on the members that are
// ready for it, and waits until those have finished. Jobs share their work by claiming indices
// (ForEach), so that the calling thread alone would complete them. A member that is not ready
// when the caller has finished its own part does not join that job at all: on a busy machine
// the caller never waits for threads the system has not scheduled yet.
class WorkerTeam {
  public:
    // threads is resolved with ResolveThreadCount; the calling thread is member 0, so a team of
    // one starts no thread at all.
    explicit WorkerTeam(int threads);
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    int size() const { return size_; }

    // Runs job(0) on the calling thread and job(member) on each other member that starts before
    // job(0) has returned; returns when all of those have returned. The job must claim its work
    // so that job(0) alone completes it. An exception thrown by a member is rethrown here (the
    // one of the lowest member).
    template <class Job>
    void Run(Job&& job) {
        auto call = [](void* context, int member) { (*static_cast<Job*>(context))(member); };
        dispatch(call, &job);
    }

    // Calls body(index) once for every index in [0, count), handing indices out in ascending
    // order to whichever member is free. Once a body has thrown no further index is handed out;
    // the first exception thrown is rethrown when every member has returned.
    template <class Body>
    void ForEach(std::int64_t count, Body&& body) {
        if (size_ == 1 || count <= 1) {
            for (std::int64_t index = 0; index < count; ++index) {
                body(index);
            }
            return;
        }
        claimIndices(count, [&](std::int64_t index, int) { body(index); });
    }

    // As ForEach, with the member that runs the index: body(index, member).
    template <class Body>
    void ForEachOnMember(std::int64_t count, Body&& body) {
        claimIndices(count, body);
    }

  private:
    // The members claim indices from one counter until it passes count or a body has thrown.
    template <class Body>
    void claimIndices(std::int64_t count, Body&& body) {
        std::atomic<std::int64_t> next{0};
        std::atomic<bool> failed{false};
        std::mutex failureMutex;
        std::exception_ptr failure;
        Run([&](int member) {
            try {
                while (!failed.load(std::memory_order_relaxed)) {
                    const std::int64_t index = next.fetch_add(1, std::memory_order_relaxed);
                    if (index >= count) {
                        return;
                    }
                    body(index, member);
                }
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                failed.store(true, std::memory_order_relaxed);
            }
        });
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    using Call = void (*)(void*, int);
    void dispatch(Call call, void* context);
    void workerLoop(int member);

    int size_ = 1;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    std::uint64_t generation_ = 0;
    bool open_ = false;  // the current job still takes members
    int inside_ = 0;     // members running the current job
    bool stopping_ = false;
    Call call_ = nullptr;
    void* context_ = nullptr;
    std::vector<std::exception_ptr> failures_;
};

// WorkerTeam::ForEach on a team made for the call, of ResolveThreadCount(threads) members but no
// more than count: body(index) once for every index in [0, count), indices handed out in
// ascending order, the first exception rethrown once every member has stopped. One member runs
// everything on the calling thread.
template <class Body>
void ForEach(std::int64_t count, int threads, Body&& body) {
    const std::int64_t members =
        std::min<std::int64_t>(ResolveThreadCount(threads), std::max<std::int64_t>(count, 1));
    if (members == 1) {
        for (std::int64_t index = 0; index < count; ++index) {
            body(index);
        }
        return;
    }
    WorkerTeam team(static_cast<int>(members));
    team.ForEach(count, body);
}

// Items run on several threads while the calling thread reports progress before each item in
// item order, as a serial loop would: when a report answers false no further item starts, and
// the items already started are finished.
//
// threads is a count already resolved (ResolveThreadCount), taken as it is. report(item) runs on
// the calling thread, in ascending order, before the item may start; work(item, worker) runs on
// one of `threads` workers (worker in [0, threads)), each worker calling it for one item at a
// time; at most `threads` reported items wait for a worker. With threads == 1 (or fewer than 2
// items) everything runs on the calling thread: report(0), work(0, 0), report(1), work(1, 0),
// ... Returns the number of items started. The first exception thrown by an item or a report
// stops the reports and is rethrown once the started items have ended.
std::int64_t RunReported(std::int64_t count, int threads,
                         const std::function<bool(std::int64_t)>& report,
                         const std::function<void(std::int64_t, int)>& work);

// Items computed ahead by workers and committed on the calling thread in item order, as a serial
// loop of work(item) then commit(item) would: when a commit answers false no further item is
// committed, and the run returns once the workers have stopped.
//
// threads is a count already resolved, taken as it is. work(item, worker) runs on one of
// `threads` workers besides the calling thread (worker in [0, threads)), items handed out in
// ascending order; commit(item) runs on the calling thread, in ascending order, after
// work(item) has returned. Item k's work starts only once commit(k - lookAhead) has returned
// true, so the caller may keep each item's result in slot k % lookAhead of lookAhead slots
// (lookAhead below 1 counts as 1). With threads == 1 (or fewer than 2 items) everything runs on
// the calling thread: work(0, 0), commit(0), work(1, 0), commit(1), ... Returns the number of
// commits that answered true.
//
// An exception thrown by commit is rethrown once the workers have stopped. One thrown by work
// stops the hand-out; the items before it are still committed, then the exception of the lowest
// failed item is rethrown, so the outcome does not depend on the thread count.
std::int64_t RunCommitted(std::int64_t count, int threads, std::int64_t lookAhead,
                          const std::function<void(std::int64_t, int)>& work,
                          const std::function<bool(std::int64_t)>& commit);

}  // namespace NBase::detail
