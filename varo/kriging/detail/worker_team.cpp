/*
 * Runs one job at a time on size_ - 1 waiting threads and on the calling thread, which is member
 * 0. dispatch publishes the job under mutex_ by raising generation_, does its own share, then
 * closes the job and waits until inside_ is zero. No worker can enter after that, so context need
 * only live until dispatch returns.
 */
#include "varo/kriging/detail/worker_team.h"

namespace NKGrid::detail {

int ResolveThreadCount(int requested) {
    if (requested >= 1) {
        return requested;
    }
    // The standard allows 0 here when the number is unknown.
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(hardware);
}

WorkerTeam::WorkerTeam(int threads) : size_(ResolveThreadCount(threads)) {
    // Sized before any thread starts, because members write their own slots without the lock.
    failures_.resize(static_cast<std::size_t>(size_));
    threads_.reserve(static_cast<std::size_t>(size_ - 1));
    try {
        for (int member = 1; member < size_; ++member) {
            threads_.emplace_back([this, member] { workerLoop(member); });
        }
    } catch (...) {
        // Could not start every thread: work with those that did start.
        size_ = static_cast<int>(threads_.size()) + 1;
    }
}

WorkerTeam::~WorkerTeam() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a worker about to wait cannot miss it.
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void WorkerTeam::workerLoop(int member) {
    std::uint64_t seen = 0;
    for (;;) {
        Call call = nullptr;
        void* context = nullptr;
        {
            std::unique_lock lock(mutex_);
            // Comparing with seen filters spurious wake-ups and stops a worker from entering the
            // same job twice.
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) {
                return;
            }
            seen = generation_;
            if (!open_) {
                continue;  // too late: the caller has finished this job without us
            }
            // Counted under the same lock as the open_ check, so dispatch cannot find zero while a
            // worker is entering.
            ++inside_;
            call = call_;
            context = context_;
        }
        try {
            call(context, member);
        } catch (...) {
            failures_[static_cast<std::size_t>(member)] = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        if (--inside_ == 0) {
            done_.notify_one();
        }
    }
}

void WorkerTeam::dispatch(Call call, void* context) {
    if (size_ > 1) {
        {
            std::lock_guard lock(mutex_);
            call_ = call;
            context_ = context;
            open_ = true;
            ++generation_;
        }
        start_.notify_all();
    }
    try {
        call(context, 0);
    } catch (...) {
        failures_[0] = std::current_exception();
    }
    if (size_ > 1) {
        std::unique_lock lock(mutex_);
        // Workers that have not woken yet are not waited for, so the call must complete the job
        // with whichever members joined, even member 0 alone.
        open_ = false;
        done_.wait(lock, [&] { return inside_ == 0; });
    }
    for (std::exception_ptr& failure : failures_) {
        if (failure) {
            // The lowest member's exception wins; all slots are cleared so that the next job
            // starts without failures.
            std::exception_ptr first = failure;
            for (std::exception_ptr& other : failures_) {
                other = nullptr;
            }
            std::rethrow_exception(first);
        }
    }
}

}  // namespace NKGrid::detail
