#include "varo/kriging/kriging_gridder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/base/message.h"
#include "varo/kriging/detail/dual_form.h"
#include "varo/kriging/kriging_engine.h"

namespace NKGrid {
namespace {

constexpr char kTooManySamples[] = "The number of scatter is too much, Can't be calculated.";

bool IsUndefined(double v) {
    return NVaro::IsUndefinedValue(v);
}

// Points solved together by the direct form (see NodeEstimator).
constexpr int kDirectBatch = 64;

// Estimates nodes from the kriging model over `samples`. Normally by the dual form, one pass
// over the samples per node, with the dual weights from one Cholesky solve (see
// PinnedDualWeights). When two samples share a position the system is singular, the dual
// weights are dominated by rounding and only the direct form (a solve per node, exactly as
// Estimate does it) gives the model's estimates; so then, and when the factorisation finds the
// system not positive definite, the model is built and used directly, several nodes per solve.
class NodeEstimator {
  public:
    NodeEstimator(CKGridXpand::Samples& samples, int threads, NBase::detail::WorkerTeam* team,
                  std::vector<double>& kernel)
        : samples_(samples) {
        const int n = static_cast<int>(samples.size());
        std::vector<double> xs(static_cast<std::size_t>(n));
        std::vector<double> ys(static_cast<std::size_t>(n));
        std::vector<double> zs(static_cast<std::size_t>(n));
        for (std::size_t k = 0; k < samples.size(); ++k) {
            xs[k] = samples[k].x;
            ys[k] = samples[k].y;
            zs[k] = samples[k].z;
        }
        std::vector<double> weights;
        if (!detail::HasCoincidentPoints(xs.data(), ys.data(), n) &&
            detail::PinnedDualWeights(xs.data(), ys.data(), zs.data(), n, kSlope, weights, kernel,
                                      team)) {
            dual_.emplace(xs.data(), ys.data(), weights.data(), n, kSlope);
        } else {
            model_ = std::make_unique<CKGridXpand::Model>(samples.begin(), samples.end(), kSlope,
                                                          threads);
        }
    }

    // Per-worker scratch of the direct form.
    struct Scratch {
        std::vector<double> system;
        std::vector<double> xs, ys, out;
        std::vector<std::int64_t> nodes;
    };

    // Estimates the defined nodes among `nodes` (indices column + row * xnum) of the surface.
    void EstimateNodes(NVaro::CVaroSurface& surface, const std::int64_t* nodes, std::size_t count,
                       Scratch& scratch) const {
        const std::int64_t xnum = surface.xnum();
        if (dual_) {
            for (std::size_t k = 0; k < count; ++k) {
                const int i = static_cast<int>(nodes[k] % xnum);
                const int j = static_cast<int>(nodes[k] / xnum);
                if (!IsUndefined(surface.Value(i, j))) {
                    surface.SetValue(i, j, dual_->Evaluate(surface.x(i), surface.y(j)));
                }
            }
            return;
        }
        scratch.nodes.clear();
        scratch.xs.clear();
        scratch.ys.clear();
        for (std::size_t k = 0; k < count; ++k) {
            const int i = static_cast<int>(nodes[k] % xnum);
            const int j = static_cast<int>(nodes[k] / xnum);
            if (!IsUndefined(surface.Value(i, j))) {
                scratch.nodes.push_back(nodes[k]);
                scratch.xs.push_back(surface.x(i));
                scratch.ys.push_back(surface.y(j));
            }
        }
        scratch.out.resize(scratch.nodes.size());
        for (std::size_t first = 0; first < scratch.nodes.size(); first += kDirectBatch) {
            const int lanes =
                static_cast<int>(std::min<std::size_t>(kDirectBatch, scratch.nodes.size() - first));
            model_->EstimateMany(scratch.xs.data() + first, scratch.ys.data() + first, lanes,
                                 samples_.begin(), scratch.out.data() + first, scratch.system);
        }
        for (std::size_t k = 0; k < scratch.nodes.size(); ++k) {
            surface.SetValue(static_cast<int>(scratch.nodes[k] % xnum),
                             static_cast<int>(scratch.nodes[k] / xnum), scratch.out[k]);
        }
    }

  private:
    static constexpr double kSlope = 1.0;
    CKGridXpand::Samples& samples_;
    std::optional<detail::DualForm> dual_;
    std::unique_ptr<CKGridXpand::Model> model_;
};

}  // namespace

CKGridXpand::CKGridXpand() : CXPand(), CProgressThreadBase(nullptr) {}

CKGridXpand::CKGridXpand(const CKGridXpand& other)
    : CXPand(other),
      CProgressThreadBase(other),
      m_model(other.m_model ? std::make_unique<Model>(*other.m_model) : nullptr),
      m_samples(other.m_samples),
      m_groups(other.m_groups),
      m_threads(other.m_threads),
      m_sharedPositions(other.m_sharedPositions),
      m_mergedAway(other.m_mergedAway) {}

CKGridXpand& CKGridXpand::operator=(const CKGridXpand& other) {
    if (this != &other) {
        CXPand::operator=(other);
        CProgressThreadBase::operator=(other);
        m_model = other.m_model ? std::make_unique<Model>(*other.m_model) : nullptr;
        m_samples = other.m_samples;
        m_groups = other.m_groups;
        m_threads = other.m_threads;
        m_sharedPositions = other.m_sharedPositions;
        m_mergedAway = other.m_mergedAway;
    }
    return *this;
}

CKGridXpand::~CKGridXpand() = default;

bool CKGridXpand::GenerateGrid(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) {
    surface_ = &surface;
    samples_ = &data;
    SetProgressInfo("Generate Grid...", true);
    if (!XpandInit(surface, data)) {
        return NodePassStopped();
    }
    return DoModal();
}

bool CKGridXpand::XpandInit(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) {
    // A run works on its own data only: whatever an earlier run or ReadScatteredData left goes.
    m_model.reset();
    m_samples.clear();
    m_groups.clear();
    m_sharedPositions = 0;
    m_mergedAway = 0;
    // The sweeps and the locator read the surface through the base's pointer, also when the
    // caller drives the run itself (XpandInit, then XpandPoints).
    surface_ = &surface;
    samples_ = &data;
    if (!CXPand::XpandInit(surface, data)) {
        return false;
    }
    // Every sample takes part in every estimate of its model, so one sample that is not a finite
    // point would make every node NaN: such samples are left out. A run whose distances would
    // overflow (coordinates about 1e154 apart) is refused for the same reason.
    // Samples that share a position would make the system singular, and its solution is then
    // rounding noise: they are merged into one sample with their mean z first.
    const long count = data.Size();
    std::vector<double> xs(static_cast<std::size_t>(std::max(count, 0L)));
    std::vector<double> ys(xs.size());
    std::vector<double> zs(xs.size());
    for (long k = 0; k < count; ++k) {
        xs[static_cast<std::size_t>(k)] = data.x(k);
        ys[static_cast<std::size_t>(k)] = data.y(k);
        zs[static_cast<std::size_t>(k)] = data.z(k);
    }
    const CKrigingSamples merged = MergeCoincidentSamples(xs, ys, zs);
    m_sharedPositions = merged.sharedPositions;
    m_mergedAway = merged.mergedAway;
    m_samples.reserve(merged.size());
    double xlo = std::min(surface.x(0), surface.x(xnum_ - 1));
    double xhi = std::max(surface.x(0), surface.x(xnum_ - 1));
    double ylo = std::min(surface.y(0), surface.y(ynum_ - 1));
    double yhi = std::max(surface.y(0), surface.y(ynum_ - 1));
    for (std::size_t k = 0; k < merged.size(); ++k) {
        const double x = merged.x[k], y = merged.y[k], z = merged.z[k];
        m_samples.push_back({x, y, z});
        xlo = std::min(xlo, x);
        xhi = std::max(xhi, x);
        ylo = std::min(ylo, y);
        yhi = std::max(yhi, y);
    }
    // At least 3 finite samples, which may share fewer positions: the model of one or two
    // positions is still sound (one position gives its z everywhere).
    const double diagonal2 = (xhi - xlo) * (xhi - xlo) + (yhi - ylo) * (yhi - ylo);
    const std::size_t finite = merged.size() + static_cast<std::size_t>(merged.mergedAway);
    if (finite < 3 || !std::isfinite(diagonal2)) {
        m_samples.clear();
        return false;
    }
    if (!faults_.empty()) {
        LocatorInit();
    }
    return true;
}

bool CKGridXpand::IsCanThread() {
    if (m_samples.size() > static_cast<std::size_t>(kMaxSamples)) {
        NBase::ShowMessage(kTooManySamples);
        return false;
    }
    return true;
}

bool CKGridXpand::DoThreadWork() {
    return XpandPoints() != 0;
}

int CKGridXpand::XpandPoints() {
    return faults_.empty() ? XpandPointsWithoutFaultage() : XpandPointsWithFaultage();
}

bool CKGridXpand::CanSweep() const {
    if (surface_ == nullptr || sampleCount_ < 3 || xnum_ < NVaro::kMinGridNodes ||
        ynum_ < NVaro::kMinGridNodes || m_samples.empty()) {
        return false;
    }
    // The node counts recorded by XpandInit must still describe the surface.
    const NVaro::CVaroSurface& surface = *surface_;
    return surface.xnum() == xnum_ && surface.ynum() == ynum_ && surface.data() != nullptr &&
           surface.nodeCount() == static_cast<std::size_t>(xnum_) * static_cast<std::size_t>(ynum_);
}

int CKGridXpand::XpandPointsWithoutFaultage() {
    if (!CanSweep()) {
        return 0;
    }
    // The model over all samples is not built: the dual weights come from their own
    // factorisation, and the estimator builds the model only when it needs the direct form.
    m_model.reset();
    NVaro::CVaroSurface& surface = *surface_;
    const int threads = NBase::detail::ResolveThreadCount(m_threads);
    std::vector<double> kernel;
    std::optional<NodeEstimator> estimator;
    {
        NBase::detail::WorkerTeam team(threads);
        estimator.emplace(m_samples, threads, &team, kernel);
    }
    kernel = std::vector<double>();
    const int xnum = surface.xnum();
    const int ynum = surface.ynum();
    std::vector<NodeEstimator::Scratch> scratch(static_cast<std::size_t>(threads));
    std::vector<std::vector<std::int64_t>> columns(static_cast<std::size_t>(threads));
    NBase::detail::RunReported(
        xnum, threads, [&](std::int64_t i) { return SetProgressInfo(i, xnum); },
        [&](std::int64_t i, int worker) {
            std::vector<std::int64_t>& nodes = columns[static_cast<std::size_t>(worker)];
            nodes.resize(static_cast<std::size_t>(ynum));
            for (int j = 0; j < ynum; ++j) {
                nodes[static_cast<std::size_t>(j)] = i + static_cast<std::int64_t>(j) * xnum;
            }
            estimator->EstimateNodes(surface, nodes.data(), nodes.size(),
                                     scratch[static_cast<std::size_t>(worker)]);
        });
    return 1;
}

int CKGridXpand::XpandPointsWithFaultage() {
    if (!CanSweep()) {
        return 0;
    }
    NVaro::CVaroSurface& surface = *surface_;
    const int threads = NBase::detail::ResolveThreadCount(m_threads);
    std::vector<const GroupMap::value_type*> groups;
    groups.reserve(m_groups.size());
    for (const GroupMap::value_type& group : m_groups) {
        groups.push_back(&group);
    }
    const std::int64_t groupCount = static_cast<std::int64_t>(groups.size());
    // Few groups: the threads left over go to each group's decomposition and nodes.
    const int inner = std::max<int>(
        1, threads / static_cast<int>(std::clamp<std::int64_t>(groupCount, 1, threads)));
    const int outer = std::max(1, threads / inner);

    struct Worker {
        Samples samples;  // the group's samples, in key order
        std::vector<double> kernel;
        std::vector<std::int64_t> nodes;
        std::vector<NodeEstimator::Scratch> scratch;
    };
    std::vector<Worker> workers(static_cast<std::size_t>(outer));
    NBase::detail::RunReported(
        groupCount, outer, [&](std::int64_t k) { return SetProgressInfo(k, groupCount); },
        [&](std::int64_t k, int index) {
            Worker& worker = workers[static_cast<std::size_t>(index)];
            const std::vector<int>& key = groups[static_cast<std::size_t>(k)]->first;
            const std::vector<int>& nodeList = groups[static_cast<std::size_t>(k)]->second;
            worker.samples.clear();
            for (int sample : key) {
                worker.samples.push_back(m_samples[static_cast<std::size_t>(sample)]);
            }
            NBase::detail::WorkerTeam team(inner);
            const NodeEstimator estimator(worker.samples, inner, inner > 1 ? &team : nullptr,
                                          worker.kernel);
            worker.nodes.assign(nodeList.begin(), nodeList.end());
            // A large group's nodes are shared by the group's own threads, in fixed slices.
            constexpr std::size_t kSlice = 512;
            const std::size_t slices = (worker.nodes.size() + kSlice - 1) / kSlice;
            worker.scratch.resize(static_cast<std::size_t>(team.size()));
            team.ForEachOnMember(
                static_cast<std::int64_t>(slices), [&](std::int64_t s, int member) {
                    const std::size_t first = static_cast<std::size_t>(s) * kSlice;
                    estimator.EstimateNodes(surface, worker.nodes.data() + first,
                                            std::min(kSlice, worker.nodes.size() - first),
                                            worker.scratch[static_cast<std::size_t>(member)]);
                });
        });
    return 1;
}

bool CKGridXpand::InterpolaterZ(int i, int j, Samples& samples) {
    if (surface_ == nullptr || !m_model) {
        return false;
    }
    NVaro::CVaroSurface& surface = *surface_;
    if (IsUndefined(surface.Value(i, j))) {
        return false;
    }
    surface.SetValue(i, j,
                     m_model->Estimate(surface.x(i), surface.y(j), samples.begin(), samples.end()));
    return true;
}

int CKGridXpand::ReadScatteredData(std::vector<double>& xs, std::vector<double>& ys,
                                   std::vector<double>& zs) {
    // The model belongs to the samples being replaced.
    m_model.reset();
    m_samples.clear();
    const std::size_t n = std::min({xs.size(), ys.size(), zs.size()});
    if (n < 1) {
        return 0;
    }
    m_samples.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        m_samples.push_back({xs[k], ys[k], zs[k]});
    }
    sampleCount_ = static_cast<int>(n);
    return static_cast<int>(n);
}

bool CKGridXpand::BuildKModel() {
    m_model.reset();
    if (m_samples.empty()) {
        return false;
    }
    m_model = std::make_unique<Model>(m_samples.begin(), m_samples.end(), 1.0, m_threads);
    return true;
}

double CKGridXpand::InterpolaterZ(double x, double y) {
    if (m_samples.empty() || !m_model ||
        m_model->Order() != static_cast<int>(m_samples.size()) + 1) {
        return NVaro::kUndefinedValue;
    }
    return m_model->Estimate(x, y, m_samples.begin(), m_samples.end());
}

}  // namespace NKGrid
