/*
 * Turns a requested thread count into a usable one and runs work on threads in three ways.
 * WorkerTeam parks its threads between jobs: dispatch publishes a job under the mutex, runs it as
 * member 0 as well, then closes it and waits for the members that got in. RunReported fills a
 * short queue from the calling thread, one accepted report at a time, while RunCommitted lets
 * workers run ahead inside a window and commits their items in order. Exceptions thrown on worker
 * threads are held as exception_ptr and reach the caller only once the workers have left the job.
 */
#include "varo/base/detail/thread_runner.h"

#include <algorithm>

namespace NBase::detail {

int ResolveThreadCount(int requested) {
    if (requested >= 1) {
        return requested;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(hardware);
}

// ---------------------------------------------------------------------------------------------
// Worker team

WorkerTeam::WorkerTeam(int threads) : size_(ResolveThreadCount(threads)) {
    // Sized before a thread starts and not resized later, so each member can store into its own
    // element without taking the mutex.
    failures_.resize(static_cast<std::size_t>(size_));
    threads_.reserve(static_cast<std::size_t>(size_ - 1));
    // A failed thread start shrinks the team instead of failing it: with 8 requested and 2 threads
    // started, size_ becomes 3, the two members plus the caller.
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
        // Set under the mutex, so a member that has just tested the wait condition cannot fall
        // asleep and miss the wake-up that follows.
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void WorkerTeam::workerLoop(int member) {
    // Generation of the last job this member noticed. It keeps a member from running one job
    // twice, and a member that slept through generations 3 and 4 goes straight to 4.
    std::uint64_t seen = 0;
    for (;;) {
        Call call = nullptr;
        void* context = nullptr;
        {
            std::unique_lock lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) {
                return;
            }
            seen = generation_;
            if (!open_) {
                continue;  // too late: the caller has finished this job without us
            }
            // Counted under the same lock that tested open_, so dispatch cannot close the job in
            // between and return while this member still uses context.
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
        // Held back rather than thrown at once: other members may still be using context, which
        // points at the caller's job object, so the wait below has to come first.
        failures_[0] = std::current_exception();
    }
    if (size_ > 1) {
        std::unique_lock lock(mutex_);
        // Once open_ is false no further member can raise inside_, so a count of zero is final for
        // this job.
        open_ = false;
        done_.wait(lock, [&] { return inside_ == 0; });
    }
    for (std::exception_ptr& failure : failures_) {
        if (failure) {
            // A copy, because failure refers to an element that the loop below clears. Clearing
            // them all keeps an old exception from surfacing after the next job.
            std::exception_ptr first = failure;
            for (std::exception_ptr& other : failures_) {
                other = nullptr;
            }
            std::rethrow_exception(first);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reported run

std::int64_t RunReported(std::int64_t count, int threads,
                         const std::function<bool(std::int64_t)>& report,
                         const std::function<void(std::int64_t, int)>& work) {
    if (threads <= 1 || count <= 1) {
        std::int64_t item = 0;
        for (; item < count; ++item) {
            if (!report(item)) {
                break;
            }
            work(item, 0);
        }
        // A refused report leaves item at its own index: refusing item 3 returns 3, with items 0
        // to 2 done.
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
                // Closing alone does not send a worker home. Items released before the close are
                // still taken, and a worker leaves only when taken has caught up with released.
                changed.wait(lock, [&] { return taken < released || closed; });
                if (taken >= released) {
                    return;
                }
                item = taken++;
            }
            // Taking an item frees a place in the queue, which the calling thread may be waiting
            // for. Workers and caller share this condition variable, so waking just one thread
            // could pick the wrong one.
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
                // With 4 threads, released at 10 and taken at 6, the difference is 4 and the
                // caller waits; the next item taken makes it 3 and lets another report run.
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
        std::lock_guard lock(mutex);
        // A throwing report or a failed thread start ends here too, so the pool is still closed
        // and joined below; destroying a joinable std::thread would terminate the program.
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
    return item;
}

// ---------------------------------------------------------------------------------------------
// Committed run

namespace {

// What the workers of a committed run and the committing thread share, guarded by mutex.
struct CommitBoard {
    std::mutex mutex;
    std::condition_variable handOut;   // workers: an item may start, or the run ends
    std::condition_variable finished;  // the committing thread: an item's work has ended
    std::int64_t next = 0;             // the next item to hand out
    std::int64_t committed = 0;        // items whose commit answered true
    bool stop = false;                 // hand out nothing more
    // Per slot item % lookAhead: the item whose work has ended there (-1: none yet) and what
    // that work threw.
    std::vector<std::int64_t> ended;
    std::vector<std::exception_ptr> failures;
};

// The workers of a committed run; on every way out they are told to stop, then joined.
class CommitWorkers {
  public:
    explicit CommitWorkers(CommitBoard& board) : board_(board) {}
    CommitWorkers(const CommitWorkers&) = delete;
    CommitWorkers& operator=(const CommitWorkers&) = delete;
    ~CommitWorkers() {
        {
            // The flag must be set before the join, or a worker waiting for the window to move
            // would sleep on and the join would not return.
            const std::lock_guard lock(board_.mutex);
            board_.stop = true;
        }
        board_.handOut.notify_all();
        threads_.clear();  // joins
    }

    // Separate from the constructor so that, if creating a thread throws, the object already
    // exists and its destructor stops and joins the threads that did start.
    template <class Loop>
    void Start(int count, Loop loop) {
        threads_.reserve(static_cast<std::size_t>(count));
        for (int worker = 0; worker < count; ++worker) {
            threads_.emplace_back(loop, worker);
        }
    }

  private:
    CommitBoard& board_;
    std::vector<std::jthread> threads_;
};

}  // namespace

std::int64_t RunCommitted(std::int64_t count, int threads, std::int64_t lookAhead,
                          const std::function<void(std::int64_t, int)>& work,
                          const std::function<bool(std::int64_t)>& commit) {
    if (threads <= 1 || count <= 1) {
        for (std::int64_t item = 0; item < count; ++item) {
            work(item, 0);
            if (!commit(item)) {
                return item;
            }
        }
        return count;
    }

    const std::int64_t window = std::max<std::int64_t>(lookAhead, 1);
    const auto slotOf = [window](std::int64_t item) {
        return static_cast<std::size_t>(item % window);
    };
    CommitBoard board;
    board.ended.assign(static_cast<std::size_t>(window), -1);
    board.failures.resize(static_cast<std::size_t>(window));

    const auto loop = [&](int worker) {
        for (;;) {
            std::int64_t item = 0;
            {
                std::unique_lock lock(board.mutex);
                // With a window of 3 and 2 items committed, items 2, 3 and 4 may start, in slots
                // 2, 0 and 1. Item 5 would reuse slot 2, so it waits until item 2 is committed.
                board.handOut.wait(lock, [&] {
                    return board.stop || board.next >= count ||
                           board.next < board.committed + window;
                });
                if (board.stop || board.next >= count) {
                    return;
                }
                item = board.next++;
            }
            std::exception_ptr failure;
            try {
                work(item, worker);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                const std::lock_guard lock(board.mutex);
                // Storing the item number instead of a flag tells this item apart from the earlier
                // one that used the slot.
                board.ended[slotOf(item)] = item;
                if (failure) {
                    board.failures[slotOf(item)] = failure;
                    board.stop = true;  // every item before this one has been handed out
                }
            }
            board.finished.notify_one();
            if (failure) {
                board.handOut.notify_all();
            }
        }
    };

    // Declared after board and the lambdas so that it is destroyed first: the workers are joined
    // while the state they refer to still exists.
    CommitWorkers workers(board);
    workers.Start(threads, loop);
    for (std::int64_t item = 0; item < count; ++item) {
        const std::size_t slot = slotOf(item);
        {
            std::unique_lock lock(board.mutex);
            // Items may end out of order, but this waits for exactly the next one. After a failure
            // the lower items have all been handed out, so their slots still get filled.
            board.finished.wait(lock, [&] { return board.ended[slot] == item; });
            if (board.failures[slot]) {
                // Leaving joins the workers (after telling them to stop) before the caller sees
                // the exception.
                std::rethrow_exception(board.failures[slot]);
            }
        }
        // Runs without the mutex, so workers carry on meanwhile. A false answer leaves through the
        // destructor of workers, and items computed further ahead stay uncommitted.
        if (!commit(item)) {
            return item;
        }
        {
            const std::lock_guard lock(board.mutex);
            // Advanced only after the commit has returned, because this is what lets a later item
            // overwrite the slot.
            board.committed = item + 1;
        }
        board.handOut.notify_all();
    }
    return count;
}

}  // namespace NBase::detail
