// The fixture of the window-run tests: faulted data sets over a grid with a border, the
// gridder's own whole-grid run to compare with, the job of the same run, and a sample source that
// gives exactly the samples attached to a rectangle of nodes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "test_xpand.h"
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

struct RunSetup {
    const char* name;
    int nx, ny;
    double x0, y0, dx, dy;
    int samples;
    bool faults;
    bool border;
    int divisor;
    int scanStop;
    int density;  // 0: a fresh gridder's scale, exactly 1.5
    long sampleStep;
    bool sparseCorner;  // no sample in x > 600, y > 450: searches there run far
};

inline const std::vector<RunSetup>& setups() {
    static const std::vector<RunSetup> cases = {
        {"faults_border", 101, 81, 0.0, 0.0, 10.0, 10.0, 400, true, true, 8, 16, 0, 1, false},
        {"sparse_corner", 101, 81, 0.0, 0.0, 10.0, 10.0, 500, true, true, 8, 16, 0, 1, true},
        {"plain_offset_origin", 93, 77, -13.7, 5.25, 11.0, 10.5, 300, false, false, 8, 16, 0, 1,
         false},
        {"sparse_faults_no_border", 120, 97, 0.0, 0.0, 8.4, 8.4, 40, true, false, 8, 16, 0, 1,
         false},
        {"step_3_large_ratios", 64, 50, 0.0, 0.0, 16.0, 16.0, 500, true, false, 3, 100, 10000, 3,
         false},
        {"uneven_steps_set_ratio", 37, 90, 0.0, 0.0, 27.5, 8.9, 200, true, true, 1, 4, 150, 2,
         true},
    };
    return cases;
}

inline const char kFaults[] =
    "PLINE\n0,100\n300,280\n700,520\n1000,700\n"
    "PLINE\n820,0\n760,300\n"
    "PLINE\n200,800\n260,600\n";

inline void configure(NVaro::CVaroXpand& gridder, const RunSetup& s) {
    if (s.faults) {
        std::string text = kFaults;
        gridder.AddFaultage(reinterpret_cast<unsigned char*>(text.data()),
                            static_cast<unsigned long>(text.size()));
    }
    if (s.border) {
        NBase::CCurve border;
        border.AddPoint(20, 10);
        border.AddPoint(980, 60);
        border.AddPoint(900, 790);
        border.AddPoint(60, 700);
        gridder.SetBorder(border);
    }
    gridder.SetScanStopRatio(s.scanStop);
    if (s.density != 0) {
        gridder.SetDensityRatio(s.density);
    }
    gridder.SetSample(s.sampleStep);
}

// The faulted horizon, less the sparse corner, plus samples just outside every side of the grid
// (within the density distance, so they attach to edge nodes).
inline CVaroScatterData makeSamples(const RunSetup& s) {
    const CVaroScatterData all = faultedSamples(s.samples, 4242);
    CVaroScatterData data(static_cast<int>(all.Size()) + 8);
    for (long k = 0; k < all.Size(); ++k) {
        if (s.sparseCorner && all.x(k) > 600.0 && all.y(k) > 450.0) {
            continue;
        }
        data.SetNext(all.x(k), all.y(k), all.z(k));
    }
    const double x1 = s.x0 + (s.nx - 1) * s.dx;
    const double y1 = s.y0 + (s.ny - 1) * s.dy;
    data.SetNext(s.x0 - 0.4 * s.dx, s.y0 + 0.37 * (y1 - s.y0), 1900.0);
    data.SetNext(x1 + 0.6 * s.dx, s.y0 + 0.61 * (y1 - s.y0), 2300.0);
    data.SetNext(s.x0 + 0.52 * (x1 - s.x0), s.y0 - 0.8 * s.dy, 2100.0);
    data.SetNext(s.x0 + 0.23 * (x1 - s.x0), y1 + 0.3 * s.dy, 1800.0);
    return data;
}

inline CXpandGrid gridOf(const RunSetup& s) {
    return CXpandGrid{s.nx, s.ny, s.x0, s.y0, s.dx, s.dy};
}

inline CXpandSampleSummary summaryOf(const CVaroScatterData& data) {
    CXpandSampleSummary summary;
    summary.Add(std::span<const double>(data.xData(), static_cast<std::size_t>(data.Size())),
                std::span<const double>(data.yData(), static_cast<std::size_t>(data.Size())),
                std::span<const double>(data.zData(), static_cast<std::size_t>(data.Size())), 0);
    return summary;
}

// The gridder's run over the whole grid, node loop as chosen.
inline std::vector<double> wholeGrid(const RunSetup& s, CVaroScatterData& data, bool literal,
                                     TestXpand* ran = nullptr) {
    TestXpand local;
    TestXpand& gridder = ran != nullptr ? *ran : local;
    configure(gridder, s);
    gridder.SetLiteralNodeLoop(literal);
    CVaroSurface surface;
    surface.Create(s.nx, s.ny, s.x0, s.y0, s.dx, s.dy);
    EXPECT_TRUE(gridder.GenerateGrid(surface, data, s.divisor));
    return std::vector<double>(surface.data(), surface.data() + surface.nodeCount());
}

inline CXpandJob jobOf(const RunSetup& s, const CVaroScatterData& data) {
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

// Number of nodes whose bits differ, with the first one described.
inline std::size_t differences(const std::vector<double>& a, const std::vector<double>& b,
                               std::string* first = nullptr) {
    EXPECT_EQ(a.size(), b.size());
    std::size_t count = 0;
    for (std::size_t n = 0; n < std::min(a.size(), b.size()); ++n) {
        if (std::memcmp(&a[n], &b[n], sizeof(double)) != 0) {
            if (count++ == 0 && first != nullptr) {
                *first = "node " + std::to_string(n) + ": " + std::to_string(a[n]) + " vs " +
                         std::to_string(b[n]);
            }
        }
    }
    return count;
}

}  // namespace window_fixture
