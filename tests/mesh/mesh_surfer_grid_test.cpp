// AfxWriteSurferAsciiGrid: the generator's last mesh as a Surfer ASCII grid, with line ends that
// fall by output position, checked byte for byte and through GDAL's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "mesh/mesh_test_support.h"
#include "support/bytes.h"
#include "support/gdal_readback.h"
#include "support/scratch_folder.h"
#include "varo/mesh/mesh_files.h"
#include "varo/mesh/mesh_generator.h"

namespace {

using GridLib::CMeshGenerator;
using GridLib::DPoint;
using GridLib::MDPoint;
using varo_test::JsonNumbers;
using varo_test::ReadBytes;
using varo_test::ScratchFolder;

std::string printed(const char* format, double v) {
    char text[512];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A generator gridded over the rectangle 0 ... width by 0 ... height with step 10, from samples
// whose z is scale * (1 + x + 3 y) with a ripple, so that neighbouring nodes differ.
CMeshGenerator griddedGenerator(double width, double height, double scale) {
    CMeshGenerator generator;
    std::vector<DPoint> border = {{0, 0}, {width, 0}, {width, height}, {0, height}};
    std::vector<MDPoint> samples;
    for (int k = 0; k < 40; ++k) {
        const double x = std::fmod(k * 7.31, width);
        const double y = std::fmod(k * 3.17, height);
        samples.push_back({x, y, scale * (1.0 + x + 3.0 * y + std::sin(k * 1.7))});
    }
    generator.SetBorderPoints(border.data(), static_cast<int>(border.size()));
    generator.SetMPoints(samples.data(), static_cast<int>(samples.size()));
    generator.SetStep(10.0, 10.0);
    generator.Generate(1);
    return generator;
}

// 3 columns and 2 rows: after the header an empty line, then row 0 column 0; row 0 column 1;
// row 0 column 2 with row 1 column 0; an empty line; row 1 columns 1 and 2 without a line end.
// (The gridder estimates no node of a grid under 4 columns or rows, so all six are 0 here.)
TEST(MeshSurferGrid, ThreeByTwoLayout) {
    ScratchFolder dir;
    CMeshGenerator generator = griddedGenerator(20.0, 10.0, 1.0);
    int nx = 0;
    int ny = 0;
    generator.GetGridCount(nx, ny);
    ASSERT_EQ(nx, 3);
    ASSERT_EQ(ny, 2);
    const std::string path = dir.path("mesh.grd");
    AfxWriteSurferAsciiGrid(&generator, path.c_str());
    const std::string v = "0.000000 ";
    EXPECT_EQ(ReadBytes(path),
              "DSAA\r\n3 2\r\n0.000000 20.000000\r\n0.000000 10.000000\r\n0.000000 0.000000\r\n"
              "\r\n" +
                  v + "\r\n" + v + "\r\n" + v + v + "\r\n" + "\r\n" + v + v);
}

// 5 columns and 4 rows, values all different: line ends before positions 0, 4, 8, 12, 16 and
// after positions 0, 5, 10, 15, worked out by hand, with the values row by row.
TEST(MeshSurferGrid, FiveByFourLayout) {
    struct Case {
        const char* name;
        double scale;
        const char* format;
    };
    const Case cases[] = {{"fixed notation", 1.0, "%lf"},
                          {"exponent notation when zmin is below -1e10", -1e9, "%E"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        CMeshGenerator generator = griddedGenerator(40.0, 30.0, c.scale);
        int nx = 0;
        int ny = 0;
        generator.GetGridCount(nx, ny);
        ASSERT_EQ(nx, 5);
        ASSERT_EQ(ny, 4);
        double zmax = 0.0;
        double zmin = 0.0;
        generator.GetMeshMValue(zmax, zmin);
        ASSERT_EQ(std::fabs(zmin) > 1e10, std::string(c.format) == "%E") << zmin;
        // Output position p is column p mod 5, row p div 5, mesh value column * 4 + row.
        std::vector<std::string> v;
        std::set<std::string> distinct;
        for (int p = 0; p < 20; ++p) {
            v.push_back(printed(c.format, generator.GetMeshValue((p % 5) * 4 + p / 5).z) + " ");
            distinct.insert(v.back());
        }
        ASSERT_EQ(distinct.size(), 20u);

        const std::string path = dir.path("mesh.grd");
        AfxWriteSurferAsciiGrid(&generator, path.c_str());
        const std::string expected = "DSAA\r\n5 4\r\n0.000000 40.000000\r\n0.000000 30.000000\r\n" +
                                     printed("%lf", zmin) + " " + printed("%lf", zmax) +
                                     "\r\n" +                                  //
                                     "\r\n" +                                  //
                                     v[0] + "\r\n" +                           //
                                     v[1] + v[2] + v[3] + "\r\n" +             //
                                     v[4] + v[5] + "\r\n" +                    //
                                     v[6] + v[7] + "\r\n" +                    //
                                     v[8] + v[9] + v[10] + "\r\n" +            //
                                     v[11] + "\r\n" +                          //
                                     v[12] + v[13] + v[14] + v[15] + "\r\n" +  //
                                     "\r\n" +                                  //
                                     v[16] + v[17] + v[18] + v[19];
        EXPECT_EQ(ReadBytes(path), expected);
    }
}

// A mesh of several of the writer's blocks: every position's text and line ends as the layout
// prints them value by value, across the blocks' seams.
TEST(MeshSurferGrid, ManyBlocksFollowThePrintedLayout) {
    ScratchFolder dir;
    CMeshGenerator generator = griddedGenerator(4000.0, 3000.0, 1.0);
    int nx = 0;
    int ny = 0;
    generator.GetGridCount(nx, ny);
    ASSERT_EQ(nx, 401);
    ASSERT_EQ(ny, 301);
    double zmax = 0.0;
    double zmin = 0.0;
    generator.GetMeshMValue(zmax, zmin);
    std::string expected = "DSAA\r\n401 301\r\n0.000000 4000.000000\r\n0.000000 3000.000000\r\n" +
                           printed("%lf", zmin) + " " + printed("%lf", zmax) + "\r\n";
    for (int p = 0; p < nx * ny; ++p) {
        if ((p % ny) % 10 == 0) {
            expected += "\r\n";
        }
        expected += printed("%lf", generator.GetMeshValue((p % nx) * ny + p / nx).z) + " ";
        if (p % nx == 0) {
            expected += "\r\n";
        }
    }
    const std::string path = dir.path("large.grd");
    AfxWriteSurferAsciiGrid(&generator, path.c_str());
    EXPECT_TRUE(ReadBytes(path) == expected) << "the bytes differ from the printed layout";
}

// GDAL's Surfer ASCII grid driver takes the values as a stream: the position-driven line ends
// do not matter, the order does. Size, extent, header range and every node are checked.
TEST(MeshSurferGrid, GdalReadsTheWrittenGrid) {
    VARO_SKIP_WITHOUT_PROGRAMS("gdalinfo", "gdallocationinfo")
        << "(package gdal-bin) the check of the mesh generator's Surfer grid with GDAL's reader is "
           "skipped";
    ScratchFolder dir;
    // 13 columns by 7 rows: more than 10 values per row, rows not a multiple of the columns.
    CMeshGenerator generator = griddedGenerator(120.0, 60.0, 1.0);
    int nx = 0;
    int ny = 0;
    generator.GetGridCount(nx, ny);
    ASSERT_EQ(nx, 13);
    ASSERT_EQ(ny, 7);
    const std::string path = dir.path("mesh.grd");
    AfxWriteSurferAsciiGrid(&generator, path.c_str());

    const std::string json = varo_test::GdalInfoJson(path);
    ASSERT_NE(json.find("\"driverShortName\":\"GSAG\""), std::string::npos) << json;
    EXPECT_EQ(JsonNumbers(json, "size", 2), (std::vector<double>{13, 7}));
    // Pixel edges half a step outside the outer nodes, rows from the top.
    EXPECT_EQ(JsonNumbers(json, "geoTransform", 6),
              (std::vector<double>{-5.0, 10.0, 0.0, 65.0, 0.0, -10.0}));

    const std::vector<double> answers = varo_test::GdalLocationValues(path, nx, ny, dir);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(nx * ny)) << "values GDAL read";
    for (int line = 0; line < ny; ++line) {
        for (int pixel = 0; pixel < nx; ++pixel) {
            const int j = ny - 1 - line;
            const double expected = generator.GetMeshValue(pixel * ny + j).z;
            const double got = answers[static_cast<std::size_t>(pixel + line * nx)];
            EXPECT_NEAR(got, expected, std::fabs(expected) * 1e-6 + 1e-6)
                << "pixel " << pixel << " line " << line;
        }
    }
}

// Without mesh values the file is a well-formed empty grid.
TEST(MeshSurferGrid, GeneratorWithoutMesh) {
    ScratchFolder dir;
    CMeshGenerator generator;
    const std::string path = dir.path("empty.grd");
    AfxWriteSurferAsciiGrid(&generator, path.c_str());
    EXPECT_EQ(ReadBytes(path),
              "DSAA\r\n0 0\r\n0.000000 0.000000\r\n0.000000 0.000000\r\n0.000000 0.000000\r\n");
}

TEST(MeshSurferGrid, UnopenableFileAndNullGenerator) {
    ScratchFolder dir;
    CMeshGenerator generator;
    const std::string path = dir.path("missing_folder/out.grd");
    AfxWriteSurferAsciiGrid(&generator, path.c_str());
    EXPECT_TRUE(ReadBytes(path).empty());
    const std::string other = dir.path("null.grd");
    AfxWriteSurferAsciiGrid(nullptr, other.c_str());
    EXPECT_TRUE(ReadBytes(other).empty());
}

}  // namespace
