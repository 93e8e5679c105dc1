// NProgress::CProgressThreadBase: the job base of the progress library. DoModal runs the job's
// DoThreadWork on a real worker thread and waits for it. Instead of a progress window the job
// talks to an observer: the caption at the start, position and total while it runs (the observer
// answers whether to go on), and the end. The default observer is silent and never cancels.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class CWnd;

namespace NProgress {

// What a progress window would show. Implementations must be safe to call from the worker
// thread; one job calls them from one thread at a time.
class ProgressObserver {
  public:
    virtual ~ProgressObserver() = default;
    virtual void OnStart(const std::string& caption) { (void)caption; }
    // Return false to cancel the job.
    virtual bool OnProgress(std::int64_t position, std::int64_t total) {
        (void)position;
        (void)total;
        return true;
    }
    virtual void OnFinish(bool cancelled) { (void)cancelled; }
    // Asked by work that has no position to report, such as a gridder's pass over the nodes
    // outside its border: return false to cancel the job, as from OnProgress. It is not a
    // report (a bar does not move, OnProgress is not called) and may come before OnStart, from
    // the thread that runs the pass.
    virtual bool OnPoll() { return true; }
};

// Installs the observer that jobs without one of their own report to (null: silent) and
// returns the previous one. The observer must outlive every job that uses it.
ProgressObserver* SetDefaultProgressObserver(ProgressObserver* observer);
ProgressObserver* GetDefaultProgressObserver();

class CProgressThreadBase {
  public:
    explicit CProgressThreadBase(CWnd* parent = nullptr);
    CProgressThreadBase(const CProgressThreadBase& other);
    CProgressThreadBase& operator=(const CProgressThreadBase& other);
    virtual ~CProgressThreadBase();

    // False refuses the run: DoModal then returns false without running the work.
    virtual bool IsCanThread() { return true; }

    // Caption and flag for the coming run.
    void SetProgressInfo(const char* caption, bool flag);
    // Position and total, called by DoThreadWork. False once the run has been cancelled: by the
    // observer's answer, by Cancel, or by the process-wide check of cancellation.h.
    bool SetProgressInfo(std::int64_t position, std::int64_t total);
    // Whether to go on, for work with no position to report: false when the observer's OnPoll
    // answers false (the job is then cancelled) and, while DoModal runs, once the run has been
    // cancelled. Outside DoModal the cancel of an earlier run does not count.
    bool ShouldGoOn();

    // Runs DoThreadWork on a worker thread and returns its result. An exception thrown by the
    // work is carried over to the calling thread and rethrown here.
    bool DoModal();

    // This job's own observer (null: the default observer).
    void SetObserver(ProgressObserver* observer) { observer_ = observer; }
    ProgressObserver* GetObserver() const { return observer_; }
    // Asks the running job to stop at its next progress report (any thread may call it).
    void Cancel() { cancelled_.store(true); }
    bool IsCancelled() const { return cancelled_.load(); }
    const std::string& GetCaption() const { return caption_; }

  protected:
    virtual bool DoThreadWork() = 0;

  private:
    ProgressObserver* activeObserver() const;

    std::string caption_;
    bool flag_ = false;
    ProgressObserver* observer_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> running_{false};  // DoModal has started the work and not yet returned
};

}  // namespace NProgress
