/*
 * Keeps one terminal line on stderr up to date by returning to its start and rewriting it, and
 * turns a pending interrupt into the false that OnProgress and OnPoll return. OnStart, OnProgress
 * and OnFinish hold the mutex while drawLine works on the caption and the last drawn state.
 * lineOpen_ links drawing to finishing: OnFinish ends a line only if one was drawn.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>

#include "interrupt.h"

namespace varo_cli {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

bool ShouldDrawProgress(bool quiet) {
    return !quiet && isatty(STDERR_FILENO) == 1;
}

void TerminalProgressBar::OnStart(const std::string& caption) {
    const std::lock_guard lock(mutex_);
    caption_ = caption;
    lastPermille_ = -1;
    drawLine(0, true);
}

bool TerminalProgressBar::OnProgress(std::int64_t position, std::int64_t total) {
    if (InterruptRequested()) {
        return false;
    }
    if (draw_ && total > 0) {
        const std::lock_guard lock(mutex_);
        const std::int64_t clamped = position < 0 ? 0 : (position > total ? total : position);
        drawLine(static_cast<int>(clamped * 1000 / total), false);
    }
    return !InterruptRequested();
}

bool TerminalProgressBar::OnPoll() {
    return !InterruptRequested();
}

void TerminalProgressBar::OnFinish(bool cancelled) {
    const std::lock_guard lock(mutex_);
    if (!draw_ || !lineOpen_) {
        return;
    }
    if (cancelled) {
        std::fprintf(stderr, "\r\033[K%s cancelled\n", caption_.c_str());
    } else {
        drawLine(1000, true);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    lineOpen_ = false;
}

void TerminalProgressBar::drawLine(int permille, bool force) {
    if (!draw_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Unforced draws are dropped while the permille is unchanged or under 100 ms have passed; the
    // first and the final draw are forced, so they appear regardless.
    if (!force && (permille == lastPermille_ || now - lastDraw_ < kRedrawInterval)) {
        return;
    }
    lastPermille_ = permille;
    lastDraw_ = now;
    // 456 permille fills 456 * 30 / 1000 = 13 cells and shows 45%.
    const int filled = permille * kBarWidth / 1000;
    char bar[kBarWidth + 1];
    for (int k = 0; k < kBarWidth; ++k) {
        bar[k] = k < filled ? '#' : '.';
    }
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r\033[K%-18s [%s] %3d%%", caption_.c_str(), bar, permille / 10);
    std::fflush(stderr);
    lineOpen_ = true;
}

}  // namespace varo_cli
