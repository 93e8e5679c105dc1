/*
 * Fits a minimum-curvature surface to scattered samples at the nodes of a grid and reports how the
 * solve went. GenerateGrid checks the settings, the grid and the samples, gathers its inputs in a
 * RunState on its own stack and starts the modal job. DoThreadWork picks that state up through
 * running_, hands the solver the surface's own node array and leaves the outcome in the state.
 * GenerateGrid then turns the outcome into the report and restores undefined nodes before the
 * border pass and the optional blanking. The setters go through SetSettings, so stored settings
 * have passed CheckMinCurvatureSettings.
 */
#include "varo/mincurv/min_curvature.h"

#include "varo/grid/blanking.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <sstream>
#include <stdexcept>

#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/mincurv/detail/curvature_solver.h"

namespace NVaro {
namespace {

// A stream keeps small values readable: std::to_string would print a limit of 1e-9 as 0.000000.
std::string Number(double v) {
    std::ostringstream out;
    out.precision(10);
    out << v;
    return out.str();
}

}  // namespace

// Returns the first problem it meets, so a set with several bad values names one at a time. The
// range tests ask for "not inside" so that a NaN, which fails every ordered comparison, is refused
// too.
std::string CheckMinCurvatureSettings(const CMinCurvatureSettings& s) {
    auto tensionOk = [](double t) { return t >= 0.0 && t < 1.0; };
    if (!tensionOk(s.tension)) {
        return "tension " + Number(s.tension) +
               " is outside [0, 1): 0 is pure minimum curvature, "
               "values towards 1 approach a harmonic surface";
    }
    if (!tensionOk(s.boundaryTension)) {
        return "edge tension " + Number(s.boundaryTension) + " is outside [0, 1)";
    }
    if (!(s.convergenceLimit >= 0.0) || !std::isfinite(s.convergenceLimit)) {
        return "convergence limit " + Number(s.convergenceLimit) +
               " must be a positive number of z units (or 0 for the default)";
    }
    if (s.maxIterations < 1) {
        return "iteration limit " + std::to_string(s.maxIterations) + " must be at least 1";
    }
    // A bound is looked at only while its flag is set; equal lower and upper bounds pass the next
    // test.
    if ((s.hasLower && !std::isfinite(s.lower)) || (s.hasUpper && !std::isfinite(s.upper))) {
        return "z limits must be finite numbers";
    }
    if (s.hasLower && s.hasUpper && s.lower > s.upper) {
        return "lower z limit " + Number(s.lower) + " is above the upper limit " + Number(s.upper);
    }
    if (!(s.blankRadius >= 0.0) || !std::isfinite(s.blankRadius)) {
        return "blanking radius " + Number(s.blankRadius) +
               " must be 0 (off) or a positive distance";
    }
    if (!(s.relaxation > 0.0 && s.relaxation < 2.0)) {
        return "relaxation " + Number(s.relaxation) + " is outside (0, 2)";
    }
    return {};
}

CVaroMinCurvature::CVaroMinCurvature() = default;
CVaroMinCurvature::~CVaroMinCurvature() = default;

void CVaroMinCurvature::SetSettings(const CMinCurvatureSettings& settings) {
    const std::string problem = CheckMinCurvatureSettings(settings);
    if (!problem.empty()) {
        throw std::invalid_argument(problem);
    }
    settings_ = settings;
}

// Works on a copy, as the other single-parameter setters do: the whole set is checked with the new
// value in place, and a throw leaves settings_ untouched.
void CVaroMinCurvature::SetTension(double interior, double boundary) {
    CMinCurvatureSettings s = settings_;
    s.tension = interior;
    s.boundaryTension = boundary;
    SetSettings(s);
}

void CVaroMinCurvature::SetConvergenceLimit(double limit) {
    CMinCurvatureSettings s = settings_;
    s.convergenceLimit = limit;
    SetSettings(s);
}

void CVaroMinCurvature::SetMaxIterations(int iterations) {
    CMinCurvatureSettings s = settings_;
    s.maxIterations = iterations;
    SetSettings(s);
}

// A bound that is switched off is stored as 0, so the number passed along with it has no effect.
void CVaroMinCurvature::SetLimits(bool hasLower, double lower, bool hasUpper, double upper) {
    CMinCurvatureSettings s = settings_;
    s.hasLower = hasLower;
    s.lower = hasLower ? lower : 0.0;
    s.hasUpper = hasUpper;
    s.upper = hasUpper ? upper : 0.0;
    SetSettings(s);
}

void CVaroMinCurvature::SetBlankRadius(double radius) {
    CMinCurvatureSettings s = settings_;
    s.blankRadius = radius;
    SetSettings(s);
}

void CVaroMinCurvature::SetRelaxation(double relaxation) {
    CMinCurvatureSettings s = settings_;
    s.relaxation = relaxation;
    SetSettings(s);
}

namespace {}  // namespace

// Carries the inputs to DoThreadWork and the outcome back. It lives on GenerateGrid's stack and
// does not own the surface.
struct CVaroMinCurvature::RunState {
    CVaroSurface* surface = nullptr;
    std::vector<detail::CurvaturePoint> points;
    std::vector<std::size_t> preset;  // nodes the caller left undefined
    double limit = 0.0;
    detail::CurvatureOutcome outcome;
};

bool CVaroMinCurvature::GenerateGrid(CVaroSurface& surface, CVaroScatterData& data) {
    report_ = {};
    lastError_.clear();
    if (const std::string problem = CheckMinCurvatureSettings(settings_); !problem.empty()) {
        lastError_ = problem;
        return false;
    }
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    if (surface.data() == nullptr || nx < 2 || ny < 2 ||
        surface.nodeCount() != static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) ||
        !(surface.dx() > 0.0) || !(surface.dy() > 0.0)) {
        lastError_ =
            "the surface has no grid to fill: create it with at least 2 x 2 nodes and "
            "positive steps";
        return false;
    }
    const CGridGeometry grid{nx, ny, surface.xmin(), surface.ymin(), surface.dx(), surface.dy()};
    RunState run;

    // Samples with finite values inside the grid (to a millionth of a step); the others cannot
    // pull on any node.
    const double xlo = grid.x(0) - 1e-6 * grid.dx;
    const double xhi = grid.x(nx - 1) + 1e-6 * grid.dx;
    const double ylo = grid.y(0) - 1e-6 * grid.dy;
    const double yhi = grid.y(ny - 1) + 1e-6 * grid.dy;
    const long total = data.Size();
    for (long k = 0; k < total; ++k) {
        const double x = data.x(k);
        const double y = data.y(k);
        const double z = data.z(k);
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && x >= xlo && x <= xhi &&
            y >= ylo && y <= yhi) {
            run.points.push_back({x, y, z});
        }
    }
    report_.samplesUsed = static_cast<int>(run.points.size());
    // The third sample is the least that can fix a plane; the spread of the samples is tested
    // next.
    if (run.points.size() < 3) {
        lastError_ = "minimum curvature needs at least 3 samples inside the grid; " +
                     std::to_string(run.points.size()) + " of " + std::to_string(total) +
                     " lie inside it with finite x, y and z";
        return false;
    }
    // Negative results are codes, not sizes: -1 for a single spot, -2 for a single line. A true
    // root-mean-square is never negative, so the exact comparisons cannot catch a real one.
    const double rms = detail::PlaneResidualRms(run.points);
    if (rms == -1.0) {
        lastError_ =
            "all samples lie on one spot: minimum curvature needs samples spread in two "
            "directions";
        return false;
    }
    if (rms == -2.0) {
        lastError_ =
            "all samples lie on one line: minimum curvature needs samples spread in two "
            "directions";
        return false;
    }
    double zscale = 1.0;
    for (const auto& p : run.points) {
        zscale = std::max(zscale, std::abs(p.z));
    }
    // The second term keeps the default above zero when the samples lie exactly on a plane. With
    // rms 5 and largest |z| 2000 the limit is 5e-4; with rms 0 it is 1e-9 * 2000 = 2e-6.
    run.limit = settings_.convergenceLimit > 0.0 ? settings_.convergenceLimit
                                                 : std::max(1e-4 * rms, 1e-9 * zscale);
    report_.convergenceLimit = run.limit;

    // Nodes the caller left undefined stay so.
    const std::size_t nodes = surface.nodeCount();
    const double* values = surface.data();
    // Must run before the job, because the solver is given this same array and the marks could not
    // be told apart afterwards.
    for (std::size_t n = 0; n < nodes; ++n) {
        if (IsUndefinedValue(values[n])) {
            run.preset.push_back(n);
        }
    }

    GetFaultRange();
    run.surface = &surface;
    // Points at a local, so it has to be cleared on the normal path and on the throwing one; a
    // later DoThreadWork would otherwise follow a dangling pointer.
    running_ = &run;
    SetProgressInfo("Minimum Curvature Grid...", true);
    try {
        DoModal();
    } catch (...) {
        running_ = nullptr;
        throw;
    }
    running_ = nullptr;

    report_.cancelled = run.outcome.cancelled;
    report_.levels = run.outcome.levels;
    report_.blocks = run.outcome.blocks;
    report_.emptyBlocks = run.outcome.emptyBlocks;
    // Starts true only for an uncancelled run with at least one level; a single unconverged level
    // then turns it false.
    report_.converged = !run.outcome.cancelled && !run.outcome.levels.empty();
    for (const CMinCurvatureLevel& level : run.outcome.levels) {
        report_.totalIterations += level.iterations;
        report_.converged = report_.converged && level.converged;
    }
    double* out = surface.data();
    // A half-solved surface is never handed back: a cancelled run wipes all nodes and still counts
    // as a success, told apart by report_.cancelled.
    if (run.outcome.cancelled) {
        std::fill(out, out + nodes, kUndefinedValue);
        return true;
    }
    // Every block lacks a sample, so there is nothing to keep and the run fails.
    if (run.outcome.blocks == run.outcome.emptyBlocks) {
        std::fill(out, out + nodes, kUndefinedValue);
        lastError_ =
            "no node can be reached by a sample: the faults cut every node off from "
            "the samples";
        return false;
    }
    for (std::size_t n = 0; n < run.outcome.emptyBlockNodes.size(); ++n) {
        if (run.outcome.emptyBlockNodes[n] != 0) {
            out[n] = kUndefinedValue;
        }
    }
    run.outcome.emptyBlockNodes = {};
    for (std::size_t n : run.preset) {
        out[n] = kUndefinedValue;
    }
    // Nodes along the faults and outside the border, as in the other gridders.
    CXPand::XpandInit(surface, data);
    // The border pass can be stopped as well; the solve's convergence is then withdrawn, since its
    // nodes are thrown away.
    if (NodePassStopped()) {
        report_.cancelled = true;
        report_.converged = false;
        std::fill(out, out + nodes, kUndefinedValue);
        return true;
    }
    // Comes last, when the nodes are final. Without faults the index stays null and no sight lines
    // are tested.
    if (settings_.blankRadius > 0.0) {
        std::unique_ptr<NBase::detail::SegmentIndex> index;
        if (!faults_.empty()) {
            index = std::make_unique<NBase::detail::SegmentIndex>(faults_, grid.xmin, grid.ymin,
                                                                  grid.x(nx - 1), grid.y(ny - 1));
        }
        std::vector<double> xs(run.points.size());
        std::vector<double> ys(run.points.size());
        for (std::size_t k = 0; k < run.points.size(); ++k) {
            xs[k] = run.points[k].x;
            ys[k] = run.points[k].y;
        }
        BlankFarNodes(surface, xs, ys, index.get(), settings_.blankRadius, threadCount_);
    }
    return true;
}

// The job's body, with work to do only while GenerateGrid has set running_. It returns true for a
// cancelled solve too; the outcome carries that.
bool CVaroMinCurvature::DoThreadWork() {
    if (running_ == nullptr) {
        return false;
    }
    RunState& run = *running_;
    CVaroSurface& surface = *run.surface;
    detail::CurvatureProblem problem;
    problem.grid = {surface.xnum(), surface.ynum(), surface.xmin(),
                    surface.ymin(), surface.dx(),   surface.dy()};
    problem.values = std::span<double>(surface.data(), surface.nodeCount());
    problem.samples = run.points;
    problem.faults = std::span<const CVFault* const>(faults_.data(), faults_.size());
    problem.settings = settings_;
    problem.convergenceLimit = run.limit;
    problem.threads = NBase::detail::ResolveThreadCount(threadCount_);
    const std::int64_t levels = static_cast<std::int64_t>(
        detail::CurvatureStrides(problem.grid.columns, problem.grid.rows).size());
    const std::int64_t perLevel = settings_.maxIterations;
    // Each level owns a span of maxIterations, in 64 bits so the product does not overflow an int.
    // With 4 levels of 2000, iteration 150 of level 2 reports 4150 of 8000; a level that converges
    // early makes the count jump ahead.
    const detail::CurvatureProgress progress = [&](int level, int iteration) {
        return SetProgressInfo(level * perLevel + iteration, levels * perLevel);
    };
    run.outcome = detail::SolveMinCurvature(problem, progress);
    // A stop at the closing report cancels too: every stop the observer asks for is honoured.
    if (!run.outcome.cancelled && !SetProgressInfo(levels * perLevel, levels * perLevel)) {
        run.outcome.cancelled = true;
    }
    return true;
}

}  // namespace NVaro
