/*
 * Hands out items 0 to count - 1 in order under one mutex and one condition variable: the calling
 * thread reports an item and raises released, and a worker claims it by raising taken. The mutex
 * guards both counters, closed and failure, and taken never passes released. The pool is joined
 * before the function returns or rethrows.
 */
#include "varo/kriging/detail/reported_run.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace NKGrid::detail {

std::int64_t RunReported(std::int64_t count, int threads,
                         const std::function<bool(std::int64_t)>& report,
                         const std::function<void(std::int64_t, int)>& work) {
    // A zero or negative count also ends here and returns 0. An exception leaves at once, as no
    // other item is running.
    if (threads <= 1 || count <= 1) {
        std::int64_t item = 0;
        for (; item < count; ++item) {
            if (!report(item)) {
                break;
            }
            work(item, 0);
        }
        return item;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t released = 0;  // items reported and free to start
    std::int64_t taken = 0;     // items started
    bool closed = false;        // no more items will be released
    std::exception_ptr failure;

    auto worker = [&](int index) {
        for (;;) {
            std::int64_t item = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return taken < released || closed; });
                // Closing does not drop released items: a worker leaves only once taken has caught
                // up with released.
                if (taken >= released) {
                    return;
                }
                item = taken++;
            }
            // The calling thread waits on the same condition variable as the workers, so waking
            // just one thread could miss it.
            changed.notify_all();
            try {
                work(item, index);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    std::int64_t item = 0;
    try {
        for (int index = 0; index < threads; ++index) {
            pool.emplace_back(worker, index);
        }
        // Keep at most `threads` reported items waiting, so that the reports follow the work.
        for (; item < count; ++item) {
            {
                std::unique_lock lock(mutex);
                // With 4 threads, released 6 and taken 2 make the caller wait; taken 3 lets the
                // next report run.
                changed.wait(lock, [&] { return released - taken < threads || failure; });
                if (failure) {
                    break;
                }
            }
            if (!report(item)) {
                break;
            }
            {
                std::lock_guard lock(mutex);
                ++released;
            }
            changed.notify_all();
        }
    } catch (...) {
        // Threads already started must still be joined, since destroying a joinable std::thread
        // ends the program.
        std::lock_guard lock(mutex);
        if (!failure) {
            failure = std::current_exception();
        }
    }
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // A refused item is not counted: a false report for item 5 returns 5.
    return item;
}

}  // namespace NKGrid::detail
