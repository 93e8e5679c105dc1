// A concrete gridder base for the tests: no estimation of its own, and the protected parts of
// CXPand opened for inspection.
#pragma once

#include <charconv>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "varo/xpand/xpand_base.h"

class TestGridder : public CXPand {
  public:
    using CXPand::IsSegCrossWithFaultage;
    using CXPand::NullFaultRegion;
    using CXPand::NullValPoint;
    bool GenerateGrid(NVaro::CVaroSurface&, NVaro::CVaroScatterData&) override {
        ++runs;
        return false;
    }
    using CXPand::GenerateGrid;

    int nodeTotal() const { return nodeTotal_; }
    int sampleCount() const { return sampleCount_; }
    int xnum() const { return xnum_; }
    int ynum() const { return ynum_; }
    double xmin() const { return xmin_; }
    double xmax() const { return xmax_; }
    double ymin() const { return ymin_; }
    double ymax() const { return ymax_; }
    // Sets the grid extent as XpandInit would, without marking anything.
    void setExtent(NVaro::CVaroSurface& surface) {
        xnum_ = surface.xnum();
        ynum_ = surface.ynum();
        xmin_ = surface.x(0);
        xmax_ = surface.x(xnum_ - 1);
        ymin_ = surface.y(0);
        ymax_ = surface.y(ynum_ - 1);
    }
    void setRunPointers(NVaro::CVaroSurface* s, NVaro::CVaroScatterData* d) {
        surface_ = s;
        samples_ = d;
    }
    NVaro::CVaroSurface* runSurface() const { return surface_; }
    void addNullEntry() { faults_.push_back(nullptr); }

    int runs = 0;
    // What the border pass asks of its gridder: threads (below 1: every hardware thread) and,
    // between rows, whether to go on (unset: always).
    int passThreads = 0;
    std::function<bool()> passGoesOn;

  protected:
    int NodePassThreads() const override { return passThreads; }
    bool NodePassGoesOn() override { return !passGoesOn || passGoesOn(); }
};

// A node as (column, row).
using Node = std::pair<int, int>;

// The nodes of the surface that hold the undefined value.
inline std::set<Node> undefinedNodes(const NVaro::CVaroSurface& surface) {
    std::set<Node> out;
    for (int j = 0; j < surface.ynum(); ++j) {
        for (int i = 0; i < surface.xnum(); ++i) {
            if (surface.z(i, j) == NVaro::kUndefinedValue) {
                out.insert({i, j});
            }
        }
    }
    return out;
}

// The vertices of a curve as "x,y" pairs joined by ';', for compact comparisons.
inline std::string verticesOf(const NBase::CCurve& curve) {
    std::string out;
    for (int k = 0; k < curve.Count(); ++k) {
        if (k > 0) {
            out += ';';
        }
        // Shortest text that reads back to the same double.
        char buffer[64];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, curve.x(k)).ptr;
        *end++ = ',';
        end = std::to_chars(end, buffer + sizeof buffer, curve.y(k)).ptr;
        out.append(buffer, end);
    }
    return out;
}
