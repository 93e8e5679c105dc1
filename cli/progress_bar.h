// The progress observer the varo tool installs for every library job: a one-line bar on stderr
// with the job's caption ("Generate Grid...", "Trace Contour...") when stderr is a terminal and
// --quiet was not given, and in every case the bridge from Ctrl-C to the job's cancellation.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "varo/base/progress.h"

namespace varo_cli {

class TerminalProgressBar : public NProgress::ProgressObserver {
  public:
    // draw: whether to draw at all (the caller checks isatty and --quiet).
    explicit TerminalProgressBar(bool draw) : draw_(draw) {}

    void OnStart(const std::string& caption) override;
    bool OnProgress(std::int64_t position, std::int64_t total) override;
    void OnFinish(bool cancelled) override;
    // Ctrl-C also stops work that has nothing to report, such as a gridder's border pass.
    bool OnPoll() override;

  private:
    void drawLine(int permille, bool force);

    const bool draw_;
    std::mutex mutex_;
    std::string caption_;
    int lastPermille_ = -1;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool lineOpen_ = false;
};

// True when the bar should be drawn: stderr is a terminal and the user did not ask for quiet.
bool ShouldDrawProgress(bool quiet);

}  // namespace varo_cli
