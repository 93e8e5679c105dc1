// The fault-segment index of the parallel node loop on hostile faults: segments far longer than
// the indexed extent, and extents that are degenerate, near 1e300 or subnormal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "varo/base/detail/segment_index.h"
#include "varo/xpand/fault.h"

namespace {

// Found by fuzzing the gridding road: a segment running far beyond the extent on both sides is
// cut into pieces whose boxes each clamp to the whole bucket grid, and every such piece stored
// it again in every bucket. Queries through those buckets then tested it once per piece. Each
// bucket now holds a segment at most once, and the answers stay those of IsCross.
TEST(HostileFaultIndex, LongSegmentsAreStoredOncePerBucket) {
    struct Case {
        const char* name;
        double ax, ay, bx, by;
    };
    const Case cases[] = {
        {"diagonal far beyond both corners", -1e10, -1e10, 1e10, 1e10},
        {"diagonal from 1e298", 1e298, -2.9e79, -1.1e248, 3.7e183},
        {"steep through the middle", 50, -1e12, 50.5, 1e12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NVaro::CVFault fault;
        fault.AddPoint(c.ax, c.ay);
        fault.AddPoint(c.bx, c.by);
        fault.GetRange();
        const NVaro::CVFault* faults[] = {&fault};
        const NBase::detail::SegmentIndex index(faults, 0, 0, 100, 100);
        EXPECT_LE(index.EntryCount(), 128u * 128u);
        // The answers are the fault's own, for segments between points of the extent.
        for (double x = 0; x <= 100; x += 12.5) {
            for (double y = 0; y <= 100; y += 12.5) {
                EXPECT_EQ(index.Crosses(x, y, 100 - y, x), fault.IsCross(x, y, 100 - y, x))
                    << x << "," << y;
            }
        }
    }
}

}  // namespace
