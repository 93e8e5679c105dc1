// NContour::CGrid: the parameter block, node coordinates from origin and step, and the answers
// of the base's virtual operations.
#include "varo/base/grid.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using NContour::CGrid;

// Checks that a grid keeps its counts, origins and steps in one parameter block and works out node
// coordinates from them on demand. The tests fill the block through Create or axis by axis, read
// it back through accessors and copies, and change it through returned references. The value
// operations of the base class are then pinned to their fixed answers.
TEST(Grid, NewGridHasNoNodesAndAnEqualRange) {
    CGrid grid;
    EXPECT_EQ(grid.dimensionCount(), 0);
    // as_const picks the read-only accessor, because the other one returns a reference into the
    // block and there is no axis yet to refer to.
    EXPECT_EQ(std::as_const(grid).xnum(), 0);
    EXPECT_EQ(std::as_const(grid).ynum(), 0);
    EXPECT_EQ(grid.vmin(), grid.vmax());
}

TEST(Grid, CreateFillsTheParameterBlock) {
    CGrid grid;
    // Set before Create so that the reset of the range can be seen.
    grid.SetRange(-5, 5);
    EXPECT_EQ(grid.Create(7, 4, 100.5, -20.25, 2.5, 0.75), 1);
    EXPECT_EQ(grid.dimensionCount(), 2);
    EXPECT_EQ(grid.xnum(), 7);
    EXPECT_EQ(grid.ynum(), 4);
    EXPECT_EQ(grid.xmin(), 100.5);
    EXPECT_EQ(grid.ymin(), -20.25);
    EXPECT_EQ(grid.dx(), 2.5);
    EXPECT_EQ(grid.dy(), 0.75);
    EXPECT_EQ(grid.vmin(), grid.vmax()) << "a new grid starts with vmin = vmax";
    // The last node is count minus one steps from the origin: 100.5 + 6 * 2.5 = 115.5.
    EXPECT_EQ(grid.xmax(), 100.5 + 6 * 2.5);
    EXPECT_EQ(grid.ymax(), -20.25 + 3 * 0.75);

    const NContour::SGridParam p = grid.GetGridParam();
    EXPECT_EQ(p.dimensionCount, 2);
    EXPECT_EQ(p.xnum, 7);
    EXPECT_EQ(p.ynum, 4);
    EXPECT_EQ(p.xmin, 100.5);
    EXPECT_EQ(p.dy, 0.75);
    NContour::SGridParamEx ex;
    grid.CreateGridParam(ex);
    EXPECT_EQ(ex.xmax, grid.xmax());
    EXPECT_EQ(ex.ymax, grid.ymax());

    // The counts and steps are references into the block.
    grid.xnum() = 9;
    grid.dy() = 1.5;
    EXPECT_EQ(grid.xnum(), 9);
    EXPECT_EQ(grid.dy(), 1.5);
}

TEST(Grid, NodeCoordinatesAreOriginPlusIndexTimesStep) {
    CGrid grid;
    grid.Create(2001, 3, 0.1, -7.3, 0.1, 0.7);
    int differsFromAccumulation = 0;
    double accumulated = 0.1;
    for (int i = 0; i < 2001; ++i) {
        // Exact equality works because this repeats the same multiply and add; a running sum would
        // collect a rounding error at each step.
        const double expected = 0.1 + static_cast<double>(i) * 0.1;
        ASSERT_EQ(grid.x(i), expected) << i;
        differsFromAccumulation += accumulated != expected ? 1 : 0;
        accumulated += 0.1;
    }
    // The table only means something if adding steps would have drifted.
    EXPECT_GT(differsFromAccumulation, 100);
    EXPECT_EQ(grid.x(0), 0.1);
    EXPECT_EQ(grid.y(0), -7.3);
    EXPECT_EQ(grid.y(2), -7.3 + 2.0 * 0.7);
    EXPECT_LT(grid.x(5), grid.x(6));
}

TEST(Grid, BaseVirtualsAnswerAsTheModelLibrary) {
    CGrid grid;
    grid.Create(3, 3, 0, 0, 1, 1);
    grid.SetValue(1, 1, 42.0);  // the base stores nothing
    // Integer arguments select the node overload and the doubles below the coordinate overload;
    // both give 1e301.
    EXPECT_EQ(grid.Value(1, 1), 1e301);
    EXPECT_EQ(grid.Value(0.5, 0.5), 1e301);
    EXPECT_EQ(grid.WriteDfg("/nonexistent/never-written.dfg"), 0);
    EXPECT_EQ(grid.CloneObject(), nullptr);
    grid.SetRange(-1, 2);
    EXPECT_EQ(grid.vmin(), -1.0);
    EXPECT_EQ(grid.vmax(), 2.0);
    EXPECT_TRUE(grid.IsInRangeZ(0.0));
    EXPECT_FALSE(grid.IsInRangeZ(2.5));
}

TEST(Grid, EmptyAndCreateDimension) {
    CGrid grid;
    grid.Create(3, 4, 1, 2, 0.5, 0.5);
    grid.Empty();
    EXPECT_EQ(grid.dimensionCount(), 0);
    EXPECT_EQ(std::as_const(grid).xnum(), 0);
    grid.CreateDimension(3);
    EXPECT_EQ(grid.dimensionCount(), 3);
    EXPECT_EQ(grid.num(2), 0);
    // The axis must exist first: CreateDimension(3) made axes 0 to 2 with no nodes.
    grid.SetAxis(2, 5, 1.0, 2.0);
    EXPECT_EQ(grid.num(2), 5);
    EXPECT_EQ(grid.origin(2), 1.0);
    EXPECT_EQ(grid.step(2), 2.0);
    // A negative count leaves no dimensions, as Empty does.
    grid.CreateDimension(-1);
    EXPECT_EQ(grid.dimensionCount(), 0);
}

}  // namespace
