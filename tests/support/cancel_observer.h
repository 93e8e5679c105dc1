// The progress observer of the cancel tests: counts the reports of a run and answers "stop" at
// the k-th (k from 1), "go on" at every other; it remembers whether the run said it was
// cancelled when it finished.
#pragma once

#include <atomic>
#include <cstdint>

#include "varo/base/progress.h"

namespace varo_test {

class CancelAtReport : public NProgress::ProgressObserver {
  public:
    // k = 0 never cancels.
    explicit CancelAtReport(int k) : k_(k) {}
    bool OnProgress(std::int64_t, std::int64_t) override { return ++reports_ != k_; }
    void OnFinish(bool cancelled) override { cancelled_ = cancelled; }
    int reports() const { return reports_; }
    bool cancelled() const { return cancelled_; }

  private:
    int k_;
    std::atomic<int> reports_{0};
    std::atomic<bool> cancelled_{false};
};

}  // namespace varo_test
