// varo grid: the same grid in every output format, node counts and origin from the extent
// rule, the default extents, border and faults as the user gives them, .xyz input, threads.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/grid_file_readers.h"

namespace varo_test {
namespace {

// Each test runs the tool with a grid command line, reads the written file back through the
// readers in grid_file_readers.h and compares it with values worked out by hand or with the output
// of another run. SetUp writes plane.csv, the input of all tests but the fault one, which makes
// its own samples. Runs and checks share files by name in the test's folder, so a run's status is
// checked before its output is read. Nodes without data are expected to hold kUndefined, an
// ordinary number that compares with ==.
constexpr double kUndefined = -999999.0;

// The expectations below rest on depths of 1000 + 0.05 x - 0.03 y in plane.csv. Another plane or
// base depth here would move the bounds 970 and 1051 and the value the kriging test expects.
class GridCommandTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("plane.csv", PlaneSamples(12, 1000.0));
    }
};

TEST_F(GridCommandTest, EveryFormatHoldsTheSameNodes) {
    // 1000 / 50 = 20 steps and 800 / 50 = 16 steps, so each file must hold 21 x 17 = 357 nodes.
    const std::vector<std::string> common = {"plane.csv", "--extent", "0,1000,0,800",
                                             "--step",    "50",       "-q"};
    // The four command lines differ in the output name alone, so the extension has to choose the
    // format.
    for (const std::string name : {"g.grd", "g.asc", "g.dfg", "g.tif"}) {
        std::vector<std::string> arguments{"grid"};
        arguments.insert(arguments.end(), common.begin(), common.end());
        arguments.insert(arguments.end(), {"-o", name});
        const RunResult r = Run(arguments);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    const TestGrid asc = ReadEsriAscii(Path("g.asc"));
    const TestGrid grd = ReadSurferAscii(Path("g.grd"));
    const TestGrid dfg = ReadDfgFile(Path("g.dfg"));
    // The Surfer reader has no step to read and derives it from the corners: (1000 - 0) / 20 = 50.
    // A wrong last corner would therefore show up here as a wrong dx or dy.
    for (const TestGrid* g : {&asc, &grd, &dfg}) {
        EXPECT_EQ(g->nx, 21);
        EXPECT_EQ(g->ny, 17);
        EXPECT_DOUBLE_EQ(g->x0, 0.0);
        EXPECT_DOUBLE_EQ(g->y0, 0.0);
        EXPECT_DOUBLE_EQ(g->dx, 50.0);
        EXPECT_DOUBLE_EQ(g->dy, 50.0);
        // Must stop the test on failure, since the loop below indexes all three grids with the
        // same k.
        ASSERT_EQ(g->values.size(), 21u * 17u);
    }
    for (std::size_t k = 0; k < asc.values.size(); ++k) {
        // The DFG holds the doubles, the ESRI grid their shortest exact text: equal bits.
        EXPECT_EQ(asc.values[k], dfg.values[k]) << k;
        // The Surfer grid keeps six decimals.
        EXPECT_NEAR(asc.values[k], grd.values[k], 5e-7) << k;
        // Samples of a plane from 1000 - 24 to 1000 + 50: every estimate lies in between.
        EXPECT_GT(asc.values[k], 970.0) << k;
        EXPECT_LT(asc.values[k], 1051.0) << k;
    }
    // The GeoTIFF comes last, so the comparisons above still run on a machine without GDAL.
    VARO_SKIP_WITHOUT_PROGRAMS("gdal_translate") << "(Debian gdal-bin) GeoTIFF read-back skipped";
    const CommandOutput translate =
        RunCommand("gdal_translate -q -of AAIGrid '" + Path("g.tif").string() + "' '" +
                   Path("tif.asc").string() + "'");
    ASSERT_EQ(translate.status, 0) << translate.out;
    // The reader takes its origin from xllcenter and yllcenter, which GDAL's header lacks, so x0
    // and y0 are left at 0 here and only counts and values are compared.
    const TestGrid tif = ReadEsriAscii(Path("tif.asc"));
    EXPECT_EQ(tif.nx, 21);
    EXPECT_EQ(tif.ny, 17);
    // GDAL's AAIGrid writer gives the lower-left corner; the centre is half a cell inside.
    ASSERT_EQ(tif.values.size(), asc.values.size());
    for (std::size_t k = 0; k < asc.values.size(); ++k) {
        // A relative tolerance: at a depth of 1000 it allows 1e-6, room for rounding in GDAL's
        // text.
        EXPECT_NEAR(tif.values[k], asc.values[k], 1e-9 * std::fabs(asc.values[k])) << k;
    }
}

// Grids of many of the text writers' blocks: the ESRI grid holds the DFG's doubles bit for bit
// and the Surfer grid to its six decimals, node for node across the blocks' seams.
TEST_F(GridCommandTest, LargeTextGridsHoldTheNodesOfTheDfg) {
    File("dense.csv", PlaneSamples(40, 1000.0));
    for (const std::string name : {"g.asc", "g.grd", "g.dfg"}) {
        const RunResult r =
            Run({"grid", "dense.csv", "--extent", "0,1000,0,800", "--step", "2", "-q", "-o", name});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    }
    const TestGrid asc = ReadEsriAscii(Path("g.asc"));
    const TestGrid grd = ReadSurferAscii(Path("g.grd"));
    const TestGrid dfg = ReadDfgFile(Path("g.dfg"));
    ASSERT_EQ(dfg.values.size(), 501u * 401u);
    ASSERT_EQ(asc.values.size(), dfg.values.size());
    ASSERT_EQ(grd.values.size(), dfg.values.size());
    std::size_t ascDiffer = 0;
    std::size_t grdDiffer = 0;
    for (std::size_t k = 0; k < dfg.values.size(); ++k) {
        ascDiffer += asc.values[k] != dfg.values[k] ? 1 : 0;
        grdDiffer += std::fabs(grd.values[k] - dfg.values[k]) > 5e-7 ? 1 : 0;
    }
    EXPECT_EQ(ascDiffer, 0u);
    EXPECT_EQ(grdDiffer, 0u);
}

TEST_F(GridCommandTest, NodeCountsAndOriginFollowTheExtent) {
    // The expected counts are the steps rounded up, plus one. In the first case 990 / 30 = 33
    // steps give 34 rows, and the pair "50,30" sets dx and dy apart. In the second, 22 columns put
    // the last node at 1050, beyond XMAX. A single step serves both directions.
    const struct {
        std::string name;
        std::string extent;
        std::string step;
        int nx, ny;
        double x0, y0, dx, dy;
    } cases[] = {
        // A whole number of steps: last node on XMAX.
        {"whole steps", "0,1000,0,990", "50,30", 21, 34, 0.0, 0.0, 50.0, 30.0},
        // 1010 / 50 = 20.2 steps: one more node, so the grid covers XMAX.
        {"partial step", "0,1010,0,600", "50", 22, 13, 0.0, 0.0, 50.0, 50.0},
        {"offset origin", "100.5,600.5,-200,300", "25", 21, 21, 100.5, -200.0, 25.0, 25.0},
    };
    for (const auto& c : cases) {
        const RunResult r =
            Run({"grid", "plane.csv", "--extent", c.extent, "--step", c.step, "-o", "g.asc"});
        // Every case writes g.asc again. Going on after a failed run could read the grid of the
        // case before.
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const TestGrid g = ReadEsriAscii(Path("g.asc"));
        EXPECT_EQ(g.nx, c.nx) << c.name;
        EXPECT_EQ(g.ny, c.ny) << c.name;
        EXPECT_DOUBLE_EQ(g.x0, c.x0) << c.name;
        EXPECT_DOUBLE_EQ(g.y0, c.y0) << c.name;
        EXPECT_DOUBLE_EQ(g.dx, c.dx) << c.name;
        EXPECT_DOUBLE_EQ(g.dy, c.dy) << c.name;
        EXPECT_NE(r.out.find("g.asc: ESRI ASCII grid of " + std::to_string(c.nx) + " x " +
                             std::to_string(c.ny) + " nodes"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(GridCommandTest, DefaultExtentIsTheBorderElseTheSamples) {
    // Samples' bounding box: the jittered lattice's extreme coordinates.
    double xmin = 1e300;
    // Both minima start above any sample coordinate, so the first line read replaces them.
    double ymin = 1e300;
    for (const std::string& line : Lines(ReadBytes(Path("plane.csv")))) {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z), 3);
        xmin = std::min(xmin, x);
        ymin = std::min(ymin, y);
    }
    // Neither an extent nor a border is given, so the origin has to come from the samples.
    ASSERT_EQ(Run({"grid", "plane.csv", "--step", "40", "-o", "s.asc"}).status, 0);
    const TestGrid bySamples = ReadEsriAscii(Path("s.asc"));
    EXPECT_DOUBLE_EQ(bySamples.x0, xmin);
    EXPECT_DOUBLE_EQ(bySamples.y0, ymin);

    // The ring is closed by repeating its first point; the borders in later tests leave that point
    // out. Its bounding box runs from 150 to 900 in x and from 100 to 850 in y, 750 each way.
    File("border.csv", "200,100\n900,150\n700,850\n150,600\n200,100\n");
    const RunResult r =
        Run({"grid", "plane.csv", "--border", "border.csv", "--step", "50", "-o", "b.asc"});
    ASSERT_EQ(r.status, 0) << r.err;
    const TestGrid byBorder = ReadEsriAscii(Path("b.asc"));
    EXPECT_DOUBLE_EQ(byBorder.x0, 150.0);
    EXPECT_DOUBLE_EQ(byBorder.y0, 100.0);
    EXPECT_EQ(byBorder.nx, 16);  // 750 / 50 = 15 steps
    EXPECT_EQ(byBorder.ny, 16);  // 750 / 50
    // Corners of the bounding box lie outside the quadrilateral: no data there; its centre has.
    EXPECT_EQ(byBorder.At(0, 0), kUndefined);
    EXPECT_EQ(byBorder.At(15, 15), kUndefined);
    // Node (8, 8) lies at x = 150 + 8 * 50 = 550 and y = 100 + 8 * 50 = 500, well inside the
    // border.
    EXPECT_NE(byBorder.At(8, 8), kUndefined);
}

TEST_F(GridCommandTest, NoDataIsSeenByGdal) {
    VARO_SKIP_WITHOUT_PROGRAMS("gdalinfo") << "(Debian gdal-bin) GDAL read-back skipped";
    // The border's box gives 16 x 16 nodes from (150, 100) to (900, 850). GDAL states the
    // north-west corner of the outer cell, half a step of 25 further out: 150 - 25 = 125 and 850 +
    // 25 = 875.
    File("border.csv", "200,100\n900,150\n700,850\n150,600\n");
    for (const std::string name : {"b.asc", "b.tif"}) {
        ASSERT_EQ(
            Run({"grid", "plane.csv", "--border", "border.csv", "--step", "50", "-o", name}).status,
            0);
        const CommandOutput info = RunCommand("gdalinfo -stats '" + Path(name).string() + "'");
        ASSERT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find("Size is 16, 16"), std::string::npos) << name << info.out;
        EXPECT_NE(info.out.find("NoData Value=-999999"), std::string::npos) << name << info.out;
        // The statistics skip the no-data nodes: the minimum is a depth of the plane.
        const auto at = info.out.find("STATISTICS_MINIMUM=");
        ASSERT_NE(at, std::string::npos) << info.out;
        // 19 is the length of "STATISTICS_MINIMUM=", so the number is parsed from just behind the
        // equals sign. Had no-data nodes been counted, the minimum would be -999999.
        EXPECT_GT(std::strtod(info.out.c_str() + at + 19, nullptr), 970.0) << name;
        // Origin: the outer corner lies half a cell beyond the first node.
        EXPECT_NE(info.out.find("Origin = (125.000000000000000,875.000000000000000)"),
                  std::string::npos)
            << name << info.out;
        // With -stats, gdalinfo can leave its statistics in this side file. Removing a file that
        // does not exist is no error.
        std::filesystem::remove(Path(name + ".aux.xml"));
    }
}

TEST_F(GridCommandTest, FaultKeepsTheBlocksApart) {
    // Two blocks: z = 0 west of x = 500, z = 100 east of it, a fault along x = 500.
    std::string samples;
    for (int j = 0; j < 10; ++j) {
        for (int i = 0; i < 10; ++i) {
            // Odd rows are shifted by 10, so the columns next to the fault lie at 425 and 525 or
            // at 435 and 535. No sample falls on x = 500, and each block gets five columns.
            const double x = 25.0 + 100.0 * i + (j % 2) * 10.0;
            const double y = 25.0 + 100.0 * j;
            samples += std::to_string(x) + "," + std::to_string(y) + "," +
                       (x < 500.0 ? "0" : "100") + "\n";
        }
    }
    File("blocks.csv", samples);
    // The trace runs past the extent at both ends, from -100 to 1100 against 0 to 1000, so no way
    // round its tips lies inside the grid.
    File("fault.txt", "PLINE\n500,-100\n500,1100\n");
    const std::vector<std::string> base = {"grid",          "blocks.csv", "--extent",
                                           "0,1000,0,1000", "--step",     "20"};
    // Copies the base command for each run, so the two runs differ only in the fault option and
    // the output name.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    ASSERT_EQ(Run(with({"--faults", "fault.txt", "-o", "f.asc"})).status, 0);
    ASSERT_EQ(Run(with({"-o", "n.asc"})).status, 0);
    const TestGrid faulted = ReadEsriAscii(Path("f.asc"));
    const TestGrid open = ReadEsriAscii(Path("n.asc"));
    bool blended = false;
    int undefinedOnFault = 0;
    for (int j = 0; j < faulted.ny; ++j) {
        for (int i = 0; i < faulted.nx; ++i) {
            const double x = faulted.x0 + i * faulted.dx;
            const double v = faulted.At(i, j);
            // The exact comparison holds because 0 + 25 * 20 is exactly 500 in doubles. These
            // nodes belong to neither block and are only counted.
            if (x == 500.0) {
                undefinedOnFault += v == kUndefined ? 1 : 0;
                continue;
            }
            if (v == kUndefined) {
                continue;
            }
            // All samples on one side share one value, so an estimate from that side alone must
            // return it. The smallest share of the other block would exceed 1e-9.
            EXPECT_NEAR(v, x < 500.0 ? 0.0 : 100.0, 1e-9) << "node " << i << "," << j;
            const double w = open.At(i, j);
            // Keeps the check above meaningful: if the open grid did not mix the blocks, that
            // check would pass even with the fault ignored. An undefined node fails w > 0 and
            // cannot set the flag.
            blended = blended || (w > 0.0 && w < 100.0);
        }
    }
    EXPECT_EQ(undefinedOnFault, faulted.ny);  // every node on the trace
    EXPECT_TRUE(blended) << "without the fault the blocks mix near x = 500";
}

TEST_F(GridCommandTest, XyzColumnsGiveTheSameGridAsSampleText) {
    std::string xyz = "# x y z, as GMT writes them\n";
    for (const std::string& line : Lines(ReadBytes(Path("plane.csv")))) {
        std::string columns = line;
        for (char& c : columns) {
            // Only the separator changes; the digits stay as they are, so both files hold the same
            // numbers.
            c = c == ',' ? '\t' : c;
        }
        xyz += columns + "\n";
    }
    File("plane.xyz", xyz);
    ASSERT_EQ(Run({"grid", "plane.csv", "--step", "40", "-o", "csv.asc"}).status, 0);
    const RunResult r = Run({"grid", "plane.xyz", "--step", "40", "-o", "xyz.asc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << "a GMT comment line is no warning: " << r.err;
    // Comparing whole files covers the header too, and with it the default extent taken from each
    // input.
    EXPECT_EQ(ReadBytes(Path("csv.asc")), ReadBytes(Path("xyz.asc")));
}

TEST_F(GridCommandTest, ThreadCountDoesNotChangeTheGrid) {
    File("border.csv", "200,100\n900,150\n700,850\n150,600\n");
    // The writers share their work out too: .grd text in blocks, GeoTIFF tiles (of 256 x 256
    // nodes) and netCDF chunks (of about 1 MiB) compressed apart, of which this grid at step 2
    // has several.
    std::vector<std::string> names = {"t.dfg", "t.grd"};
    if (std::string(VARO_GDAL_PLUGIN_PATH).size() > 0) {
        names.push_back("t.tif");
        names.push_back("t.nc");
    }
    for (const std::string& name : names) {
        const std::string step = name == "t.tif" || name == "t.nc" ? "2" : "7";
        std::string reference;
        for (const std::string threads : {"1", "3", "8"}) {
            const RunResult r = Run({"grid", "plane.csv", "--border", "border.csv", "--step", step,
                                     "--threads", threads, "-o", name});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string bytes = ReadBytes(Path(name));
            if (reference.empty()) {
                reference = bytes;
            } else {
                EXPECT_EQ(bytes, reference) << name << ", " << threads << " threads";
            }
        }
    }
}

TEST_F(GridCommandTest, SmoothingAndDivisorReachTheGridder) {
    ASSERT_EQ(Run({"grid", "plane.csv", "--step", "25", "-o", "plain.dfg"}).status, 0);
    ASSERT_EQ(
        Run({"grid", "plane.csv", "--step", "25", "--smooth", "3", "-o", "smooth.dfg"}).status, 0);
    ASSERT_EQ(Run({"grid", "plane.csv", "--step", "25", "--divisor", "1", "-o", "d1.dfg"}).status,
              0);
    const TestGrid plain = ReadDfgFile(Path("plain.dfg"));
    const TestGrid smooth = ReadDfgFile(Path("smooth.dfg"));
    ASSERT_EQ(plain.values.size(), smooth.values.size());
    // Shows that --smooth has an effect; the range checks below would also pass on an unsmoothed
    // grid.
    EXPECT_NE(plain.values, smooth.values);
    // Smoothing keeps a value between its neighbours' extremes: the range cannot grow.
    const auto [pmin, pmax] = std::minmax_element(plain.values.begin(), plain.values.end());
    const auto [smin, smax] = std::minmax_element(smooth.values.begin(), smooth.values.end());
    EXPECT_GE(*smin, *pmin);
    EXPECT_LE(*smax, *pmax);
    // For --divisor the test asks that the run succeeds and keeps the node count; the values are
    // not compared.
    EXPECT_EQ(ReadDfgFile(Path("d1.dfg")).values.size(), plain.values.size());
}

TEST_F(GridCommandTest, KrigingGridsSmallSampleSets) {
    const RunResult r =
        Run({"grid", "plane.csv", "--method", "kriging", "--step", "50", "-o", "k.asc"});
    ASSERT_EQ(r.status, 0) << r.err;
    const TestGrid k = ReadEsriAscii(Path("k.asc"));
    ASSERT_FALSE(k.values.empty());
    // Kriging with a linear variogram reproduces a plane closely inside the sample hull.
    const int i = k.nx / 2;
    const int j = k.ny / 2;
    const double x = k.x0 + i * k.dx;
    const double y = k.y0 + j * k.dy;
    EXPECT_NEAR(k.At(i, j), 1000.0 + 0.05 * x - 0.03 * y, 1.0);
}

TEST_F(GridCommandTest, BlankLeavesNodesFarFromTheSamplesUndefinedForEveryMethod) {
    // Samples in the south-west corner of a 1000 x 1000 extent: with --blank 150 only the nodes
    // near them keep values, whichever gridder made the grid, and the blanked nodes match.
    File("corner.csv", PlaneSamples(6, 200.0));
    std::vector<double> first;
    for (const char* method : {"xpand", "kriging", "mincurv"}) {
        SCOPED_TRACE(method);
        const std::string out = std::string(method) + ".dfg";
        const RunResult r = Run({"grid", "corner.csv", "--extent", "0,1000,0,1000", "--step", "50",
                                 "--method", method, "--blank", "150", "-q", "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const TestGrid grid = ReadDfgFile(Path(out));
        std::vector<double> undefined;
        for (int j = 0; j < grid.ny; ++j) {
            for (int i = 0; i < grid.nx; ++i) {
                undefined.push_back(grid.At(i, j) == -999999.0 ? 1.0 : 0.0);
            }
        }
        EXPECT_EQ(undefined.front(), 0.0) << "a node among the samples keeps its value";
        EXPECT_EQ(undefined.back(), 1.0) << "the far corner is blanked";
        if (first.empty()) {
            first = undefined;
        } else {
            EXPECT_EQ(undefined, first);
        }
    }
}

}  // namespace
}  // namespace varo_test
