// The GDAL plug-in through its C interface, as the tool uses it: a grid written with a value
// type, a no-data node and a coordinate reference system, opened and read back onto the same
// nodes; and the entry point's answer to an interface version it does not serve.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/gdal/plugin_interface.h"
#include "support/gdal_readback.h"
#include "support/json_value.h"
#include "support/scratch_folder.h"

namespace varo_test {
namespace {

// Loads the plug-in as a shared library at run time and drives it only through the function table
// its entry point returns. Both tests follow the same path: get the table, describe a raster whose
// rows come from a callback, write it to a scratch folder, reopen it, read the nodes into one
// row-major array and compare them with the formula that produced them. The table must be obtained
// before anything else, and a raster that was opened is closed before its values are judged. When
// the build supplies an empty plug-in path, the tests skip.
constexpr const char* kPluginPath = VARO_GDAL_PLUGIN_PATH;

// The library handle is never closed, so the returned function and the table it hands out stay
// valid for the rest of the process. A failed load is recorded here and gives null; an absent
// symbol gives null without a message of its own, so callers must assert on the result before
// calling it.
VaroGdalEntryPoint EntryPoint() {
    void* handle = dlopen(kPluginPath, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    void* symbol = dlsym(handle, VARO_GDAL_ENTRY_POINT);
    VaroGdalEntryPoint entry = nullptr;
    // dlsym returns an object pointer. Copying its bytes avoids a direct cast to a function
    // pointer, which C++ supports only conditionally.
    std::memcpy(&entry, &symbol, sizeof entry);
    return entry;
}

// A 4 x 3 grid: node (i, j) holds 10 j + i + 0.1, node (2, 1) no value.
constexpr int kColumns = 4;
constexpr int kRows = 3;
constexpr double kNoData = -999999.0;

// The 0.1 has no exact binary form, so float and double storage give different values and a wrong
// value type shows up. Node (3, 2), for example, holds 23.1.
double NodeValue(int i, int j) {
    return i == 2 && j == 1 ? kNoData : 10.0 * j + i + 0.1;
}

int FillRow(void*, int row, double* values) {
    for (int i = 0; i < kColumns; ++i) {
        values[i] = NodeValue(i, row);
    }
    return 0;
}

TEST(GdalPlugin, WritesAndReadsBackNodesValuesAndCrs) {
    if (std::strlen(kPluginPath) == 0) {
        GTEST_SKIP() << "this build has no GDAL plug-in (Debian libgdal-dev)";
    }
    const VaroGdalEntryPoint entry = EntryPoint();
    ASSERT_NE(entry, nullptr);
    // A version the plug-in does not serve must give null rather than a table whose layout the
    // caller would misread.
    EXPECT_EQ(entry(VARO_GDAL_INTERFACE_VERSION + 1), nullptr);
    const VaroGdalPlugin* plugin = entry(VARO_GDAL_INTERFACE_VERSION);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->canWrite("NoSuchDriver"), 0);

    ScratchFolder folder;
    const struct {
        const char* driver;
        const char* file;
        int valueType;
    } cases[] = {
        {"GTiff", "crs.tif", VARO_GDAL_FLOAT32},
        {"netCDF", "crs.nc", VARO_GDAL_FLOAT64},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(plugin->canWrite(c.driver), 1) << c.driver;
        // Value-initialised, so the fields not set below, such as threads and context, are zero or
        // null.
        VaroGdalRasterOut raster{};
        raster.driver = c.driver;
        raster.valueType = c.valueType;
        raster.columns = kColumns;
        raster.rows = kRows;
        // The origin is the position of the first node, not the outer corner of its cell: the four
        // columns lie at x = 500100 to 500400.
        raster.xFirst = 500100.0;
        raster.yFirst = 6700200.0;
        raster.dx = 100.0;
        raster.dy = 50.0;
        raster.noData = kNoData;
        raster.crsWkt = "EPSG:32631";
        raster.fillRow = FillRow;
        const std::string path = folder.path(c.file).string();
        VaroGdalMessage message{};
        ASSERT_EQ(plugin->writeRaster(&raster, path.c_str(), &message), VARO_GDAL_OK)
            << c.driver << ": " << message.text;

        VaroGdalRaster* opened = nullptr;
        VaroGdalRasterInfo info{};
        ASSERT_EQ(plugin->openRaster(path.c_str(), &opened, &info, &message), VARO_GDAL_OK)
            << c.driver << ": " << message.text;
        EXPECT_STREQ(info.driver, c.driver);
        EXPECT_EQ(info.columns, kColumns) << c.driver;
        EXPECT_EQ(info.rows, kRows) << c.driver;
        EXPECT_NEAR(info.xFirst, 500100.0, 1e-9) << c.driver;
        EXPECT_NEAR(info.yFirst, 6700200.0, 1e-9) << c.driver;
        EXPECT_NEAR(info.dx, 100.0, 1e-12) << c.driver;
        EXPECT_NEAR(info.dy, 50.0, 1e-12) << c.driver;
        // The system goes in as an EPSG code and comes back as WKT, so only the projection's name
        // is looked for, not the whole text.
        EXPECT_NE(std::string(info.crsWkt).find("UTM zone 31N"), std::string::npos)
            << c.driver << ": " << info.crsWkt;
        std::vector<double> values(kColumns * kRows);
        const double undefined = -1e300;  // not the file's no-data value: the reader maps it
        // Only an expectation, so that a failed read still reaches closeRaster.
        EXPECT_EQ(plugin->readRaster(opened, values.data(), undefined, &message), VARO_GDAL_OK)
            << c.driver << ": " << message.text;
        plugin->closeRaster(opened);
        for (int j = 0; j < kRows; ++j) {
            for (int i = 0; i < kColumns; ++i) {
                const double v = NodeValue(i, j);
                // No-data is tested first because that node comes back as the caller's own marker.
                // Float storage rounds the rest: 10.1 returns as about 10.10000038, so the
                // expected value takes the same round trip and the comparison can be exact.
                const double expected = v == kNoData ? undefined
                                        : c.valueType == VARO_GDAL_FLOAT32
                                            ? static_cast<double>(static_cast<float>(v))
                                            : v;
                EXPECT_EQ(values[i + j * kColumns], expected)
                    << c.driver << " node (" << i << ", " << j << ")";
            }
        }
    }
}

// A netCDF grid of several chunks: whole rows of about 1 MiB each, so that every chunk is
// written (and compressed) once, however many rows the grid has; the values come back across the
// chunks' seams.
int FillWideRow(void* context, int row, double* values) {
    // The context points to the caller's column count, which must outlive the writeRaster call.
    const int columns = *static_cast<const int*>(context);
    for (int i = 0; i < columns; ++i) {
        // Fewer than 1000 columns keeps every node's value distinct, so a misplaced row or chunk
        // cannot go unnoticed. The largest, 999699.25, is a multiple of a quarter small enough for
        // a float to hold exactly.
        values[i] = 1000.0 * row + i + 0.25;
    }
    return 0;
}

TEST(GdalPlugin, NetCdfIsWrittenInChunksOfWholeRows) {
    if (std::strlen(kPluginPath) == 0) {
        GTEST_SKIP() << "this build has no GDAL plug-in (Debian libgdal-dev)";
    }
    VARO_SKIP_WITHOUT_PROGRAMS("gdalmdiminfo") << "(Debian gdal-bin) chunk read-back skipped";
    const VaroGdalEntryPoint entry = EntryPoint();
    ASSERT_NE(entry, nullptr);
    const VaroGdalPlugin* plugin = entry(VARO_GDAL_INTERFACE_VERSION);
    ASSERT_NE(plugin, nullptr);
    ScratchFolder folder;
    int columns = 700;
    // Both stored types (the values are floats exactly), written by the threads of the machine
    // and by one.
    for (const auto& [valueType, threads] :
         {std::pair{VARO_GDAL_FLOAT64, 0}, std::pair{VARO_GDAL_FLOAT32, 0},
          std::pair{VARO_GDAL_FLOAT64, 1}}) {
        SCOPED_TRACE(testing::Message() << "type " << valueType << ", threads " << threads);
        VaroGdalRasterOut raster{};
        raster.driver = "netCDF";
        raster.valueType = valueType;
        raster.threads = threads;
        raster.columns = columns;
        raster.rows = 1000;
        raster.xFirst = 0.0;
        raster.yFirst = 0.0;
        raster.dx = 1.0;
        raster.dy = 1.0;
        raster.noData = kNoData;
        raster.fillRow = FillWideRow;
        raster.context = &columns;
        // Type and thread count are both in the name, so each run writes its own file.
        const std::string path =
            folder.path("wide" + std::to_string(valueType) + "_" + std::to_string(threads) + ".nc")
                .string();
        VaroGdalMessage message{};
        ASSERT_EQ(plugin->writeRaster(&raster, path.c_str(), &message), VARO_GDAL_OK)
            << message.text;

        const CommandOutput info = RunCommand("gdalmdiminfo '" + path + "'");
        ASSERT_EQ(info.status, 0) << info.out;
        const JsonValue mdinfo = ParseJson(info.out);
        // The block size lists rows first, then columns.
        const std::vector<JsonValue>& block = mdinfo["arrays"]["z"]["block_size"].items;
        ASSERT_EQ(block.size(), 2u) << info.out;
        EXPECT_EQ(block[1].number, columns) << "chunks hold whole rows";
        EXPECT_LT(block[0].number, raster.rows) << "more than one chunk";
        // The bound counts 8 bytes a value for both stored types. A row of 700 takes 5600 bytes,
        // so a chunk may hold at most 187 rows and the 1000 rows need at least six chunks.
        EXPECT_LE(block[0].number * columns * 8.0, 1024.0 * 1024);

        VaroGdalRaster* opened = nullptr;
        VaroGdalRasterInfo opening{};
        ASSERT_EQ(plugin->openRaster(path.c_str(), &opened, &opening, &message), VARO_GDAL_OK)
            << message.text;
        std::vector<double> values(static_cast<std::size_t>(columns) * raster.rows);
        EXPECT_EQ(plugin->readRaster(opened, values.data(), -1e300, &message), VARO_GDAL_OK)
            << message.text;
        plugin->closeRaster(opened);
        // Mismatches are counted, so a broken seam among the 700000 nodes gives one failure
        // instead of thousands. No node holds the no-data value, so one read back as undefined
        // counts as wrong too.
        int wrong = 0;
        for (int j = 0; j < raster.rows; ++j) {
            for (int i = 0; i < columns; ++i) {
                wrong += values[static_cast<std::size_t>(j) * columns + i] != 1000.0 * j + i + 0.25;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace varo_test
