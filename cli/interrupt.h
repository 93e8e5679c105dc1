// Ctrl-C handling of the varo tool. The handler only raises a flag; the progress observer turns
// the flag into the library's cancellation (its "go on" answer becomes false), the command then
// writes nothing and exits with status 130. A second Ctrl-C ends the process at once.
#pragma once

namespace varo_cli {

void InstallInterruptHandler();
bool InterruptRequested();
// Throws Interrupted when Ctrl-C was pressed.
void ThrowIfInterrupted();

}  // namespace varo_cli
