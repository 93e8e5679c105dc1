// Blanking by distance against the brute-force rule: a node stays defined exactly when some
// sample it can see (no fault between, each fault's own crossing test) lies within the radius;
// the same for any thread count.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/same_bits.h"
#include "varo/base/detail/segment_index.h"
#include "varo/grid/blanking.h"
#include "varo/xpand/fault.h"

namespace {

TEST(Blanking, KeepsExactlyTheNodesWithAVisibleSampleWithinTheRadius) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> ux(0.0, 400.0), uy(0.0, 300.0);
    std::vector<double> x, y;
    for (int k = 0; k < 40; ++k) {
        x.push_back(ux(random));
        y.push_back(uy(random));
    }
    // Samples on nodes and at exactly the radius from one, where <= decides.
    x.push_back(100.0);
    y.push_back(100.0);
    x.push_back(260.0);
    y.push_back(100.0);
    NVaro::CVFault fault;
    for (const auto& [fx, fy] : {std::pair{150.0, -5.0}, {230.0, 160.0}, {210.0, 305.0}}) {
        fault.AddPoint(fx, fy);
    }
    fault.GetRange();
    const std::vector<const NVaro::CVFault*> lines{&fault};
    const NBase::detail::SegmentIndex index(lines, 0.0, 0.0, 400.0, 300.0);
    // The same faults as a gridder takes them, with no range rectangle yet, and a one-vertex
    // fault that hides nothing: the overload that indexes them itself must answer the same.
    std::vector<NVaro::CVFault> given(2);
    for (int k = 0; k < fault.Count(); ++k) {
        given[0].AddPoint(fault.x(k), fault.y(k));
    }
    given[1].AddPoint(300.0, 100.0);
    for (const double radius : {20.0, 45.0, 160.0}) {
        SCOPED_TRACE(radius);
        NVaro::CVaroSurface one;
        NVaro::CVaroSurface many;
        NVaro::CVaroSurface selfIndexed;
        ASSERT_EQ(one.Create(41, 31, 0.0, 0.0, 10.0, 10.0), 1);
        ASSERT_EQ(many.Create(41, 31, 0.0, 0.0, 10.0, 10.0), 1);
        ASSERT_EQ(selfIndexed.Create(41, 31, 0.0, 0.0, 10.0, 10.0), 1);
        for (int k = 0; k < 41 * 31; ++k) {
            one.data()[k] = many.data()[k] = selfIndexed.data()[k] = 1.0;
        }
        // stays undefined
        one.data()[5] = many.data()[5] = selfIndexed.data()[5] = NVaro::kUndefinedValue;
        NVaro::BlankFarNodes(one, x, y, &index, radius, 1);
        NVaro::BlankFarNodes(many, x, y, &index, radius, 8);
        NVaro::BlankFarNodes(selfIndexed, x, y,
                             NVaro::IndexFaultSegments(given, 0.0, 0.0, 400.0, 300.0).get(), radius,
                             8);
        EXPECT_TRUE(varo_test::SameBits(one, many));
        EXPECT_TRUE(varo_test::SameBits(one, selfIndexed));
        int kept = 0;
        for (int j = 0; j < 31; ++j) {
            for (int i = 0; i < 41; ++i) {
                const double nx = one.x(i), ny = one.y(j);
                bool near = false;
                for (std::size_t s = 0; s < x.size() && !near; ++s) {
                    const double dx = x[s] - nx, dy = y[s] - ny;
                    near =
                        dx * dx + dy * dy <= radius * radius && !fault.IsCross(nx, ny, x[s], y[s]);
                }
                const bool defined = !NVaro::IsUndefinedValue(one.Value(i, j));
                if (i == 5 && j == 0) {
                    EXPECT_FALSE(defined);
                    continue;
                }
                EXPECT_EQ(defined, near) << "node " << i << ", " << j;
                kept += defined ? 1 : 0;
            }
        }
        EXPECT_GT(kept, 0);
        if (radius < 100.0) {
            EXPECT_LT(kept, 41 * 31 - 1);
        }
    }
}

}  // namespace
