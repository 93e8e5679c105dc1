// Interruption of the varo tool: Ctrl-C (SIGINT), SIGTERM and SIGHUP (what timeout, systemd,
// docker stop and batch schedulers send, and a closed terminal). The handler only records the
// signal; the library sees it through the process-wide cancellation check, which its long loops
// ask between blocks of work (reading, set-up, smoothing, tracing), and through the progress
// observer (its "go on" answer becomes false); the tool's own long loops (map rendering, writing)
// call ThrowIfInterrupted. The command then writes nothing, removes its temporaries and exits
// with 128 + the signal number. A second signal of the same kind ends the process at once.
#pragma once

namespace varo_cli {

// Installs the signal handlers and the library's cancellation check.
void InstallInterruptHandler();
bool InterruptRequested();
// The signal that interrupted the run (SIGINT, SIGTERM or SIGHUP); 0 when none did.
int InterruptSignal();
// Throws Interrupted when a signal asked the run to stop.
void ThrowIfInterrupted();

}  // namespace varo_cli
