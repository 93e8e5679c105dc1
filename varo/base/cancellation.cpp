/*
 * Holds one atomic function pointer for the whole process; asking loads it once, so the pointer
 * tested for null is the one called.
 */
#include "varo/base/cancellation.h"

#include <atomic>

namespace NProgress {
namespace {

std::atomic<CancellationCheck>& installedCheck() {
    static std::atomic<CancellationCheck> check{nullptr};
    return check;
}

}  // namespace

CancellationCheck SetCancellationCheck(CancellationCheck check) {
    return installedCheck().exchange(check);
}

bool CancellationRequested() {
    const CancellationCheck check = installedCheck().load(std::memory_order_acquire);
    return check != nullptr && check();
}

}  // namespace NProgress
