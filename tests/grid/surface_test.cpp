// NVaro::CVaroSurface: node layout, the Create forms and their node counts, refusals, the cached
// value range, the cut-off to a border and deep copies.
#include "varo/grid/surface.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using NBase::CCurve;
using NVaro::CVaroSurface;

// These tests pin down how a surface lays out its nodes, when a Create form refuses, how the value
// range is cached and what copies share. Node (i, j) is element i + j * xsize of one array, and
// most tests fill it with 100 i + j so that a misplaced value shows where it came from. Create
// either replaces the grid with zeros and returns 1, or returns 0 and leaves the old one whole.
// GetZRange scans only while the cached ends are equal, so a test that changes values must clear
// the cache with SetRange to see them. The constant marks undefined nodes.
constexpr double kUndefined = -999999.0;

CCurve makeCurve(const std::vector<std::pair<double, double>>& points) {
    // The count given here makes room for the vertices, which are then set in place through x(k)
    // and y(k).
    CCurve curve(static_cast<int>(points.size()));
    for (std::size_t k = 0; k < points.size(); ++k) {
        curve.x(static_cast<int>(k)) = points[k].first;
        curve.y(static_cast<int>(k)) = points[k].second;
    }
    return curve;
}

// Fills node (i, j) with 100 i + j, a value that names its node.
void fillWithNames(CVaroSurface& surface) {
    for (int i = 0; i < surface.xsize(); ++i) {
        for (int j = 0; j < surface.ysize(); ++j) {
            surface.SetValue(i, j, 100.0 * i + j);
        }
    }
}

TEST(Surface, NewSurfaceIsEmpty) {
    CVaroSurface surface;
    // No array exists before the first successful Create, so data() is null and must not be read.
    EXPECT_EQ(surface.data(), nullptr);
    EXPECT_EQ(surface.xsize(), 0);
    EXPECT_EQ(surface.ysize(), 0);
}

TEST(Surface, CreateFromExtentLaysOutNodesWithXFastest) {
    CVaroSurface surface;
    // Six doubles select the form from an extent: lower corner, upper corner, then the steps. 100
    // / 10 gives 11 nodes along x and 50 / 10 gives 6 along y, 66 in all.
    EXPECT_EQ(surface.Create(0.0, 0.0, 100.0, 50.0, 10.0, 10.0), 1);
    ASSERT_EQ(surface.xsize(), 11);
    ASSERT_EQ(surface.ysize(), 6);
    EXPECT_EQ(surface.nodeCount(), 66u);
    for (std::size_t k = 0; k < 66; ++k) {
        ASSERT_EQ(surface.data()[k], 0.0) << k;
    }
    // Writes through the raw array and reads through z(), then the other way round below, so that
    // both views must agree on the layout.
    surface.data()[65] = 7.5;
    EXPECT_EQ(surface.z(10, 5), 7.5) << "element 10 + 5 * 11";
    surface.SetValue(3, 2, -1.25);
    EXPECT_EQ(surface.data()[3 + 2 * 11], -1.25);
    EXPECT_EQ(surface.Value(3, 2), -1.25);
    // The argument type picks the function: integers name a node, doubles a position. Position
    // (30, 20) is node (3, 2), which holds -1.25, but the double form answers 1e301 and does not
    // look at the nodes.
    EXPECT_EQ(surface.Value(30.0, 20.0), 1e301) << "the double form is the base's";
    EXPECT_EQ(surface.x(10), 100.0);
    EXPECT_EQ(surface.y(5), 50.0);
}

TEST(Surface, NodeCountsFromAnExtent) {
    struct Case {
        const char* name;
        double lo, hi, step;
        // For 0 to 100 by 30, k = trunc(3.33) = 3; 3 * 30 = 90 misses 100 by 10, so there are 5
        // nodes and the last lies at 120. An extent of 1e-7 with step 1 has k = 0 and misses by
        // less than 1e-6, so one node is enough.
        int expected;
        double lastNode;
    };
    // k = trunc(span / step); one node more than k + 1 when k * step misses the span by > 1e-6.
    const Case cases[] = {
        {"0..100 by 10", 0, 100, 10, 11, 100},
        {"0..100 by 30: last node beyond", 0, 100, 30, 5, 120},
        {"0..100 by 100", 0, 100, 100, 2, 100},
        {"0..100 by 200", 0, 100, 200, 2, 200},
        {"empty extent", 5, 5, 1, 1, 5},
        {"miss below the tolerance", 0, 1e-7, 1, 1, 0},
        {"miss above the tolerance", 0, 5e-6, 1, 2, 1},
        // 0.3 / 0.1 is 2.9999999999999996 in doubles: k = 2, and 0.2 misses 0.3.
        {"0..0.3 by 0.1", 0, 0.3, 0.1, 4, 0.30000000000000004},
        {"negative origin", -50, 50, 25, 5, 50},
    };
    for (const Case& c : cases) {
        CVaroSurface surface;
        // The y extent from -1 to 1 by 1 always gives 3 nodes, so only the x axis varies in this
        // half.
        ASSERT_EQ(surface.Create(c.lo, -1.0, c.hi, 1.0, c.step, 1.0), 1) << c.name;
        EXPECT_EQ(surface.xsize(), c.expected) << c.name;
        EXPECT_EQ(surface.ysize(), 3) << c.name;
        EXPECT_EQ(surface.xmin(), c.lo) << c.name;
        EXPECT_EQ(surface.dx(), c.step) << c.name;
        // Compared with a few units of rounding allowed, since the last node comes from arithmetic
        // on origin and step; three steps of 0.1, for instance, give 0.30000000000000004.
        EXPECT_DOUBLE_EQ(surface.xmax(), c.lastNode) << c.name;
        // The same rule along y.
        CVaroSurface transposed;
        ASSERT_EQ(transposed.Create(-1.0, c.lo, 1.0, c.hi, 1.0, c.step), 1) << c.name;
        EXPECT_EQ(transposed.ysize(), c.expected) << c.name;
    }
}

TEST(Surface, SecondCreateReplacesTheValuesWithZeros) {
    CVaroSurface surface;
    surface.Create(3, 3, 0, 0, 1, 1);
    fillWithNames(surface);
    // Two integers in front select the form by counts: 4 x 2 nodes, origin (10, 20), steps 0.5 and
    // 0.25.
    EXPECT_EQ(surface.Create(4, 2, 10, 20, 0.5, 0.25), 1);
    EXPECT_EQ(surface.xsize(), 4);
    EXPECT_EQ(surface.ysize(), 2);
    EXPECT_EQ(surface.xmin(), 10.0);
    EXPECT_EQ(surface.ymin(), 20.0);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 2; ++j) {
            // Old values must not shine through: the new grid has 8 nodes and the old one had 9,
            // so reusing the array without clearing it would leave named values behind.
            EXPECT_EQ(surface.z(i, j), 0.0);
        }
    }
}

TEST(Surface, RefusedCreateLeavesTheSurfaceUnchanged) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // Chooses the Create form under test; the fields of the other form are left at 0 and not
        // used.
        bool byCounts;
        // 70000 x 70000 is 4.9e9 nodes, beyond the largest 32-bit int of 2147483647 although each
        // count fits. The extent of 1e5 by 1e5 is the same case: 100001 nodes an axis are fine,
        // their product is not.
        int nx, ny;
        // Comparisons with NaN are false, so a range check has to be written so that a false
        // result refuses; the NaN case guards this.
        double x0, y0, x1, y1, sx, sy;
    };
    const Case cases[] = {
        {"negative x count", true, -1, 5, 0, 0, 0, 0, 1, 1},
        {"negative y count", true, 5, -3, 0, 0, 0, 0, 1, 1},
        {"node total beyond 32-bit indexes", true, 70000, 70000, 0, 0, 0, 0, 1, 1},
        {"largest count times two", true, std::numeric_limits<int>::max(), 2, 0, 0, 0, 0, 1, 1},
        {"extent of 1e300 nodes", false, 0, 0, 0, 0, 1e300, 1, 1, 1},
        {"extent of 1e10 nodes", false, 0, 0, 0, 0, 1e10, 1, 1, 1},
        {"extent of 1e10 nodes in total", false, 0, 0, 0, 0, 1e5, 1e5, 1, 1},
        {"zero step", false, 0, 0, 0, 0, 10, 10, 0, 1},
        {"negative step", false, 0, 0, 0, 0, 10, 10, 1, -1},
        {"infinite extent", false, 0, 0, 0, 0, inf, 10, 1, 1},
        {"NaN extent", false, 0, 0, nan, 0, 10, 10, 1, 1},
        {"reversed extent", false, 0, 0, 10, 0, 0, 10, 1, 1},
    };
    for (const Case& c : cases) {
        CVaroSurface surface;
        surface.Create(3, 2, 1, 2, 0.5, 0.5);
        // Gives the surface recognisable contents first, so that a refusal which had already
        // touched the grid or its values would be noticed.
        fillWithNames(surface);
        const int result = c.byCounts ? surface.Create(c.nx, c.ny, 0, 0, 1, 1)
                                      : surface.Create(c.x0, c.y0, c.x1, c.y1, c.sx, c.sy);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(surface.xsize(), 3) << c.name;
        EXPECT_EQ(surface.ysize(), 2) << c.name;
        EXPECT_EQ(surface.xmin(), 1.0) << c.name;
        // Reads the last node, 100 * 2 + 1 = 201: the old array must still be there and hold its
        // values.
        EXPECT_EQ(surface.z(2, 1), 201.0) << c.name;
    }
}

TEST(Surface, CreateOverACurve) {
    // The bounding box runs from (1, 2) to (11, 7), so it is 10 wide and 5 high.
    const CCurve triangle = makeCurve({{1, 2}, {11, 2}, {6, 7}});
    CCurve curve = triangle;
    CVaroSurface bySteps;
    // Doubles after the curve are steps: 10 / 2.5 + 1 = 5 columns and 5 / 2.5 + 1 = 3 rows,
    // starting at the box's lower corner.
    EXPECT_EQ(bySteps.Create(curve, 2.5, 2.5), 1);
    EXPECT_EQ(bySteps.xsize(), 5);
    EXPECT_EQ(bySteps.ysize(), 3);
    EXPECT_EQ(bySteps.xmin(), 1.0);
    EXPECT_EQ(bySteps.ymin(), 2.0);
    EXPECT_EQ(bySteps.dx(), 2.5);

    CVaroSurface byCounts;
    // Integers after the curve are node counts, and the steps follow from the gaps between nodes:
    // 10 / (6 - 1) = 2 and 5 / (3 - 1) = 2.5. The last nodes therefore fall on the box's edges.
    EXPECT_EQ(byCounts.Create(curve, 6, 3), 1);
    EXPECT_EQ(byCounts.xsize(), 6);
    EXPECT_EQ(byCounts.ysize(), 3);
    EXPECT_EQ(byCounts.dx(), 2.0);
    EXPECT_EQ(byCounts.dy(), 2.5);
    EXPECT_EQ(byCounts.xmax(), 11.0);
    EXPECT_EQ(byCounts.ymax(), 7.0);
}

TEST(Surface, CreateOverADegenerateCurveIsRefused) {
    CCurve twoVertices = makeCurve({{0, 0}, {10, 10}});
    // All vertices share y = 3, so the box has no height; the upright curve below has no width.
    // Three vertices keep the vertex count from being the reason for the refusal.
    CCurve flat = makeCurve({{0, 3}, {5, 3}, {10, 3}});
    CCurve upright = makeCurve({{4, 0}, {4, 5}, {4, 10}});
    // A curve with a real box, so that only the node counts can cause the refusal in its cases.
    CCurve proper = makeCurve({{0, 0}, {10, 0}, {10, 10}});
    struct Case {
        const char* name;
        CCurve* curve;
        bool bySteps;
        // Used by the form by counts only. A step is the box side divided by count - 1, so a
        // single row or column would mean a division by zero.
        int nx, ny;
    };
    const Case cases[] = {
        {"2 vertices, steps", &twoVertices, true, 0, 0},
        {"2 vertices, counts", &twoVertices, false, 5, 5},
        {"flat box, steps", &flat, true, 0, 0},
        {"flat box, counts", &flat, false, 5, 5},
        {"upright box, steps", &upright, true, 0, 0},
        {"upright box, counts", &upright, false, 5, 5},
        {"one row", &proper, false, 5, 1},
        {"one column", &proper, false, 1, 5},
        {"no rows", &proper, false, 5, -2},
    };
    for (const Case& c : cases) {
        CVaroSurface surface;
        surface.Create(2, 2, 0, 0, 1, 1);
        // A mark that must survive the refused call; a new grid would hold zeros.
        surface.SetValue(1, 1, 3.0);
        const int result =
            c.bySteps ? surface.Create(*c.curve, 1.0, 1.0) : surface.Create(*c.curve, c.nx, c.ny);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(surface.xsize(), 2) << c.name;
        EXPECT_EQ(surface.z(1, 1), 3.0) << c.name;
    }
}

TEST(Surface, GetZRangeScansDefinedValuesAndCachesThem) {
    CVaroSurface surface;
    surface.Create(4, 3, 0, 0, 1, 1);
    fillWithNames(surface);  // 0 .. 302
    // Takes the largest value, 302, out of the scan, so the maximum falls to 301 at node (3, 1).
    // Likewise, the next line removes the 0 and leaves 1 at node (0, 1) as the minimum.
    surface.SetValue(3, 2, kUndefined);
    surface.SetValue(0, 0, kUndefined + 1e-9);  // within the 1e-8 tolerance: undefined too
    // Start values outside the expected answer show that both are overwritten once a defined node
    // is found.
    double zmin = 1234, zmax = 5678;
    surface.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, 1.0);
    EXPECT_EQ(zmax, 301.0);
    // vmin and vmax read the cache itself, which the scan has just filled.
    EXPECT_EQ(surface.vmin(), 1.0);
    EXPECT_EQ(surface.vmax(), 301.0);

    // Cached: changed values are not seen ...
    surface.SetValue(1, 1, -50.0);
    surface.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, 1.0);
    EXPECT_EQ(zmax, 301.0);
    // ... until the cache is cleared.
    surface.SetRange(0, 0);
    surface.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, -50.0);
    EXPECT_EQ(zmax, 301.0);
}

TEST(Surface, GetZRangeWithoutDefinedValuesKeepsAndCachesTheCallersValues) {
    CVaroSurface never;
    // The arguments are input as well as output: with no defined node to find, they are the
    // answer. Callers therefore have to set them before the call.
    double zmin = -3, zmax = 8;
    never.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, -3.0);
    EXPECT_EQ(zmax, 8.0);
    // The caller's values also land in the cache, although no node ever had them.
    EXPECT_EQ(never.vmin(), -3.0);
    EXPECT_EQ(never.vmax(), 8.0);

    CVaroSurface undefined;
    undefined.Create(3, 3, 0, 0, 1, 1);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            undefined.SetValue(i, j, kUndefined);
        }
    }
    // Fresh values, different from the first half, so the result can only come from this call's
    // arguments.
    zmin = 11, zmax = 12;
    undefined.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, 11.0);
    EXPECT_EQ(zmax, 12.0);
    EXPECT_EQ(undefined.vmin(), 11.0);
    EXPECT_EQ(undefined.vmax(), 12.0);
}

// The scan rule transcribed plainly: columns outer, rows inner, the first defined value starts
// the range, a smaller value replaces zmin, else a larger one zmax.
std::pair<double, double> columnOrderRange(const std::vector<double>& v, int nx, int ny,
                                           double zmin, double zmax) {
    // Needed because zmin and zmax come in with the caller's values, which must not take part in
    // the comparison once a defined node turns up.
    bool first = true;
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            const double z = v[static_cast<std::size_t>(i + j * nx)];
            if (std::fabs(z - kUndefined) < 1e-8) {
                continue;
            }
            if (first) {
                // If this first value is NaN, all later comparisons with it are false and it stays
                // as both ends. A NaN met later is neither smaller nor larger and is passed over
                // in the same way.
                zmin = zmax = z;
                first = false;
            } else if (z < zmin) {
                zmin = z;
            } else if (z > zmax) {
                zmax = z;
            }
        }
    }
    return {zmin, zmax};
}

// Values where the order of the scan shows: NaN first in column order (it stays the answer) or
// later (passed over), zeros of both signs (the one first in column order is kept), a first
// column of undefined nodes, and no defined node (the caller's values stay). The range must come
// out with the same bits as the plain column-order scan.
TEST(Surface, GetZRangeGivesTheBitsOfTheColumnOrderScan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double u = kUndefined;
    struct Case {
        const char* name;
        // With {u, -0, 1, +0, 2, 3}, the column order visits (0,0), which is undefined, then (0,1)
        // with +0, and only then (1,0) with -0. The minimum is therefore +0, where a scan along
        // the array would start from -0.
        std::vector<double> values;  // 3 x 2, row by row
    };
    const Case cases[] = {
        {"ordinary", {4.0, -2.0, 7.0, 1.0, 9.5, 3.0}},
        {"NaN at (0,0)", {nan, 1.0, 2.0, 3.0, 4.0, 5.0}},
        {"NaN first in column order, not in the array", {u, nan, 2.0, 3.0, 4.0, 5.0}},
        {"NaN later", {1.0, nan, 2.0, nan, 4.0, 0.5}},
        {"+0 first in column order, -0 first in the array", {u, -0.0, 1.0, 0.0, 2.0, 3.0}},
        {"-0 before +0 in both orders", {-0.0, 0.0, -1.0, 0.0, -0.0, -2.0}},
        {"zeros only, -0 at (1,0), +0 at (0,1)", {u, -0.0, u, 0.0, u, u}},
        {"+0 at (1,0) and -0 at (0,1), the range's both ends", {u, 0.0, u, -0.0, u, u}},
        {"first column undefined", {u, 5.0, 6.0, u, 7.0, 4.0}},
        {"no defined node", {u, u, u, u, u, u}},
    };
    // Compares bit patterns because == would reject equal NaNs and accept zeros of different sign,
    // the two things these cases are about.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroSurface surface;
        ASSERT_EQ(surface.Create(3, 2, 0, 0, 1, 1), 1);
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 3; ++i) {
                surface.SetValue(i, j, c.values[static_cast<std::size_t>(i + 3 * j)]);
            }
        }
        // The same start values go to the reference scan below; the case without defined nodes
        // must return exactly these.
        double zmin = 11.0, zmax = 12.0;
        surface.GetZRange(zmin, zmax);
        const auto [expectedMin, expectedMax] = columnOrderRange(c.values, 3, 2, 11.0, 12.0);
        EXPECT_EQ(bits(zmin), bits(expectedMin)) << zmin << " vs " << expectedMin;
        EXPECT_EQ(bits(zmax), bits(expectedMax)) << zmax << " vs " << expectedMax;
    }
}

TEST(Surface, EqualValuesAreRescannedOnEveryCall) {
    CVaroSurface surface;
    surface.Create(3, 3, 0, 0, 1, 1);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            surface.SetValue(i, j, 5.0);
        }
    }
    double zmin = 0, zmax = 0;
    // The scan stores 5 and 5, which looks the same as an empty cache, so the next call scans
    // again.
    surface.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, 5.0);
    EXPECT_EQ(zmax, 5.0);
    surface.SetValue(2, 0, 8.0);
    surface.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, 5.0);
    EXPECT_EQ(zmax, 8.0) << "a cache of equal values is not trusted";

    // The cache counts as equal within 1e-10.
    surface.SetRange(1.0, 1.0 + 1e-11);
    surface.GetZRange(zmin, zmax);
    EXPECT_EQ(zmax, 8.0);
    // Now the difference is above 1e-10 and the range is taken as it stands, although the nodes
    // hold 5 to 8.
    surface.SetRange(1.0, 1.0 + 1e-9);
    surface.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, 1.0);
    EXPECT_EQ(zmax, 1.0 + 1e-9);
}

TEST(Surface, CutOffMarksNodesOutsideTheBorder) {
    CVaroSurface surface;
    surface.Create(5, 5, 0, 0, 1, 1);
    fillWithNames(surface);
    // Two vertices enclose no area: the border is refused with 0 and no node is marked.
    CCurve shortBorder = makeCurve({{0, 0}, {4, 4}});
    EXPECT_EQ(surface.CutOff(shortBorder), 0);
    EXPECT_EQ(surface.z(4, 4), 404.0);

    // Inside the triangle exactly when x + y <= 4; the hypotenuse's nodes count as inside.
    CCurve triangle = makeCurve({{0, 0}, {4, 0}, {0, 4}});
    EXPECT_EQ(surface.CutOff(triangle), 1);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            // Node (2, 2) lies on the hypotenuse and keeps 202, while (2, 3) is outside and
            // becomes undefined.
            const double expected = i + j <= 4 ? 100.0 * i + j : kUndefined;
            EXPECT_EQ(surface.z(i, j), expected) << i << "," << j;
        }
    }
}

TEST(Surface, AssignmentIsADeepCopy) {
    CVaroSurface source;
    source.Create(4, 3, -1, 2, 0.5, 0.25);
    fillWithNames(source);
    // A range that does not match the values 0 to 302, so the copies can only have it by copying
    // the cache and not by a new scan.
    source.SetRange(-7, 9);
    CVaroSurface target;
    // The target already owns a smaller grid, so the assignment has to replace counts and array,
    // unlike the copy constructor, which starts from nothing.
    target.Create(2, 2, 0, 0, 1, 1);
    target = source;
    CVaroSurface constructed(source);
    for (CVaroSurface* copy : {&target, &constructed}) {
        EXPECT_EQ(copy->xsize(), 4);
        EXPECT_EQ(copy->ysize(), 3);
        EXPECT_EQ(copy->xmin(), -1.0);
        EXPECT_EQ(copy->ymin(), 2.0);
        EXPECT_EQ(copy->dx(), 0.5);
        EXPECT_EQ(copy->dy(), 0.25);
        EXPECT_EQ(copy->vmin(), -7.0);
        EXPECT_EQ(copy->vmax(), 9.0);
        // Each copy must own its array; equal pointers would mean that two surfaces hold the same
        // values.
        EXPECT_NE(copy->data(), source.data());
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(copy->z(i, j), 100.0 * i + j);
            }
        }
    }
    // Changing and then emptying the source would show in the copies if they still used any of its
    // storage.
    source.SetValue(1, 1, 0.0);
    source.Empty();
    EXPECT_EQ(target.z(1, 1), 101.0);
    EXPECT_EQ(constructed.z(3, 2), 302.0);

    auto& self = target;
    // Assigning a surface to itself must not release the array before copying from it; node (2, 2)
    // has to keep 202.
    target = self;
    EXPECT_EQ(target.z(2, 2), 202.0);
}

TEST(Surface, AssignmentFromASurfaceWithoutAxesChangesNothing) {
    CVaroSurface target;
    target.Create(3, 2, 5, 6, 1, 1);
    fillWithNames(target);
    const CVaroSurface empty;
    // An empty source is ignored and does not clear the target. Code that wants an empty surface
    // has to call Empty on it.
    target = empty;
    EXPECT_EQ(target.xsize(), 3);
    EXPECT_EQ(target.xmin(), 5.0);
    EXPECT_EQ(target.z(2, 1), 201.0);
    CVaroSurface emptied;
    emptied.Create(2, 2, 0, 0, 1, 1);
    // A surface that was filled and then emptied must count as empty just like one that was never
    // created.
    emptied.Empty();
    target = emptied;
    EXPECT_EQ(target.z(1, 1), 101.0);
}

TEST(Surface, EmptyReleasesTheValues) {
    CVaroSurface surface;
    surface.Create(3, 3, 0, 0, 1, 1);
    surface.Empty();
    EXPECT_EQ(surface.data(), nullptr);
    EXPECT_EQ(surface.nodeCount(), 0u);
    // The axes go together with the values, which is what makes an emptied surface one without
    // axes for the assignment above.
    EXPECT_EQ(surface.dimensionCount(), 0);
    double zmin = 1, zmax = 2;
    // With no nodes left to scan, the caller's 1 stays in place.
    surface.GetZRange(zmin, zmax);
    EXPECT_EQ(zmin, 1.0);
    CCurve border = makeCurve({{0, 0}, {1, 0}, {0, 1}});
    // The result tells whether the border was usable, not whether nodes were marked: three
    // vertices are enough for 1 even on a surface without nodes.
    EXPECT_EQ(surface.CutOff(border), 1) << "no nodes to mark";
}

}  // namespace
