// The mesh generator's drawing file: mesh header and nodes, samples inside the border, the closed
// border and the contour lines of its tracer, byte for byte with CR LF line ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mesh/mesh_test_support.h"
#include "support/bytes.h"
#include "support/scratch_folder.h"
#include "varo/contour/contour_line.h"
#include "varo/mesh/mesh_generator.h"

namespace {

using GridLib::CMeshGenerator;
using GridLib::DPoint;
using GridLib::MDPoint;
using varo_test::ReadBytes;
using varo_test::ScratchFolder;

// Builds a test line whose vertices start at (0, 100) and step 1.5 right and 0.25 down, so vertex
// 7 is (10.5, 98.25). The coordinates are exact in binary and in four decimals, which keeps
// rounding out of the byte comparison.
NVaro::CVContour lineOf(int vertices, double level, const std::string& mark) {
    NVaro::CVContour line;
    line.SetValue(level);
    line.SetMark(mark);
    for (int k = 0; k < vertices; ++k) {
        line.AddPoint(1.5 * k, 100.0 - 0.25 * k);
    }
    return line;
}

// Before any run the counts are 0: the mesh section is its header alone.
TEST(MeshExport, WithoutRunSamplesBorderAndNoMesh) {
    // Border and samples are the input of one case; expected is the whole file, so a missing or
    // extra empty line fails as well.
    struct Case {
        const char* name;
        std::vector<DPoint> border;
        std::vector<MDPoint> samples;
        std::string expected;
    };
    // The sample (10, 5) lies on the right edge, (0, 0) on a corner, and (-0.001, 5) just beyond
    // the left edge.
    const std::vector<DPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Case cases[] = {
        {"nothing set",
         {},
         {},
         "3dmesh   0  0\r\n"
         "\r\n"
         "\r\n"},
        {"border of one point: written twice, then an empty line",
         {{5, 6}},
         {},
         "3dmesh   0  0\r\n"
         "\r\n"
         "\r\n"
         "Pline.\r\n"
         "5.000000,6.000000\r\n"
         "5.000000,6.000000\r\n"
         "\r\n"},
        {"samples: inside and on the border line written, outside skipped",
         square,
         {{5, 5, 1.5}, {20, 5, 2}, {10, 5, 3.25}, {0, 0, -4}, {-0.001, 5, 9}},
         "3dmesh   0  0\r\n"
         "\r\n"
         "3dPoint  5.000000,5.000000,1.500000 0  Point\r\n"
         "3dPoint  10.000000,5.000000,3.250000 0  Point\r\n"
         "3dPoint  0.000000,0.000000,-4.000000 0  Point\r\n"
         "\r\n"
         "Pline.\r\n"
         "0.000000,0.000000\r\n"
         "10.000000,0.000000\r\n"
         "10.000000,10.000000\r\n"
         "0.000000,10.000000\r\n"
         "0.000000,0.000000\r\n"
         "\r\n"},
        {"no border: IsInside of an empty curve is false, no sample written",
         {},
         {{5, 5, 1}},
         "3dmesh   0  0\r\n"
         "\r\n"
         "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        // Built anew for each case, so points set by one case cannot reach the next.
        CMeshGenerator generator;
        // The cases are const; these copies give the setters writable arrays that live until after
        // the export.
        std::vector<DPoint> border = c.border;
        std::vector<MDPoint> samples = c.samples;
        generator.SetBorderPoints(border.data(), static_cast<int>(border.size()));
        generator.SetMPoints(samples.data(), static_cast<int>(samples.size()));
        const std::string path = dir.path("export.txt");
        generator.Export(path.c_str());
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

// Lines of fewer than 7 vertices are not written; the others with their mark as layer, the short
// level text and four decimals.
TEST(MeshExport, ContourLinesOfAtLeastSevenVertices) {
    ScratchFolder dir;
    CMeshGenerator generator;
    // Must stay a reference: the lines are put straight into the generator's own contour, so
    // Export finds them without a Generate call. A copy would leave the drawing without lines.
    auto& lines = generator.GetContour().GetContours();
    // 6 vertices is the largest count left out and 7 the smallest written. The line of 3 has a
    // mark, which does not save it from being skipped.
    lines.push_back(lineOf(6, 10.0, ""));
    lines.push_back(lineOf(7, 12.5, ""));
    lines.push_back(lineOf(3, 14.0, "x"));
    lines.push_back(lineOf(8, -5.0, "fault side"));
    const std::string path = dir.path("export.txt");
    generator.Export(path.c_str());

    // Header, the empty line ending the mesh section and the one ending the samples. With no
    // border set, no border block stands before the contour lines.
    std::string expected = "3dmesh   0  0\r\n\r\n\r\n";
    // Each contour block opens with its own empty line. An empty mark still leaves the blank after
    // the M, and the level stands directly behind the point of "Pline.".
    expected += "\r\nLayer M \r\nPline.12.5\r\n";
    const char* vertices[] = {"0.0000,100.0000", "1.5000,99.7500", "3.0000,99.5000",
                              "4.5000,99.2500",  "6.0000,99.0000", "7.5000,98.7500",
                              "9.0000,98.5000",  "10.5000,98.2500"};
    // Both written lines share this table because lineOf gives vertex k the same coordinates
    // whatever the count; this one stops one entry early.
    for (int k = 0; k < 7; ++k) {
        expected += std::string(vertices[k]) + "\r\n";
    }
    expected += "\r\nLayer M fault side\r\nPline.-5\r\n";
    for (int k = 0; k < 8; ++k) {
        expected += std::string(vertices[k]) + "\r\n";
    }
    EXPECT_EQ(ReadBytes(path), expected);
    // Export does not change the lines.
    EXPECT_EQ(generator.GetContour().ContourNumber(), 4);
    EXPECT_EQ(generator.GetContour().GetContours().front().Size(), 6);
}

// Runs over small rectangles and a triangle: the mesh section runs rows outer although the
// values are stored with x outer; a node beyond the stored range is written as 1e30 in fixed
// notation without decimals, a node on either end of the range as a number.
TEST(MeshExport, MeshSectionAfterARun) {
    // The double nearest to 1e30 is not exactly 1e30; these 31 digits are its exact value, as
    // fixed notation prints it.
    const std::string kHuge = "1000000000000000019884624838656";
    ScratchFolder dir;
    {
        SCOPED_TRACE("triangle over 4 columns and 4 rows, constant samples");
        CMeshGenerator generator;
        // The border's box is 30 by 30, so a step of 10 puts nodes at 0, 10, 20 and 30 on both
        // axes. Nodes such as (20, 10), with x + y exactly 30, are on the edge and keep their
        // value.
        std::vector<DPoint> border = {{0, 0}, {30, 0}, {0, 30}};
        // With the same z everywhere, weighted means and smoothing give 2.5 again, so the expected
        // text does not depend on the gridding weights.
        std::vector<MDPoint> samples = {
            {2, 1, 2.5}, {8, 3, 2.5}, {15, 1, 2.5}, {3, 7, 2.5}, {12, 12, 2.5}};
        generator.SetBorderPoints(border.data(), 3);
        generator.SetMPoints(samples.data(), 5);
        generator.SetStep(10.0, 10.0);
        generator.Generate(1);
        const std::string path = dir.path("triangle.txt");
        generator.Export(path.c_str());
        // Nodes with x + y > 30 lie beyond the edge from (30, 0) to (0, 30).
        const std::string expected =
            "3dmesh   4  4\r\n"
            "0.00 ,0.00,2.50\r\n"
            "10.00 ,0.00,2.50\r\n"
            "20.00 ,0.00,2.50\r\n"
            "30.00 ,0.00,2.50\r\n"
            "0.00 ,10.00,2.50\r\n"
            "10.00 ,10.00,2.50\r\n"
            "20.00 ,10.00,2.50\r\n"
            "30.00 ,10.00," +
            kHuge +
            "\r\n"
            "0.00 ,20.00,2.50\r\n"
            "10.00 ,20.00,2.50\r\n"
            "20.00 ,20.00," +
            kHuge +
            "\r\n"
            "30.00 ,20.00," +
            kHuge +
            "\r\n"
            "0.00 ,30.00,2.50\r\n"
            "10.00 ,30.00," +
            kHuge +
            "\r\n"
            "20.00 ,30.00," +
            kHuge +
            "\r\n"
            "30.00 ,30.00," +
            kHuge +
            "\r\n"
            "\r\n"
            "3dPoint  2.000000,1.000000,2.500000 0  Point\r\n"
            "3dPoint  8.000000,3.000000,2.500000 0  Point\r\n"
            "3dPoint  15.000000,1.000000,2.500000 0  Point\r\n"
            "3dPoint  3.000000,7.000000,2.500000 0  Point\r\n"
            "3dPoint  12.000000,12.000000,2.500000 0  Point\r\n"
            "\r\n"
            "Pline.\r\n"
            "0.000000,0.000000\r\n"
            "30.000000,0.000000\r\n"
            "0.000000,30.000000\r\n"
            "0.000000,0.000000\r\n"
            "\r\n";
        EXPECT_EQ(ReadBytes(path), expected);
    }
    {
        SCOPED_TRACE("2 columns and 3 rows: the second node line is mesh value 3");
        // (No node of a grid under 4 columns or rows is estimated: the coordinates show the order.)
        CMeshGenerator generator;
        // At step 10 the unequal sides give x = 0, 10 and y = 0, 10, 20. Unequal counts are needed
        // to tell rows from columns.
        std::vector<DPoint> border = {{0, 0}, {10, 0}, {10, 20}, {0, 20}};
        std::vector<MDPoint> samples = {{1, 1, 1}, {9, 2, 5}, {2, 18, 9}, {8, 11, 4}, {5, 5, 3}};
        generator.SetBorderPoints(border.data(), 4);
        generator.SetMPoints(samples.data(), 5);
        generator.SetStep(10.0, 10.0);
        generator.Generate(1);
        const std::string path = dir.path("columns.txt");
        generator.Export(path.c_str());
        const std::vector<std::string> lines = mesh_test::SplitCrLf(ReadBytes(path));
        ASSERT_GE(lines.size(), 7u);
        // The header names the rows first, then the columns.
        EXPECT_EQ(lines[0], "3dmesh   3  2");
        // Row r, column c is mesh value r + c * 3.
        const int order[] = {0, 3, 1, 4, 2, 5};
        // k counts node lines in file order, after the header at index 0. For k = 3, row 1 and
        // column 1, the stored index is 1 + 1 * 3 = 4.
        for (int k = 0; k < 6; ++k) {
            const MDPoint node = generator.GetMeshValue(order[k]);
            char text[128];
            std::snprintf(text, sizeof text, "%.2f ,%.2f,%.2f", node.x, node.y, node.z);
            EXPECT_EQ(lines[static_cast<std::size_t>(k) + 1], text) << "node line " << k;
        }
        // Fixed text, independent of GetMeshValue: x moves first. In storage order this line would
        // hold the node (0, 10) instead.
        EXPECT_EQ(lines[2], "10.00 ,0.00,0.00");
        EXPECT_EQ(lines[7], "");
    }
}

// A mesh of several of the writer's blocks: every node line as snprintf prints it, rows outer,
// across the blocks' seams; WriteDrawing reports the success Export keeps to itself.
TEST(MeshExport, ManyBlocksFollowThePrintedNodeLines) {
    ScratchFolder dir;
    CMeshGenerator generator;
    std::vector<DPoint> border = {{0, 0}, {3000, 0}, {3000, 2000}, {0, 2000}};
    std::vector<MDPoint> samples;
    // The remainders scatter the samples over the rectangle the same way in every run: k = 10
    // gives x = 3317 - 3000 = 317 and y = 1733.
    for (int k = 0; k < 60; ++k) {
        const double x = std::fmod(k * 331.7, 3000.0);
        const double y = std::fmod(k * 173.3, 2000.0);
        samples.push_back({x, y, 1500.0 + 0.2 * x - 0.1 * y + 20.0 * std::sin(k * 1.3)});
    }
    generator.SetBorderPoints(border.data(), static_cast<int>(border.size()));
    generator.SetMPoints(samples.data(), static_cast<int>(samples.size()));
    generator.SetStep(5.0, 5.0);
    generator.Generate(1);
    int nx = 0;
    int ny = 0;
    generator.GetGridCount(nx, ny);
    // 3000 / 5 + 1 columns and 2000 / 5 + 1 rows, 241001 nodes in all. These are assertions
    // because the loops below index with both counts.
    ASSERT_EQ(nx, 601);
    ASSERT_EQ(ny, 401);
    const std::string path = dir.path("large.txt");
    ASSERT_TRUE(generator.WriteDrawing(path.c_str()));
    const std::vector<std::string> lines = mesh_test::SplitCrLf(ReadBytes(path));
    ASSERT_GT(lines.size(), static_cast<std::size_t>(nx * ny));
    EXPECT_EQ(lines[0], "3dmesh   401  601");
    long mismatches = 0;
    for (int r = 0; r < ny; ++r) {
        for (int c = 0; c < nx; ++c) {
            const MDPoint node = generator.GetMeshValue(c * ny + r);
            char text[128];
            std::snprintf(text, sizeof text, "%.2f ,%.2f,%.2f", node.x, node.y, node.z);
            const std::size_t line = 1 + static_cast<std::size_t>(r) * nx + c;
            // The counter rises only when the texts differ, and only the first three differences
            // are printed; a shifted file would otherwise report nearly every node. The total is
            // checked after the loops.
            if (lines[line] != text && ++mismatches <= 3) {
                ADD_FAILURE() << "row " << r << ", column " << c << ": " << lines[line]
                              << " instead of " << text;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(lines[1 + static_cast<std::size_t>(nx * ny)], "");
    // Cleared first so that the ENOENT below must come from this failed call and not from an
    // earlier one. It is read right after the call, before other library calls can change it.
    errno = 0;
    EXPECT_FALSE(generator.WriteDrawing(dir.path("missing_folder/large.txt").c_str()));
    EXPECT_EQ(errno, ENOENT);
}

// Export gives its caller no sign of failure, so the test checks that the call returns and leaves
// no bytes at the path. Even a generator with nothing set writes a header, so an empty read means
// that nothing was written.
TEST(MeshExport, UnopenableFileIsPassedOver) {
    ScratchFolder dir;
    CMeshGenerator generator;
    DPoint border[] = {{0, 0}};
    generator.SetBorderPoints(border, 1);
    const std::string path = dir.path("missing_folder/export.txt");
    generator.Export(path.c_str());
    EXPECT_TRUE(ReadBytes(path).empty());
}

}  // namespace
