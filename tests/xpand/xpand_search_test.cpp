// The octant selection and the weighted mean of the octant-search gridder, by hand-worked
// examples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_xpand.h"

namespace {

using NVaro::CVaroScatterData;
using NVaro::CVaroSurface;

TEST(XpandOctants, DisplacementsFallIntoTheirOctants) {
    struct Case {
        double dx, dy;
        int octant;
    };
    const Case cases[] = {
        {1, 0, 0},  {1, 1, 0},  {2, 1, 0},   {1, 2, 1},   {0, 1, 1},   {0, 0, 0},
        {-1, 1, 2}, {-1, 0, 2}, {-2, 1, 2},  {-1, 2, 3},  {1, -1, 4},  {2, -1, 4},
        {0, -1, 5}, {1, -2, 5}, {-1, -1, 6}, {-2, -1, 6}, {-1, -2, 7}, {-0.5, -3, 7},
    };
    CVaroScatterData data(32);
    for (const Case& c : cases) {
        data.SetNext(10 + c.dx, 20 + c.dy, 0);
    }
    for (long k = 0; k < data.Size(); ++k) {
        TestXpand gridder;
        gridder.clearOctants();
        gridder.PutInOctant(10, 20, data, k);
        const Case& c = cases[k];
        for (int o = 0; o < 8; ++o) {
            EXPECT_EQ(gridder.octantSample(o), o == c.octant ? k : -1)
                << "dx " << c.dx << " dy " << c.dy << " octant " << o;
        }
        EXPECT_EQ(gridder.octantDistance(c.octant), c.dx * c.dx + c.dy * c.dy);
        EXPECT_EQ(gridder.foundCount(), 1);
        EXPECT_EQ(gridder.OctantPointsNum(), 1);
        EXPECT_EQ(gridder.IncludeGridPoint(), 1);
    }
}

TEST(XpandOctants, NearestPerOctantAndFirstOnTies) {
    CVaroScatterData data(6);
    data.SetNext(3, 0, 1);    // octant 0, d2 9
    data.SetNext(2, 0, 2);    // octant 0, d2 4: replaces
    data.SetNext(0, 2, 3);    // octant 1, d2 4
    data.SetNext(2, 0, 4);    // octant 0, d2 4 again: the first stays
    data.SetNext(-1, -1, 5);  // octant 6, d2 2: the nearest of all
    TestXpand gridder;
    gridder.clearOctants();
    EXPECT_EQ(gridder.IncludeGridPoint(), 0);
    EXPECT_EQ(gridder.OctantPointsNum(), 0);
    for (long k = 0; k < 5; ++k) {
        gridder.PutInOctant(0, 0, data, k);
    }
    EXPECT_EQ(gridder.octantSample(0), 1);
    EXPECT_EQ(gridder.octantDistance(0), 4.0);
    EXPECT_EQ(gridder.octantSample(1), 2);
    EXPECT_EQ(gridder.octantSample(6), 4);
    EXPECT_EQ(gridder.foundCount(), 5);
    EXPECT_EQ(gridder.nearestDistance(), 2.0);
    EXPECT_EQ(gridder.OctantPointsNum(), 3);
}

TEST(XpandWeights, InverseSquaredDistanceMean) {
    CVaroScatterData data(3);
    data.SetNext(1, 0, 10);   // d2 1, octant 0
    data.SetNext(-1, 2, 30);  // d2 5 -- overridden below
    data.SetNext(0, 0, 77);
    TestXpand gridder;
    gridder.clearOctants();
    gridder.setOctant(0, 0, 1.0);
    gridder.setOctant(3, 1, 4.0);
    EXPECT_DOUBLE_EQ(gridder.WeightedAverage(data), (1.0 * 10 + 0.25 * 30) / 1.25);
    EXPECT_DOUBLE_EQ(gridder.WeightedAverage(data), 14.0);
    // A sample at distance 0 gives its z at once, whatever the other octants hold.
    gridder.setOctant(5, 2, 0.0);
    EXPECT_EQ(gridder.WeightedAverage(data), 77.0);
}

// A node (20, 20) whose only selected sample lies behind a short fault, while a farther sample of
// the same octant is in plain view: the node gets the undefined value; without the fault it gets
// the selected sample's z.
struct HiddenCase {
    CVaroScatterData data{3};
    CVaroSurface surface;
    HiddenCase() {
        data.SetNext(11, 14.6, 500);     // A: octant 6 of the node, d2 110.16, behind the fault
        data.SetNext(0.03, 18.95, 700);  // B: octant 6, d2 about 400, in view
        data.SetNext(2, 6, 900);         // C: octant 6, d2 520
        surface.Create(5, 5, 0, 0, 10, 10);
    }
};

NVaro::CVFault* hidingFault() {
    auto* fault = new NVaro::CVFault;
    fault->AddPoint(13.5, 18.5);
    fault->AddPoint(15.5, 15.0);
    fault->GetRange();
    return fault;
}

TEST(XpandWeights, FaultHidesTheSelectedSampleEvenWithAnotherInView) {
    {
        NVaro::CVFault* fault = hidingFault();
        const NBase::CPoint3D node(20, 20, 0);
        EXPECT_TRUE(fault->IsCross(node, NBase::CPoint3D(11, 14.6, 0)));
        EXPECT_FALSE(fault->IsCross(node, NBase::CPoint3D(0.03, 18.95, 0)));
        EXPECT_TRUE(fault->IsCross(node, NBase::CPoint3D(2, 6, 0)));  // C is behind it too
        delete fault;
    }
    for (bool literal : {true, false}) {
        SCOPED_TRACE(literal ? "literal" : "optimised");
        HiddenCase plain;
        TestXpand without;
        without.SetLiteralNodeLoop(literal);
        ASSERT_TRUE(without.GenerateGrid(plain.surface, plain.data));
        EXPECT_EQ(plain.surface.z(2, 2), 500.0);

        HiddenCase faulted;
        TestXpand with;
        with.SetLiteralNodeLoop(literal);
        with.AddFault(hidingFault());
        ASSERT_TRUE(with.GenerateGrid(faulted.surface, faulted.data));
        EXPECT_EQ(faulted.surface.z(2, 2), NVaro::kUndefinedValue);
        // The fault's first vertex marks node (1, 2); the node of A, (1, 1), keeps a value.
        EXPECT_EQ(faulted.surface.z(1, 2), NVaro::kUndefinedValue);
        EXPECT_NE(faulted.surface.z(1, 1), NVaro::kUndefinedValue);
    }
}

TEST(XpandWeights, DirectCallDropsHiddenOctantsAndRefusesTinyWeights) {
    HiddenCase c;
    TestXpand gridder;
    gridder.AddFault(hidingFault());
    gridder.setCurrentNode(2, 2);
    gridder.clearOctants();
    gridder.setOctant(6, 0, 110.16);  // hidden
    gridder.setOctant(2, 1, 400.0);   // in view
    EXPECT_DOUBLE_EQ(gridder.WeightedAverage(c.data, c.surface), 700.0);
    gridder.setOctant(2, -1, 0.0);
    EXPECT_EQ(gridder.WeightedAverage(c.data, c.surface), NVaro::kUndefinedValue);
    // A weight sum below 1e-8 (squared distances above 1e8) gives the undefined value too.
    gridder.setOctant(2, 1, 2e8);
    EXPECT_EQ(gridder.WeightedAverage(c.data, c.surface), NVaro::kUndefinedValue);
    gridder.setOctant(2, 1, 5e7);
    EXPECT_DOUBLE_EQ(gridder.WeightedAverage(c.data, c.surface), 700.0);
}

// The ring search on a 9 x 9 grid of unit steps, for node (4, 4), with the scan stop ratio set
// to 100: the node's own sample A (d2 0.3625) lets the sides run to d2 36.25, and the density
// distance (d2 about 20) stops them once two octants are filled.
TEST(XpandSearch, RingSearchFindsTheOctantNearestSamples) {
    CVaroScatterData data(4);
    data.SetNext(4.45, 4.4, 10);  // A: node (4, 4), octant 0, d2 0.3625
    data.SetNext(6, 7, 20);       // B: node (6, 7), ring 3, octant 1, d2 13
    data.SetNext(1, 4, 30);       // C: node (1, 4), ring 3, octant 2, d2 9
    data.SetNext(8, 8, 40);       // D: node (8, 8), ring 4, octant 0, d2 32: A stays
    for (bool literal : {true, false}) {
        SCOPED_TRACE(literal ? "literal" : "optimised");
        TestXpand gridder;
        gridder.SetLiteralNodeLoop(literal);
        gridder.SetScanStopRatio(100);
        CVaroSurface surface;
        surface.Create(9, 9, 0, 0, 1, 1);
        ASSERT_TRUE(gridder.GenerateGrid(surface, data));
        const double a2 = (4.4 - 4.0) * (4.4 - 4.0) + (4.45 - 4.0) * (4.45 - 4.0);
        double ws = 0.0;
        double vs = 0.0;
        for (auto [d2, z] : {std::pair{a2, 10.0}, {13.0, 20.0}, {9.0, 30.0}}) {
            ws += 1.0 / d2;
            vs += 1.0 / d2 * z;
        }
        EXPECT_DOUBLE_EQ(surface.z(4, 4), vs / ws);
        // A sample exactly on a node gives that node its z.
        EXPECT_EQ(surface.z(6, 7), 20.0);
        EXPECT_EQ(surface.z(8, 8), 40.0);
    }

    // With the default ratio 16 the sides stop beyond d2 5.8: only A counts.
    TestXpand gridder;
    CVaroSurface surface;
    surface.Create(9, 9, 0, 0, 1, 1);
    ASSERT_TRUE(gridder.GenerateGrid(surface, data));
    EXPECT_DOUBLE_EQ(surface.z(4, 4), 10.0);
}

TEST(XpandSearch, SelectPointsOnTheCurrentNode) {
    CVaroScatterData data(4);
    data.SetNext(4.45, 4.4, 10);
    data.SetNext(6, 7, 20);
    data.SetNext(1, 4, 30);
    data.SetNext(8, 8, 40);
    TestXpand gridder;
    gridder.SetScanStopRatio(100);
    CVaroSurface surface;
    surface.Create(9, 9, 0, 0, 1, 1);
    ASSERT_TRUE(gridder.XpandInit(surface, data));
    gridder.setCurrentNode(4, 4);
    gridder.SelectPoints(data, surface);
    EXPECT_EQ(gridder.octantSample(0), 0);
    EXPECT_EQ(gridder.octantSample(1), 1);
    EXPECT_EQ(gridder.octantSample(2), 2);
    EXPECT_EQ(gridder.OctantPointsNum(), 3);
    EXPECT_EQ(gridder.foundCount(), 4);  // D was examined too
    EXPECT_EQ(gridder.examinedTotal(), 4);
    EXPECT_DOUBLE_EQ(gridder.nearestDistance(),
                     (4.4 - 4.0) * (4.4 - 4.0) + (4.45 - 4.0) * (4.45 - 4.0));
}

}  // namespace
