// The numerical core of the minimum-curvature gridder: fault blocks and their trend planes, the
// ladder of strides from coarse to fine, the fault-cut energy on each level and its relaxation.
// The gridder class checks the inputs and reports progress; everything numerical is here.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "varo/grid/grid_geometry.h"
#include "varo/mincurv/min_curvature.h"

namespace NVaro {
class CVFault;
}

namespace NVaro::detail {

// A sample the solve uses: inside the grid, finite.
struct CurvaturePoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct CurvatureProblem {
    CGridGeometry grid;
    std::span<double> values;  // grid.nodeCount() values, row by row; written by the solve
    std::span<const CurvaturePoint> samples;
    std::span<const CVFault* const> faults;  // range rectangles up to date
    CMinCurvatureSettings settings;
    double convergenceLimit = 0.0;  // > 0, already resolved
    int threads = 1;                // resolved thread count
};

// Called before every iteration with the level index, the iteration within the level and the
// iteration limit; false stops the solve.
using CurvatureProgress = std::function<bool(int level, int iteration)>;

struct CurvatureOutcome {
    bool cancelled = false;
    int blocks = 0;
    int emptyBlocks = 0;
    std::vector<CMinCurvatureLevel> levels;
    // Nodes whose block holds no sample (row by row, one byte per node: 1 = empty block); empty
    // when every block holds a sample.
    std::vector<std::uint8_t> emptyBlockNodes;
};

// The strides of the ladder for a grid, coarsest first: powers of two while the coarser level
// keeps at least 5 nodes along each axis; always ends with 1.
std::vector<int> CurvatureStrides(int columns, int rows);

// Root-mean-square of the samples about their least-squares plane; negative when the samples
// do not span a plane (all on one spot: -1, all on one line: -2).
double PlaneResidualRms(std::span<const CurvaturePoint> samples);

// Solves the problem into problem.values (every node gets a value; the caller blanks).
CurvatureOutcome SolveMinCurvature(const CurvatureProblem& problem,
                                   const CurvatureProgress& progress);

}  // namespace NVaro::detail
