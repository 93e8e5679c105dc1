// A small fixed team of threads for the kriging code: the caller runs a job on every member of
// the team and waits until all have finished. Members work on disjoint index ranges and store
// their results by index, so results never depend on how many members there are.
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

    // Runs job(member) for every member 0 .. size() - 1 and returns when all have returned.
    // An exception thrown by a member is rethrown here (the one of the lowest member).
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
    int pending_ = 0;
    bool stopping_ = false;
    Call call_ = nullptr;
    void* context_ = nullptr;
    std::vector<std::exception_ptr> failures_;
};

}  // namespace NKGrid::detail
