// NKGrid::CKGridXpand: the kriging gridder. It fills a grid surface by ordinary kriging with the
// linear semivariogram, one model over all samples without faults, or one model per group of
// nodes that see the same samples across the faults (the sample locator). Runs as a progress job
// on a worker thread; also estimates single points from samples given as coordinate vectors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "varo/base/point.h"
#include "varo/base/progress.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/kriging/kriging_model.h"
#include "varo/xpand/xpand_base.h"

namespace NBase::detail {
class SegmentIndex;
}  // namespace NBase::detail

namespace NKGrid {

class CKGridXpand : public CXPand, public NProgress::CProgressThreadBase {
  public:
    using Samples = std::vector<TPoint3D<double>>;
    using Model = TKriging<double, Samples::iterator>;
    // Visible-sample list (ascending sample indices) -> node indices (column + row * xnum), in
    // lexicographic key order.
    using GroupMap = std::map<std::vector<int>, std::vector<int>>;

    // Most samples a run accepts: the system then has order 3001.
    static constexpr int kMaxSamples = 3000;

    CKGridXpand();
    // The copy holds copies of the samples, the group map and the model (which stays valid
    // because it is used with the copy's own, equal samples).
    CKGridXpand(const CKGridXpand& other);
    CKGridXpand& operator=(const CKGridXpand& other);
    ~CKGridXpand() override;

    using CXPand::GenerateGrid;
    // Grids data onto surface: XpandInit on the calling thread, then the sweep as a progress
    // job. False when XpandInit fails or the job is refused (more than 3000 samples). True
    // also when cancelled, in the sweep or already in XpandInit's border pass (which the
    // observer's OnPoll can stop before the job starts; the sweep then does not run).
    bool GenerateGrid(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) override;
    // Base set-up (fault and outside nodes undefined), then the kriging samples become the
    // data's samples and, with faults, the sample locator groups the nodes. A gridder used
    // again starts from the new data only: samples, group map and model are replaced. Samples
    // with a coordinate or z that is not finite are left out, and samples that share a position
    // are merged into one with their mean z (see GetMergedAway); false when fewer than 3 remain,
    // when samples and grid lie so far apart that their distances overflow, or when the border
    // pass was stopped (NodePassStopped()).
    bool XpandInit(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) override;
    // False, after showing "The number of scatter is too much, Can't be calculated.", for more
    // than 3000 kriging samples.
    bool IsCanThread() override;

    // The sweep of DoThreadWork on the calling thread, after XpandInit: 1 done (also after a
    // cancel), 0 when nothing could be estimated.
    int XpandPoints();

    // Replaces the kriging samples by (xs[k], ys[k], zs[k]) for k below the shortest size and
    // disposes of the model, which belonged to the old samples. Returns the count; 0 (no
    // samples left) when a vector is empty.
    int ReadScatteredData(std::vector<double>& xs, std::vector<double>& ys,
                          std::vector<double>& zs);
    // A new model over all kriging samples with slope 1; false without samples.
    bool BuildKModel();
    // The model's estimate at (x, y); -999999 without samples or model.
    double InterpolaterZ(double x, double y);

    // Threads for the sweeps, the locator and the decompositions (below 1: every hardware
    // thread, the default). Results are the same for every count.
    void SetThreadCount(int threads) { m_threads = threads; }
    int GetThreadCount() const { return m_threads; }

    const Samples& GetKrigingSamples() const { return m_samples; }
    const GroupMap& GetGroupMap() const { return m_groups; }
    bool HasModel() const { return m_model != nullptr; }
    // Of the last XpandInit: positions held by more than one sample, and the samples merged
    // into another there.
    std::int64_t GetSharedPositions() const { return m_sharedPositions; }
    std::int64_t GetMergedAway() const { return m_mergedAway; }

  protected:
    bool DoThreadWork() override;
    int NodePassThreads() const override { return m_threads; }
    bool NodePassGoesOn() override { return ShouldGoOn(); }

  private:
    int XpandPointsWithoutFaultage();
    int XpandPointsWithFaultage();
    // Estimates node (i, j) from the current model unless it is undefined.
    bool InterpolaterZ(int i, int j, Samples& samples);
    // Groups the defined nodes by their visible samples; nodes that see none become undefined.
    bool LocatorInit();
    // Appends the indices of the kriging samples visible from node; the list's size. Asks the
    // fault-segment index while LocatorInit runs, every fault otherwise (the same answer).
    int FindSDIndex(NBase::CPoint3D& node, std::vector<int>& list);
    // The set-up the sweeps rely on: surface, node counts and enough samples.
    bool CanSweep() const;

    std::unique_ptr<Model> m_model;
    Samples m_samples;
    GroupMap m_groups;
    int m_threads = 0;
    std::int64_t m_sharedPositions = 0;
    std::int64_t m_mergedAway = 0;
    // The fault segments in buckets, made by LocatorInit for its run and dropped after it.
    std::unique_ptr<const NBase::detail::SegmentIndex> m_faultIndex;
};

}  // namespace NKGrid
