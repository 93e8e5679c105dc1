// Every output the tool writes, written again under a file size limit over the good file of a
// first run: each write beyond the limit fails with EFBIG, whether it surfaces at a write or
// only at the close (an output smaller than the stdio buffer), and the run must exit 1 with a
// message naming the file and the reason, leave the good file byte for byte and leave no
// temporary file behind.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace varo_test {
namespace {

namespace fs = std::filesystem;

// The bytes of every file under an output (a file, or a folder and all it holds), by path.
std::map<std::string, std::string> Contents(const fs::path& output) {
    std::map<std::string, std::string> files;
    if (fs::is_directory(output)) {
        for (const auto& entry : fs::recursive_directory_iterator(output)) {
            if (entry.is_regular_file()) {
                files[entry.path().string()] = ReadBytes(entry.path());
            }
        }
    } else if (fs::exists(output)) {
        files[output.string()] = ReadBytes(output);
    }
    return files;
}

class WriteFailureTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        File("s.csv", PlaneSamples(20, 1000.0));
        File("b.csv", "0,0\n1000,0\n1000,1000\n0,1000\n");
        std::string points;
        for (int k = 0; k < 400; ++k) {
            points += std::to_string(2.5 * k) + "," + std::to_string(1000.0 - 2.5 * k) + "\n";
        }
        File("p.csv", points);
        const RunResult grid = Run({"grid", "s.csv", "--step", "10", "-o", "g.dfg", "-q"});
        ASSERT_EQ(grid.status, 0) << grid.err;
    }
};

TEST_F(WriteFailureTest, EveryOutputFailsWholeUnderAFileSizeLimit) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> outputs;  // what the command writes, files or folders
    };
    const std::vector<std::string> grid = {"grid", "s.csv", "--step", "10", "-q", "-o"};
    const auto gridTo = [&grid](const std::string& output) {
        std::vector<std::string> arguments = grid;
        arguments.push_back(output);
        return arguments;
    };
    const std::vector<Case> cases = {
        {"Surfer grid", gridTo("o.grd"), {"o.grd"}},
        {"Surfer grid held in the stdio buffer until the close",
         {"grid", "s.csv", "--step", "250", "-q", "-o", "small.grd"},
         {"small.grd"}},
        {"DFG grid", gridTo("o.dfg"), {"o.dfg"}},
        {"ESRI ASCII grid", gridTo("o.asc"), {"o.asc"}},
        {"GeoTIFF", gridTo("o.tif"), {"o.tif"}},
        {"netCDF grid", gridTo("o.nc"), {"o.nc"}},
        {"ESRI ASCII grid and its .prj",
         {"grid", "s.csv", "--step", "10", "--crs", "EPSG:32631", "-q", "-o", "p.asc"},
         {"p.asc", "p.prj"}},
        {"ZMAP+ grid", gridTo("o.zmap"), {"o.zmap"}},
        {"IRAP classic grid", gridTo("o.irap"), {"o.irap"}},
        {"kriging standard deviation",
         {"grid", "s.csv", "--step", "10", "--method", "kriging", "--neighbours", "16", "--std",
          "sd.grd", "-q", "-o", "k.dfg"},
         {"k.dfg", "sd.grd"}},
        {"contour drawing text", {"contour", "g.dfg", "-q", "-o", "c.txt"}, {"c.txt"}},
        {"contour GeoJSON", {"contour", "g.dfg", "-q", "-o", "c.geojson"}, {"c.geojson"}},
        {"contour shapefile",
         {"contour", "g.dfg", "-q", "-o", "c.shp"},
         {"c.shp", "c.shx", "c.dbf"}},
        {"filled contour shapefile",
         {"contour", "g.dfg", "--filled", "-q", "-o", "f.shp"},
         {"f.shp", "f.shx", "f.dbf"}},
        {"sample CSV", {"sample", "g.dfg", "p.csv", "-o", "p_out.csv"}, {"p_out.csv"}},
        {"cross-validation residuals",
         {"cv", "s.csv", "--step", "10", "-q", "-o", "r.csv"},
         {"r.csv"}},
        {"variogram JSON", {"variogram", "s.csv", "-o", "v.json"}, {"v.json"}},
        {"variogram SVG", {"variogram", "s.csv", "--svg", "v.svg"}, {"v.svg"}},
        {"map folder",
         {"map", "s.csv", "--border", "b.csv", "--step", "10", "-q", "-o", "out"},
         {"out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult good = Run(c.arguments);
        ASSERT_EQ(good.status, 0) << good.err;
        std::map<std::string, std::string> before;
        std::size_t largest = 0;
        for (const std::string& output : c.outputs) {
            for (const auto& [path, bytes] : Contents(Path(output))) {
                before[path] = bytes;
                largest = std::max(largest, bytes.size());
            }
        }
        // Half the largest file: that one cannot be written whole. The limit binds the tool's
        // stderr file too, which must still take the message.
        const auto limit = static_cast<long long>(std::max<std::size_t>(largest / 2, 300));
        ASSERT_LT(static_cast<std::size_t>(limit), largest);

        const RunResult r = RunWithFileSizeLimit(c.arguments, limit);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        const bool named = std::any_of(c.outputs.begin(), c.outputs.end(), [&](const auto& o) {
            return r.err.find(o + (fs::is_directory(Path(o)) ? "/" : ": ")) != std::string::npos;
        });
        EXPECT_TRUE(named) << "the message names no output: " << r.err;
        std::map<std::string, std::string> after;
        for (const std::string& output : c.outputs) {
            after.merge(Contents(Path(output)));
        }
        EXPECT_TRUE(after == before) << "an existing output changed";
        EXPECT_TRUE(HiddenFiles().empty())
            << "a temporary file was left: " << (HiddenFiles().empty() ? "" : HiddenFiles()[0]);
    }
}

TEST_F(WriteFailureTest, StandardOutputFailsWithItsReason) {
    // `varo sample` without -o writes its CSV to stdout, here a file under the limit.
    const RunResult r = RunWithFileSizeLimit({"sample", "g.dfg", "p.csv"}, 200);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace varo_test
