// Hostile input for the gridder base: fault text that is empty, binary, a megabyte wide or a
// million faults long, fault walks over grids of extreme spacings and coordinates, and borders
// that cross themselves or hold NaN. Each must end in a result, never a crash or a hang.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/scratch_folder.h"
#include "test_gridder.h"

namespace {

using Vertices = std::vector<std::pair<double, double>>;

// Reads the text both ways; the buffer form gets a final LF so that both see the same lines.
std::pair<int, int> readBothWays(const std::string& text, TestGridder& fromFile,
                                 TestGridder& fromBuffer) {
    const varo_test::ScratchFolder dir;
    const std::filesystem::path file = dir.path("faults.txt");
    varo_test::WriteBytes(file, text);
    std::string bytes = text;
    if (bytes.empty() || bytes.back() != '\n') {
        bytes += '\n';
    }
    return {fromFile.AddFaultage(file.c_str()),
            fromBuffer.AddFaultage(reinterpret_cast<unsigned char*>(bytes.data()),
                                   static_cast<unsigned long>(bytes.size()))};
}

struct TextCase {
    const char* name;
    std::string text;
    int faults;      // expected from both readers
    Vertices first;  // vertices of the first fault, when there is one
};

TEST(HostileFaultText, EndsInAResultForEveryKindOfText) {
    const std::string megabyte(1 << 20, '7');
    std::string oneVertexFaults;
    for (int k = 0; k < 1000000; ++k) {
        oneVertexFaults += "PLINE\n1,1\n";
    }
    const std::vector<TextCase> cases = {
        {"empty", "", 0, {}},
        {"only_line_feeds", std::string(1000, '\n'), 0, {}},
        {"only_carriage_returns", std::string(1000, '\r'), 0, {}},
        {"binary_garbage", varo_test::RandomBytes(1 << 16, 7), 0, {}},
        {"zero_bytes_after_header",
         std::string("PLINE\n1,1\n2,2\0\0\0\n", 17),
         1,
         {{1, 1}, {2, 2}}},
        // A number of a million digits overflows to infinity: not a point line, the fault ends.
        {"megabyte_number", "PLINE\n" + megabyte + ",2\n3,4\n5,6\n", 0, {}},
        // A megabyte of comment after a point is ignored like any other tail.
        {"megabyte_comment",
         "PLINE\n1,2\n3,4 " + std::string(1 << 20, 'x') + "\n",
         1,
         {{1, 2}, {3, 4}}},
        // A megabyte of zeros after the point underflows to 0, a finite value.
        {"megabyte_of_zeros",
         "PLINE\n0." + std::string(1 << 20, '0') + "1,5\n6,7\n",
         1,
         {{0, 5}, {6, 7}}},
        {"megabyte_outside_a_fault", megabyte + "\nCURVE\n8,9\n10,11\n", 1, {{8, 9}, {10, 11}}},
        {"million_faults_of_one_vertex", oneVertexFaults, 0, {}},
        {"coordinates_near_1e300",
         "PLINE\n1e300,-1e300\n-1.5e300,1.7976931348623157e308\n",
         1,
         {{1e300, -1e300}, {-1.5e300, 1.7976931348623157e308}}},
        {"subnormal_coordinates", "PLINE\n4.9e-324,1e-310\n0,0\n", 1, {{4.9e-324, 1e-310}, {0, 0}}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestGridder fromFile;
        TestGridder fromBuffer;
        const auto [fileCount, bufferCount] = readBothWays(c.text, fromFile, fromBuffer);
        EXPECT_EQ(fileCount, c.faults);
        EXPECT_EQ(bufferCount, c.faults);
        for (const TestGridder* gridder : {&fromFile, &fromBuffer}) {
            ASSERT_EQ(gridder->GetFaults().size(), static_cast<std::size_t>(c.faults));
            if (c.faults > 0) {
                const NVaro::CVFault& fault = *gridder->GetFaults().front();
                ASSERT_EQ(fault.Size(), static_cast<int>(c.first.size()));
                for (int k = 0; k < fault.Size(); ++k) {
                    EXPECT_EQ(fault.x(k), c.first[static_cast<std::size_t>(k)].first);
                    EXPECT_EQ(fault.y(k), c.first[static_cast<std::size_t>(k)].second);
                }
            }
        }
    }
}

TEST(HostileFaultText, ManyTwoVertexFaultsAreAllKeptAndMarked) {
    constexpr int kFaults = 200000;
    std::string text;
    for (int k = 0; k < kFaults; ++k) {
        // Alternately on column 2 and on column 6 of a 9 x 7 grid of unit spacing.
        text += (k % 2 == 0) ? "PLINE\n2,0\n2,6\n" : "PLINE\n6,0\n6,6\n";
    }
    TestGridder gridder;
    const varo_test::ScratchFolder dir;
    varo_test::WriteBytes(dir.path("faults.txt"), text);
    ASSERT_EQ(gridder.AddFaultage(dir.path("faults.txt").c_str()), kFaults);
    NVaro::CVaroSurface surface;
    ASSERT_EQ(surface.Create(9, 7, 0, 0, 1, 1), 1);
    NVaro::CVaroScatterData samples(3);
    samples.SetNext(0, 0, 1);
    samples.SetNext(8, 0, 2);
    samples.SetNext(0, 6, 3);
    ASSERT_TRUE(gridder.XpandInit(surface, samples));
    for (int j = 0; j < 7; ++j) {
        for (int i = 0; i < 9; ++i) {
            const bool onFault = i == 2 || i == 6;
            EXPECT_EQ(surface.z(i, j), onFault ? NVaro::kUndefinedValue : 0.0) << i << "," << j;
        }
    }
    // A segment between the faults meets none; one across them meets the first.
    EXPECT_FALSE(gridder.IsSegCrossWithFaultage({3, 1, 0}, {5, 5, 0}));
    EXPECT_TRUE(gridder.IsSegCrossWithFaultage({1, 1, 0}, {3, 1, 0}));
}

TEST(HostileFaultSet, AMillionOneVertexFaultsMarkNothing) {
    TestGridder gridder;
    for (int k = 0; k < 1000000; ++k) {
        auto* fault = new NVaro::CVFault;
        fault->AddPoint(4, 3);
        gridder.AddFault(fault);
    }
    gridder.GetFaultRange();
    EXPECT_FALSE(gridder.IsFaultageEmpty());
    NVaro::CVaroSurface surface;
    ASSERT_EQ(surface.Create(9, 7, 0, 0, 1, 1), 1);
    NVaro::CVaroScatterData samples(3);
    samples.SetNext(0, 0, 1);
    samples.SetNext(8, 0, 2);
    samples.SetNext(0, 6, 3);
    ASSERT_TRUE(gridder.XpandInit(surface, samples));
    // Faults of fewer than 2 vertices are skipped by the marking and by the segment test.
    for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
        EXPECT_EQ(surface.data()[k], 0.0);
    }
    EXPECT_FALSE(gridder.IsSegCrossWithFaultage({0, 0, 0}, {8, 6, 0}));
}

std::set<Node> row(int j, int columns) {
    std::set<Node> out;
    for (int i = 0; i < columns; ++i) {
        out.insert({i, j});
    }
    return out;
}

std::set<Node> column(int i, int rows) {
    std::set<Node> out;
    for (int j = 0; j < rows; ++j) {
        out.insert({i, j});
    }
    return out;
}

struct WalkCase {
    const char* name;
    double x0, y0, dx, dy;  // grid of 9 x 7 nodes
    std::vector<Vertices> faults;
    std::set<Node> expected;
};

// The walk places a point every fault step (the smaller spacing). On grids whose spacings differ
// by nine orders of magnitude one segment across the grid is 2e9 steps long; a thousand of them
// once took hours. Expected nodes: the row or column the segments run along, worked out by hand.
TEST(HostileFaultWalk, ExtremeSpacingsAndCoordinatesEndWithTheNodesAlongTheFault) {
    Vertices zigzag;
    for (int k = 0; k < 1000; ++k) {
        zigzag.emplace_back(k % 2 == 0 ? 0.0 : 8e6, 0.012);
    }
    const std::vector<WalkCase> cases = {
        // Found by fuzzing: spacings 2.5e8 and 11.8, a segment of 1.7e8 steps.
        {"fuzzed_anisotropic",
         -5.0,
         -5.0,
         2.5e8,
         71.0 / 6.0,
         {{{40, 66}, {2e9, 0}}},
         {{0, 6},
          {1, 5},
          {1, 6},
          {2, 4},
          {2, 5},
          {3, 4},
          {4, 3},
          {4, 4},
          {5, 2},
          {5, 3},
          {6, 1},
          {6, 2},
          {7, 1},
          {8, 0},
          {8, 1}}},
        {"spacings_1e6_and_4e-3", 0.0, 0.0, 1e6, 4e-3, {{{0, 0.012}, {8e6, 0.012}}}, row(3, 9)},
        {"thousand_segments_across", 0.0, 0.0, 1e6, 4e-3, {zigzag}, row(3, 9)},
        {"spacings_4e-3_and_1e6", 0.0, 0.0, 4e-3, 1e6, {{{0.012, 0}, {0.012, 6e6}}}, column(3, 7)},
        {"steps_of_1e-300", 0.0, 0.0, 1e-300, 1e-300, {{{0, 3e-300}, {8e-300, 3e-300}}}, row(3, 9)},
        // 6.5 spacings long: 6 steps of 1.083 spacings; the last point lies beyond the grid.
        {"coordinates_near_1e300",
         1e300,
         -1e300,
         1e298,
         1e298,
         {{{1e300 + 2e298, -1e300}, {1e300 + 2e298, -1e300 + 6.5e298}}},
         column(2, 6)},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        NVaro::CVaroSurface surface;
        ASSERT_EQ(surface.Create(9, 7, c.x0, c.y0, c.dx, c.dy), 1);
        TestGridder gridder;
        for (const Vertices& vertices : c.faults) {
            auto* fault = new NVaro::CVFault;
            for (auto [x, y] : vertices) {
                fault->AddPoint(x, y);
            }
            gridder.AddFault(fault);
        }
        gridder.GetFaultRange();
        gridder.setExtent(surface);
        gridder.NullFaultRegion(surface);
        EXPECT_EQ(undefinedNodes(surface), c.expected);
    }
}

TEST(HostileBorder, SelfCrossingAndNaNBordersEndInAResult) {
    struct Case {
        const char* name;
        Vertices border;
        std::set<Node> outside;  // nodes of a 5 x 5 unit grid marked undefined
    };
    // The bow-tie (0,0)-(4,4)-(4,0)-(0,4): even-odd, its two triangles meet at (2,2); the nodes
    // on its edges and the crossing count as inside.
    std::set<Node> bowTieOutside;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            const bool left = i <= 2 && j >= i && j <= 4 - i;
            const bool right = i >= 2 && j <= i && j >= 4 - i;
            if (!left && !right) {
                bowTieOutside.insert({i, j});
            }
        }
    }
    std::set<Node> all;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            all.insert({i, j});
        }
    }
    const std::vector<Case> cases = {
        {"bow_tie", {{0, 0}, {4, 4}, {4, 0}, {0, 4}}, bowTieOutside},
        // A ring that runs over itself twice: even-odd leaves nothing inside but its edges.
        {"square_twice",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}, {0, 4}},
         [] {
             std::set<Node> s;
             for (int i = 1; i <= 3; ++i) {
                 for (int j = 1; j <= 3; ++j) {
                     s.insert({i, j});
                 }
             }
             return s;
         }()},
        {"all_vertices_at_one_point",
         {{2, 2}, {2, 2}, {2, 2}},
         [&] {
             auto s = all;
             s.erase({2, 2});
             return s;
         }()},
        {"collinear",
         {{0, 0}, {2, 2}, {4, 4}},
         [&] {
             auto s = all;
             for (int k = 0; k < 5; ++k) {
                 s.erase({k, k});
             }
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NBase::CCurve border;
        for (auto [x, y] : c.border) {
            border.AddPoint(x, y);
        }
        TestGridder gridder;
        ASSERT_EQ(gridder.SetBorder(border), 1);
        NVaro::CVaroSurface surface;
        ASSERT_EQ(surface.Create(5, 5, 0, 0, 1, 1), 1);
        gridder.NullOutsideNodes(surface);
        EXPECT_EQ(undefinedNodes(surface), c.outside);
    }
}

TEST(HostileBorder, NaNAndInfiniteVerticesNeverCrashTheOutsideTestOrTheCut) {
    const Vertices borders[] = {
        {{0, 0}, {NAN, 0}, {4, 4}, {0, 4}},
        {{NAN, NAN}, {NAN, NAN}, {NAN, NAN}},
        {{0, 0}, {INFINITY, 0}, {4, 4}},
        {{-INFINITY, -INFINITY},
         {INFINITY, -INFINITY},
         {INFINITY, INFINITY},
         {-INFINITY, INFINITY}},
        {{-1.7e308, -1.7e308}, {1.7e308, -1.7e308}, {1.7e308, 1.7e308}, {-1.7e308, 1.7e308}},
    };
    for (const Vertices& vertices : borders) {
        NBase::CCurve border;
        for (auto [x, y] : vertices) {
            border.AddPoint(x, y);
        }
        TestGridder gridder;
        ASSERT_EQ(gridder.SetBorder(border), 1);
        auto* fault = new NVaro::CVFault;
        fault->AddPoint(1, 1);
        fault->AddPoint(3, 3);
        fault->AddPoint(NAN, 2);
        gridder.AddFault(fault);
        gridder.GetFaultRange();
        NVaro::CVaroSurface surface;
        ASSERT_EQ(surface.Create(5, 5, 0, 0, 1, 1), 1);
        NVaro::CVaroScatterData samples(3);
        samples.SetNext(0, 0, 1);
        samples.SetNext(4, 0, 2);
        samples.SetNext(0, 4, 3);
        EXPECT_TRUE(gridder.XpandInit(surface, samples));
        gridder.CutFaultage(border);
        // Every node is either untouched or undefined, and every kept fault vertex is inside.
        for (std::size_t k = 0; k < surface.nodeCount(); ++k) {
            EXPECT_TRUE(surface.data()[k] == 0.0 || surface.data()[k] == NVaro::kUndefinedValue);
        }
        for (const NVaro::CVFault* piece : gridder.GetFaults()) {
            for (int k = 0; k < piece->Size(); ++k) {
                EXPECT_NE(border.IsInside(piece->x(k), piece->y(k)), 0);
            }
        }
    }
}

// A surface that counts the marks made on it (every walk point inside the extent is one).
class CountingSurface : public NVaro::CVaroSurface {
  public:
    void SetValue(int i, int j, double value) override {
        ++marks;
        CVaroSurface::SetValue(i, j, value);
    }
    std::int64_t marks = 0;
};

// Found by fuzzing the gridding road: on a grid 3e-127 high, the marking's slack of 1e-10 around
// the extent is a band a billion billion rows deep, and a segment through it was walked in four
// million points (60 ms a segment). The walk now needs at most 16 points for each cell a segment
// can meet, plus 65536; the marks stay within that and fall in column 0 only.
TEST(HostileFaultWalk, SegmentsThroughTheSlackOfAFlatGridTakeFewPoints) {
    CountingSurface surface;
    ASSERT_EQ(surface.Create(8, 8, 1e-316, 0, 1152, 4.5529316255553752e-128), 1);
    TestGridder gridder;
    auto* fault = new NVaro::CVFault;
    constexpr int kSegments = 200;
    for (int k = 0; k <= kSegments; ++k) {
        fault->AddPoint(k % 2 == 0 ? 102.9 : -7381.0, k % 2 == 0 ? -1e-255 : 15.0);
    }
    gridder.AddFault(fault);
    gridder.GetFaultRange();
    gridder.setExtent(surface);
    gridder.NullFaultRegion(surface);
    EXPECT_LE(surface.marks, kSegments * (16 * (8 + 8) + 65536 + 2));
    const std::set<Node> marked = undefinedNodes(surface);
    EXPECT_FALSE(marked.empty());
    for (const Node& node : marked) {
        EXPECT_EQ(node.first, 0) << node.first << "," << node.second;
    }
}

}  // namespace
