// varo grid's exchange formats: .zmap and .irap hold the nodes of the DFG grid of the same run
// (read back through the library's readers), and the Surfer grid blanks undefined nodes with
// Surfer's 1.70141e+38, which GDAL sees as no data, or with the value of --blank-value.
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/grid_file_readers.h"
#include "varo/grid/horizon_formats.h"

namespace varo_test {
namespace {

constexpr double kUndefined = -999999.0;

class GridExchangeFormatsTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("plane.csv", PlaneSamples(12, 1000.0));
        // A quadrilateral whose bounding box corners lie outside it: undefined nodes there.
        File("border.csv", "200,100\n900,150\n700,850\n150,600\n");
    }
    RunResult Grid(const std::string& output, const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments{"grid",   "plane.csv", "--border", "border.csv",
                                           "--step", "50",        "-o",       output};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Run(arguments);
    }
};

TEST_F(GridExchangeFormatsTest, ZmapAndIrapHoldTheNodesOfTheDfg) {
    ASSERT_EQ(Grid("g.dfg", {"-q"}).status, 0);
    const TestGrid dfg = ReadDfgFile(Path("g.dfg"));
    ASSERT_EQ(dfg.values.size(), 16u * 16u);
    struct Case {
        const char* file;
        const char* summary;  // the start of the line the tool prints
        // ZMAP+ prints 11 decimals for depths near 1000: half a unit of the last one, 5e-12, and
        // the values' own ulps (2.3e-13) on top. IRAP prints every digit.
        double tolerance;
    };
    const Case cases[] = {
        {"g.zmap", "g.zmap: ZMAP+ grid of 16 x 16 nodes, z ", 5.5e-12},
        {"g.IRAP", "g.IRAP: IRAP classic ASCII grid of 16 x 16 nodes, z ", 0.0},
    };
    std::size_t undefined = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult r = Grid(c.file);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(c.summary, 0), 0u) << r.out;
        NVaro::CVaroSurface s;
        const std::string path = Path(c.file).string();
        if (std::string(c.file).ends_with(".zmap")) {
            NVaro::ReadZmapGrid(path, s);
        } else {
            NVaro::ReadIrapClassicGrid(path, s);
        }
        ASSERT_EQ(s.xnum(), dfg.nx);
        ASSERT_EQ(s.ynum(), dfg.ny);
        EXPECT_EQ(s.xmin(), dfg.x0);
        EXPECT_EQ(s.ymin(), dfg.y0);
        EXPECT_NEAR(s.dx(), dfg.dx, 1e-12);
        EXPECT_NEAR(s.dy(), dfg.dy, 1e-12);
        undefined = 0;
        for (int j = 0; j < dfg.ny; ++j) {
            for (int i = 0; i < dfg.nx; ++i) {
                const double expected = dfg.At(i, j);
                if (expected == kUndefined) {
                    ++undefined;
                    EXPECT_EQ(s.z(i, j), kUndefined) << i << ", " << j;
                } else {
                    EXPECT_NEAR(s.z(i, j), expected, c.tolerance) << i << ", " << j;
                }
            }
        }
        EXPECT_GT(undefined, 0u) << "the border leaves the corners undefined";
        // The tool reads them back too: varo sample at the samples gives the DFG's values.
        const RunResult ours = Run({"sample", c.file, "plane.csv"});
        const RunResult reference = Run({"sample", "g.dfg", "plane.csv"});
        ASSERT_EQ(ours.status, 0) << ours.err;
        if (c.tolerance == 0.0) {
            EXPECT_EQ(ours.out, reference.out);
        } else {
            const std::vector<std::string> a = Lines(ours.out), b = Lines(reference.out);
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t k = 1; k < a.size(); ++k) {
                const std::vector<std::string> fa = Fields(a[k]), fb = Fields(b[k]);
                ASSERT_EQ(fa.size(), fb.size());
                if (!fb[3].empty()) {
                    EXPECT_NEAR(std::stod(fa[3]), std::stod(fb[3]), 1e-9) << a[k];
                }
            }
        }
    }
}

TEST_F(GridExchangeFormatsTest, SurferGridBlanksUndefinedNodes) {
    ASSERT_EQ(Grid("g.asc", {"-q"}).status, 0);
    const TestGrid asc = ReadEsriAscii(Path("g.asc"));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        double blank;
        const char* text;  // how the blank appears in the file
    };
    const Case cases[] = {
        {"Surfer's blank by default", {}, 1.70141e38, " 1.70141e+38 "},
        {"a value of the user's", {"--blank-value", "-99999"}, -99999.0, " -99999 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.push_back("-q");
        ASSERT_EQ(Grid("g.grd", options).status, 0);
        EXPECT_NE(ReadBytes(Path("g.grd")).find(c.text), std::string::npos);
        const TestGrid grd = ReadSurferAscii(Path("g.grd"));
        ASSERT_EQ(grd.values.size(), asc.values.size());
        for (std::size_t k = 0; k < asc.values.size(); ++k) {
            if (asc.values[k] == kUndefined) {
                EXPECT_EQ(grd.values[k], c.blank) << k;
            } else {
                EXPECT_NEAR(grd.values[k], asc.values[k], 5e-7) << k;
            }
        }
    }

    // map's grid.grd takes the option too.
    const RunResult map = Run({"map", "plane.csv", "--border", "border.csv", "--step", "50",
                               "--blank-value", "-1", "-q", "-o", "out"});
    ASSERT_EQ(map.status, 0) << map.err;
    const TestGrid mapped = ReadSurferAscii(Path("out/grid.grd"));
    const TestGrid mappedAsc = ReadEsriAscii(Path("out/grid.asc"));
    ASSERT_EQ(mapped.values.size(), mappedAsc.values.size());
    std::size_t blanked = 0;
    for (std::size_t k = 0; k < mapped.values.size(); ++k) {
        if (mappedAsc.values[k] == kUndefined) {
            ++blanked;
            EXPECT_EQ(mapped.values[k], -1.0) << k;
        }
    }
    EXPECT_GT(blanked, 0u);
}

TEST_F(GridExchangeFormatsTest, GdalSeesSurfersBlankAsNoData) {
    VARO_SKIP_WITHOUT_PROGRAMS("gdalinfo") << "(Debian gdal-bin) GDAL read-back skipped";
    ASSERT_EQ(Grid("g.asc", {"-q"}).status, 0);
    ASSERT_EQ(Grid("g.grd", {"-q"}).status, 0);
    const TestGrid asc = ReadEsriAscii(Path("g.asc"));
    std::size_t defined = 0;
    for (const double v : asc.values) {
        defined += v != kUndefined ? 1 : 0;
    }
    const std::string json = GdalInfoJson(Path("g.grd"), true);
    ASSERT_NE(json.find("\"driverShortName\":\"GSAG\""), std::string::npos) << json;
    EXPECT_EQ(JsonNumbers(json, "noDataValue", 1), (std::vector<double>{1.70141e38}));
    const std::vector<double> valid = JsonNumbers(json, "STATISTICS_VALID_PERCENT", 1);
    ASSERT_EQ(valid.size(), 1u) << json;
    EXPECT_NEAR(valid[0], 100.0 * defined / asc.values.size(), 0.005);
    // The statistics skip the blanked nodes: the minimum is a depth of the plane.
    const std::vector<double> minimum = JsonNumbers(json, "minimum", 1);
    ASSERT_EQ(minimum.size(), 1u);
    EXPECT_GT(minimum[0], 970.0);
}

}  // namespace
}  // namespace varo_test
