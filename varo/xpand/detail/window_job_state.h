// What a window job holds, for the window runs and the halo plan: the job's figures, its own
// copies of the faults and the border, the fault segment index and the whole grid's node
// coordinates.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varo/base/detail/segment_index.h"
#include "varo/xpand/window_job.h"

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
};

struct XpandJobAccess {
    static const CXpandJob::State& Of(const CXpandJob& job) { return *job.state_; }
};

namespace detail {

// Throws std::invalid_argument, naming the window and the grid, unless the window is a
// non-empty rectangle of the grid's nodes.
void CheckWindowInGrid(const CXpandGrid& grid, const CXpandWindow& window);

}  // namespace detail

}  // namespace NVaro
