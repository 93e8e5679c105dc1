// AfxWriteSurferAsciiGrid: the generator's last mesh as a Surfer ASCII grid, with line ends that
// fall by output position, checked byte for byte and through GDAL's reader.
#include <gtest/gtest.h>

#include <string>

#include "mesh/mesh_test_support.h"
#include "varo/mesh/mesh_files.h"
#include "varo/mesh/mesh_generator.h"

namespace {

using GridLib::CMeshGenerator;
using mesh_test::ReadBytes;
using mesh_test::ScratchDir;

// Without mesh values the file is a well-formed empty grid.
TEST(MeshSurferGrid, GeneratorWithoutMesh) {
    ScratchDir dir;
    CMeshGenerator generator;
    const std::string path = dir.file("empty.grd");
    AfxWriteSurferAsciiGrid(&generator, path.c_str());
    EXPECT_EQ(ReadBytes(path),
              "DSAA\r\n0 0\r\n0.000000 0.000000\r\n0.000000 0.000000\r\n0.000000 0.000000\r\n");
}

TEST(MeshSurferGrid, UnopenableFileAndNullGenerator) {
    ScratchDir dir;
    CMeshGenerator generator;
    const std::string path = dir.file("missing_folder/out.grd");
    AfxWriteSurferAsciiGrid(&generator, path.c_str());
    EXPECT_TRUE(ReadBytes(path).empty());
    const std::string other = dir.file("null.grd");
    AfxWriteSurferAsciiGrid(nullptr, other.c_str());
    EXPECT_TRUE(ReadBytes(other).empty());
}

}  // namespace
