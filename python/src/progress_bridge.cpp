/*
 * Runs library work on a second thread while the calling thread wakes every 50 ms to look for
 * signals. The worker's progress reports reach the Python callable under the GIL, and a false
 * answer or an error sets a cancel flag that the next report returns to the library. Errors are
 * kept in the bridge and raised on the calling thread once the worker is joined. Work that reports
 * to the process-wide observer is also serialized by a mutex.
 */
#include "progress_bridge.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace py = pybind11;

namespace varo_python {
namespace {

// How often the waiting thread looks for Ctrl-C: short enough to feel immediate.
constexpr auto kSignalPollInterval = std::chrono::milliseconds(50);

// The exception type lives as long as the interpreter; it is never released, so no destructor
// runs after the interpreter has gone.
PyObject* cancelledErrorType = nullptr;

std::mutex& defaultObserverMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

ProgressBridge::ProgressBridge(py::object callback)
    : callback_(std::move(callback)), hasCallback_(!callback_.is_none()) {
    if (hasCallback_ && !PyCallable_Check(callback_.ptr())) {
        throw py::type_error("progress must be a callable(caption, position, total) or None");
    }
}

ProgressBridge::~ProgressBridge() = default;

void ProgressBridge::OnStart(const std::string& caption) {
    caption_ = caption;
}

bool ProgressBridge::OnProgress(std::int64_t position, std::int64_t total) {
    // Tested before the GIL is requested, so a stopped run does not wait for it, and again
    // afterwards, because PollSignals may have cancelled in between.
    if (cancel_.load()) {
        return false;
    }
    if (!hasCallback_) {
        return true;
    }
    py::gil_scoped_acquire gil;
    if (cancel_.load()) {
        return false;
    }
    try {
        const py::object answer = callback_(caption_, position, total);
        // None means go on, so a callable without a return statement does not stop the run.
        if (answer.is_none()) {
            return true;
        }
        // Gives -1 when the truth test itself raises, as for a NumPy array of several elements.
        const int truth = PyObject_IsTrue(answer.ptr());
        if (truth < 0) {
            throw py::error_already_set();
        }
        if (truth == 0) {
            cancelledByCallback_ = true;
            cancel_.store(true);
            return false;
        }
        return true;
    } catch (py::error_already_set& error) {
        keepError(std::move(error));
        return false;
    }
}

void ProgressBridge::PollSignals() {
    py::gil_scoped_acquire gil;
    // Python runs signal handlers only on its main thread; elsewhere this finds nothing.
    if (PyErr_CheckSignals() != 0) {
        keepError(py::error_already_set());
    }
}

void ProgressBridge::keepError(py::error_already_set&& error) {
    // The first error wins. Both callers hold the GIL, which also guards error_.
    if (!error_) {
        error_.emplace(std::move(error));
    }
    cancel_.store(true);
}

void ProgressBridge::RaiseIfStopped() {
    if (error_) {
        // Moved out first, so the bridge keeps no Python error after the throw.
        py::error_already_set error = std::move(*error_);
        error_.reset();
        throw error;
    }
    if (cancelledByCallback_) {
        PyErr_SetString(cancelledErrorType, "cancelled by the progress callback");
        throw py::error_already_set();
    }
}

void RunWithoutGil(ProgressBridge& bridge, const std::function<void()>& work) {
    std::exception_ptr failure;
    {
        py::gil_scoped_release release;
        std::mutex mutex;
        std::condition_variable finishedSignal;
        bool finished = false;
        std::thread runner([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Changing the flag under the lock keeps the waiting thread from missing the signal.
            const std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            finishedSignal.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        while (!finishedSignal.wait_for(lock, kSignalPollInterval, [&] { return finished; })) {
            // Released while polling, so the runner can finish even if the poll waits for the GIL.
            lock.unlock();
            bridge.PollSignals();
            lock.lock();
        }
        lock.unlock();
        runner.join();
    }
    // An exception from the work takes precedence over a stored cancel.
    if (failure) {
        std::rethrow_exception(failure);
    }
    bridge.RaiseIfStopped();
}

void RunWithDefaultObserver(ProgressBridge& bridge, const std::function<void()>& work) {
    RunWithoutGil(bridge, [&] {
        // Locked on the worker, so a run queued behind another still reacts to Ctrl-C by polling.
        // Restore is destroyed before the lock, so the old observer is back before the next run
        // enters.
        const std::lock_guard<std::mutex> lock(defaultObserverMutex());
        struct Restore {
            NProgress::ProgressObserver* previous;
            ~Restore() { NProgress::SetDefaultProgressObserver(previous); }
        } restore{NProgress::SetDefaultProgressObserver(&bridge)};
        work();
    });
}

void RegisterCancelledError(py::module_& module) {
    if (cancelledErrorType == nullptr) {
        cancelledErrorType =
            PyErr_NewExceptionWithDoc("varo._varo.CancelledError",
                                      "A run stopped because its progress callable answered False.",
                                      PyExc_Exception, nullptr);
        if (cancelledErrorType == nullptr) {
            throw py::error_already_set();
        }
    }
    // Borrowing adds a reference for the module, leaving the global pointer its own.
    module.add_object("CancelledError", py::reinterpret_borrow<py::object>(cancelledErrorType));
}

}  // namespace varo_python
