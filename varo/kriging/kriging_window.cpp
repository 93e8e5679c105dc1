/*
 * Estimates the nodes of one window of a grid by kriging and returns them row by row. The
 * settings, window and sample spans are checked first, then the samples are merged and a single
 * estimator is built over them. A team of threads shares that estimator and divides the window's
 * rows, each member using its own workspace. Results start as undefined, and a node's entry is
 * overwritten only when its estimate succeeds.
 */
#include "varo/kriging/kriging_window.h"

#include <algorithm>
#include <stdexcept>

#include "varo/base/detail/thread_runner.h"
#include "varo/xpand/detail/window_job_state.h"

namespace NKGrid {

CKrigingWindowResult RunKrigingWindow(const CKrigingSettings& settings, const NVaro::CXpandJob& job,
                                      const NVaro::CXpandWindow& window,
                                      const NVaro::CXpandSamples& samples, bool withStd,
                                      int threads) {
    if (const std::string problem = CheckKrigingSettings(settings); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    // The negated comparison also rejects a NaN distance, for which > is false.
    if (settings.neighbours <= 0 || !(settings.maxDistance > 0.0)) {
        throw std::invalid_argument(
            "kriging in windows needs a local neighbourhood and a search distance (neighbours "
            "and maxDistance above 0), which bound the samples each window needs");
    }
    const NVaro::CXpandGrid& grid = job.Grid();
    NVaro::detail::CheckWindowInGrid(grid, window);
    // Coordinate spans of unequal length are cut to the shortest, so x, y and z stay paired by
    // index.
    const std::size_t n = std::min({samples.x.size(), samples.y.size(), samples.z.size()});
    if (!samples.id.empty() && samples.id.size() < n) {
        throw std::invalid_argument("kriging window: fewer sample positions than samples");
    }
    // An empty id span is passed as it is, since first(n) on it would be out of range for n above
    // 0.
    CKrigingSamples merged =
        MergeCoincidentSamples(samples.x.first(n), samples.y.first(n), samples.z.first(n),
                               samples.id.empty() ? samples.id : samples.id.first(n));
    CKrigingWindowResult result;
    result.window = window;
    const std::size_t nodes =
        static_cast<std::size_t>(window.columns()) * static_cast<std::size_t>(window.rows());
    result.values.assign(nodes, NVaro::kUndefinedValue);
    if (withStd) {
        result.stddev.assign(nodes, NVaro::kUndefinedValue);
    }
    // The whole-grid run estimates nothing from fewer than 3 samples; a window may hold fewer
    // and still be part of a run that does.
    if (!job.EstimatesNodes() || merged.size() == 0) {
        return result;
    }
    const NBase::detail::SegmentIndex* faults = NVaro::XpandJobAccess::Of(job).faultIndex.get();
    const CKrigingEstimator estimator(settings, std::move(merged), faults);
    const int members = NBase::detail::ResolveThreadCount(threads);
    // Scratch is per member and each call fills one row, so threads share no written element and
    // need no lock.
    std::vector<CKrigingEstimator::Workspace> workspaces(static_cast<std::size_t>(members));
    NBase::detail::WorkerTeam team(members);
    team.ForEachOnMember(window.rows(), [&](std::int64_t r, int member) {
        const int j = window.row0 + static_cast<int>(r);
        CKrigingEstimator::Workspace& ws = workspaces[static_cast<std::size_t>(member)];
        for (int i = window.column0; i <= window.column1; ++i) {
            if (job.IsUndefinedNode(i, j)) {
                continue;
            }
            // The offset is relative to the window: with columns 10 to 14 and row0 = 3, node (12,
            // 4) has r = 1 and lands at 1 * 5 + 2 = 7.
            const std::size_t at =
                static_cast<std::size_t>(r) * static_cast<std::size_t>(window.columns()) +
                static_cast<std::size_t>(i - window.column0);
            double value = 0.0;
            double sd = 0.0;
            if (estimator.Estimate(grid.x(i), grid.y(j), ws, value, withStd ? &sd : nullptr) ==
                CKrigingEstimator::Outcome::kEstimated) {
                result.values[at] = value;
                if (withStd) {
                    result.stddev[at] = sd;
                }
            }
        }
    });
    return result;
}

}  // namespace NKGrid
