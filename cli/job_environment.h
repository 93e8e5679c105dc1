// What every command that runs library jobs sets up: the terminal progress bar (or a silent
// observer that still maps Ctrl-C to cancel) as the process-wide progress observer.
#pragma once

#include "progress_bar.h"

namespace varo_cli {

class JobEnvironment {
  public:
    explicit JobEnvironment(bool quiet);
    JobEnvironment(const JobEnvironment&) = delete;
    JobEnvironment& operator=(const JobEnvironment&) = delete;
    ~JobEnvironment();

    bool quiet() const { return quiet_; }

  private:
    bool quiet_;
    TerminalProgressBar bar_;
    NProgress::ProgressObserver* previous_;
};

}  // namespace varo_cli
