// The process-wide cancellation check: one question ("should the work stop?") that the library's
// long loops ask between their steps, also where no progress job runs or a job's steps are far
// apart: reading a large grid, smoothing, the set-up of the gridders, inside one contour level.
// The host installs the check (the varo tool answers whether Ctrl-C was pressed); without one the
// answer is always "go on".
#pragma once

namespace NProgress {

// The host's answer: true asks the work to stop. It is called from any thread, often (between
// blocks of a few milliseconds of work), so it must be cheap and safe to call concurrently; an
// atomic flag read is what it is meant for.
using CancellationCheck = bool (*)();

// Installs the check (null: none) and returns the previous one.
CancellationCheck SetCancellationCheck(CancellationCheck check);

// The installed check's answer; false without one. Every progress job also stops at its next
// report once this is true.
bool CancellationRequested();

}  // namespace NProgress
