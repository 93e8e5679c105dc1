// Errors of the varo tool. Every refusal reaches the user as one line on stderr and a non-zero
// exit status; the command code throws these and main turns them into that line.
#pragma once

#include <stdexcept>
#include <string>

namespace varo_cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,        // bad input, a file that cannot be read or written, a refused run
    kExitUsage = 2,          // unknown command, option or extension; a malformed option value
    kExitInterrupted = 130,  // Ctrl-C: 128 + SIGINT, as shells report it (SIGTERM 143, SIGHUP 129)
};

// A refusal with its message (without the "varo COMMAND: " prefix) and exit status.
class CliError : public std::runtime_error {
  public:
    explicit CliError(const std::string& message, int status = kExitFailure)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

// A mistake on the command line: exit status 2 and a pointer to --help.
class UsageError : public CliError {
  public:
    explicit UsageError(const std::string& message) : CliError(message, kExitUsage) {}
};

// The user pressed Ctrl-C, or SIGTERM or SIGHUP arrived: the running job was cancelled and
// nothing was written. Exit status 128 + the signal number, as shells report it.
class Interrupted : public CliError {
  public:
    explicit Interrupted(int signal = 2)
        : CliError(signal == 2
                       ? std::string("interrupted, no output written")
                       : std::string(signal == 15 ? "terminated (SIGTERM)" : "hung up (SIGHUP)") +
                             ", no output written",
                   128 + signal) {}
};

}  // namespace varo_cli
