#include "interrupt.h"

#include <atomic>
#include <csignal>

#include "cli_error.h"

namespace varo_cli {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onInterrupt(int /*signal*/) {
    interrupted.store(true);
    // The next Ctrl-C takes the default action, so a stuck run can still be ended.
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() {
    return interrupted.load();
}

void ThrowIfInterrupted() {
    if (InterruptRequested()) {
        throw Interrupted();
    }
}

}  // namespace varo_cli
