// The exported data and border file readers: comma cutting, atof conversion, LF and CR LF, the
// invalid-argument exception that leaves the generator unchanged, and unopenable files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/mesh_test_support.h"
#include "support/bytes.h"
#include "support/scratch_folder.h"
#include "varo/base/exceptions.h"
#include "varo/mesh/mesh_files.h"
#include "varo/mesh/mesh_generator.h"

namespace {

using GridLib::CMeshGenerator;
using GridLib::DPoint;
using GridLib::MDPoint;
using varo_test::ScratchFolder;
using varo_test::WriteBytes;

// One row of the sample reader's table: the exact bytes of the input file and the complete sample
// list the generator must hold after the read, not just the samples that were added.
struct DataCase {
    const char* name;
    std::string text;
    std::vector<MDPoint> expected;
};

// Compares with exact equality, which works because the inputs are chosen so that parsing gives
// exactly the expected double. A size mismatch ends this helper before any index is used, but the
// calling test goes on.
void expectSamples(const std::vector<MDPoint>& got, const std::vector<MDPoint>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].x, expected[k].x) << "sample " << k;
        EXPECT_EQ(got[k].y, expected[k].y) << "sample " << k;
        EXPECT_EQ(got[k].z, expected[k].z) << "sample " << k;
    }
}

// The counterpart for borders. Order and count both matter, so a border closed by repeating its
// first vertex would fail on size.
void expectBorder(const std::vector<DPoint>& got, const std::vector<DPoint>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].x, expected[k].x) << "vertex " << k;
        EXPECT_EQ(got[k].y, expected[k].y) << "vertex " << k;
    }
}

TEST(ReadDataFromFile, ReadsSamples) {
    // Only the number of commas decides whether a line is accepted, not what stands between them:
    // ",," has two commas, hence three fields, and each empty field converts to 0. In " 12.5m,
    // -3e1x,+.5e+1 " the conversion skips leading blanks and stops at the first character that
    // cannot continue the number, giving 12.5, -30 and 5. A header line is therefore not skipped
    // but becomes the sample 0, 0, 0.
    const DataCase cases[] = {
        {"two lines, LF", "1,2,3\n4.5, 5e2 ,-6\n", {{1, 2, 3}, {4.5, 500, -6}}},
        {"two lines, CR LF", "1,2,3\r\n4.5, 5e2 ,-6\r\n", {{1, 2, 3}, {4.5, 500, -6}}},
        {"last line without line end", "1,2,3\n4.5, 5e2 ,-6", {{1, 2, 3}, {4.5, 500, -6}}},
        {"fields after the third are ignored", "1,2,3,4\n", {{1, 2, 3}}},
        {"column names read as zeros", "x,y,z\n7,8,9\n", {{0, 0, 0}, {7, 8, 9}}},
        {"trailing comma: an empty fourth field", "1,2,3,\n", {{1, 2, 3}}},
        {"empty fields read as 0", ",,\n", {{0, 0, 0}}},
        {"leading number of a field, rest ignored", " 12.5m, -3e1x,+.5e+1 \n", {{12.5, -30, 5}}},
        {"empty file: no samples", "", {}},
    };
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const std::string path = dir.path("data.csv");
        WriteBytes(path, c.text);
        CMeshGenerator generator;
        // A sample held beforehand shows that a successful read replaces the list instead of
        // appending. For the empty file it is the only evidence that the reader did anything,
        // since the expected list is empty.
        MDPoint previous[] = {{-1, -1, -1}};
        generator.SetMPoints(previous, 1);
        AfxReadDataFromFile(&generator, path.c_str());
        expectSamples(generator.GetMPoints(), c.expected);
    }
}

TEST(ReadBorderFromFile, ReadsVertices) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<DPoint> expected;
    };
    // A border line needs one comma where a data line needs two, so "5," is accepted and gives (5,
    // 0). The first row mixes LF and CR LF in one file, and its three vertices stay three.
    const Case cases[] = {
        {"three vertices in file order, not closed",
         "0,0\n10,0\r\n10,10\n",
         {{0, 0}, {10, 0}, {10, 10}}},
        {"third field ignored", "10,20,abc\n", {{10, 20}}},
        {"trailing comma", "5,6,\n", {{5, 6}}},
        {"empty second field reads as 0", "5,\n", {{5, 0}}},
        {"empty file empties the border", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const std::string path = dir.path("border.csv");
        WriteBytes(path, c.text);
        CMeshGenerator generator;
        DPoint previous[] = {{-1, -1}, {-2, -2}};
        generator.SetBorderPoints(previous, 2);
        AfxReadBorderFromFile(&generator, path.c_str());
        expectBorder(generator.GetBorderPoints(), c.expected);
    }
}

// A line with too few fields throws; the points read before it are dropped and the generator
// keeps what it held.
TEST(ExportedReaders, TooFewFieldsThrowAndLeaveTheGeneratorUnchanged) {
    struct Case {
        const char* name;
        // Selects the reader under test: true for borders, false for samples.
        bool border;
        std::string text;
        // Text the exception message must contain; lines count from 1.
        const char* lineInMessage;
    };
    const Case cases[] = {
        {"data line with one comma", false, "1,2,3\n1,2\n4,5,6\n", "line 2"},
        {"data line without comma", false, "7\n", "line 1"},
        {"data separated by semicolons", false, "1;2;3\n", "line 1"},
        {"data separated by blanks", false, "1 2 3\n", "line 1"},
        {"empty data line", false, "1,2,3\n\n4,5,6\n", "line 2"},
        {"border line without comma", true, "0,0\n7\n", "line 2"},
        {"border separated by semicolons", true, "1;2\n", "line 1"},
        {"empty border line", true, "\n", "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const std::string path = dir.path("input.csv");
        WriteBytes(path, c.text);
        CMeshGenerator generator;
        // Both lists are filled whichever reader runs, so the checks at the end also show that a
        // failing reader leaves the other list alone.
        MDPoint samples[] = {{1, 1, 1}, {2, 2, 2}};
        DPoint border[] = {{3, 3}};
        generator.SetMPoints(samples, 2);
        generator.SetBorderPoints(border, 1);
        // Only the invalid-argument exception is accepted here; another type would leave the test
        // body and fail the test.
        try {
            if (c.border) {
                AfxReadBorderFromFile(&generator, path.c_str());
            } else {
                AfxReadDataFromFile(&generator, path.c_str());
            }
            // Reached only when the reader returns normally. The failure is not fatal, so the
            // generator's state is still checked below.
            ADD_FAILURE() << "no exception";
        } catch (const CInvalidArgException& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.lineInMessage), std::string::npos) << what;
        }
        expectSamples(generator.GetMPoints(), {{1, 1, 1}, {2, 2, 2}});
        expectBorder(generator.GetBorderPoints(), {{3, 3}});
    }
}

// A file that cannot be opened is no error to the caller: the readers return without an exception
// and keep the old lists, whereas an existing empty file clears them.
TEST(ExportedReaders, MissingFilesChangeNothing) {
    ScratchFolder dir;
    const std::string missing = dir.path("no_such_file.csv");
    CMeshGenerator generator;
    MDPoint samples[] = {{1, 2, 3}};
    DPoint border[] = {{4, 5}, {6, 7}};
    generator.SetMPoints(samples, 1);
    generator.SetBorderPoints(border, 2);
    AfxReadDataFromFile(&generator, missing.c_str());
    AfxReadBorderFromFile(&generator, missing.c_str());
    AfxReadDataFromFile(&generator, dir.path("").c_str());  // a folder cannot be read
    expectSamples(generator.GetMPoints(), {{1, 2, 3}});
    expectBorder(generator.GetBorderPoints(), {{4, 5}, {6, 7}});
    // A null generator is ignored.
    WriteBytes(dir.path("data.csv"), "1,2,3\n");
    // The file exists and its line suits both readers, so these calls test the null generator and
    // not a failed open.
    AfxReadDataFromFile(nullptr, dir.path("data.csv").c_str());
    AfxReadBorderFromFile(nullptr, dir.path("data.csv").c_str());
}

// Many lines: every one is read, in order.
TEST(ExportedReaders, ReadsEveryLineInOrder) {
    ScratchFolder dir;
    std::string text;
    std::vector<MDPoint> expected;
    for (int k = 0; k < 5000; ++k) {
        // For k = 3 the line is "3,6.5,-3" with LF, for k = 4 it is "4,8.5,-4" with CR LF, so the
        // line end changes from each line to the next.
        text += std::to_string(k) + "," + std::to_string(2 * k) + ".5," + std::to_string(-k) +
                (k % 2 == 0 ? "\r\n" : "\n");
        // Halves of this size are exact in binary, so the parsed value and the computed one can be
        // compared without a tolerance.
        expected.push_back({static_cast<double>(k), 2.0 * k + 0.5, static_cast<double>(-k)});
    }
    const std::string path = dir.path("many.csv");
    WriteBytes(path, text);
    CMeshGenerator generator;
    AfxReadDataFromFile(&generator, path.c_str());
    expectSamples(generator.GetMPoints(), expected);
}

}  // namespace
