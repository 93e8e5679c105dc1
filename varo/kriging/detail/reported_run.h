// Work items run on several threads while the calling thread reports progress before each item
// in item order, as a serial loop would: when a report answers false no further item starts,
// and the items already started are finished. Items write their results by index, so results
// do not depend on the thread count.
#pragma once

#include <cstdint>
#include <functional>

namespace NKGrid::detail {

// report(item) runs on the calling thread, in ascending order, before the item may start;
// work(item, worker) runs on one of `threads` workers (worker in [0, threads)), each worker
// calling it for one item at a time. With threads == 1 everything runs on the calling thread:
// report(0), work(0, 0), report(1), work(1, 0), ... Returns the number of items started. The
// first exception thrown by an item is rethrown once the started items have ended.
std::int64_t RunReported(std::int64_t count, int threads,
                         const std::function<bool(std::int64_t)>& report,
                         const std::function<void(std::int64_t, int)>& work);

}  // namespace NKGrid::detail
