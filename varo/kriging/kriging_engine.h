// NKGrid::CKrigingGridder: kriging as a geostatistics engine. Ordinary, simple or universal
// (linear drift) kriging with any variogram model, over a global neighbourhood or the K nearest
// samples a node can see (optionally a share per octant, within a search distance), with the
// kriging standard deviation beside the estimate. Samples at one position are merged (mean z)
// first. A node's estimate depends only on the set of samples in its neighbourhood, so the
// results are the same for every thread count and for any split of the grid into windows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "varo/base/progress.h"
#include "varo/grid/grid_geometry.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/kriging/variogram.h"
#include "varo/xpand/xpand_base.h"

namespace NBase::detail {
class SegmentIndex;
}  // namespace NBase::detail

namespace NKGrid {

// Samples with finite x, y and z, one per position: samples that share a position (both
// coordinates equal) are merged into one at that position whose z is their mean (summed in the
// order of their ids). Ordered by the smallest id of each merged group.
struct CKrigingSamples {
    std::vector<double> x, y, z;
    std::vector<std::int64_t> id;      // the smallest id of the samples merged into each
    std::int64_t notFinite = 0;        // samples left out: x, y or z not finite
    std::int64_t sharedPositions = 0;  // positions held by more than one sample
    std::int64_t mergedAway = 0;       // samples folded into another (input - output - notFinite)
    std::size_t size() const { return x.size(); }
};

// ids empty: the positions 0, 1, 2 ...; otherwise one id per sample, all distinct.
CKrigingSamples MergeCoincidentSamples(std::span<const double> x, std::span<const double> y,
                                       std::span<const double> z,
                                       std::span<const std::int64_t> ids = {});

enum class KrigingKind {
    kOrdinary,   // unknown constant mean
    kSimple,     // known mean (CKrigingSettings::mean); bounded variograms only
    kUniversal,  // unknown linear drift a + b x + c y
};

struct CKrigingSettings {
    Variogram variogram{0.0, {{VariogramType::kLinear, 1.0, 0.0}}};
    KrigingKind kind = KrigingKind::kOrdinary;
    double mean = 0.0;  // simple kriging only
    // Samples per neighbourhood: the nearest ones the node can see. 0: every sample the node can
    // see (a global neighbourhood, at most kMaxGlobalSamples samples).
    int neighbours = 0;
    // With neighbours: at most neighbours / 8 (at least 1) samples from each octant around the
    // node. An octant that stays short is not filled from farther than kOctantReach times the
    // distance of the neighbours-th nearest sample (or than maxDistance).
    bool octants = false;
    // Samples farther from the node are not in its neighbourhood; 0: no limit.
    double maxDistance = 0.0;
    // A node with fewer samples in its neighbourhood stays undefined (universal kriging needs 3).
    int minNeighbours = 1;
};

inline constexpr int kMaxGlobalSamples = 3000;
// The neighbourhood the tool and the Python module take above kMaxGlobalSamples samples when
// none is asked for.
inline constexpr int kDefaultLocalNeighbours = 32;
inline constexpr double kOctantReach = 3.0;

// Empty when the settings can run, else what is wrong with them.
std::string CheckKrigingSettings(const CKrigingSettings& settings);

// What the last run did.
struct CKrigingReport {
    std::int64_t samplesGiven = 0;
    std::int64_t samplesUsed = 0;  // after merging, finite
    std::int64_t notFinite = 0;
    std::int64_t sharedPositions = 0;
    std::int64_t mergedAway = 0;
    int neighbours = 0;  // 0: global
    std::int64_t nodesEstimated = 0;
    std::int64_t nodesTooFew = 0;       // fewer samples in reach than minNeighbours
    std::int64_t nodesSingular = 0;     // the neighbourhood's system could not be solved
    std::int64_t nodesBeyondReach = 0;  // estimate farther outside the samples' z range than
                                        // the range itself (an ill-conditioned model)
    std::int64_t nodesRegularised = 0;  // solved with a tiny nugget (at most 1e-8 of the sill)
                                        // because their system was singular to rounding
    std::int64_t systemsFactored = 0;   // distinct neighbourhood systems factored
    bool cancelled = false;
};

// The estimator over a prepared sample set: const after construction, any number of threads
// may estimate at once, each with its own Workspace.
class CKrigingEstimator {
  public:
    // The samples are taken over; faults (may be null) is not owned and must outlive the
    // estimator. The settings must pass CheckKrigingSettings (std::invalid_argument otherwise).
    CKrigingEstimator(const CKrigingSettings& settings, CKrigingSamples samples,
                      const NBase::detail::SegmentIndex* faults);
    ~CKrigingEstimator();
    CKrigingEstimator(const CKrigingEstimator&) = delete;
    CKrigingEstimator& operator=(const CKrigingEstimator&) = delete;

    // Per-thread scratch and cache of factored neighbourhood systems.
    class Workspace {
      public:
        Workspace();
        ~Workspace();
        Workspace(Workspace&&) noexcept;
        Workspace& operator=(Workspace&&) noexcept;

      private:
        friend class CKrigingEstimator;
        struct State;
        std::unique_ptr<State> state_;
    };

    enum class Outcome { kEstimated, kTooFew, kSingular };
    // The estimate at (x, y) and, when stddev is not null, the kriging standard deviation.
    Outcome Estimate(double x, double y, Workspace& workspace, double& value, double* stddev) const;
    // The same with the sample `excluded` (an index into Samples()) left out of the
    // neighbourhood, as if the estimator had been made without it: the estimate of a
    // leave-one-out refit.
    Outcome EstimateWithout(std::int32_t excluded, double x, double y, Workspace& workspace,
                            double& value, double* stddev) const;

    const CKrigingSamples& Samples() const { return samples_; }
    const CKrigingSettings& Settings() const { return settings_; }
    // Systems factored by this workspace so far, and nodes it estimated from a system that
    // needed a tiny nugget to be solved (see CKrigingReport::nodesRegularised).
    static std::int64_t SystemsFactored(const Workspace& workspace);
    static std::int64_t RegularisedNodes(const Workspace& workspace);

  private:
    Outcome estimate(std::int32_t excluded, double x, double y, Workspace& workspace, double& value,
                     double* stddev) const;

    struct Impl;
    CKrigingSettings settings_;
    CKrigingSamples samples_;
    std::unique_ptr<Impl> impl_;
};

class CKrigingGridder : public CXPand, public NProgress::CProgressThreadBase {
  public:
    CKrigingGridder();
    CKrigingGridder(const CKrigingGridder& other) = default;
    CKrigingGridder& operator=(const CKrigingGridder& other) = default;
    ~CKrigingGridder() override;

    // Throws std::invalid_argument (the CheckKrigingSettings text) and keeps the settings as
    // they were for settings that cannot run.
    void SetSettings(const CKrigingSettings& settings);
    const CKrigingSettings& GetSettings() const { return settings_; }

    // Threads: 0 or less means every core (the default). The result does not depend on it.
    void SetThreadCount(int count) { threadCount_ = count; }
    int GetThreadCount() const { return threadCount_; }

    // A surface (not owned) that receives the standard deviation at every node, made with the
    // grid's geometry by GenerateGrid; -999999 where the estimate is undefined. Null: none.
    void SetStdSurface(NVaro::CVaroSurface* stddev) { stdSurface_ = stddev; }

    using CXPand::GenerateGrid;
    // Grids the samples as a modal progress job ("Kriging Grid..."): nodes along faults,
    // outside the border, with too few samples in reach or with a singular system stay
    // undefined. False, with GetLastError() saying why, when the run cannot start (fewer than 3
    // usable samples, all on one spot, a global neighbourhood of more than kMaxGlobalSamples
    // samples). True also when cancelled (GetReport().cancelled; every node undefined), in the
    // estimates or already in the border pass before them (which the observer's OnPoll can stop
    // before the job starts; the estimates then do not run).
    bool GenerateGrid(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) override;

    const CKrigingReport& GetReport() const { return report_; }
    const std::string& GetLastError() const { return lastError_; }

  protected:
    bool DoThreadWork() override;
    int NodePassThreads() const override { return threadCount_; }
    bool NodePassGoesOn() override { return ShouldGoOn(); }

  private:
    struct RunState;

    CKrigingSettings settings_;
    CKrigingReport report_;
    std::string lastError_;
    int threadCount_ = 0;
    NVaro::CVaroSurface* stdSurface_ = nullptr;
    RunState* running_ = nullptr;  // set during GenerateGrid only
};

}  // namespace NKGrid
