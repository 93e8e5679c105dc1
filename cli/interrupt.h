// Interruption of the varo tool: Ctrl-C (SIGINT), SIGTERM and SIGHUP (what timeout, systemd,
// docker stop and batch schedulers send, and a closed terminal). The handler only records the
// signal; the progress observer turns it into the library's cancellation (its "go on" answer
// becomes false), the command then writes nothing, removes its temporaries and exits with
// 128 + the signal number. A second signal of the same kind ends the process at once.
#pragma once

namespace varo_cli {

void InstallInterruptHandler();
bool InterruptRequested();
// The signal that interrupted the run (SIGINT, SIGTERM or SIGHUP); 0 when none did.
int InterruptSignal();
// Throws Interrupted when a signal asked the run to stop.
void ThrowIfInterrupted();

}  // namespace varo_cli
