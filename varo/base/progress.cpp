/*
 * Runs a job's work on a second thread while the caller waits, and lets an observer or another
 * thread stop it through one atomic flag. Progress reports and polls turn an observer's refusal
 * into that flag, which stays set until the next DoModal clears it. Nothing interrupts the work:
 * it has to return by itself once it is told false.
 */
#include "varo/base/progress.h"

#include <exception>
#include <thread>

#include "varo/base/cancellation.h"

namespace NProgress {
namespace {

std::atomic<ProgressObserver*>& defaultObserver() {
    static std::atomic<ProgressObserver*> observer{nullptr};
    return observer;
}

}  // namespace

ProgressObserver* SetDefaultProgressObserver(ProgressObserver* observer) {
    return defaultObserver().exchange(observer);
}

ProgressObserver* GetDefaultProgressObserver() {
    return defaultObserver().load();
}

CProgressThreadBase::CProgressThreadBase(CWnd* /*parent*/) {}

// The cancelled and running flags are not copied, so a copy of a running or cancelled job starts
// idle.
CProgressThreadBase::CProgressThreadBase(const CProgressThreadBase& other)
    : caption_(other.caption_), flag_(other.flag_), observer_(other.observer_) {}

CProgressThreadBase& CProgressThreadBase::operator=(const CProgressThreadBase& other) {
    if (this != &other) {
        caption_ = other.caption_;
        flag_ = other.flag_;
        observer_ = other.observer_;
    }
    return *this;
}

CProgressThreadBase::~CProgressThreadBase() = default;

void CProgressThreadBase::SetProgressInfo(const char* caption, bool flag) {
    caption_ = caption ? caption : "";
    flag_ = flag;
}

ProgressObserver* CProgressThreadBase::activeObserver() const {
    return observer_ ? observer_ : GetDefaultProgressObserver();
}

bool CProgressThreadBase::SetProgressInfo(std::int64_t position, std::int64_t total) {
    if (cancelled_.load()) {
        return false;
    }
    // Stored in the job's own flag, so that IsCancelled and OnFinish report a process-wide cancel
    // too.
    if (CancellationRequested()) {
        cancelled_.store(true);
        return false;
    }
    if (ProgressObserver* observer = activeObserver()) {
        if (!observer->OnProgress(position, total)) {
            cancelled_.store(true);
            return false;
        }
    }
    return true;
}

bool CProgressThreadBase::ShouldGoOn() {
    if (running_.load() && cancelled_.load()) {
        return false;
    }
    if (ProgressObserver* observer = activeObserver()) {
        if (!observer->OnPoll()) {
            cancelled_.store(true);
            return false;
        }
    }
    return true;
}

bool CProgressThreadBase::DoModal() {
    if (!IsCanThread()) {
        return false;
    }
    // A Cancel made before this line is forgotten.
    cancelled_.store(false);
    running_.store(true);
    // Cleared however the function is left (a worker that cannot start throws).
    struct RunningFlag {
        std::atomic<bool>& flag;
        ~RunningFlag() { flag.store(false); }
    } runningFlag{running_};
    // Looked up once, so OnStart and OnFinish reach the same observer even if the default is
    // replaced during the run.
    ProgressObserver* observer = activeObserver();
    if (observer) {
        observer->OnStart(caption_);
    }
    bool result = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            result = DoThreadWork();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // After the join, result and failure can be read without a lock.
    worker.join();
    if (observer) {
        observer->OnFinish(cancelled_.load());
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}

}  // namespace NProgress
