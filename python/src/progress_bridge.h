// The bridge between the library's progress jobs and Python: an observer that hands caption,
// position and total to a Python callable (under the GIL, from the job's worker thread), and the
// runner that does the library's work with the GIL released while the calling thread keeps
// watching for Ctrl-C. A false answer, an exception of the callable or Ctrl-C cancel the job.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "varo/base/progress.h"

namespace varo_python {

class ProgressBridge final : public NProgress::ProgressObserver {
  public:
    // callback: None, or callable(caption: str, position: int, total: int) -> bool | None;
    // False (any false value other than None) cancels the job.
    explicit ProgressBridge(pybind11::object callback);
    ~ProgressBridge() override;
    ProgressBridge(const ProgressBridge&) = delete;
    ProgressBridge& operator=(const ProgressBridge&) = delete;

    void OnStart(const std::string& caption) override;
    bool OnProgress(std::int64_t position, std::int64_t total) override;

    // On the calling thread with the GIL held: runs Python's signal handlers; when one raises
    // (KeyboardInterrupt for Ctrl-C), keeps the error and cancels the job.
    void PollSignals();
    bool CancelRequested() const { return cancel_.load(); }

    // With the GIL held, after the run: raises the kept Python error (Ctrl-C, an exception of
    // the callable), or CancelledError when the callable answered False.
    void RaiseIfStopped();

  private:
    void keepError(pybind11::error_already_set&& error);

    pybind11::object callback_;
    bool hasCallback_ = false;
    std::string caption_;  // of the running job; written and read on the worker thread
    std::atomic<bool> cancel_{false};
    bool cancelledByCallback_ = false;                  // under the GIL
    std::optional<pybind11::error_already_set> error_;  // under the GIL; the first one wins
};

// Runs work on a thread of its own with the GIL released and waits for it, polling the bridge
// for signals meanwhile. work must not touch Python objects. A C++ exception of work is rethrown
// here (with the GIL held); then the bridge raises what stopped the run, if anything.
void RunWithoutGil(ProgressBridge& bridge, const std::function<void()>& work);

// Runs work with `bridge` installed as the process-wide progress observer, for jobs that the
// library creates internally (the mesh generator's). Such runs are serialised with each other;
// the previous observer is restored afterwards.
void RunWithDefaultObserver(ProgressBridge& bridge, const std::function<void()>& work);

// The module's exception for a run cancelled by the progress callable.
void RegisterCancelledError(pybind11::module_& module);

}  // namespace varo_python
