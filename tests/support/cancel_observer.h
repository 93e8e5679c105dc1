// The progress observers of the cancel tests. CancelAtReport counts the reports of a run and
// answers "stop" at the k-th (k from 1), "go on" at every other; StopAtPoll does the same with
// the polls of work that has no position to report and goes on at every report. Both remember
// whether the run said it was cancelled when it finished.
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

class StopAtPoll : public NProgress::ProgressObserver {
  public:
    // k = 0 never stops.
    explicit StopAtPoll(int k) : k_(k) {}
    bool OnPoll() override { return ++polls_ != k_; }
    bool OnProgress(std::int64_t, std::int64_t) override {
        ++reports_;
        return true;
    }
    void OnFinish(bool cancelled) override { cancelled_ = cancelled; }
    int polls() const { return polls_; }
    int reports() const { return reports_; }
    bool cancelled() const { return cancelled_; }

  private:
    int k_;
    std::atomic<int> polls_{0};
    std::atomic<int> reports_{0};
    std::atomic<bool> cancelled_{false};
};

}  // namespace varo_test
