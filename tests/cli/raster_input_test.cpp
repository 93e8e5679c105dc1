// Rasters through the GDAL plug-in: our own .tif, .asc and .nc (Float64 and Float32) and GMT's
// netCDF grids read back by varo sample and varo contour onto the same nodes with no-data
// honoured; the refusals (no plug-in, no georeferencing, a rotated raster, no raster at all);
// and the processes that never load GDAL.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/grid_file_readers.h"
#include "support/json_value.h"

namespace varo_test {
namespace {

constexpr double kUndefined = -999999.0;

std::string Coordinates(double x, double y) {
    std::ostringstream text;
    text.precision(17);
    text << x << "," << y << "\n";
    return text.str();
}

// The value column of `varo sample` output, one entry per point; NaN where it is empty.
std::vector<double> SampledValues(const std::string& csv) {
    std::vector<double> values;
    const std::vector<std::string> lines = Lines(csv);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> fields = Fields(lines[k]);
        values.push_back(fields.size() == 5 && !fields[3].empty() ? std::stod(fields[3]) : NAN);
    }
    return values;
}

// Every vertex of a GeoJSON contour file: level, x, y.
struct Vertex {
    double level, x, y;
};
std::vector<Vertex> ContourVertices(const std::filesystem::path& file) {
    std::vector<Vertex> vertices;
    const JsonValue json = ParseJson(ReadBytes(file));
    for (const JsonValue& feature : json["features"].items) {
        const double level = feature["properties"]["level"].number;
        for (const JsonValue& point : feature["geometry"]["coordinates"].items) {
            vertices.push_back({level, point[0].number, point[1].number});
        }
    }
    return vertices;
}

class RasterInputTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("plane.csv", PlaneSamples(12, 1000.0));
        // Nodes above the diagonal lie outside the border and are undefined.
        File("border.csv", "0,0\n1000,0\n1000,800\n");
    }

    // varo grid over 21 x 17 nodes into `name`, with more arguments.
    void Grid(const std::string& name, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> arguments{"grid",   "plane.csv", "--extent", "0,1000,0,800",
                                           "--step", "50",        "--border", "border.csv",
                                           "-q",     "-o",        name};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const RunResult r = Run(arguments);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    }

    // One x,y line per node of the grid.
    std::string NodePoints(const TestGrid& grid) const {
        std::string text;
        for (int j = 0; j < grid.ny; ++j) {
            for (int i = 0; i < grid.nx; ++i) {
                text += Coordinates(grid.x0 + i * grid.dx, grid.y0 + j * grid.dy);
            }
        }
        return File("nodes.csv", text);
    }
};

TEST_F(RasterInputTest, OurRastersReadBackOntoTheirNodes) {
    Grid("g.dfg");
    const TestGrid dfg = ReadDfgFile(Path("g.dfg"));
    ASSERT_EQ(dfg.values.size(), 21u * 17u);
    NodePoints(dfg);
    int undefined = 0;
    for (const double v : dfg.values) {
        undefined += v == kUndefined ? 1 : 0;
    }
    ASSERT_GT(undefined, 20);  // the border leaves nodes without a value
    ASSERT_EQ(
        Run({"contour", "g.dfg", "--levels", "980,1000,1020", "-q", "-o", "dfg.geojson"}).status,
        0);
    const std::vector<Vertex> dfgLines = ContourVertices(Path("dfg.geojson"));
    ASSERT_FALSE(dfgLines.empty());

    const struct {
        std::string file;
        std::vector<std::string> type;
        bool float32;
    } cases[] = {
        {"g.tif", {}, false},
        {"g.asc", {}, false},
        {"g.nc", {}, false},
        {"g32.tif", {"--type", "float32"}, true},
        {"g32.nc", {"--type", "float32"}, true},
    };
    for (const auto& c : cases) {
        Grid(c.file, c.type);
        const RunResult sampled = Run({"sample", c.file, "nodes.csv"});
        ASSERT_EQ(sampled.status, 0) << c.file << ": " << sampled.err;
        EXPECT_TRUE(sampled.err.empty()) << c.file << ": " << sampled.err;
        const std::vector<double> values = SampledValues(sampled.out);
        ASSERT_EQ(values.size(), dfg.values.size()) << c.file;
        for (std::size_t k = 0; k < values.size(); ++k) {
            const double v = dfg.values[k];
            const std::string node =
                c.file + " node (" + std::to_string(k % 21) + ", " + std::to_string(k / 21) + ")";
            if (v == kUndefined) {
                EXPECT_TRUE(std::isnan(values[k])) << node << " holds " << values[k];
            } else {
                EXPECT_EQ(values[k], c.float32 ? static_cast<double>(static_cast<float>(v)) : v)
                    << node;
            }
        }
        const std::string lines = c.file + ".geojson";
        const RunResult traced =
            Run({"contour", c.file, "--levels", "980,1000,1020", "-q", "-o", lines});
        ASSERT_EQ(traced.status, 0) << c.file << ": " << traced.err;
        const std::vector<Vertex> vertices = ContourVertices(Path(lines));
        ASSERT_EQ(vertices.size(), dfgLines.size()) << c.file;
        // Float32 moves a node's value by up to 2^-24 of it, about 6e-5 at 1000; along an edge
        // where z changes by 2.5 over 50 that moves a crossing by about 1e-3.
        const double tolerance = c.float32 ? 5e-2 : 1e-9;
        for (std::size_t k = 0; k < vertices.size(); ++k) {
            EXPECT_EQ(vertices[k].level, dfgLines[k].level) << c.file << " vertex " << k;
            EXPECT_NEAR(vertices[k].x, dfgLines[k].x, tolerance) << c.file << " vertex " << k;
            EXPECT_NEAR(vertices[k].y, dfgLines[k].y, tolerance) << c.file << " vertex " << k;
        }
    }

    VARO_SKIP_WITHOUT_PROGRAMS("gdalinfo") << "(Debian gdal-bin) value types unchecked";
    for (const auto& c : cases) {
        if (c.file.ends_with(".asc")) {
            continue;
        }
        const std::string info = GdalInfoJson(Path(c.file));
        const std::string type = c.float32 ? "\"type\":\"Float32\"" : "\"type\":\"Float64\"";
        EXPECT_NE(info.find(type), std::string::npos) << c.file << ": " << info;
        EXPECT_NE(info.find("\"noDataValue\":-999999"), std::string::npos) << c.file;
    }
}

// GMT's grids: gridline-registered nodes on the coordinates, pixel-registered ones at the cell
// centres, NaN for no value; packed as 16-bit integers, with a scale, an offset and the no-data
// value -32768. z = 2 x + y, worked out again here.
TEST_F(RasterInputTest, GmtGridsReadOnTheirNodes) {
    VARO_SKIP_WITHOUT_PROGRAMS("gmt") << "(Debian gmt) GMT netCDF grids skipped";
    const CommandOutput made = RunCommand(
        "cd " + Quoted(Folder()) +
        " && gmt grdmath -R0/100/0/50 -I10 X 2 MUL Y ADD 80 NAN = line.nc"
        " && gmt grdmath -R0/100/0/50 -I10 X 2 MUL Y ADD 80 NAN = 'packed.nc=ns+s0.5+o100'"
        " && gmt grdmath -R0/100/0/50 -I10 -r X 2 MUL Y ADD = pixel.nc");
    ASSERT_EQ(made.status, 0) << made.out;

    const struct {
        std::string grid;
        double x, y;
        bool defined;
    } cases[] = {
        {"line.nc", 0.0, 0.0, true},      {"line.nc", 100.0, 50.0, true},
        {"line.nc", 50.0, 30.0, true},    {"line.nc", 30.0, 20.0, false},  // 80: NaN in the file
        {"line.nc", 40.0, 0.0, false},    {"packed.nc", 0.0, 0.0, true},
        {"packed.nc", 100.0, 50.0, true}, {"packed.nc", 70.0, 10.0, true},
        {"packed.nc", 30.0, 20.0, false}, {"pixel.nc", 5.0, 5.0, true},
        {"pixel.nc", 95.0, 45.0, true},   {"pixel.nc", 45.0, 25.0, true},
        {"pixel.nc", 100.0, 50.0, false},  // the cells' outer corner: no node there
    };
    for (const std::string grid : {"line.nc", "packed.nc", "pixel.nc"}) {
        std::string points;
        for (const auto& c : cases) {
            if (c.grid == grid) {
                points += Coordinates(c.x, c.y);
            }
        }
        File("points.csv", points);
        const RunResult r = Run({"sample", grid, "points.csv", "--method", "nearest"});
        ASSERT_EQ(r.status, 0) << grid << ": " << r.err;
        const std::vector<double> values = SampledValues(r.out);
        std::size_t k = 0;
        for (const auto& c : cases) {
            if (c.grid != grid) {
                continue;
            }
            ASSERT_LT(k, values.size()) << r.out;
            const std::string where =
                grid + " at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")";
            if (c.defined) {
                EXPECT_EQ(values[k], 2.0 * c.x + c.y) << where;
            } else {
                EXPECT_TRUE(std::isnan(values[k])) << where << " holds " << values[k];
            }
            ++k;
        }
    }

    // On a plane every vertex of a contour lies on its level exactly, up to rounding.
    ASSERT_EQ(Run({"contour", "line.nc", "--levels", "150", "-q", "-o", "c.geojson"}).status, 0);
    const std::vector<Vertex> vertices = ContourVertices(Path("c.geojson"));
    ASSERT_FALSE(vertices.empty());
    for (const Vertex& v : vertices) {
        EXPECT_NEAR(2.0 * v.x + v.y, 150.0, 1e-9) << "(" << v.x << ", " << v.y << ")";
    }
}

TEST_F(RasterInputTest, RefusalsSayWhyAndWriteNothing) {
    Grid("g.tif");
    File("points.csv", "10,10\n");
    // Band values 1 to 6 in a binary greymap, which carries no georeferencing of its own; the
    // world file beside rot.pgm turns its rows.
    const std::string greymap = std::string("P5\n3 2\n255\n") + "\x01\x02\x03\x04\x05\x06";
    File("plain.pgm", greymap);
    File("rot.pgm", greymap);
    File("rot.wld", "10\n1\n0\n-10\n100\n200\n");
    File("junk.bin", "this is no grid\n");
    File("fake.so", "not a shared object\n");
    const std::string missing = "VARO_GDAL_PLUGIN=" + Path("none.so").string();
    const std::string fake = "VARO_GDAL_PLUGIN=" + Path("fake.so").string();

    const struct {
        std::string name;
        std::vector<std::string> arguments;
        std::string environment;
        std::vector<std::string> expected;  // parts of the one stderr line
        std::string output;                 // must not exist afterwards
    } cases[] = {
        {"GeoTIFF output without the plug-in",
         {"grid", "plane.csv", "--step", "50", "-o", "out.tif"},
         missing,
         {"out.tif: GeoTIFF output needs GDAL: install the varo GDAL plug-in (Debian: libgdal",
          "or write .asc, .grd or .dfg", "none.so: cannot open shared object file"},
         "out.tif"},
        {"netCDF output without the plug-in",
         {"grid", "plane.csv", "--step", "50", "-o", "out.nc"},
         missing,
         {"out.nc: netCDF output needs GDAL: install the varo GDAL plug-in", "none.so"},
         "out.nc"},
        {"GeoTIFF input without the plug-in",
         {"sample", "g.tif", "points.csv", "-o", "s.csv"},
         missing,
         {"g.tif: reading grids other than DFG needs GDAL: install the varo GDAL plug-in",
          "none.so: cannot open shared object file"},
         "s.csv"},
        {"a plug-in that does not load",
         {"contour", "g.tif", "-o", "c.txt"},
         fake,
         {"g.tif: reading grids other than DFG needs GDAL", "fake.so: "},
         "c.txt"},
        {"no georeferencing",
         {"contour", "plain.pgm", "-o", "c.txt"},
         "",
         {"plain.pgm: no georeferencing", "gdal_translate -a_ullr"},
         "c.txt"},
        {"rotated raster",
         {"sample", "rot.pgm", "points.csv", "-o", "s.csv"},
         "",
         {"rot.pgm: its geotransform is rotated or sheared", "gdalwarp"},
         "s.csv"},
        {"no raster at all",
         {"sample", "junk.bin", "points.csv", "-o", "s.csv"},
         "",
         {"junk.bin: not a grid varo reads: GDAL opens no raster from it"},
         "s.csv"},
    };
    for (const auto& c : cases) {
        const RunResult r =
            Run(c.arguments, c.environment.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{c.environment});
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        for (const std::string& part : c.expected) {
            EXPECT_NE(r.err.find(part), std::string::npos) << c.name << ": " << r.err;
        }
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path(c.output))) << c.name;
        EXPECT_TRUE(HiddenFiles().empty()) << c.name;
    }

    // Georeferenced by its world file, the same greymap is read: the world file places the
    // upper-left cell's centre at (100, 200), cells of 10.
    File("plain.wld", "10\n0\n0\n-10\n100\n200\n");
    File("corners.csv", "100,200\n120,190\n");
    const RunResult r = Run({"sample", "plain.pgm", "corners.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SampledValues(r.out), (std::vector<double>{1.0, 6.0}));
}

// The dynamic loader's own account (LD_DEBUG=libs) of the libraries each process initialised.
TEST_F(RasterInputTest, OnlyGdalFormatsLoadGdal) {
    Grid("g.dfg");
    Grid("g.tif");
    File("points.csv", "10,10\n");
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        bool loadsGdal;
    } cases[] = {
        {"--version", {"--version"}, false},
        {"a DFG grid", {"grid", "plane.csv", "--step", "50", "-q", "-o", "d.dfg"}, false},
        {"contours of a DFG grid", {"contour", "g.dfg", "-q", "-o", "c.txt"}, false},
        {"samples of a DFG grid", {"sample", "g.dfg", "points.csv"}, false},
        {"samples of a GeoTIFF", {"sample", "g.tif", "points.csv"}, true},
    };
    for (const auto& c : cases) {
        const RunResult r = Run(c.arguments, {"LD_DEBUG=libs"});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        bool plugin = false;
        bool gdal = false;
        int initialised = 0;
        for (const std::string& line : Lines(r.err)) {
            if (line.find("calling init:") == std::string::npos) {
                continue;
            }
            ++initialised;
            plugin = plugin || line.find("libvaro_gdal.so") != std::string::npos;
            gdal = gdal || line.find("libgdal.so") != std::string::npos;
        }
        ASSERT_GT(initialised, 0) << c.name << ": the loader reported nothing";
        EXPECT_EQ(plugin, c.loadsGdal) << c.name;
        EXPECT_EQ(gdal, c.loadsGdal) << c.name;
    }
}

}  // namespace
}  // namespace varo_test
