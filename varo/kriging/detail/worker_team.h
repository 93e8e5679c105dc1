// The worker team under its former kriging name. The team, the thread-count resolution and the
// ordered runs live in varo/base/detail/thread_runner.h; include that in new code.
#pragma once

#include "varo/base/detail/thread_runner.h"

namespace NKGrid::detail {

using NBase::detail::WorkerTeam;

}  // namespace NKGrid::detail
