// NVaro::CVaroMinCurvature: the minimum-curvature gridder with tension. It finds the surface that
// bends least between the samples, (1 - T) del^4 z - T del^2 z = 0 away from the data, solved
// coarse to fine over a ladder of strides. Faults cut the stencil: nothing couples two nodes
// whose link crosses a fault, a sample pulls only on the nodes it can see, and each fault block
// carries its own trend. Nodes along faults, outside the border and in blocks without samples
// stay undefined (-999999). Runs as a progress job on all cores, with the same bits for any
// thread count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varo/base/progress.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/xpand/xpand_base.h"

namespace NVaro {

// The parameters of a run. The defaults are those of a fresh gridder.
struct CMinCurvatureSettings {
    // Tension of the interior and of the grid's edges, both in [0, 1): 0 is pure minimum
    // curvature, values towards 1 approach a harmonic (membrane) surface. The edge tension
    // weighs the terms of the energy that involve a node on the grid's edge.
    double tension = 0.25;
    double boundaryTension = 0.25;
    // A level's iterations stop once no node moves by more than this (z units). 0 picks 1e-4 of
    // the root-mean-square of the samples about their best-fitting plane.
    double convergenceLimit = 0.0;
    // Most iterations on each level of the stride ladder.
    int maxIterations = 2000;
    // Optional bounds on z; with both set, lower <= upper.
    bool hasLower = false;
    double lower = 0.0;
    bool hasUpper = false;
    double upper = 0.0;
    // Nodes farther than this from every sample they can see stay undefined; 0 keeps them all.
    double blankRadius = 0.0;
    // Over-relaxation of the iterations, in (0, 2).
    double relaxation = 1.4;
};

// What one level of the stride ladder did.
struct CMinCurvatureLevel {
    int stride = 1;  // nodes of the full grid between two nodes of this level
    int columns = 0;
    int rows = 0;
    int iterations = 0;
    double lastChange = 0.0;  // largest node change of the last iteration
    bool converged = false;   // lastChange fell below the limit within the iteration limit
};

// What the last run did: its levels (coarsest first), the limit it used, the fault blocks.
struct CMinCurvatureReport {
    bool converged = false;  // every level converged
    bool cancelled = false;
    double convergenceLimit = 0.0;
    int totalIterations = 0;
    int samplesUsed = 0;  // samples inside the grid with finite coordinates and z
    int blocks = 0;       // fault blocks (connected groups of nodes); 1 without faults
    int emptyBlocks = 0;  // blocks without a sample, left undefined
    std::vector<CMinCurvatureLevel> levels;
};

class CVaroMinCurvature : public CXPand, public NProgress::CProgressThreadBase {
  public:
    CVaroMinCurvature();
    CVaroMinCurvature(const CVaroMinCurvature& other) = default;
    CVaroMinCurvature& operator=(const CVaroMinCurvature& other) = default;
    ~CVaroMinCurvature() override;

    // Parameters. Each setter throws std::invalid_argument, naming the parameter and its range,
    // for a value it cannot take, and leaves the settings as they were.
    void SetTension(double interior, double boundary);
    void SetTension(double tension) { SetTension(tension, tension); }
    void SetConvergenceLimit(double limit);  // > 0, or 0 for the default
    void SetMaxIterations(int iterations);   // >= 1
    void SetLimits(bool hasLower, double lower, bool hasUpper, double upper);
    void SetBlankRadius(double radius);  // >= 0
    void SetRelaxation(double relaxation);
    // All of the above at once, checked as a whole.
    void SetSettings(const CMinCurvatureSettings& settings);
    const CMinCurvatureSettings& GetSettings() const { return settings_; }

    // Threads of the iterations: 0 or less means every core (the default). The result does not
    // depend on it.
    void SetThreadCount(int count) { threadCount_ = count; }
    int GetThreadCount() const { return threadCount_; }

    using CXPand::GenerateGrid;
    // Grids the samples onto the surface's nodes as a modal progress job ("Minimum Curvature
    // Grid..."). False, with GetLastError() saying why, when the run cannot start: fewer than 3
    // usable samples inside the grid, samples on one spot or one line, no node that a sample can
    // reach. True also when the run was cancelled (GetReport().cancelled), in the iterations or
    // in the border pass after them (which the observer's OnPoll can stop); the surface then
    // holds the undefined value at every node.
    bool GenerateGrid(CVaroSurface& surface, CVaroScatterData& data) override;

    const CMinCurvatureReport& GetReport() const { return report_; }
    const std::string& GetLastError() const { return lastError_; }

  protected:
    bool DoThreadWork() override;
    int NodePassThreads() const override { return threadCount_; }
    bool NodePassGoesOn() override { return ShouldGoOn(); }

  private:
    struct RunState;  // what GenerateGrid hands its job; lives for the call

    CMinCurvatureSettings settings_;
    CMinCurvatureReport report_;
    std::string lastError_;
    int threadCount_ = 0;
    RunState* running_ = nullptr;  // set during GenerateGrid only
};

// Checks a whole set of parameters: empty when they can run, else what is wrong with them.
std::string CheckMinCurvatureSettings(const CMinCurvatureSettings& settings);

}  // namespace NVaro
