// The tracer's drawing text writers, byte by byte: the opened-file form with its end filter and
// the stream forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"
#include "support/scratch_folder.h"
#include "varo/base/file.h"
#include "varo/contour/contour_tracer.h"

namespace {

using NVaro::CVaroContour;
using NVaro::CVContour;
using Points = std::vector<std::pair<double, double>>;

// Compares the exact bytes the tracer writes with expected text. Lines are built by hand and put
// into a CVaroContour, which prints them to a file in a scratch folder; the file is then read back
// whole. Several tests also look at the tracer's own lines afterwards, because printing to an
// opened file shortens them in place while the stream forms leave them alone. The order of prints
// therefore matters: a second print starts from what the first one left.
class ContourText : public ::testing::Test {
  protected:
    std::string PathOf(const char* name) const { return dir_.path(name); }

    static std::string ReadAll(const std::string& path) { return varo_test::ReadBytes(path); }

    // The line goes straight into the tracer's list, so no surface or tracing is involved and the
    // vertices are exactly those given.
    static void Add(CVaroContour& tracer, double value, const Points& points,
                    const std::string& mark = "") {
        CVContour line;
        line.SetValue(value);
        line.SetMark(mark);
        for (const auto& [x, y] : points) {
            line.AddPoint(x, y);
        }
        tracer.GetContours().push_back(line);
    }

    std::string PrintToFile(CVaroContour& tracer, const char* gridName) {
        const std::string path = PathOf("contours.txt");
        CStdioFile file;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. modeCreate empties an existing file, so a second print in one test
        // leaves only its own text.
        EXPECT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        tracer.PrintContours(file, gridName);
        // Closed before reading, so that buffered text has reached the file.
        file.Close();
        return ReadAll(path);
    }

    varo_test::ScratchFolder dir_;
};

// A line is printed only if at least four vertices remain after the filter. The line at -5 loses
// (0, 0) to its flat first segment and (4, 6) to its upright last one: 6 become 4, and it is
// printed. The line at 9 drops from 4 to 3 and is left out, yet stays shortened in the tracer.
TEST_F(ContourText, OpenedFileFormWithHeaderFilterAndThresholds) {
    CVaroContour tracer;
    Add(tracer, 100, {{0, 0}, {1, 1}, {2, 3}, {3, 5}, {4, 8}});         // kept whole
    Add(tracer, -5, {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 4}, {4, 6}});  // both ends go
    Add(tracer, 7, {{0, 0}, {1, 1}, {2, 2}});                           // 3: never
    Add(tracer, 8, {{0, 0}, {5, 0}});                                   // 2: skipped
    Add(tracer, 9, {{0, 0}, {1, 0}, {2, 1}, {3, 2}});                   // 3 after filter
    const std::string text = PrintToFile(tracer, "GRID7");
    EXPECT_EQ(text,
              "Embellish\r\ngrid3D\r\nGRID7\r\n\r\n"
              "Layer M contour\r\n"
              "Pline.100.0000\r\n"
              "0.000000,0.000000\r\n1.000000,1.000000\r\n2.000000,3.000000\r\n"
              "3.000000,5.000000\r\n4.000000,8.000000\r\n\r\n"
              "Pline.-5.0000\r\n"
              "1.000000,0.000000\r\n2.000000,1.000000\r\n3.000000,3.000000\r\n"
              "4.000000,4.000000\r\n\r\n");
    // The filter shortened the held lines; the 2-vertex line was not touched.
    std::vector<int> sizes;
    for (const auto& line : tracer.GetContours()) {
        sizes.push_back(line.Size());
    }
    EXPECT_EQ(sizes, (std::vector<int>{5, 4, 3, 2, 3}));
}

TEST_F(ContourText, OpenedFileFormWithoutNameStartsWithTheLayer) {
    CVaroContour empty;
    // The layer line is written even when the tracer holds no lines.
    EXPECT_EQ(PrintToFile(empty, ""), "Layer M contour\r\n");
    EXPECT_EQ(PrintToFile(empty, nullptr), "Layer M contour\r\n");
}

TEST_F(ContourText, EndFilterSlopeThresholds) {
    // The first segment from (0, 0) to (dx, dy); the rest of the line keeps 45-degree segments.
    struct Case {
        const char* name;
        double dx, dy;
        bool removed;
    };
    // The cases bracket the limits: the lower one lies between 0.005 and 0.02, the upper one
    // between 500 and 2000. The falling case shows that a negative slope is not taken for a small
    // one.
    const std::vector<Case> cases = {
        {"horizontal", 1, 0, true},           {"vertical", 0, 1, true},
        {"almost vertical", 1e-11, 1, true},  {"45 degrees", 1, 1, false},
        {"slope 0.005", 1, 0.005, true},      {"slope 0.02", 1, 0.02, false},
        {"slope 2000", 1, 2000, true},        {"slope 500", 1, 500, false},
        {"falling 45 degrees", 1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroContour tracer;
        // The last segment rises at 45 degrees, so only the start can lose a vertex: 5 become 4.
        Add(tracer, 1,
            {{0, 0},
             {c.dx, c.dy},
             {c.dx + 1, c.dy + 1},
             {c.dx + 2, c.dy + 2},
             {c.dx + 3, c.dy + 3}});
        PrintToFile(tracer, "");
        const auto& line = tracer.GetContours().front();
        EXPECT_EQ(line.Size(), c.removed ? 4 : 5);
        // In the vertical case dx is 0, so both outcomes give the same x and only the size check
        // tells them apart.
        EXPECT_EQ(line.GetPoints().front().x, c.removed ? c.dx : 0.0);
    }
}

TEST_F(ContourText, PrintingTwiceFiltersTwice) {
    CVaroContour tracer;
    // Each print takes at most one vertex from each end, even where more flat segments follow: 8
    // become 6, then 4.
    Add(tracer, 2.5, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 3}, {7, 3}});
    PrintToFile(tracer, "");
    EXPECT_EQ(tracer.GetContours().front().Size(), 6);
    const std::string second = PrintToFile(tracer, "");
    EXPECT_EQ(tracer.GetContours().front().Size(), 4);
    EXPECT_EQ(second,
              "Layer M contour\r\nPline.2.5000\r\n2.000000,0.000000\r\n3.000000,1.000000\r\n"
              "4.000000,2.000000\r\n5.000000,3.000000\r\n\r\n");
}

TEST_F(ContourText, StreamFormWritesLongLinesUnderTheirMark) {
    CVaroContour tracer;
    // 6.00004 needs more than four decimals, so it must come out as 6.0000.
    const Points seven = {{12.3456, 7}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6.00004, -0.5}};
    Add(tracer, 100, seven);
    Add(tracer, 12.5, seven, "A");
    Add(tracer, 0, seven, "zero");
    Add(tracer, -5, seven);
    Add(tracer, 3, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});  // 6 vertices: skipped
    const std::string vertices =
        "12.3456,7.0000\r\n1.0000,1.0000\r\n2.0000,0.0000\r\n3.0000,0.0000\r\n"
        "4.0000,0.0000\r\n5.0000,0.0000\r\n6.0000,-0.5000\r\n";
    // Values keep their short form, such as 12.5, even after earlier vertices were written with
    // four decimals. An empty mark still leaves the space after M.
    const std::string body =
        "\r\nLayer M \r\nPline.100\r\n" + vertices + "\r\nLayer M A\r\nPline.12.5\r\n" + vertices +
        "\r\nLayer M zero\r\nPline.0\r\n" + vertices + "\r\nLayer M \r\nPline.-5\r\n" + vertices;

    const std::string streamPath = PathOf("stream.txt");
    {
        // Binary mode keeps the line ends as written; leaving the block closes the file before it
        // is read.
        std::ofstream out(streamPath, std::ios::binary);
        tracer.PrintContours(out, "G1");
        // The fixed notation with 4 decimals stays on the stream.
        EXPECT_TRUE((out.flags() & std::ios::floatfield) == std::ios::fixed);
        EXPECT_EQ(out.precision(), 4);
    }
    EXPECT_EQ(ReadAll(streamPath), "Layer M background\r\ngrid3D\r\nG1\r\n\r\n" + body);

    const std::string namedPath = PathOf("named.txt");
    {
        std::ofstream stale(namedPath, std::ios::binary);
        stale << "old content that must go away";
    }
    tracer.PrintContours(namedPath.c_str(), "");
    EXPECT_EQ(ReadAll(namedPath), body);

    // The stream forms do not filter: every line keeps its vertices.
    for (const auto& line : tracer.GetContours()) {
        // The flat six-vertex line is the telling one: the end filter would have cut it below 6.
        EXPECT_GE(line.Size(), 6);
    }
}

TEST_F(ContourText, UnopenableFileWritesNothing) {
    CVaroContour tracer;
    Add(tracer, 1, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
    const std::string path = PathOf("missing/dir/out.txt");
    tracer.PrintContours(path.c_str(), "G");
    // The null path only has to return; the check below concerns the path in the missing folder.
    tracer.PrintContours(static_cast<const char*>(nullptr), "G");
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
