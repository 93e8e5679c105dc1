// Hostile grids for the contour tracer: NaN and infinite node values and levels, values and
// coordinates near the double range, steps of 1e-300, zero and NaN steps, grids of 1 x N and
// 2 x 2, twenty thousand levels, borders that cross themselves. Every run ends; every vertex
// of a grid with finite coordinates is finite and lies in the grid's box; the writers write.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "varo/contour/contour_tracer.h"

namespace {

namespace fs = std::filesystem;
using NVaro::CVaroContour;
using NVaro::CVaroSurface;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* name;
    int nx, ny;
    double x0, y0, dx, dy;
    std::vector<double> values;  // x fastest
    std::vector<double> levels;
    int lines;  // expected number of lines, or -1 when only the invariants are checked
};

const std::vector<double> kPeak = {0, 0, 0, 0, 9, 0, 0, 0, 0};

TEST(HostileContour, EveryGridAndLevelEndsWithSoundLines) {
    std::vector<double> manyLevels;
    for (int k = 0; k < 20000; ++k) {
        manyLevels.push_back(k * 1e-4);
    }
    // clang-format off
    const std::vector<Case> cases = {
        {"peak", 3, 3, 0, 0, 1, 1, kPeak, {4.5}, 1},
        // A NaN node is low, like a node equal to the level: a NaN peak gives no line.
        {"nan_peak", 3, 3, 0, 0, 1, 1, {0, 0, 0, 0, kNaN, 0, 0, 0, 0}, {4.5}, 0},
        {"nan_corner", 3, 3, 0, 0, 1, 1, {kNaN, 0, 0, 0, 9, 0, 0, 0, 0}, {4.5}, 1},
        {"infinite_peak", 3, 3, 0, 0, 1, 1, {0, 0, 0, 0, kInf, 0, 0, 0, 0}, {4.5}, -1},
        // Minus infinity is below -9999.9: undefined, it breaks every line around it.
        {"minus_infinite_pit", 3, 3, 0, 0, 1, 1, {9, 9, 9, 9, -kInf, 9, 9, 9, 9}, {4.5}, 0},
        {"values_near_the_double_range", 3, 3, 0, 0, 1, 1,
         {-1e308, -1e308, -1e308, -1e308, 1.7e308, -1e308, 0, 0, 0}, {4.5, 0, 1e308}, -1},
        {"nan_and_infinite_levels", 3, 3, 0, 0, 1, 1, kPeak, {kNaN, kInf, -kInf}, 0},
        {"coordinates_near_1e300", 3, 3, 1e300, 1e300, 1e298, 1e298, kPeak, {4.5}, 1},
        {"steps_of_1e300", 3, 3, -1e308, -1e308, 1e300, 1e300, kPeak, {4.5}, 1},
        // Segments shorter than 1e-8 on both axes lift the pen: no line on such a grid.
        {"steps_of_1e-300", 3, 3, 0, 0, 1e-300, 1e-300, kPeak, {4.5}, 0},
        {"zero_steps", 3, 3, 0, 0, 0, 0, kPeak, {4.5}, 0},
        {"grid_2x2", 2, 2, 0, 0, 1, 1, {0, 9, 9, 0}, {4.5}, 2},
        {"many_levels", 3, 3, 0, 0, 1, 1, kPeak, manyLevels, 20000},
        {"long_thin_grid", 1000, 2, 0, 0, 1, 1, [] {
             std::vector<double> v(2000);
             for (int i = 0; i < 1000; ++i) {
                 v[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(1000 + i)] = i % 2;
             }
             return v;
         }(), {0.5}, 999},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroSurface surface;
        ASSERT_EQ(surface.Create(c.nx, c.ny, c.x0, c.y0, c.dx, c.dy), 1);
        ASSERT_EQ(c.values.size(), surface.nodeCount());
        std::copy(c.values.begin(), c.values.end(), surface.data());
        std::vector<double> levels = c.levels;
        CVaroContour tracer;
        EXPECT_TRUE(tracer.Contour(surface, levels, nullptr));
        if (c.lines >= 0) {
            EXPECT_EQ(tracer.ContourNumber(), c.lines);
        }
        for (const NVaro::CVContour& line : tracer.GetContours()) {
            for (const NBase::CPoint3D& p : line.GetPoints()) {
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
                EXPECT_GE(p.x, surface.xmin());
                EXPECT_LE(p.x, surface.xmax());
                EXPECT_GE(p.y, surface.ymin());
                EXPECT_LE(p.y, surface.ymax());
            }
        }
        // A bow-tie border over the grid: every kept vertex is inside it.
        NBase::CCurve bowTie;
        bowTie.AddPoint(surface.xmin(), surface.ymin());
        bowTie.AddPoint(surface.xmax(), surface.ymax());
        bowTie.AddPoint(surface.xmax(), surface.ymin());
        bowTie.AddPoint(surface.xmin(), surface.ymax());
        tracer.Cutoff(bowTie);
        for (const NVaro::CVContour& line : tracer.GetContours()) {
            for (const NBase::CPoint3D& p : line.GetPoints()) {
                EXPECT_NE(bowTie.IsInside(p.x, p.y), 0);
            }
        }
        // Each case writes into a folder of its own, so that a file found is this case's.
        const varo_test::ScratchFolder dir;
        tracer.PrintContours(dir.path("contours.txt").c_str(), "grid");
        EXPECT_TRUE(fs::exists(dir.path("contours.txt")));
        surface.WriteGrid3DMesh(dir.path("mesh.txt").c_str());
        EXPECT_TRUE(fs::exists(dir.path("mesh.txt")));
    }
}

// Grids without a cell give no line: the multi-level run refuses, the one-level form adds none.
TEST(HostileContour, GridsWithoutACellGiveNoLine) {
    for (const auto& [nx, ny] : {std::pair{1, 50}, std::pair{50, 1}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(nx) + " x " + std::to_string(ny));
        CVaroSurface surface;
        ASSERT_EQ(surface.Create(nx, ny, 0, 0, 1, 1), 1);
        for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
            surface.data()[k] = static_cast<double>(k % 2);
        }
        std::vector<double> levels = {0.5};
        CVaroContour tracer;
        EXPECT_FALSE(tracer.Contour(surface, levels, nullptr));
        tracer.Contour(surface, 0.5, "m");
        EXPECT_EQ(tracer.ContourNumber(), 0);
    }
    CVaroSurface empty;
    std::vector<double> levels = {0.5};
    CVaroContour tracer;
    EXPECT_FALSE(tracer.Contour(empty, levels, nullptr));
    EXPECT_EQ(tracer.ContourNumber(), 0);
}

// A grid whose steps are NaN has NaN coordinates; tracing it ends, and only the coordinates of
// its vertices are NaN.
TEST(HostileContour, NaNStepsEnd) {
    CVaroSurface surface;
    ASSERT_EQ(surface.Create(3, 3, 0, 0, kNaN, 1), 1);
    std::copy(kPeak.begin(), kPeak.end(), surface.data());
    std::vector<double> levels = {4.5};
    CVaroContour tracer;
    EXPECT_TRUE(tracer.Contour(surface, levels, nullptr));
    for (const NVaro::CVContour& line : tracer.GetContours()) {
        for (const NBase::CPoint3D& p : line.GetPoints()) {
            EXPECT_TRUE(std::isfinite(p.y));
        }
    }
}

// Borders with NaN, infinite or huge vertices clip the lines without crashing: every kept
// vertex is one the border holds inside.
TEST(HostileContour, NonFiniteBordersClipLinesSoundly) {
    const std::vector<std::vector<std::pair<double, double>>> borders = {
        {{0, 0}, {kNaN, 0}, {20, 20}, {0, 20}},
        {{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}},
        {{-kInf, -kInf}, {kInf, -kInf}, {kInf, kInf}, {-kInf, kInf}},
        {{-1.7e308, -1.7e308}, {1.7e308, -1.7e308}, {1.7e308, 1.7e308}, {-1.7e308, 1.7e308}},
    };
    for (std::size_t b = 0; b < borders.size(); ++b) {
        SCOPED_TRACE("border " + std::to_string(b));
        CVaroSurface surface;
        ASSERT_EQ(surface.Create(3, 3, 0, 0, 10, 10), 1);
        std::copy(kPeak.begin(), kPeak.end(), surface.data());
        std::vector<double> levels = {2, 4.5, 7};
        CVaroContour tracer;
        ASSERT_TRUE(tracer.Contour(surface, levels, nullptr));
        NBase::CCurve border;
        for (const auto& [x, y] : borders[b]) {
            border.AddPoint(x, y);
        }
        tracer.Cutoff(border);
        for (const NVaro::CVContour& line : tracer.GetContours()) {
            for (const NBase::CPoint3D& p : line.GetPoints()) {
                EXPECT_NE(border.IsInside(p.x, p.y), 0);
            }
        }
    }
}

}  // namespace
