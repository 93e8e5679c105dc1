// The octant-search gridder with its protected parts opened for the tests, and a small
// deterministic faulted data set.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "varo/xpand/xpand.h"

class TestXpand : public NVaro::CVaroXpand {
  public:
    using CVaroXpand::DoThreadWork;
    using CVaroXpand::IncludeGridPoint;
    using CVaroXpand::LocateGridX;
    using CVaroXpand::LocateInit;
    using CVaroXpand::OctantPointsNum;
    using CVaroXpand::PutInOctant;
    using CVaroXpand::ScanOneGrid;
    using CVaroXpand::SelectPoints;
    using CVaroXpand::WeightedAverage;

    double densityScale() const { return densityScale_; }
    double edgeScale() const { return edgeScale_; }
    double densityLimit() const { return densityLimit_; }
    double scanLimit() const { return scanLimit_; }
    double scanStopRatio() const { return scanStopRatio_; }
    int scanDivisor() const { return scanDivisor_; }
    int examinedTotal() const { return examinedTotal_; }
    int visitedCount() const { return visitedCount_; }
    int nodeTotal() const { return nodeTotal_; }
    int foundCount() const { return foundCount_; }
    double nearestDistance() const { return nearestDistance_; }
    int octantSample(int o) const { return octantSamples_[o]; }
    double octantDistance(int o) const { return octantDistances_[o]; }
    int column() const { return column_; }
    int row() const { return row_; }
    void setCurrentNode(int i, int j) {
        column_ = i;
        row_ = j;
    }
    void setOctant(int o, int sample, double d2) {
        octantSamples_[o] = sample;
        octantDistances_[o] = d2;
    }
    void clearOctants() {
        for (int o = 0; o < 8; ++o) {
            octantSamples_[o] = -1;
            octantDistances_[o] = 0.0;
        }
        foundCount_ = 0;
    }
    void setRun(NVaro::CVaroSurface& surface, NVaro::CVaroScatterData& data) {
        surface_ = &surface;
        samples_ = &data;
    }
};

// Samples of a faulted horizon over [0, 1000] x [0, 800]: a dip, a dome and a throw of 80 on the
// far side of a fault line, plus a few duplicates, samples exactly on nodes of a 10-step grid and
// samples outside the grid.
inline NVaro::CVaroScatterData faultedSamples(int n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(0.0, 1000.0);
    std::uniform_real_distribution<double> uy(0.0, 800.0);
    NVaro::CVaroScatterData data(n + 16);
    const auto depth = [](double x, double y) {
        double z = 2000.0 + 0.5 * x - 0.3 * y -
                   300.0 * std::exp(-((x - 600) * (x - 600) + (y - 400) * (y - 400)) / 40000.0);
        if (y > 0.6 * x + 100.0) {
            z += 80.0;
        }
        return z;
    };
    for (int k = 0; k < n; ++k) {
        const double x = ux(random);
        const double y = uy(random);
        data.SetNext(x, y, depth(x, y));
    }
    for (int k = 0; k < 4; ++k) {  // exactly on nodes, duplicated with another z
        data.SetNext(100.0 * (k + 1), 200.0, depth(100.0 * (k + 1), 200.0));
        data.SetNext(100.0 * (k + 1), 200.0, depth(100.0 * (k + 1), 200.0) + 5.0);
    }
    data.SetNext(-30.0, 400.0, 1234.0);   // just outside the grid
    data.SetNext(5000.0, 400.0, 999.0);   // far outside
    data.SetNext(500.0, -2000.0, 999.0);  // far outside
    return data;
}
