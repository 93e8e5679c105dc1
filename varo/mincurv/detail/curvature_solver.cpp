#include "varo/mincurv/detail/curvature_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numeric>

#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/base/predicates.h"
#include "varo/xpand/fault.h"

namespace NVaro::detail {
namespace {

// Per-node bits of a level.
constexpr std::uint8_t kLinkEast = 1;     // the link to (i + 1, j) couples the two nodes
constexpr std::uint8_t kLinkNorth = 2;    // the link to (i, j + 1) couples the two nodes
constexpr std::uint8_t kCellTouched = 4;  // a fault may pass through cell (i, j)-(i + 1, j + 1)
constexpr std::uint8_t kInterior = 8;     // every energy term around the node is present
constexpr std::uint8_t kSampled = 16;     // a sample lies in one of the node's four cells

// Weight of a sample's squared misfit beside the terms of the full grid's energy, whose
// diagonal is 20 for an interior node: the surface passes within a few hundredths of the local
// curvature response of each sample. Stiffer weights slow the relaxation where samples crowd
// the cells; much softer ones smooth the data away.
constexpr double kSampleWeight = 1000.0;

// Levels of at most this many nodes are relaxed on the calling thread alone.
constexpr std::int64_t kSerialNodes = 16384;

struct Plane {
    double a = 0.0;
    double bx = 0.0;
    double by = 0.0;
    double xc = 0.0;
    double yc = 0.0;
    double at(double x, double y) const { return a + bx * (x - xc) + by * (y - yc); }
};

// Least-squares plane through points; false (and the mean as a level plane) when they do not
// span a plane. Sums run in the order given.
template <class Points>
bool FitPlane(const Points& points, Plane& plane, int& rank) {
    const double n = static_cast<double>(points.size());
    plane = {};
    rank = 0;
    if (points.empty()) {
        return false;
    }
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (const CurvaturePoint& p : points) {
        sx += p.x;
        sy += p.y;
        sz += p.z;
    }
    plane.xc = sx / n;
    plane.yc = sy / n;
    plane.a = sz / n;
    double cxx = 0.0, cyy = 0.0, cxy = 0.0, cxz = 0.0, cyz = 0.0;
    for (const CurvaturePoint& p : points) {
        const double dx = p.x - plane.xc;
        const double dy = p.y - plane.yc;
        const double dz = p.z - plane.a;
        cxx += dx * dx;
        cyy += dy * dy;
        cxy += dx * dy;
        cxz += dx * dz;
        cyz += dy * dz;
    }
    const double spread = cxx + cyy;
    // The spread is measured against the coordinates' own size, so that points a rounding error
    // apart count as one spot.
    double scale = 0.0;
    for (const CurvaturePoint& p : points) {
        scale = std::max({scale, std::abs(p.x), std::abs(p.y)});
    }
    const double tiny = 1e-24 * n * std::max(scale * scale, 1e-300);
    if (!(spread > tiny)) {
        return false;
    }
    rank = 1;
    const double det = cxx * cyy - cxy * cxy;
    // Points on one line leave the determinant at rounding level of the spread squared.
    if (!(det > 1e-12 * spread * spread)) {
        return false;
    }
    rank = 2;
    plane.bx = (cxz * cyy - cyz * cxy) / det;
    plane.by = (cyz * cxx - cxz * cxy) / det;
    return true;
}

struct Segment {
    double ax, ay, bx, by;
};

// Runs of nodes along each row that the east links join, each with the fault block it lies in.
struct RowRuns {
    std::vector<int> rowStart;  // rows + 1 offsets into the run arrays
    std::vector<int> column;    // first column of each run
    std::vector<int> block;     // block of each run

    int blockAt(int i, int j) const {
        const auto first = column.begin() + rowStart[j];
        const auto last = column.begin() + rowStart[j + 1];
        const auto run = std::upper_bound(first, last, i) - 1;
        return block[static_cast<std::size_t>(run - column.begin())];
    }
};

// The run, and the block, of each node of row j, walked with ascending i.
struct RunCursor {
    const RowRuns& runs;
    int run;
    int end;
    RunCursor(const RowRuns& r, int j) : runs(r), run(r.rowStart[j]), end(r.rowStart[j + 1]) {}
    int runAt(int i) {
        while (run + 1 < end && runs.column[run + 1] <= i) {
            ++run;
        }
        return run;
    }
    int blockAt(int i) { return runs.block[runAt(i)]; }
};

// A sample's misfit on one level: the weights of the four corners of its cell (lower left,
// lower right, upper left, upper right; 0 for a corner it cannot see) and its z.
struct SampleTerm {
    int column = 0;
    double c[4] = {};
    double z = 0.0;
};

// The summed misfit terms of all samples in one cell: half-gradient (m z - b) and diagonal m,
// over the cell's corners in SampleTerm's order, weight included.
struct CellTerm {
    int column = 0;
    double m[4][4] = {};
    double b[4] = {};
};

struct Level {
    int stride = 1;
    int nx = 0;
    int ny = 0;
    double hx = 0.0;
    double hy = 0.0;
    const CGridGeometry* grid = nullptr;
    std::vector<double> ownValues;
    double* z = nullptr;
    std::vector<std::uint8_t> flags;
    RowRuns runs;
    std::vector<SampleTerm> terms;
    std::vector<int> termRowStart;  // cell rows + 1 offsets into terms (or cellTerms)
    bool aggregated = false;        // the samples' terms are held summed by cell
    std::vector<CellTerm> cellTerms;
    double curvatureWeight = 1.0;  // (full-grid step / this level's step)^2
    double membraneWeight = 1.0;
    // The samples weigh against the curvature as on the full grid: coarse levels, where many
    // samples share a cell, would otherwise be a stiff least-squares fit the relaxation crawls
    // through.
    double sampleWeight = kSampleWeight;

    double x(int i) const { return grid->x(i * stride); }
    double y(int j) const { return grid->y(j * stride); }
    std::size_t index(int i, int j) const {
        return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx;
    }
};

class Solver {
  public:
    Solver(const CurvatureProblem& problem, const CurvatureProgress& progress)
        : problem_(problem), progress_(progress), team_(problem.threads) {
        for (const CVFault* fault : problem.faults) {
            if (fault == nullptr) {
                continue;
            }
            for (int k = 0; k + 1 < fault->Count(); ++k) {
                segments_.push_back({fault->x(k), fault->y(k), fault->x(k + 1), fault->y(k + 1)});
            }
        }
        // Tension acts at the scale of the data: its terms are weighed against the curvature
        // terms as if the grid's step were the mean spacing of the samples. The surface then
        // keeps its shape when the grid is refined, where tension counted in grid steps would
        // grow fourfold with every halving of the step.
        const CGridGeometry& grid = problem.grid;
        const double area = grid.dx * (grid.columns - 1) * grid.dy * (grid.rows - 1);
        const double spacing2 =
            area / static_cast<double>(std::max<std::size_t>(problem.samples.size(), 1));
        membraneScale_ = spacing2 > 0.0 ? std::min(1.0, grid.dx * grid.dx / spacing2) : 1.0;
        if (!segments_.empty()) {
            const CGridGeometry& g = problem.grid;
            index_ = std::make_unique<NBase::detail::SegmentIndex>(
                problem.faults, g.xmin, g.ymin, g.x(g.columns - 1), g.y(g.rows - 1));
        }
    }

    CurvatureOutcome run();

  private:
    bool crosses(double px, double py, double qx, double qy) const {
        return index_ != nullptr && index_->Crosses(px, py, qx, qy);
    }
    void makeLevel(Level& level, int stride, double* values);
    void cutLinksByFaults(Level& level);
    void findFineBlocks(Level& fine);
    void assignRunsToBlocks(Level& level);
    void assignSampleBlocks(const Level& fine);
    void fitPlanes();
    void buildTerms(Level& level);
    void markInterior(Level& level);
    void initialiseFromPlanes(Level& level);
    void fillFrom(const Level& coarse, Level& fine);
    double relaxRow(Level& level, int j) const;
    double sweep(Level& level);
    int transferWeights(const Level& coarse, const Level& fine, int i, int j, int block,
                        std::size_t corner[4], double w[4]) const;
    double clampToLimits(double v) const {
        const CMinCurvatureSettings& s = problem_.settings;
        if (s.hasLower && v < s.lower) {
            v = s.lower;
        }
        if (s.hasUpper && v > s.upper) {
            v = s.upper;
        }
        return v;
    }

    const CurvatureProblem& problem_;
    const CurvatureProgress& progress_;
    NBase::detail::WorkerTeam team_;
    std::vector<Segment> segments_;
    std::unique_ptr<NBase::detail::SegmentIndex> index_;
    const RowRuns* fineRuns_ = nullptr;
    int blockCount_ = 1;
    std::vector<int> sampleBlock_;  // per sample; -1: seen by no node
    std::vector<Plane> planes_;     // per block
    std::vector<int> blockSamples_;
    std::vector<double> rowChange_;
    double membraneScale_ = 1.0;
};

void Solver::makeLevel(Level& level, int stride, double* values) {
    const CGridGeometry& g = problem_.grid;
    level.stride = stride;
    level.grid = &g;
    // A coarser level reaches to or just beyond the grid's last column and row, so that every
    // sample and every node of the grid lies inside one of its cells.
    level.nx = (g.columns - 2 + stride) / stride + 1;
    level.ny = (g.rows - 2 + stride) / stride + 1;
    level.hx = g.dx * stride;
    level.hy = g.dy * stride;
    level.curvatureWeight = 1.0 / (static_cast<double>(stride) * stride);
    level.membraneWeight = membraneScale_;
    level.sampleWeight = kSampleWeight * level.curvatureWeight;
    const std::size_t count = static_cast<std::size_t>(level.nx) * level.ny;
    if (values != nullptr) {
        level.z = values;
    } else {
        level.ownValues.assign(count, 0.0);
        level.z = level.ownValues.data();
    }
    level.flags.assign(count, 0);
    for (int j = 0; j < level.ny; ++j) {
        for (int i = 0; i < level.nx; ++i) {
            std::uint8_t f = 0;
            if (i + 1 < level.nx) {
                f |= kLinkEast;
            }
            if (j + 1 < level.ny) {
                f |= kLinkNorth;
            }
            level.flags[level.index(i, j)] = f;
        }
    }
    cutLinksByFaults(level);
}

// Every link that shares a point with a fault segment is cut, and every cell a fault may pass
// through is marked. Each segment is clipped to the grid and walked in pieces of about two cells,
// so that the work follows the faults' length, not the grid's size.
void Solver::cutLinksByFaults(Level& level) {
    const double x0 = level.x(0);
    const double y0 = level.y(0);
    const double x1 = level.x(level.nx - 1);
    const double y1 = level.y(level.ny - 1);
    for (const Segment& s : segments_) {
        if (!std::isfinite(s.ax) || !std::isfinite(s.ay) || !std::isfinite(s.bx) ||
            !std::isfinite(s.by)) {
            continue;
        }
        // Clip the segment's parameter range to the grid widened by a cell (Liang-Barsky).
        double t0 = 0.0;
        double t1 = 1.0;
        const double dx = s.bx - s.ax;
        const double dy = s.by - s.ay;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {s.ax - (x0 - level.hx), (x1 + level.hx) - s.ax, s.ay - (y0 - level.hy),
                             (y1 + level.hy) - s.ay};
        bool outside = false;
        for (int k = 0; k < 4 && !outside; ++k) {
            if (p[k] == 0.0) {
                outside = q[k] < 0.0;
            } else {
                const double t = q[k] / p[k];
                if (p[k] < 0.0) {
                    t0 = std::max(t0, t);
                } else {
                    t1 = std::min(t1, t);
                }
                outside = t0 > t1;
            }
        }
        if (outside) {
            continue;
        }
        const double span =
            std::max(std::abs(dx) * (t1 - t0) / level.hx, std::abs(dy) * (t1 - t0) / level.hy);
        const int pieces = std::max(1, static_cast<int>(std::ceil(span / 2.0)));
        for (int piece = 0; piece < pieces; ++piece) {
            const double ta = t0 + (t1 - t0) * piece / pieces;
            const double tb = t0 + (t1 - t0) * (piece + 1) / pieces;
            const double xa = s.ax + dx * ta;
            const double xb = s.ax + dx * tb;
            const double ya = s.ay + dy * ta;
            const double yb = s.ay + dy * tb;
            const int i0 =
                std::max(0, static_cast<int>(std::floor((std::min(xa, xb) - x0) / level.hx)) - 1);
            const int i1 = std::min(
                level.nx - 1, static_cast<int>(std::floor((std::max(xa, xb) - x0) / level.hx)) + 2);
            const int j0 =
                std::max(0, static_cast<int>(std::floor((std::min(ya, yb) - y0) / level.hy)) - 1);
            const int j1 = std::min(
                level.ny - 1, static_cast<int>(std::floor((std::max(ya, yb) - y0) / level.hy)) + 2);
            for (int j = j0; j <= j1; ++j) {
                const double yj = level.y(j);
                for (int i = i0; i <= i1; ++i) {
                    std::uint8_t& f = level.flags[level.index(i, j)];
                    if (i + 1 < level.nx && j + 1 < level.ny) {
                        f |= kCellTouched;
                    }
                    const double xi = level.x(i);
                    if ((f & kLinkEast) != 0 &&
                        NBase::SegmentsCross(xi, yj, level.x(i + 1), yj, s.ax, s.ay, s.bx, s.by)) {
                        f &= static_cast<std::uint8_t>(~kLinkEast);
                    }
                    if ((f & kLinkNorth) != 0 &&
                        NBase::SegmentsCross(xi, yj, xi, level.y(j + 1), s.ax, s.ay, s.bx, s.by)) {
                        f &= static_cast<std::uint8_t>(~kLinkNorth);
                    }
                }
            }
        }
    }
}

// The blocks of the full grid: groups of nodes joined by links, found by union-find over the
// row runs; numbered in the order of their first node.
void Solver::findFineBlocks(Level& fine) {
    RowRuns& runs = fine.runs;
    runs.rowStart.assign(1, 0);
    runs.column.clear();
    for (int j = 0; j < fine.ny; ++j) {
        for (int i = 0; i < fine.nx; ++i) {
            if (i == 0 || (fine.flags[fine.index(i - 1, j)] & kLinkEast) == 0) {
                runs.column.push_back(i);
            }
        }
        runs.rowStart.push_back(static_cast<int>(runs.column.size()));
    }
    std::vector<int> parent(runs.column.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&parent](int a) {
        while (parent[a] != a) {
            parent[a] = parent[parent[a]];
            a = parent[a];
        }
        return a;
    };
    for (int j = 0; j + 1 < fine.ny; ++j) {
        RunCursor below(runs, j);
        RunCursor above(runs, j + 1);
        for (int i = 0; i < fine.nx; ++i) {
            if ((fine.flags[fine.index(i, j)] & kLinkNorth) != 0) {
                const int a = find(below.runAt(i));
                const int b = find(above.runAt(i));
                if (a != b) {
                    parent[std::max(a, b)] = std::min(a, b);
                }
            }
        }
    }
    std::vector<int> number(parent.size(), -1);
    runs.block.assign(parent.size(), 0);
    blockCount_ = 0;
    for (std::size_t r = 0; r < parent.size(); ++r) {
        const int root = find(static_cast<int>(r));
        if (number[root] < 0) {
            number[root] = blockCount_++;
        }
        runs.block[r] = number[root];
    }
}

// A coarser level's runs, after the links between nodes of different blocks are cut as well;
// each run lies in the block of its first node.
void Solver::assignRunsToBlocks(Level& level) {
    RowRuns& runs = level.runs;
    runs.rowStart.assign(1, 0);
    runs.column.clear();
    runs.block.clear();
    std::vector<int> below(level.nx, 0);
    std::vector<int> row(level.nx, 0);
    for (int j = 0; j < level.ny; ++j) {
        for (int i = 0; i < level.nx; ++i) {
            row[i] = blockCount_ > 1
                         ? fineRuns_->blockAt(std::min(i * level.stride, problem_.grid.columns - 1),
                                              std::min(j * level.stride, problem_.grid.rows - 1))
                         : 0;
            if (j > 0 && row[i] != below[i]) {
                level.flags[level.index(i, j - 1)] &= static_cast<std::uint8_t>(~kLinkNorth);
            }
            if (i > 0 && row[i] != row[i - 1]) {
                level.flags[level.index(i - 1, j)] &= static_cast<std::uint8_t>(~kLinkEast);
            }
        }
        for (int i = 0; i < level.nx; ++i) {
            if (i == 0 || (level.flags[level.index(i - 1, j)] & kLinkEast) == 0) {
                runs.column.push_back(i);
                runs.block.push_back(row[i]);
            }
        }
        runs.rowStart.push_back(static_cast<int>(runs.column.size()));
        std::swap(below, row);
    }
}

struct CellPosition {
    int ci = 0;
    int cj = 0;
    double u = 0.0;
    double v = 0.0;
};

CellPosition Locate(const Level& level, double x, double y) {
    CellPosition p;
    const double fx = (x - level.x(0)) / level.hx;
    const double fy = (y - level.y(0)) / level.hy;
    p.ci = std::clamp(static_cast<int>(std::floor(fx)), 0, std::max(0, level.nx - 2));
    p.cj = std::clamp(static_cast<int>(std::floor(fy)), 0, std::max(0, level.ny - 2));
    p.u = level.nx > 1 ? std::clamp((x - level.x(p.ci)) / level.hx, 0.0, 1.0) : 0.0;
    p.v = level.ny > 1 ? std::clamp((y - level.y(p.cj)) / level.hy, 0.0, 1.0) : 0.0;
    return p;
}

// Corner k of a cell: 0 lower left, 1 lower right, 2 upper left, 3 upper right.
constexpr int kCornerDi[4] = {0, 1, 0, 1};
constexpr int kCornerDj[4] = {0, 0, 1, 1};

void Bilinear(double u, double v, double w[4]) {
    w[0] = (1.0 - u) * (1.0 - v);
    w[1] = u * (1.0 - v);
    w[2] = (1.0 - u) * v;
    w[3] = u * v;
}

// Each sample belongs to the block of the corner of its cell that it sees and that weighs most
// in its bilinear weights (the first in corner order on a tie); a sample that sees no corner
// (one lying on a fault) belongs to none.
void Solver::assignSampleBlocks(const Level& fine) {
    const auto samples = problem_.samples;
    sampleBlock_.assign(samples.size(), -1);
    blockSamples_.assign(blockCount_, 0);
    for (std::size_t s = 0; s < samples.size(); ++s) {
        const CurvaturePoint& p = samples[s];
        const CellPosition cell = Locate(fine, p.x, p.y);
        double w[4];
        Bilinear(cell.u, cell.v, w);
        std::array<int, 4> order = {0, 1, 2, 3};
        std::stable_sort(order.begin(), order.end(), [&w](int a, int b) { return w[a] > w[b]; });
        const bool touched = (fine.flags[fine.index(cell.ci, cell.cj)] & kCellTouched) != 0;
        for (int k : order) {
            const int i = std::min(cell.ci + kCornerDi[k], fine.nx - 1);
            const int j = std::min(cell.cj + kCornerDj[k], fine.ny - 1);
            if (touched && crosses(p.x, p.y, fine.x(i), fine.y(j))) {
                continue;
            }
            sampleBlock_[s] = fine.runs.blockAt(i, j);
            ++blockSamples_[sampleBlock_[s]];
            break;
        }
    }
}

// One plane per block from the block's own samples; a block whose samples do not span a plane
// gets their mean; a block without samples gets the plane of all samples (its nodes end up
// undefined). With a single block this is the plane of all samples.
void Solver::fitPlanes() {
    const auto samples = problem_.samples;
    Plane all;
    int rank = 0;
    FitPlane(samples, all, rank);
    planes_.assign(blockCount_, all);
    if (blockCount_ == 1) {
        return;
    }
    std::vector<std::vector<CurvaturePoint>> members(blockCount_);
    for (std::size_t s = 0; s < samples.size(); ++s) {
        if (sampleBlock_[s] >= 0) {
            members[sampleBlock_[s]].push_back(samples[s]);
        }
    }
    for (int b = 0; b < blockCount_; ++b) {
        if (!members[b].empty()) {
            Plane plane;
            FitPlane(members[b], plane, rank);
            planes_[b] = plane;
        }
    }
}

// The sample terms of a level, sorted by cell row, then cell column, then sample order. A corner
// counts when it lies in the sample's block and, in a cell a fault may cross, the sample sees it.
// With all four corners the weights are bilinear; with three, those of the plane through them,
// so that planes stay exact beside a fault; with fewer, the bilinear weights of the corners left,
// scaled to sum to 1.
void Solver::buildTerms(Level& level) {
    const auto samples = problem_.samples;
    const int cellRows = std::max(1, level.ny - 1);
    // The term of sample s and its cell row; false when the sample has none on this level.
    auto makeTerm = [&](std::size_t s, SampleTerm& term, int& cellRow) {
        const int block = sampleBlock_[s];
        if (block < 0) {
            return false;
        }
        const CurvaturePoint& p = samples[s];
        const CellPosition cell = Locate(level, p.x, p.y);
        double w[4];
        Bilinear(cell.u, cell.v, w);
        const bool touched = (level.flags[level.index(cell.ci, cell.cj)] & kCellTouched) != 0;
        bool sees[4];
        int seen = 0;
        for (int k = 0; k < 4; ++k) {
            const int i = std::min(cell.ci + kCornerDi[k], level.nx - 1);
            const int j = std::min(cell.cj + kCornerDj[k], level.ny - 1);
            sees[k] = (blockCount_ == 1 || level.runs.blockAt(i, j) == block) &&
                      !(touched && crosses(p.x, p.y, level.x(i), level.y(j)));
            seen += sees[k] ? 1 : 0;
        }
        term = SampleTerm{};
        term.column = cell.ci;
        term.z = p.z;
        const double u = cell.u;
        const double v = cell.v;
        if (seen == 4) {
            std::copy(w, w + 4, term.c);
        } else if (seen == 3 && level.nx > 1 && level.ny > 1) {
            if (!sees[3]) {
                term.c[0] = 1.0 - u - v;
                term.c[1] = u;
                term.c[2] = v;
            } else if (!sees[0]) {
                term.c[1] = 1.0 - v;
                term.c[2] = 1.0 - u;
                term.c[3] = u + v - 1.0;
            } else if (!sees[1]) {
                term.c[0] = 1.0 - v;
                term.c[2] = v - u;
                term.c[3] = u;
            } else {
                term.c[0] = 1.0 - u;
                term.c[1] = u - v;
                term.c[3] = v;
            }
        } else {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += sees[k] ? w[k] : 0.0;
            }
            if (!(sum > 1e-9)) {
                return false;
            }
            for (int k = 0; k < 4; ++k) {
                term.c[k] = sees[k] ? w[k] / sum : 0.0;
            }
        }
        // A level of one column or row folds the missing corners onto the ones that exist.
        if (level.nx == 1) {
            term.c[0] += term.c[1];
            term.c[2] += term.c[3];
            term.c[1] = term.c[3] = 0.0;
        }
        if (level.ny == 1) {
            term.c[0] += term.c[2];
            term.c[1] += term.c[3];
            term.c[2] = term.c[3] = 0.0;
        }
        cellRow = cell.cj;
        return true;
    };
    // Two passes, counting then filling, so the terms are held once: by cell row in sample
    // order, then sorted by column inside each row.
    level.termRowStart.assign(cellRows + 1, 0);
    SampleTerm term;
    int cellRow = 0;
    for (std::size_t s = 0; s < samples.size(); ++s) {
        if (makeTerm(s, term, cellRow)) {
            ++level.termRowStart[cellRow + 1];
        }
    }
    for (int r = 0; r < cellRows; ++r) {
        level.termRowStart[r + 1] += level.termRowStart[r];
    }
    level.terms.assign(static_cast<std::size_t>(level.termRowStart[cellRows]), SampleTerm{});
    std::vector<int> next(level.termRowStart.begin(), level.termRowStart.end() - 1);
    for (std::size_t s = 0; s < samples.size(); ++s) {
        if (makeTerm(s, term, cellRow)) {
            level.terms[static_cast<std::size_t>(next[cellRow]++)] = term;
        }
    }
    for (int r = 0; r < cellRows; ++r) {
        std::stable_sort(
            level.terms.begin() + level.termRowStart[r],
            level.terms.begin() + level.termRowStart[r + 1],
            [](const SampleTerm& a, const SampleTerm& b) { return a.column < b.column; });
        for (int t = level.termRowStart[r]; t < level.termRowStart[r + 1]; ++t) {
            const int ci = level.terms[t].column;
            for (int k = 0; k < 4; ++k) {
                const int i = std::min(ci + kCornerDi[k], level.nx - 1);
                const int j = std::min(r + kCornerDj[k], level.ny - 1);
                level.flags[level.index(i, j)] |= kSampled;
            }
        }
    }
    // Where samples crowd the cells (coarse levels), the terms of a cell are summed into one
    // quadratic form, so that a sweep costs the cells, not the samples. Sums run in the order of
    // the terms, so they are the same on every run.
    const std::size_t cells = static_cast<std::size_t>(std::max(1, level.nx - 1)) * cellRows;
    level.aggregated = level.terms.size() >= 2 * cells;
    if (!level.aggregated) {
        return;
    }
    level.cellTerms.clear();
    std::vector<int> start(cellRows + 1, 0);
    for (int r = 0; r < cellRows; ++r) {
        start[r] = static_cast<int>(level.cellTerms.size());
        for (int t = level.termRowStart[r]; t < level.termRowStart[r + 1]; ++t) {
            const SampleTerm& term = level.terms[t];
            if (level.cellTerms.size() == static_cast<std::size_t>(start[r]) ||
                level.cellTerms.back().column != term.column) {
                level.cellTerms.push_back(CellTerm{});
                level.cellTerms.back().column = term.column;
            }
            CellTerm& cell = level.cellTerms.back();
            for (int a = 0; a < 4; ++a) {
                for (int b = 0; b < 4; ++b) {
                    cell.m[a][b] += level.sampleWeight * term.c[a] * term.c[b];
                }
                cell.b[a] += level.sampleWeight * term.c[a] * term.z;
            }
        }
    }
    start[cellRows] = static_cast<int>(level.cellTerms.size());
    level.termRowStart = std::move(start);
    level.terms = {};
}

// Nodes at least three nodes in from the edges whose thirteen neighbours are all joined by
// links: there every term of the curvature and tension is present and the update is the plain
// stencil, plus the node's sample terms.
void Solver::markInterior(Level& level) {
    const int nx = level.nx;
    auto east = [&](int i, int j) { return (level.flags[level.index(i, j)] & kLinkEast) != 0; };
    auto north = [&](int i, int j) { return (level.flags[level.index(i, j)] & kLinkNorth) != 0; };
    for (int j = 3; j + 3 < level.ny; ++j) {
        for (int i = 3; i + 3 < nx; ++i) {
            std::uint8_t& f = level.flags[level.index(i, j)];
            bool all = east(i - 2, j) && east(i - 1, j) && east(i, j) && east(i + 1, j) &&
                       north(i, j - 2) && north(i, j - 1) && north(i, j) && north(i, j + 1);
            for (int dj = -1; dj <= 1 && all; ++dj) {
                all = east(i - 1, j + dj) && east(i, j + dj);
            }
            for (int di = -1; di <= 1 && all; ++di) {
                all = north(i + di, j - 1) && north(i + di, j);
            }
            if (all) {
                f |= kInterior;
            }
        }
    }
}

void Solver::initialiseFromPlanes(Level& level) {
    for (int j = 0; j < level.ny; ++j) {
        RunCursor cursor(level.runs, j);
        for (int i = 0; i < level.nx; ++i) {
            level.z[level.index(i, j)] =
                clampToLimits(planes_[cursor.blockAt(i)].at(level.x(i), level.y(j)));
        }
    }
}

// The coarse corners a node of the next finer level takes its share from, with bilinear weights
// scaled to sum to 1: only corners in the node's block that the node sees count. Nodes beyond
// the coarse level's last column or row lean on it alone. Returns the number of corners (0: the
// node sees none).
int Solver::transferWeights(const Level& coarse, const Level& fine, int i, int j, int block,
                            std::size_t corner[4], double w[4]) const {
    int cj = j / 2;
    double v = (j % 2) * 0.5;
    if (cj >= coarse.ny - 1) {
        cj = std::max(0, coarse.ny - 2);
        v = coarse.ny > 1 ? 1.0 : 0.0;
    }
    int ci = i / 2;
    double u = (i % 2) * 0.5;
    if (ci >= coarse.nx - 1) {
        ci = std::max(0, coarse.nx - 2);
        u = coarse.nx > 1 ? 1.0 : 0.0;
    }
    double bilinear[4];
    Bilinear(u, v, bilinear);
    const bool touched =
        index_ != nullptr && (coarse.flags[coarse.index(ci, cj)] & kCellTouched) != 0;
    const bool blocks = blockCount_ > 1;
    int count = 0;
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        if (bilinear[k] == 0.0) {
            continue;
        }
        const int a = std::min(ci + kCornerDi[k], coarse.nx - 1);
        const int b = std::min(cj + kCornerDj[k], coarse.ny - 1);
        if (blocks && coarse.runs.blockAt(a, b) != block) {
            continue;
        }
        if (touched && crosses(fine.x(i), fine.y(j), coarse.x(a), coarse.y(b))) {
            continue;
        }
        corner[count] = coarse.index(a, b);
        w[count] = bilinear[k];
        sum += bilinear[k];
        ++count;
    }
    if (!(sum > 1e-12)) {
        return 0;
    }
    for (int k = 0; k < count; ++k) {
        w[k] /= sum;
    }
    return count;
}

// A level's start from the next coarser one's solution; a node that sees no coarse corner starts
// on its block's plane.
void Solver::fillFrom(const Level& coarse, Level& fine) {
    auto fillRow = [&](std::int64_t row) {
        const int j = static_cast<int>(row);
        RunCursor cursor(fine.runs, j);
        for (int i = 0; i < fine.nx; ++i) {
            const int block = cursor.blockAt(i);
            std::size_t corner[4];
            double w[4];
            const int count = transferWeights(coarse, fine, i, j, block, corner, w);
            double value = 0.0;
            for (int k = 0; k < count; ++k) {
                value += w[k] * coarse.z[corner[k]];
            }
            if (count == 0) {
                value = planes_[block].at(fine.x(i), fine.y(j));
            }
            fine.z[fine.index(i, j)] = clampToLimits(value);
        }
    };
    if (std::int64_t{fine.nx} * fine.ny <= kSerialNodes) {
        for (int j = 0; j < fine.ny; ++j) {
            fillRow(j);
        }
    } else {
        team_.ForEach(fine.ny, fillRow);
    }
}

// One Gauss-Seidel pass with over-relaxation along row j: each node moves to the minimum of the
// energy with its neighbours held, scaled by the relaxation factor. Returns the largest move.
//
// The energy of a level, in units of its own node spacing along x (aspect a = hx / hy):
//   (1 - t) * [sum of (second difference along x)^2 + a^4 (along y)^2 + 2 a^2 (cross)^2]
//   + t * [sum of (link difference - plane step)^2 along x + a^2 along y]
//   + w * sum over samples of (interpolated value - z)^2
// where a second difference exists when both of its links do, a cross difference when the four
// links of its cell do, and t is the edge tension for terms that touch a node on the level's edge,
// else the interior tension. The plane step of a link is the rise of its block's plane along it,
// so that tension pulls the surface towards its block's trend rather than towards a constant.
double Solver::relaxRow(Level& level, int j) const {
    const int nx = level.nx;
    const int ny = level.ny;
    const CMinCurvatureSettings& s = problem_.settings;
    const double a = level.hx / level.hy;
    const double a2 = a * a;
    const double a4 = a2 * a2;
    const double omega = s.relaxation;
    const double tIn = s.tension;
    const double tEdge = s.boundaryTension;
    // The plain stencil of an interior node, halved.
    const double curvature = level.curvatureWeight;
    const double membraneWeight = level.membraneWeight;
    const double mIn = tIn * membraneWeight;
    const double cxx = (1.0 - tIn) * curvature;
    const double cyy = cxx * a4;
    const double cxy = cxx * 2.0 * a2;
    const double hInterior = 6.0 * cxx + 6.0 * cyy + 4.0 * cxy + mIn * (2.0 + 2.0 * a2);
    // The interior update, with the western neighbour (the node just moved) kept apart so that
    // the rest of the stencil does not wait for it.
    const double stepInterior = omega / hInterior;
    const double sampleWeight = level.sampleWeight;
    const double westWeight = -4.0 * cxx - 2.0 * cxy - mIn;
    double* z = level.z;
    const std::uint8_t* flags = level.flags.data();
    const std::ptrdiff_t row = nx;

    // Sample terms of the cell rows below and above the node row; cursors move with i.
    const int cellRows = std::max(1, ny - 1);
    const int rowBelow = j - 1;
    const int rowAbove = j < cellRows ? j : -1;
    int cursorBelow = rowBelow >= 0 ? level.termRowStart[rowBelow] : 0;
    int cursorAbove = rowAbove >= 0 ? level.termRowStart[rowAbove] : 0;
    const int endBelow = rowBelow >= 0 ? level.termRowStart[rowBelow + 1] : 0;
    const int endAbove = rowAbove >= 0 ? level.termRowStart[rowAbove + 1] : 0;
    RunCursor blocks(level.runs, j);

    // The misfit terms of the samples in the cells left and right of node i, below and above
    // it, added to the half-gradient g and half-diagonal h.
    auto addSamples = [&](int i, double& g, double& h) {
        // Calls add(entry, k, corners) for each entry of list (sample or cell terms, sorted by
        // column) in cell row cj whose cell has node i as its corner k.
        auto forCellsOfNode = [&](const auto& list, int& cursor, int end, int cj, auto&& add) {
            while (cursor < end && list[cursor].column < i - 1) {
                ++cursor;
            }
            for (int t = cursor; t < end && list[t].column <= i; ++t) {
                const auto& entry = list[t];
                const std::size_t m = level.index(entry.column, cj);
                const std::size_t m1 = entry.column + 1 < nx ? m + 1 : m;
                const std::size_t corners[4] = {m, m1, cj + 1 < ny ? m + row : m,
                                                cj + 1 < ny ? m1 + row : m1};
                add(entry, (i - entry.column) + 2 * (j - cj), corners);
            }
        };
        auto addCell = [&](const CellTerm& cell, int k, const std::size_t(&m)[4]) {
            g += cell.m[k][0] * z[m[0]] + cell.m[k][1] * z[m[1]] + cell.m[k][2] * z[m[2]] +
                 cell.m[k][3] * z[m[3]] - cell.b[k];
            h += cell.m[k][k];
        };
        auto addTerm = [&](const SampleTerm& term, int k, const std::size_t(&m)[4]) {
            const double ck = term.c[k];
            if (ck == 0.0) {
                return;
            }
            const double misfit = term.c[0] * z[m[0]] + term.c[1] * z[m[1]] + term.c[2] * z[m[2]] +
                                  term.c[3] * z[m[3]] - term.z;
            g += sampleWeight * ck * misfit;
            h += sampleWeight * ck * ck;
        };
        auto addRow = [&](int& cursor, int end, int cj) {
            if (level.aggregated) {
                forCellsOfNode(level.cellTerms, cursor, end, cj, addCell);
            } else {
                forCellsOfNode(level.terms, cursor, end, cj, addTerm);
            }
        };
        if (rowBelow >= 0) {
            addRow(cursorBelow, endBelow, rowBelow);
        }
        if (rowAbove >= 0) {
            addRow(cursorAbove, endAbove, rowAbove);
        }
    };

    double largest = 0.0;
    for (int i = 0; i < nx; ++i) {
        const std::size_t n = level.index(i, j);
        const std::uint8_t f = flags[n];
        double g = 0.0;
        double h = 0.0;
        if ((f & kInterior) != 0) {
            double* p = z + n;
            const double c = p[0];
            const double e = p[1], nn = p[row], so = p[-row];
            const double bxx = p[-2] + 6.0 * c - 4.0 * e + p[2];
            const double byy = p[-2 * row] - 4.0 * so + 6.0 * c - 4.0 * nn + p[2 * row];
            const double bxy = 4.0 * c - 2.0 * (e + nn + so) +
                               (p[row + 1] + p[row - 1] + p[-row + 1] + p[-row - 1]);
            const double membrane = (2.0 * c - e) + a2 * (2.0 * c - nn - so);
            const double rest = cxx * bxx + cyy * byy + cxy * bxy + mIn * membrane;
            double moved;
            if ((f & kSampled) == 0) {
                moved = clampToLimits(c - stepInterior * (rest + westWeight * p[-1]));
            } else {
                double gs = 0.0;
                double hs = 0.0;
                addSamples(i, gs, hs);
                moved =
                    clampToLimits(c - omega * (rest + westWeight * p[-1] + gs) / (hInterior + hs));
            }
            p[0] = moved;
            largest = std::max(largest, std::abs(moved - c));
            continue;
        }
        {
            const Plane& plane = planes_[blocks.blockAt(i)];
            const double stepX = plane.bx * level.hx;
            const double stepY = plane.by * level.hy;
            auto east = [&](int ii, int jj) {
                return (flags[level.index(ii, jj)] & kLinkEast) != 0;
            };
            auto north = [&](int ii, int jj) {
                return (flags[level.index(ii, jj)] & kLinkNorth) != 0;
            };
            auto bendOf = [&](bool edge) { return (1.0 - (edge ? tEdge : tIn)) * curvature; };
            auto stretchOf = [&](bool edge) { return (edge ? tEdge : tIn) * membraneWeight; };
            const bool rowEdge = j == 0 || j == ny - 1;
            const bool columnEdge = i == 0 || i == nx - 1;
            // Second differences along x centred at c = i - 1, i, i + 1.
            for (int cc = i - 1; cc <= i + 1; ++cc) {
                if (cc - 1 < 0 || cc + 1 >= nx || !east(cc - 1, j) || !east(cc, j)) {
                    continue;
                }
                const double coef = cc == i ? -2.0 : 1.0;
                const double r = z[n + (cc - i) - 1] - 2.0 * z[n + (cc - i)] + z[n + (cc - i) + 1];
                const double wt = bendOf(rowEdge || cc - 1 == 0 || cc + 1 == nx - 1);
                g += wt * coef * r;
                h += wt * coef * coef;
            }
            for (int rr = j - 1; rr <= j + 1; ++rr) {
                if (rr - 1 < 0 || rr + 1 >= ny || !north(i, rr - 1) || !north(i, rr)) {
                    continue;
                }
                const double coef = rr == j ? -2.0 : 1.0;
                const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(rr - j) * row;
                const double r = z[n + o - row] - 2.0 * z[n + o] + z[n + o + row];
                const double wt = bendOf(columnEdge || rr - 1 == 0 || rr + 1 == ny - 1) * a4;
                g += wt * coef * r;
                h += wt * coef * coef;
            }
            // Cross differences of the four cells around the node.
            for (int cj = j - 1; cj <= j; ++cj) {
                for (int ci = i - 1; ci <= i; ++ci) {
                    if (ci < 0 || cj < 0 || ci + 1 >= nx || cj + 1 >= ny) {
                        continue;
                    }
                    if (!east(ci, cj) || !east(ci, cj + 1) || !north(ci, cj) ||
                        !north(ci + 1, cj)) {
                        continue;
                    }
                    const std::size_t m = level.index(ci, cj);
                    const double q = z[m] - z[m + 1] - z[m + row] + z[m + row + 1];
                    const double coef = (ci == i) == (cj == j) ? 1.0 : -1.0;
                    const bool edge = ci == 0 || ci + 1 == nx - 1 || cj == 0 || cj + 1 == ny - 1;
                    const double wt = bendOf(edge) * 2.0 * a2;
                    g += wt * coef * q;
                    h += wt;
                }
            }
            // Links.
            if (i + 1 < nx && (f & kLinkEast) != 0) {
                const double wt = stretchOf(rowEdge || i == 0 || i + 1 == nx - 1);
                g -= wt * (z[n + 1] - z[n] - stepX);
                h += wt;
            }
            if (i > 0 && east(i - 1, j)) {
                const double wt = stretchOf(rowEdge || i - 1 == 0 || i == nx - 1);
                g += wt * (z[n] - z[n - 1] - stepX);
                h += wt;
            }
            if (j + 1 < ny && (f & kLinkNorth) != 0) {
                const double wt = stretchOf(columnEdge || j == 0 || j + 1 == ny - 1) * a2;
                g -= wt * (z[n + row] - z[n] - stepY);
                h += wt;
            }
            if (j > 0 && north(i, j - 1)) {
                const double wt = stretchOf(columnEdge || j - 1 == 0 || j == ny - 1) * a2;
                g += wt * (z[n] - z[n - row] - stepY);
                h += wt;
            }
            if ((f & kSampled) != 0) {
                addSamples(i, g, h);
            }
        }
        if (!(h > 0.0)) {
            continue;
        }
        const double old = z[n];
        const double moved = clampToLimits(old - omega * g / h);
        z[n] = moved;
        largest = std::max(largest, std::abs(moved - old));
    }
    return largest;
}

// One relaxation of a whole level. Rows are relaxed in three colours (row mod 3): the rows of
// one colour read only rows of the other two, so they may run at once, and the order of updates,
// hence the result, is the same for any number of threads. Returns the largest move.
double Solver::sweep(Level& level) {
    rowChange_.assign(level.ny, 0.0);
    const bool serial = std::int64_t{level.nx} * level.ny <= kSerialNodes;
    for (int colour = 0; colour < 3; ++colour) {
        const int count = (level.ny - colour + 2) / 3;
        auto body = [&](std::int64_t k) {
            const int j = colour + 3 * static_cast<int>(k);
            rowChange_[j] = relaxRow(level, j);
        };
        if (serial) {
            for (int k = 0; k < count; ++k) {
                body(k);
            }
        } else {
            team_.ForEach(count, body);
        }
    }
    return *std::max_element(rowChange_.begin(), rowChange_.end());
}

CurvatureOutcome Solver::run() {
    CurvatureOutcome outcome;
    const CGridGeometry& g = problem_.grid;
    const std::vector<int> strides = CurvatureStrides(g.columns, g.rows);

    auto fine = std::make_unique<Level>();
    makeLevel(*fine, 1, problem_.values.data());
    findFineBlocks(*fine);
    fineRuns_ = &fine->runs;
    assignSampleBlocks(*fine);
    fitPlanes();
    outcome.blocks = blockCount_;
    for (int b = 0; b < blockCount_; ++b) {
        outcome.emptyBlocks += blockSamples_[b] == 0 ? 1 : 0;
    }
    // The full grid's links are made again when its turn comes, after the coarser levels have
    // been released: the largest level and the next one are never held with both sets of flags.
    std::vector<std::uint8_t>().swap(fine->flags);

    // Coarse to fine: each level starts from the solution of the coarser one, interpolated, and
    // is relaxed until its nodes settle. Only the level in work and the one before it are held.
    std::vector<std::unique_ptr<Level>> levels;
    for (std::size_t l = 0; l < strides.size(); ++l) {
        const int stride = strides[l];
        std::unique_ptr<Level> level;
        if (stride == 1) {
            level = std::move(fine);
        } else {
            level = std::make_unique<Level>();
            makeLevel(*level, stride, nullptr);
            assignRunsToBlocks(*level);
        }
        if (levels.empty()) {
            initialiseFromPlanes(*level);
        } else {
            fillFrom(*levels.back(), *level);
            levels.back().reset();
        }
        if (stride == 1) {
            makeLevel(*level, 1, problem_.values.data());
        }
        buildTerms(*level);
        markInterior(*level);
        levels.push_back(std::move(level));
        const int k = static_cast<int>(levels.size()) - 1;
        CMinCurvatureLevel report;
        report.stride = stride;
        report.columns = levels.back()->nx;
        report.rows = levels.back()->ny;
        for (int iteration = 0; iteration < problem_.settings.maxIterations; ++iteration) {
            if (!progress_(k, iteration)) {
                outcome.levels.push_back(report);
                outcome.cancelled = true;
                return outcome;
            }
            const double change = sweep(*levels.back());
            report.iterations = iteration + 1;
            report.lastChange = change;
            if (change < problem_.convergenceLimit) {
                report.converged = true;
                break;
            }
        }
        outcome.levels.push_back(report);
        // The next level needs only this one's values, flags and runs.
        std::vector<SampleTerm>().swap(levels.back()->terms);
        std::vector<CellTerm>().swap(levels.back()->cellTerms);
    }

    const Level& top = *levels.back();
    if (outcome.emptyBlocks > 0) {
        outcome.emptyBlockNodes.assign(static_cast<std::size_t>(g.nodeCount()), 0);
        for (int j = 0; j < top.ny; ++j) {
            for (int r = top.runs.rowStart[j]; r < top.runs.rowStart[j + 1]; ++r) {
                if (blockSamples_[top.runs.block[r]] != 0) {
                    continue;
                }
                const int end = r + 1 < top.runs.rowStart[j + 1] ? top.runs.column[r + 1] : top.nx;
                for (int i = top.runs.column[r]; i < end; ++i) {
                    outcome.emptyBlockNodes[top.index(i, j)] = 1;
                }
            }
        }
    }
    return outcome;
}

}  // namespace

std::vector<int> CurvatureStrides(int columns, int rows) {
    int stride = 1;
    while ((columns - 1) / (2 * stride) >= 4 && (rows - 1) / (2 * stride) >= 4) {
        stride *= 2;
    }
    std::vector<int> strides;
    for (; stride >= 1; stride /= 2) {
        strides.push_back(stride);
    }
    return strides;
}

double PlaneResidualRms(std::span<const CurvaturePoint> samples) {
    Plane plane;
    int rank = 0;
    if (!FitPlane(samples, plane, rank)) {
        return rank == 0 ? -1.0 : -2.0;
    }
    double sum = 0.0;
    for (const CurvaturePoint& p : samples) {
        const double r = p.z - plane.at(p.x, p.y);
        sum += r * r;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

CurvatureOutcome SolveMinCurvature(const CurvatureProblem& problem,
                                   const CurvatureProgress& progress) {
    Solver solver(problem, progress);
    return solver.run();
}

}  // namespace NVaro::detail
