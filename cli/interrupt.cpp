/*
 * Keeps the first stop signal in one lock-free flag, which the handler sets and the run polls.
 * InstallInterruptHandler connects both ends: it registers the handler and hands
 * InterruptRequested to the library as its cancellation check.
 */
#include "interrupt.h"

#include <atomic>
#include <csignal>

#include "cli_error.h"
#include "varo/base/cancellation.h"

namespace varo_cli {
namespace {

std::atomic<int> interruptedBy{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onInterrupt(int signal) {
    int none = 0;
    // The exchange succeeds only while the flag is 0, so SIGINT followed by SIGTERM still reports
    // SIGINT.
    interruptedBy.compare_exchange_strong(none, signal);
    // The next one takes the default action, so a stuck run can still be ended.
    std::signal(signal, SIG_DFL);
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kHandled) {
        sigaddset(&action.sa_mask, signal);
    }
    // Without SA_RESTART, a blocking read can return with EINTR instead of resuming.
    action.sa_flags = 0;
    for (const int signal : kHandled) {
        sigaction(signal, &action, nullptr);
    }
    NProgress::SetCancellationCheck(&InterruptRequested);
}

bool InterruptRequested() {
    return interruptedBy.load() != 0;
}

int InterruptSignal() {
    return interruptedBy.load();
}

void ThrowIfInterrupted() {
    if (const int signal = InterruptSignal(); signal != 0) {
        throw Interrupted(signal);
    }
}

}  // namespace varo_cli
