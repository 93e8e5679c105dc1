// CVaroSurface::WriteGrid3DMesh: the surface as a "3dmesh" drawing record, in both forms (file
// name, and a text file the caller has opened), byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/scratch_folder.h"
#include "varo/base/file.h"
#include "varo/grid/surface.h"

namespace {

namespace fs = std::filesystem;
using NVaro::CVaroSurface;
using NVaro::kUndefinedValue;

using varo_test::ReadBytes;
using varo_test::ScratchFolder;

// Surfaces with known nodes are written by WriteGrid3DMesh into a scratch folder, and the bytes
// read back are compared with the expected record. The record is a layer line, "3dmesh rows
// columns", one "x,y,z" line a node with x running fastest, and four empty lines, with CR LF at
// each line end. Small grids are checked against literal text, large ones against lines printed
// here with snprintf. An undefined node is expected as a 1 followed by thirty zeros. The helper
// below takes its values row by row, so in a 3 x 2 grid node (1,1) gets element 1 + 1 * 3 = 4.
void fill(CVaroSurface& s, const std::vector<double>& values) {
    ASSERT_EQ(values.size(), s.nodeCount());
    for (int j = 0; j < s.ysize(); ++j) {
        for (int i = 0; i < s.xsize(); ++i) {
            s.SetValue(i, j, values[static_cast<std::size_t>(i + j * s.xsize())]);
        }
    }
}

// The file of a 2 x 2 surface (x = 0, 10; y = 0, 10) with values 1, 2 / 3, undefined.
const char* const kTwoByTwoMesh =
    "Layer M backColor\r\n"
    "3dmesh 2 2\r\n"
    "0.000000,0.000000,1.000000\r\n"
    "10.000000,0.000000,2.000000\r\n"
    "0.000000,10.000000,3.000000\r\n"
    "10.000000,10.000000,1000000000000000000000000000000\r\n"
    "\r\n\r\n\r\n\r\n";

// Builds the surface that kTwoByTwoMesh spells out. Several tests share the pair, so a changed
// node, origin or step here needs the same change in that text.
CVaroSurface twoByTwo() {
    CVaroSurface s;
    s.Create(2, 2, 0.0, 0.0, 10.0, 10.0);
    s.SetValue(0, 0, 1.0);
    s.SetValue(1, 0, 2.0);
    s.SetValue(0, 1, 3.0);
    // The undefined node is the last one written, so its thirty zeros stand directly before the
    // four empty lines.
    s.SetValue(1, 1, kUndefinedValue);
    return s;
}

TEST(Grid3DMesh, FileNameFormWritesTheTwoByTwoExample) {
    ScratchFolder dir;
    CVaroSurface s = twoByTwo();
    const std::string path = dir.path("mesh.txt");
    s.WriteGrid3DMesh(path.c_str());
    EXPECT_EQ(ReadBytes(path), kTwoByTwoMesh);

    // An existing file is emptied first.
    CVaroSurface small;
    // The 1 x 1 record is shorter than the 2 x 2 record already under this name, so bytes left
    // over from the first write would show at the end.
    ASSERT_EQ(small.Create(1, 1, 5.0, 6.0, 1.0, 1.0), 1);
    small.SetValue(0, 0, 7.0);
    small.WriteGrid3DMesh(path.c_str());
    EXPECT_EQ(ReadBytes(path),
              "Layer M backColor\r\n3dmesh 1 1\r\n5.000000,6.000000,7.000000\r\n\r\n\r\n\r\n\r\n");
}

// The opened-file form writes the same bytes where the file stands and leaves it open.
TEST(Grid3DMesh, OpenedFileFormWritesIntoTheCallersFile) {
    ScratchFolder dir;
    CVaroSurface s = twoByTwo();
    const std::string path = dir.path("opened.txt");
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        // The text file turns "\n" into CR LF on writing, which is why the comparison below
        // expects "before\r\n".
        ASSERT_TRUE(file.WriteString("before\n"));
        s.WriteGrid3DMesh(file);
        ASSERT_TRUE(file.IsOpen());
        // Writing on after the mesh shows that the file position is left at the end of the record:
        // "after" must follow the four empty lines.
        ASSERT_TRUE(file.WriteString("after\n"));
        // The text is read back only after the close, when nothing can still be waiting in the
        // file's buffer.
        file.Close();
    }
    EXPECT_EQ(ReadBytes(path), std::string("before\r\n") + kTwoByTwoMesh + "after\r\n");
}

// Rows outer, columns inner; the header gives the row count first.
TEST(Grid3DMesh, RowsOuterAndRowCountFirst) {
    ScratchFolder dir;
    CVaroSurface s;
    // Unequal counts, origins and steps make a swap of the axes visible. The x values are -1.5,
    // -1.0 and -0.5, the y values 2.25 and 2.25 + 4 = 6.25.
    ASSERT_EQ(s.Create(3, 2, -1.5, 2.25, 0.5, 4.0), 1);
    fill(s, {1, 2, 3, 4, 5, 6});
    const std::string path = dir.path("rows.txt");
    s.WriteGrid3DMesh(path.c_str());
    EXPECT_EQ(ReadBytes(path),
              "Layer M backColor\r\n"
              "3dmesh 2 3\r\n"
              "-1.500000,2.250000,1.000000\r\n"
              "-1.000000,2.250000,2.000000\r\n"
              "-0.500000,2.250000,3.000000\r\n"
              "-1.500000,6.250000,4.000000\r\n"
              "-1.000000,6.250000,5.000000\r\n"
              "-0.500000,6.250000,6.000000\r\n"
              "\r\n\r\n\r\n\r\n");
}

// Values very close to -999999 must print as undefined, while values 0.1 away print as ordinary
// numbers. Doubles of this size lie about 1.2e-10 apart, so an offset of 5e-9 survives the
// addition and really tests the tolerance rather than equality.
TEST(Grid3DMesh, UndefinedWithinTolerance) {
    struct Case {
        const char* name;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"exactly undefined", kUndefinedValue, "1000000000000000000000000000000"},
        {"5e-9 above", -999999.0 + 5e-9, "1000000000000000000000000000000"},
        {"5e-9 below", -999999.0 - 5e-9, "1000000000000000000000000000000"},
        {"0.1 above", -999999.0 + 0.1, "-999998.900000"},
        {"0.1 below", -999999.0 - 0.1, "-999999.100000"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroSurface s;
        ASSERT_EQ(s.Create(1, 1, 2.0, 3.0, 1.0, 1.0), 1);
        s.SetValue(0, 0, c.value);
        // The cases share one file name, which works because a write by name replaces the earlier
        // content.
        const std::string path = dir.path("tolerance.txt");
        s.WriteGrid3DMesh(path.c_str());
        EXPECT_EQ(ReadBytes(path),
                  std::string("Layer M backColor\r\n3dmesh 1 1\r\n2.000000,3.000000,") + c.text +
                      "\r\n\r\n\r\n\r\n\r\n");
    }
}

// A value of 1e300 prints as a line of more than 300 characters, which comes out whole.
TEST(Grid3DMesh, VeryLongNumbersAreWrittenWhole) {
    ScratchFolder dir;
    CVaroSurface s;
    // The second node lies at x = 0 + 1 * 1e300, so its line carries two of the long numbers, one
    // as a coordinate and one as the value.
    ASSERT_EQ(s.Create(2, 1, 0.0, 0.0, 1e300, 1.0), 1);
    s.SetValue(0, 0, -1e300);
    s.SetValue(1, 0, 1e300);
    const std::string path = dir.path("long.txt");
    s.WriteGrid3DMesh(path.c_str());
    const std::string text = ReadBytes(path);
    const std::string header = "Layer M backColor\r\n3dmesh 1 2\r\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    std::size_t pos = header.size();
    // One row per node: x, y, value.
    const double expected[2][3] = {{0.0, 0.0, -1e300}, {1e300, 0.0, 1e300}};
    for (const auto& node : expected) {
        const std::size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(pos, end - pos);
        // 1e300 has 301 digits before the point, so with ".000000" it takes 308 characters; the
        // first line is longer than that through its minus sign and the two zeros.
        ASSERT_GT(line.size(), 300u);
        const char* p = line.c_str();
        char* next = nullptr;
        for (int k = 0; k < 3; ++k) {
            // 1e300 is a whole number as a double, so its complete digits parse back to the same
            // double and an exact comparison is right. A line cut short would give a different
            // number.
            EXPECT_EQ(std::strtod(p, &next), node[k]) << line;
            // Steps over the comma after the first and second number. After the third it stays
            // put, so that the check below can see that the line ends there.
            p = next + (k < 2 ? 1 : 0);
        }
        EXPECT_EQ(*next, '\0');
        pos = end + 2;
    }
    EXPECT_EQ(text.substr(pos), "\r\n\r\n\r\n\r\n");
}

TEST(Grid3DMesh, EmptySurfaceAndUnopenableFile) {
    ScratchFolder dir;
    CVaroSurface empty;
    const std::string path = dir.path("empty.txt");
    // A surface without nodes still gives a complete record: both header lines with counts of 0
    // and the four empty lines.
    empty.WriteGrid3DMesh(path.c_str());
    EXPECT_EQ(ReadBytes(path), "Layer M backColor\r\n3dmesh 0 0\r\n\r\n\r\n\r\n\r\n");

    CVaroSurface s = twoByTwo();
    const std::string missing = dir.path("no_such_folder/mesh.txt");
    // The folder does not exist, so the file cannot be opened; the call must come back without
    // creating anything.
    s.WriteGrid3DMesh(missing.c_str());
    EXPECT_FALSE(fs::exists(missing));
}

// A mesh larger than the writer's buffer: every line end is CR LF, and the node lines are
// complete and in order.
TEST(Grid3DMesh, LargeMeshUsesCrLfOnly) {
    ScratchFolder dir;
    CVaroSurface s;
    const int nx = 90;
    const int ny = 80;
    ASSERT_EQ(s.Create(nx, ny, 1000.0, 2000.0, 2.5, 12.5), 1);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            s.SetValue(i, j, (i + j) % 11 == 0 ? kUndefinedValue : i - 0.125 * j);
        }
    }
    const std::string path = dir.path("large.txt");
    s.WriteGrid3DMesh(path.c_str());
    const std::string text = ReadBytes(path);
    ASSERT_GT(text.size(), 200000u);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\n') {
            // Checks each LF for a CR before it, and the other branch checks each CR for an LF
            // after it, so neither can stand alone.
            ASSERT_TRUE(k > 0 && text[k - 1] == '\r') << "bare LF at byte " << k;
            // The piece ends before the CR at k - 1, which leaves the line without its line end.
            lines.push_back(text.substr(start, k - 1 - start));
            start = k + 1;
        } else if (text[k] == '\r') {
            ASSERT_TRUE(k + 1 < text.size() && text[k + 1] == '\n') << "bare CR at byte " << k;
        }
    }
    // Holds only if the last byte is an LF; text after the last line end would otherwise be
    // missing from the list of lines.
    EXPECT_EQ(start, text.size());
    // Two header lines, 90 * 80 = 7200 nodes and four empty lines make 7206.
    ASSERT_EQ(lines.size(), 2u + static_cast<std::size_t>(nx * ny) + 4u);
    EXPECT_EQ(lines[1], "3dmesh 80 90");
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const std::string& line = lines[2 + static_cast<std::size_t>(i + j * nx)];
            char expected[128];
            // Must be the same condition as in the filling loop above, since it decides which
            // nodes are expected as undefined.
            if ((i + j) % 11 == 0) {
                // "1%030d" with the argument 0 prints a 1 and thirty zeros, the text of an
                // undefined node.
                std::snprintf(expected, sizeof expected, "%.6f,%.6f,1%030d", 1000.0 + 2.5 * i,
                              2000.0 + 12.5 * j, 0);
            } else {
                std::snprintf(expected, sizeof expected, "%.6f,%.6f,%.6f", 1000.0 + 2.5 * i,
                              2000.0 + 12.5 * j, i - 0.125 * j);
            }
            ASSERT_EQ(line, expected) << "node " << i << "," << j;
        }
    }
}

// A mesh of many of the writer's blocks, from both forms: the bytes of the record printed node
// by node with snprintf, across the blocks' seams.
TEST(Grid3DMesh, ManyBlocksGiveTheRecordAsPrinted) {
    ScratchFolder dir;
    CVaroSurface s;
    ASSERT_EQ(s.Create(700, 500, -1234.5, 987.25, 2.5, 0.75), 1);
    for (int j = 0; j < s.ysize(); ++j) {
        for (int i = 0; i < s.xsize(); ++i) {
            // The largest value is about 0.013 * 699 * 499 - 400 = 4134, so each printed line fits
            // easily into the 256 characters below.
            s.SetValue(i, j, (i * 3 + j) % 29 == 0 ? kUndefinedValue : 0.013 * i * j - 400.0);
        }
    }
    std::string expected = "Layer M backColor\r\n3dmesh 500 700\r\n";
    char line[256];
    for (int j = 0; j < s.ysize(); ++j) {
        for (int i = 0; i < s.xsize(); ++i) {
            if ((i * 3 + j) % 29 == 0) {
                // Coordinates come from the surface's own x and y, so the expected text has the
                // same rounding as the nodes themselves.
                std::snprintf(line, sizeof line, "%lf,%lf,1%030d\r\n", s.x(i), s.y(j), 0);
            } else {
                std::snprintf(line, sizeof line, "%lf,%lf,%lf\r\n", s.x(i), s.y(j), s.z(i, j));
            }
            expected += line;
        }
    }
    expected += "\r\n\r\n\r\n\r\n";
    const std::string byName = dir.path("by_name.txt");
    s.WriteGrid3DMesh(byName.c_str());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure, and each
    // has 350000 node lines.
    EXPECT_TRUE(ReadBytes(byName) == expected) << "the bytes differ from the printed record";
    const std::string opened = dir.path("opened.txt");
    CStdioFile file;
    ASSERT_TRUE(file.Open(opened.c_str(), CFile::modeCreate | CFile::modeWrite));
    s.WriteGrid3DMesh(file);
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(ReadBytes(opened) == expected) << "the bytes differ from the printed record";
}

}  // namespace
