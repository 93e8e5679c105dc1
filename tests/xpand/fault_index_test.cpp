// The fault buckets of the optimised node loop give the answer of asking every fault's IsCross in
// turn, stale or zero range rectangles, null entries and odd vertices included.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "varo/base/detail/segment_index.h"
#include "varo/xpand/fault.h"

namespace {

using NVaro::CVFault;

bool anyCrosses(const std::vector<const CVFault*>& faults, double x1, double y1, double x2,
                double y2) {
    for (const CVFault* f : faults) {
        if (f != nullptr && f->IsCross(x1, y1, x2, y2)) {
            return true;
        }
    }
    return false;
}

TEST(FaultIndex, AgreesWithEveryFaultsIsCross) {
    std::mt19937 random(4242);
    std::uniform_int_distribution<int> lattice(0, 40);
    std::uniform_real_distribution<double> real(-5.0, 45.0);
    std::uniform_int_distribution<int> latticeStep(-6, 6);
    std::uniform_real_distribution<double> realStep(-6.0, 6.0);
    std::vector<std::unique_ptr<CVFault>> owned;
    std::vector<const CVFault*> faults;
    for (int f = 0; f < 12; ++f) {
        auto fault = std::make_unique<CVFault>();
        const int n = 2 + f % 6;
        for (int k = 0; k < n; ++k) {
            fault->AddPoint(lattice(random), lattice(random));
        }
        if (f % 4 != 3) {
            fault->GetRange();  // every fourth keeps the zero rectangle
        }
        if (f == 5) {
            fault->AddPoint(1, 39);  // moved after its range: a stale rectangle
        }
        faults.push_back(fault.get());
        owned.push_back(std::move(fault));
        if (f == 6) {
            faults.push_back(nullptr);
        }
    }
    auto single = std::make_unique<CVFault>();
    single->AddPoint(20, 20);
    faults.push_back(single.get());
    auto odd = std::make_unique<CVFault>();
    odd->AddPoint(10, 10);
    odd->AddPoint(std::nan(""), 30);
    odd->AddPoint(1e300, 20);
    odd->AddPoint(30, 30);
    odd->GetRange();
    faults.push_back(odd.get());

    // Buckets over a part of the area only: segments beyond it fall into the edge buckets.
    const NBase::detail::SegmentIndex index(faults, 5, 5, 35, 30);
    int crossings = 0;
    for (int s = 0; s < 20000; ++s) {
        const bool onLattice = s % 2 == 0;
        const double x1 = onLattice ? lattice(random) : real(random);
        const double y1 = onLattice ? lattice(random) : real(random);
        // Short segments, as node-sample segments are against the faults.
        const double x2 = x1 + (onLattice ? latticeStep(random) : realStep(random));
        const double y2 = y1 + (onLattice ? latticeStep(random) : realStep(random));
        const bool expected = anyCrosses(faults, x1, y1, x2, y2);
        crossings += expected ? 1 : 0;
        ASSERT_EQ(index.Crosses(x1, y1, x2, y2), expected)
            << x1 << "," << y1 << " " << x2 << "," << y2;
    }
    EXPECT_GT(crossings, 2000);
    EXPECT_LT(crossings, 15000);
    // Segments that cannot be bucketed are answered by asking every fault.
    EXPECT_EQ(index.Crosses(std::nan(""), 1, 2, 3), anyCrosses(faults, std::nan(""), 1, 2, 3));
    EXPECT_EQ(index.Crosses(-INFINITY, 20, INFINITY, 20),
              anyCrosses(faults, -INFINITY, 20, INFINITY, 20));
}

TEST(FaultIndex, EmptySetsCrossNothing) {
    const std::vector<const CVFault*> none;
    const NBase::detail::SegmentIndex empty(none, 0, 0, 10, 10);
    EXPECT_FALSE(empty.Crosses(0, 0, 10, 10));
    CVFault point;
    point.AddPoint(5, 5);
    const std::vector<const CVFault*> onlyPoint{nullptr, &point};
    const NBase::detail::SegmentIndex degenerate(onlyPoint, 0, 0, 0, 0);
    EXPECT_EQ(degenerate.segmentCount(), 0u);
    EXPECT_FALSE(degenerate.Crosses(0, 0, 10, 10));
}

}  // namespace
