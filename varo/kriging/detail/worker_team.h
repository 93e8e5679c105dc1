// A small fixed team of threads for the kriging code: the caller runs a job on itself and on the
// members that are ready for it, and waits until those have finished. Jobs share their work by
// claiming indices (ForEach), so that the calling thread alone would complete them, and store
// their results by index, so results never depend on how many members took part. A member that
// is not ready when the caller has finished its own part does not join that job at all: on a
// busy machine the caller never waits for threads the system has not scheduled yet.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace NKGrid::detail {

// A requested thread count made usable: values below 1 mean every hardware thread.
int ResolveThreadCount(int requested);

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

    // Calls body(index) for every index in [0, count), handing indices out in ascending order
    // to whichever member is free.
    template <class Body>
    void ForEach(std::int64_t count, Body&& body) {
        if (size_ == 1 || count <= 1) {
            for (std::int64_t index = 0; index < count; ++index) {
                body(index);
            }
            return;
        }
        std::atomic<std::int64_t> next{0};
        Run([&](int) {
            for (std::int64_t index = next.fetch_add(1); index < count; index = next.fetch_add(1)) {
                body(index);
            }
        });
    }

    // As ForEach, with the member that runs the index: body(index, member).
    template <class Body>
    void ForEachOnMember(std::int64_t count, Body&& body) {
        std::atomic<std::int64_t> next{0};
        Run([&](int member) {
            for (std::int64_t index = next.fetch_add(1); index < count; index = next.fetch_add(1)) {
                body(index, member);
            }
        });
    }

  private:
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

}  // namespace NKGrid::detail
