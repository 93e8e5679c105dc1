// What a window job holds, for the window runs and the halo plan: the job's figures, its own
// copies of the faults and the border, the fault segment index and the whole grid's node
// coordinates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "varo/base/detail/segment_index.h"
#include "varo/xpand/window_job.h"
#include "varo/xpand/window_run.h"

namespace NVaro {

struct CXpandJob::State {
    CXpandGrid grid;
    CXpandSettings settings;
    CXpandSampleSummary samples;
    double indexedCount = 0.0;
    double sampleRadius = 0.0;
    double densityLimit = 0.0;
    double scanLimit = 0.0;
    bool marks = false;
    bool estimates = false;
    std::vector<std::unique_ptr<CVFault>> faults;  // copies; null entries kept
    std::vector<const CVFault*> faultViews;        // the same, as a span for the readers
    std::optional<NBase::CCurve> border;           // closed
    std::unique_ptr<detail::FaultSegmentIndex> faultIndex;
    std::vector<std::int64_t> faultNodes;  // ascending keys
    std::vector<double> nodeX;             // x(i), columns values
    std::vector<double> nodeY;
    // With a border and marks: the nodes inside it (IsInside nonzero) as runs of columns,
    // [insideFirst[k], insideLast[k]] for k from insideRowStart[row] to insideRowStart[row + 1],
    // ascending.
    std::vector<std::int64_t> insideRowStart;
    std::vector<std::int32_t> insideFirst;
    std::vector<std::int32_t> insideLast;
};

struct XpandJobAccess {
    static const CXpandJob::State& Of(const CXpandJob& job) { return *job.state_; }
};

namespace detail {

// Throws std::invalid_argument, naming the window and the grid, unless the window is a
// non-empty rectangle of the grid's nodes.
void CheckWindowInGrid(const CXpandGrid& grid, const CXpandWindow& window);

// Calls visit(k, id, column, row) for every sample k of the view that attaches to a node by the
// job's location rule, id being its position in the whole set (k where the view has none).
// std::invalid_argument, its message led by `user`, when the view has fewer positions than
// samples.
template <class Visit>
void ForEachAttachedSample(const CXpandJob& job, const CXpandSamples& samples, const char* user,
                           Visit&& visit) {
    const std::size_t n = std::min({samples.x.size(), samples.y.size(), samples.z.size()});
    const bool haveIds = !samples.id.empty();
    if (haveIds && samples.id.size() < n) {
        throw std::invalid_argument(std::string(user) + ": fewer sample positions than samples");
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t id = haveIds ? samples.id[k] : static_cast<std::int64_t>(k);
        int column = 0;
        int row = 0;
        if (job.Locate(id, samples.x[k], samples.y[k], samples.z[k], column, row)) {
            visit(k, id, column, row);
        }
    }
}

}  // namespace detail

}  // namespace NVaro
