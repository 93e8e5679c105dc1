// The mesh generator's settings, initial values and copies: every setter replaces what it sets,
// copies are deep and own a tracer of their own.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "varo/mesh/mesh_generator.h"

namespace {

using GridLib::CMeshGenerator;
using GridLib::DPoint;
using GridLib::MDPoint;

TEST(MeshSettings, InitialValues) {
    CMeshGenerator generator;
    // Starts at a value the getter must overwrite; with 0 here, a getter that wrote nothing would
    // pass.
    int nx = -1;
    int ny = -1;
    generator.GetGridCount(nx, ny);
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(ny, 0);
    double zmax = -1.0;
    double zmin = -1.0;
    generator.GetMeshMValue(zmax, zmin);
    EXPECT_EQ(zmax, 0.0);
    EXPECT_EQ(zmin, 0.0);
    // Zero serves as the marker here, because the expected initial value is the largest double.
    double first = 0.0;
    double second = 0.0;
    generator.GetContourParam(first, second);
    EXPECT_EQ(first, std::numeric_limits<double>::max());
    // The literal is that same largest finite double written out, so both parameters start equal.
    EXPECT_EQ(second, 1.7976931348623157e308);
    EXPECT_TRUE(generator.GetBorderPoints().empty());
    EXPECT_TRUE(generator.GetMPoints().empty());
    EXPECT_TRUE(generator.GetMeshValues().empty());
    EXPECT_TRUE(generator.GetFaultLines().empty());
    EXPECT_TRUE(generator.GetFaultFile().IsEmpty());
    // A new generator already has a tracer to return by reference; it just holds no lines.
    EXPECT_EQ(generator.GetContour().ContourNumber(), 0);
}

TEST(MeshSettings, SettersReplace) {
    CMeshGenerator generator;
    DPoint border[] = {{1, 2}, {3, 4}, {5, 6}};
    MDPoint samples[] = {{1, 2, 3}, {4, 5, 6}};
    generator.SetBorderPoints(border, 3);
    // Passes the last two vertices, (3, 4) and (5, 6). Appending would give five vertices, and
    // keeping the old start would leave x at 1 instead of 3.
    generator.SetBorderPoints(border + 1, 2);
    ASSERT_EQ(generator.GetBorderPoints().size(), 2u);
    EXPECT_EQ(generator.GetBorderPoints()[0].x, 3.0);
    EXPECT_EQ(generator.GetBorderPoints()[1].y, 6.0);

    struct Count {
        const char* name;
        int count;
    };
    // A count of zero or below empties the list, and the null pointer passed with it must not be
    // read. Both lists are refilled on each round, otherwise the negative count would find them
    // already emptied by the zero count.
    for (const Count c : {Count{"zero", 0}, Count{"negative", -3}}) {
        SCOPED_TRACE(c.name);
        generator.SetBorderPoints(border, 3);
        generator.SetMPoints(samples, 2);
        generator.SetBorderPoints(nullptr, c.count);
        generator.SetMPoints(nullptr, c.count);
        EXPECT_TRUE(generator.GetBorderPoints().empty());
        EXPECT_TRUE(generator.GetMPoints().empty());
    }

    generator.SetMPoints(samples, 2);
    generator.SetMPoints(samples + 1, 1);
    ASSERT_EQ(generator.GetMPoints().size(), 1u);
    EXPECT_EQ(generator.GetMPoints()[0].z, 6.0);

    // Different values for the two directions, so that swapped steps would show.
    generator.SetStep(2.5, 7.0);
    EXPECT_EQ(generator.GetStepX(), 2.5);
    EXPECT_EQ(generator.GetStepY(), 7.0);

    // The empty middle line must survive as an entry of its own: dropping it would shift the third
    // line to index 1 and make the size 2.
    std::vector<std::vector<DPoint>> faults = {{{0, 0}, {1, 1}}, {}, {{2, 2}, {3, 3}, {4, 5}}};
    generator.SetFaultLines(faults);
    faults[0][0].x = 99.0;  // the generator holds a copy
    faults.clear();
    ASSERT_EQ(generator.GetFaultLines().size(), 3u);
    EXPECT_EQ(generator.GetFaultLines()[0][0].x, 0.0);
    EXPECT_TRUE(generator.GetFaultLines()[1].empty());
    EXPECT_EQ(generator.GetFaultLines()[2][2].y, 5.0);
    std::vector<std::vector<DPoint>> none;
    generator.SetFaultLines(none);
    EXPECT_TRUE(generator.GetFaultLines().empty());

    generator.SetFaultFile("faults.txt");
    EXPECT_EQ(generator.GetFaultFile(), "faults.txt");
    // The second value is negative and smaller than the first; the pair comes back as given,
    // neither sorted nor clamped.
    generator.SetContourParam(10.0, -2.0);
    double first = 0.0;
    double second = 0.0;
    generator.GetContourParam(first, second);
    EXPECT_EQ(first, 10.0);
    EXPECT_EQ(second, -2.0);
}

// Copy construction and assignment copy every setting and the tracer's lines, into a tracer of
// the copy's own: changing one generator afterwards leaves the other as it was.
TEST(MeshSettings, CopiesAreDeepWithTracersOfTheirOwn) {
    CMeshGenerator source;
    DPoint border[] = {{0, 0}, {10, 0}, {10, 10}};
    MDPoint samples[] = {{1, 2, 3}};
    std::vector<std::vector<DPoint>> faults = {{{0, 5}, {10, 5}}};
    source.SetBorderPoints(border, 3);
    source.SetMPoints(samples, 1);
    source.SetFaultLines(faults);
    source.SetFaultFile("f.txt");
    source.SetStep(1.0, 2.0);
    source.SetContourParam(3.0, 4.0);
    NVaro::CVContour line;
    line.SetValue(42.0);
    line.AddPoint(1.0, 1.0);
    // Puts a line straight into the tracer through the returned references, so the copies have
    // tracer content to carry over without any mesh being generated.
    source.GetContour().GetContours().push_back(line);

    // Checks one telling value per setting against what the source was given. The fatal size
    // checks protect the indexing and the call to front(), but they leave only this lambda, not
    // the test.
    auto expectLikeSource = [](CMeshGenerator& copy) {
        ASSERT_EQ(copy.GetBorderPoints().size(), 3u);
        EXPECT_EQ(copy.GetBorderPoints()[1].x, 10.0);
        ASSERT_EQ(copy.GetMPoints().size(), 1u);
        EXPECT_EQ(copy.GetMPoints()[0].z, 3.0);
        ASSERT_EQ(copy.GetFaultLines().size(), 1u);
        EXPECT_EQ(copy.GetFaultLines()[0][1].x, 10.0);
        EXPECT_EQ(copy.GetFaultFile(), "f.txt");
        EXPECT_EQ(copy.GetStepX(), 1.0);
        EXPECT_EQ(copy.GetStepY(), 2.0);
        double first = 0.0;
        double second = 0.0;
        copy.GetContourParam(first, second);
        EXPECT_EQ(first, 3.0);
        EXPECT_EQ(second, 4.0);
        ASSERT_EQ(copy.GetContour().ContourNumber(), 1);
        EXPECT_EQ(copy.GetContour().GetContours().front().GetValue(), 42.0);
    };

    CMeshGenerator constructed(source);
    CMeshGenerator assigned;
    // Gives the target a state of its own, so the assignment has to overwrite 9 with 1 and 2
    // rather than fill a fresh object.
    assigned.SetStep(9.0, 9.0);
    assigned = source;
    for (CMeshGenerator* copy : {&constructed, &assigned}) {
        // Comparing addresses catches a shared tracer directly; the value checks alone would pass
        // at this point even if both generators used the same one.
        EXPECT_NE(&copy->GetContour(), &source.GetContour());
        expectLikeSource(*copy);
    }

    // Change the source: the copies keep their state.
    source.SetBorderPoints(nullptr, 0);
    source.SetMPoints(nullptr, 0);
    source.SetStep(5.0, 5.0);
    // With a shared tracer this would also empty the copies, and their line count would drop from
    // 1 to 0 in the checks below.
    source.GetContour().GetContours().clear();
    std::vector<std::vector<DPoint>> none;
    source.SetFaultLines(none);
    expectLikeSource(constructed);
    expectLikeSource(assigned);

    // Self-assignment keeps everything.
    CMeshGenerator& alias = constructed;
    // Goes through a reference so that source and target are the same object. An assignment that
    // cleared its own lists or released its tracer before copying would lose the data here.
    constructed = alias;
    expectLikeSource(constructed);
}

}  // namespace
