// The fixture of the window-run tests over the named octant set-ups: the gridder's own
// whole-grid run to compare with, the job of the same run, and a sample source that gives
// exactly the samples attached to a rectangle of nodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "octant_setups.h"
#include "varo/xpand/xpand_window.h"

namespace window_fixture {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;
using NVaro::CXpandGrid;
using NVaro::CXpandJob;
using NVaro::CXpandSamples;
using NVaro::CXpandSampleSummary;
using NVaro::CXpandWindow;
using NVaro::CXpandWindowResult;
using octant_setups::configure;
using octant_setups::OctantSetup;
using varo_test::SameBits;

inline CXpandGrid gridOf(const OctantSetup& s) {
    return CXpandGrid{s.nx, s.ny, s.x0, s.y0, s.dx, s.dy};
}

inline CXpandSampleSummary summaryOf(const CVaroScatterData& data) {
    CXpandSampleSummary summary;
    summary.Add(std::span<const double>(data.xData(), static_cast<std::size_t>(data.Size())),
                std::span<const double>(data.yData(), static_cast<std::size_t>(data.Size())),
                std::span<const double>(data.zData(), static_cast<std::size_t>(data.Size())), 0);
    return summary;
}

// The gridder's run over the whole grid, node loop as chosen. A window job knows no node set
// undefined before the run, so none is.
inline std::vector<double> wholeGrid(const OctantSetup& s, CVaroScatterData& data, bool literal,
                                     TestXpand* ran = nullptr) {
    return octant_setups::runWholeGrid(
               s, data, {.literal = literal, .undefinedBefore = false, .gridder = ran})
        .values;
}

inline CXpandJob jobOf(const OctantSetup& s, const CVaroScatterData& data) {
    NVaro::CVaroXpand gridder;
    configure(gridder, s);
    return CXpandJob(gridder, gridOf(s), summaryOf(data), s.divisor);
}

// Exactly the samples attached to the nodes of a rectangle.
inline NVaro::CXpandSampleSource sourceOf(const CXpandJob& job, const CVaroScatterData& data,
                                          int* calls = nullptr) {
    return [&job, &data, calls](const CXpandWindow& nodes, std::vector<double>& x,
                                std::vector<double>& y, std::vector<double>& z,
                                std::vector<std::int64_t>& id) {
        if (calls != nullptr) {
            ++*calls;
        }
        for (long k = 0; k < data.Size(); ++k) {
            int column = 0;
            int row = 0;
            if (job.Locate(k, data.x(k), data.y(k), data.z(k), column, row) &&
                nodes.contains(column, row)) {
                x.push_back(data.x(k));
                y.push_back(data.y(k));
                z.push_back(data.z(k));
                id.push_back(k);
            }
        }
    };
}

// Values of the grid of a window result placed into a whole-grid array.
inline void place(const CXpandWindowResult& r, int nx, std::vector<double>& grid) {
    const CXpandWindow& w = r.window;
    for (int j = w.row0; j <= w.row1; ++j) {
        for (int i = w.column0; i <= w.column1; ++i) {
            grid[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx] =
                r.values[static_cast<std::size_t>(j - w.row0) * w.columns() +
                         static_cast<std::size_t>(i - w.column0)];
        }
    }
}

}  // namespace window_fixture
