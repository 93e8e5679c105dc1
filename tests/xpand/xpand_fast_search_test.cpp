// The event search of the optimised node loop (runs of empty rings passed over, cones and gap
// tables, blocks of rings) against the literal node loop, bit for bit, with the run statistics
// and the search state left by the last node, on set-ups drawn at random. The named set-ups
// where passing over rings could go wrong are in octant_setups.h, compared in
// xpand_equivalence_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "octant_setups.h"

namespace {

using octant_setups::OctantSetup;
using octant_setups::Outcome;
using octant_setups::Point;
using octant_setups::RunOptions;

// Set-ups drawn at random from a fixed seed: grid shapes, steps (irregular, reversed, tiny and
// huge), sparse and clustered samples with some outside the grid or not finite, undefined
// blocks and stop ratios.
TEST(XpandFastSearch, MatchesTheLiteralLoopOnRandomSetUps) {
    std::mt19937 random(20261222);
    const auto pick = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const auto unit = [&random] {
        return std::uniform_real_distribution<double>(0.0, 1.0)(random);
    };
    const double steps[] = {1.0, 0.7, 1.0 / 3.0, 10.0, -2.5, 1e-150, 3e140, 0.1};
    for (int round = 0; round < 40; ++round) {
        OctantSetup c{.name = "random_" + std::to_string(round), .nx = pick(4, 70)};
        c.ny = pick(4, 70);
        SCOPED_TRACE(c.name);
        c.dx = steps[pick(0, 7)];
        c.dy = pick(0, 1) == 0 ? c.dx : steps[pick(0, 7)];
        c.x0 = (unit() - 0.5) * 1e3 * std::fabs(c.dx);
        c.y0 = (unit() - 0.5) * 1e3 * std::fabs(c.dy);
        const int count = pick(3, 60);
        const bool clustered = pick(0, 1) == 1;
        const unsigned seed = random();
        c.samples = [count, clustered, seed](const OctantSetup& shape) {
            std::mt19937 r(seed);
            std::uniform_real_distribution<double> u(-0.1, 1.1);
            const double w = shape.dx * (shape.nx - 1);
            const double h = shape.dy * (shape.ny - 1);
            std::vector<Point> p;
            for (int k = 0; k < count; ++k) {
                double fx = u(r);
                double fy = u(r);
                if (clustered) {
                    fx = 0.2 + 0.1 * fx;
                    fy = 0.7 + 0.1 * fy;
                }
                p.push_back({shape.x0 + fx * w, shape.y0 + fy * h, 100.0 * u(r)});
            }
            if (count % 7 == 0) {
                p[0].z = std::numeric_limits<double>::quiet_NaN();
            }
            return octant_setups::dataOf(p);
        };
        c.scanStop = pick(1, 100);
        c.density = pick(1, 400);
        c.divisor = pick(1, 12);
        c.sampleStep = pick(1, 3);
        if (pick(0, 3) == 0) {
            c.undefinedBefore.column0 = pick(0, c.nx - 1);
            c.undefinedBefore.column1 = pick(c.undefinedBefore.column0, c.nx);
            c.undefinedBefore.row0 = pick(0, c.ny - 1);
            c.undefinedBefore.row1 = pick(c.undefinedBefore.row0, c.ny);
        }
        const Outcome literal = runWholeGrid(c, RunOptions{.literal = true, .threads = 1});
        expectSameRun(literal, runWholeGrid(c, RunOptions{.threads = 1}));
        expectSameRun(literal, runWholeGrid(c, RunOptions{.threads = 4}));
    }
}

}  // namespace
