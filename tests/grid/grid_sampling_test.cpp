// Sampling a surface at points: a plane reproduced by bilinear sampling, node values returned bit
// for bit, and a table of points on a small grid with one undefined node (cells, edges, nodes,
// the margin at the last column, outside) for both methods.
#include "varo/grid/grid_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/same_bits.h"

namespace {

using NVaro::CVaroSurface;
using NVaro::kUndefinedValue;
using NVaro::SampleSurface;
using NVaro::SamplingMethod;

TEST(GridSampling, BilinearReproducesAPlane) {
    // A map-sized grid in projected coordinates; the plane's values are of order 1e3.
    CVaroSurface surface;
    ASSERT_EQ(surface.Create(41, 23, 431400.0, 6712300.0, 25.0, 12.5), 1);
    const auto plane = [](double x, double y) {
        return 1000.0 + 0.05 * (x - 431400.0) - 0.03 * (y - 6712300.0);
    };
    for (int j = 0; j < surface.ynum(); ++j) {
        for (int i = 0; i < surface.xnum(); ++i) {
            surface.SetValue(i, j, plane(surface.x(i), surface.y(j)));
        }
    }
    std::mt19937_64 random(20240611u);
    std::uniform_real_distribution<double> ux(surface.xmin(), surface.xmax());
    std::uniform_real_distribution<double> uy(surface.ymin(), surface.ymax());
    for (int k = 0; k < 2000; ++k) {
        const double x = ux(random);
        const double y = uy(random);
        const double value = SampleSurface(surface, x, y, SamplingMethod::kBilinear);
        // Only rounding separates the two: a few ulps of the node values (2.3e-13 at 1e3) and of
        // the cell weights, which come from coordinates of 7e6 (ulp 9e-10, times a slope 0.05).
        EXPECT_NEAR(value, plane(x, y), 1e-10) << "at " << x << ", " << y;
    }
}

TEST(GridSampling, PointsOnNodesGiveTheNodeValuesBitForBit) {
    // A step of 0.1 at 4e5 leaves (x(i) - xmin) / dx a few ulps off the whole number i.
    CVaroSurface surface;
    ASSERT_EQ(surface.Create(9, 7, 431400.1, 6712300.3, 0.1, 0.7), 1);
    std::mt19937_64 random(7u);
    std::normal_distribution<double> value(1000.0, 300.0);
    for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
        surface.data()[k] = value(random);
    }
    surface.SetValue(4, 3, kUndefinedValue);
    for (const SamplingMethod method : {SamplingMethod::kBilinear, SamplingMethod::kNearest}) {
        for (int j = 0; j < surface.ynum(); ++j) {
            for (int i = 0; i < surface.xnum(); ++i) {
                EXPECT_TRUE(varo_test::SameBits(
                    SampleSurface(surface, surface.x(i), surface.y(j), method), surface.z(i, j)))
                    << "node " << i << ", " << j
                    << (method == SamplingMethod::kBilinear ? " bilinear" : " nearest");
            }
        }
    }
}

// 3 x 3 nodes at x = 10, 12, 14 and y = 20, 24, 28 holding 10 i + j, except node (2, 2), which
// is undefined. Where all nodes needed are defined, bilinear values are 10 u + v with
// u = (x - 10) / 2 and v = (y - 20) / 4, all exact in binary.
CVaroSurface smallSurface() {
    CVaroSurface surface;
    surface.Create(3, 3, 10.0, 20.0, 2.0, 4.0);
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            surface.SetValue(i, j, 10.0 * i + j);
        }
    }
    surface.SetValue(2, 2, kUndefinedValue);
    return surface;
}

constexpr double kU = kUndefinedValue;

struct Case {
    std::string name;
    double x;
    double y;
    bool inside;
    double bilinear;
    double nearest;
};

TEST(GridSampling, TableOfPoints) {
    const CVaroSurface surface = smallSurface();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"centre of a defined cell, nearest rounds half up", 11.0, 22.0, true, 5.5, 11.0},
        {"inside a defined cell", 10.5, 23.0, true, 3.25, 1.0},
        {"centre of the cell with an undefined corner", 13.0, 26.0, true, kU, kU},
        {"next to the undefined corner", 13.5, 27.0, true, kU, kU},
        {"undefined corner cell, nearest node defined", 12.5, 25.0, true, kU, 11.0},
        {"edge between two defined nodes of that cell", 13.0, 24.0, true, 16.0, 21.0},
        {"edge toward the undefined node", 14.0, 26.0, true, kU, kU},
        {"on the last column", 14.0, 22.0, true, 20.5, 21.0},
        {"on the last row", 11.0, 28.0, true, 7.0, 12.0},
        {"on the undefined node", 14.0, 28.0, true, kU, kU},
        {"on a defined node", 12.0, 20.0, true, 10.0, 10.0},
        {"within 1e-9 of a step beyond the last column", 14.0 + 2e-10, 22.0, true, 20.5, 21.0},
        {"beyond the margin of the last column", 14.0 + 2e-8, 22.0, false, kU, kU},
        {"left of the first column", 9.9, 22.0, false, kU, kU},
        {"below the first row", 11.0, 19.0, false, kU, kU},
        {"x not a number", nan, 22.0, false, kU, kU},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NVaro::IsWithinSurface(surface, c.x, c.y), c.inside) << c.name;
        EXPECT_EQ(SampleSurface(surface, c.x, c.y, SamplingMethod::kBilinear), c.bilinear)
            << c.name;
        EXPECT_EQ(SampleSurface(surface, c.x, c.y, SamplingMethod::kNearest), c.nearest) << c.name;
    }
}

TEST(GridSampling, EmptySurfaceCoversNoPoint) {
    const CVaroSurface surface;
    EXPECT_FALSE(NVaro::IsWithinSurface(surface, 0.0, 0.0));
    EXPECT_EQ(SampleSurface(surface, 0.0, 0.0, SamplingMethod::kNearest), kUndefinedValue);
}

TEST(GridSampling, ArrayFormRefusesSpansOfDifferentLengths) {
    const CVaroSurface surface = smallSurface();
    const std::vector<double> x = {11.0, 12.0};
    const std::vector<double> y = {22.0};
    std::vector<double> values(2);
    EXPECT_THROW(SampleSurface(surface, x, y, SamplingMethod::kBilinear, values),
                 std::invalid_argument);
}

}  // namespace
