// What the cancel tests cancel with: CancelAtReport counts the reports of a run and answers
// "stop" at the k-th (k from 1), "go on" at every other; StopAtPoll does the same with the polls
// of work that has no position to report and goes on at every report (both remember whether
// the run said it was cancelled when it finished); CancelFromQuestion is a process-wide
// cancellation check that answers "stop" from its k-th question on.
#pragma once

#include <atomic>
#include <cstdint>

#include "varo/base/cancellation.h"
#include "varo/base/progress.h"

namespace varo_test {

// Installs itself as the process-wide cancellation check for its lifetime (one at a time) and
// counts the questions; from the k-th (k from 1) on it answers "stop", so that every loop that
// asks later stops too. k = 0 never stops.
class CancelFromQuestion {
  public:
    explicit CancelFromQuestion(std::int64_t k) {
        questions_.store(0);
        from_.store(k);
        previous_ = NProgress::SetCancellationCheck(&answer);
    }
    CancelFromQuestion(const CancelFromQuestion&) = delete;
    CancelFromQuestion& operator=(const CancelFromQuestion&) = delete;
    ~CancelFromQuestion() { NProgress::SetCancellationCheck(previous_); }

    std::int64_t questions() const { return questions_.load(); }

  private:
    static bool answer() {
        const std::int64_t k = from_.load();
        return ++questions_ >= k && k > 0;
    }

    static inline std::atomic<std::int64_t> questions_{0};
    static inline std::atomic<std::int64_t> from_{0};
    NProgress::CancellationCheck previous_ = nullptr;
};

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
