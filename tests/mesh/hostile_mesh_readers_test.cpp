// Hostile data and border files for the exported readers: empty files, binary garbage, lines of
// a megabyte, a million lines, a million commas, special numbers. Each ends in points handed to
// the generator or in the invalid-argument exception with the generator unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/scratch_folder.h"
#include "varo/base/exceptions.h"
#include "varo/mesh/mesh_files.h"
#include "varo/mesh/mesh_generator.h"

namespace {

using varo_test::RandomBytes;

struct Case {
    const char* name;
    std::string text;
    bool dataThrows;    // a line of fewer than 3 fields
    bool borderThrows;  // a line of fewer than 2 fields
    std::size_t points;
    double firstX, firstY;  // of the first point, when there is one
};

TEST(HostileMeshReaders, EveryKindOfFileEndsInPointsOrTheException) {
    std::string millionLines;
    for (int k = 0; k < 1000000; ++k) {
        millionLines += std::to_string(k) + ",2,3\n";
    }
    std::string garbageWithoutLineFeeds = RandomBytes(1 << 16, 3);
    for (char& c : garbageWithoutLineFeeds) {
        if (c == '\n' || c == ',') {
            c = 'x';
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    const std::vector<Case> cases = {
        {"empty", "", false, false, 0, 0, 0},
        // An empty line is one empty field: too few for either reader.
        {"one empty line", "\n", true, true, 0, 0, 0},
        {"binary garbage without commas", garbageWithoutLineFeeds, true, true, 0, 0, 0},
        {"a million commas", std::string(1000000, ','), false, false, 1, 0, 0},
        {"a megabyte number", std::string(1 << 20, '9') + ",1,2\n", false, false, 1, inf, 1},
        {"a megabyte of blanks", std::string(1 << 20, ' ') + "5,6,7\n", false, false, 1, 5, 6},
        {"a megabyte last field", "1,2," + std::string(1 << 20, '7') + "\n", false, false, 1, 1, 2},
        {"a million lines", millionLines, false, false, 1000000, 0, 2},
        {"special numbers", "nan,inf,-inf\n1e400,-1e-400,0x10\n", false, false, 2, NAN, inf},
        {"zero bytes inside fields", std::string("1\0x,2,3\n", 8), false, false, 1, 1, 2},
        {"two fields", "1,2\n", true, false, 1, 1, 2},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const varo_test::ScratchFolder dir;
        const CString path(dir.path("samples.csv").string());
        varo_test::WriteBytes(path.GetString(), c.text);
        GridLib::CMeshGenerator generator;
        GridLib::MDPoint samples[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
        GridLib::DPoint border[] = {{0, 0}, {9, 0}, {9, 9}};
        generator.SetMPoints(samples, 3);
        generator.SetBorderPoints(border, 3);

        bool thrown = false;
        try {
            AfxReadDataFromFile(&generator, path);
        } catch (const CInvalidArgException&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.dataThrows);
        const auto& got = generator.GetMPoints();
        if (c.dataThrows) {
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(got[2].z, 3.0);
        } else {
            ASSERT_EQ(got.size(), c.points);
            if (c.points > 0) {
                EXPECT_TRUE(got[0].x == c.firstX || (std::isnan(got[0].x) && std::isnan(c.firstX)));
                EXPECT_EQ(got[0].y, c.firstY);
            }
        }

        thrown = false;
        try {
            AfxReadBorderFromFile(&generator, path);
        } catch (const CInvalidArgException&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.borderThrows);
        const auto& vertices = generator.GetBorderPoints();
        if (c.borderThrows) {
            ASSERT_EQ(vertices.size(), 3u);
            EXPECT_EQ(vertices[1].x, 9.0);
        } else {
            ASSERT_EQ(vertices.size(), c.points);
        }
    }
}

}  // namespace
