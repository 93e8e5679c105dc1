// NVaro::CVaroXpand: the octant-search gridder. For every node it searches outward ring by ring
// through the node-location index, keeps the nearest sample in each of eight octants and sets the
// node to their inverse-squared-distance weighted mean; faults hide samples from nodes, nodes
// along faults and outside the border stay undefined. Runs as a progress job on all cores.
#pragma once

#include <cstdint>

#include "varo/base/progress.h"
#include "varo/grid/scatter_data.h"
#include "varo/grid/surface.h"
#include "varo/xpand/node_index.h"
#include "varo/xpand/xpand_base.h"

namespace NVaro {

// The gridder's search parameters as its set-up reads them. The defaults are those of a fresh
// CVaroXpand.
struct CXpandSettings {
    double densityScale = 1.5;  // density ratio / 100
    double scanStopRatio = 16.0;
    int scanDivisor = 8;
    std::int32_t sampleStep = 1;
};

class CVaroXpand : public CXPand, public NProgress::CProgressThreadBase {
  public:
    CVaroXpand();
    // Copies the parameters, faults, border and run figures; the copy starts with an empty
    // node-location index of its own.
    CVaroXpand(const CVaroXpand& other);
    CVaroXpand& operator=(const CVaroXpand& other);
    ~CVaroXpand() override;

    // Parameters. Each setter clamps, stores and returns the previous value.
    int SetEdgeFactor(int factor);  // 1 ... 10000; stored and reported only
    int GetEdgeFactor();
    int SetDensityRatio(int ratio);  // 1 ... 10000, percent: stretches the density distance
    int GetDensityRatio();
    int SetScanStopRatio(int ratio);  // 1 ... 100: ratio of squared distances
    int GetScanStopRatio();
    long SetSample(long step);  // every step-th sample is used; at least 1
    long GetSample();
    // The undefined value is fixed: both return -999999.
    double SetUndefinedZ(double z);
    double GetUndefinedZ();

    // Statistics of the last run: visited nodes in percent of all, samples examined per visited
    // node, and the shell total per visited node (always 0). Integer divisions; 0 before a run.
    int XpandPercentDone();
    int XpandBandWidth();
    int XpandPercentShell();

    // A run over the surface with the samples, as a modal progress job ("Generate Grid...").
    // The scan divisor is 8 for the two-argument form, else the given value (at least 1). True
    // also when the run was cancelled.
    bool GenerateGrid(CVaroSurface& surface, CVaroScatterData& data) override;
    bool GenerateGrid(CVaroSurface& surface, CVaroScatterData& data, int divisor) override;
    // Prepares a run: the base's marking, the search limits and the node-location index. False,
    // and no run prepared, when the job was cancelled during the base's border pass.
    bool XpandInit(CVaroSurface& surface, CVaroScatterData& data) override;
    // Estimates the current node (unless it is undefined) and moves on; 0 when there is nothing
    // more to do.
    int XpandPoint(CVaroSurface& surface, CVaroScatterData& data);

    // The search parameters with the scan divisor of GenerateGrid (values below 1 give 1).
    CXpandSettings Settings(int scanDivisor = 8) const;

    // Threads of the node loop: 0 or less means every core (the default). The result does not
    // depend on it.
    void SetThreadCount(int count);
    int GetThreadCount() const;
    // Verification aid: true runs the node loop literally, XpandPoint by XpandPoint, on one
    // thread (ring sides scanned node by node, every fault tested in turn). Same results, slower.
    void SetLiteralNodeLoop(bool literal) { literalLoop_ = literal; }
    bool GetLiteralNodeLoop() const { return literalLoop_; }

    const CVaroXType& GetNodeIndex() const { return index_; }

  protected:
    bool DoThreadWork() override;
    int NodePassThreads() const override { return threadCount_; }
    bool NodePassGoesOn() override { return ShouldGoOn(); }

    void LocateInit(CVaroScatterData& data, CVaroSurface& surface);
    // Nearest node of a point: 0 (column and row untouched) for a point farther outside the grid
    // than the density distance or not finite; otherwise column and row are written and the
    // result is 0 when that node is undefined, 1 when not.
    int LocateGridX(int& column, int& row, double x, double y, CVaroSurface& surface);

    void SelectPoints(CVaroScatterData& data, CVaroSurface& surface);
    void ScanOneGrid(int column, int row, CVaroScatterData& data, CVaroSurface& surface);
    void PutInOctant(double x, double y, CVaroScatterData& data, long k);
    int OctantPointsNum();
    int IncludeGridPoint();
    double WeightedAverage(CVaroScatterData& data);
    double WeightedAverage(CVaroScatterData& data, CVaroSurface& surface);

    int edgeFactor_ = 100;
    int densityRatio_ = 150;
    double scanStopRatio_ = 16.0;
    double densityScale_ = 1.5;
    double edgeScale_ = 1.0;
    double octantDistances_[8] = {};  // squared distances of the octant samples
    double nearestDistance_ = 0.0;    // smallest squared distance examined for the node
    double densityLimit_ = 0.0;       // squared distance
    double scanLimit_ = 0.0;          // squared distance
    int scanDivisor_ = 8;
    int octantSamples_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int examinedTotal_ = 0;
    int shellTotal_ = 0;
    int foundCount_ = 0;
    std::int32_t sampleStep_ = 1;

  private:
    bool runParallel();
    void addExamined(std::int64_t count);

    CVaroXType index_;  // per gridder: two gridders may run at once in two threads
    int threadCount_ = 0;
    bool literalLoop_ = false;
    bool runReady_ = false;  // set by a successful XpandInit
};

}  // namespace NVaro
