// The Surfer ASCII grid writer with a chosen blank value: the default gives WriteGrd's bytes, a
// blank value replaces exactly the undefined nodes' text, and GDAL reads Surfer's 1.70141e+38
// as no data. A grid of many blocks gives snprintf's bytes whatever the thread count, and a
// cancel by the progress observer ends the write.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/cancel_observer.h"
#include "support/gdal_readback.h"
#include "support/scratch_folder.h"
#include "varo/grid/surfer_grid.h"

namespace {

using NVaro::CVaroSurface;
using NVaro::kUndefinedValue;
using varo_test::ReadBytes;
using varo_test::ScratchFolder;

// 3 x 2 nodes from (100, 200), steps 10 and 20, values (i + 10 j + 0.5) * scale, node (2, 0)
// undefined.
CVaroSurface smallSurface(double scale) {
    CVaroSurface s;
    // Columns are at x = 100, 110 and 120 and rows at y = 200 and 220; the expected headers below
    // print the first and last of these.
    s.Create(3, 2, 100.0, 200.0, 10.0, 20.0);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            s.SetValue(i, j, (i + 10.0 * j + 0.5) * scale);
        }
    }
    // Comes after the loop, which gives each node a value. The value replaced is 2.5 * scale,
    // neither the smallest nor the largest, so the z range stays 0.5 to 12.5 at scale 1.
    s.SetValue(2, 0, kUndefinedValue);
    return s;
}

TEST(SurferBlankValue, DefaultOptionsWriteTheBytesOfWriteGrd) {
    ScratchFolder dir;
    // Both number formats: "%lf", and "%E" once |zmin| exceeds 1e10.
    for (const double scale : {1.0, -1e10}) {
        SCOPED_TRACE(scale);
        CVaroSurface s = smallSurface(scale);
        // Two paths, so that both files still exist when their bytes are compared.
        const std::string byMethod = dir.path("method.grd").string();
        const std::string byFunction = dir.path("function.grd").string();
        s.WriteGrd(byMethod.c_str());
        ASSERT_TRUE(NVaro::WriteSurferGrid(s, byFunction.c_str()));
        EXPECT_EQ(ReadBytes(byFunction), ReadBytes(byMethod));
        // Equal bytes alone would also pass if both writers left the undefined node out. Its text
        // must therefore be found, in the format the scale selects: six decimals for 1.0, an
        // exponent for -1e10.
        EXPECT_NE(ReadBytes(byFunction).find(scale > 0 ? "-999999.000000 " : "-9.999990E+05 "),
                  std::string::npos);
    }
}

TEST(SurferBlankValue, BlankValueTakesTheUndefinedNodesPlace) {
    struct Case {
        const char* name;
        double scale;
        double blank;
        std::string expected;
    };
    // The header gives node counts, x range, y range and z range. In the second case zmin is 12.5
    // * -1e10 = -1.25e11, so the nodes switch to exponents while the header keeps plain decimals.
    // The blank follows neither format: it is written in short form, as -99999 or 1.70141e+38.
    const std::vector<Case> cases = {
        {"Surfer's blank", 1.0, NVaro::kSurferBlankValue,
         "DSAA\r\n3 2\r\n100.000000 120.000000\r\n200.000000 220.000000\r\n"
         "0.500000 12.500000\r\n0.500000 1.500000 1.70141e+38 \r\n"
         "10.500000 11.500000 12.500000 \r\n"},
        {"a blank of the user's, values in exponent notation", -1e10, -99999.0,
         "DSAA\r\n3 2\r\n100.000000 120.000000\r\n200.000000 220.000000\r\n"
         "-125000000000.000000 -5000000000.000000\r\n"
         "-5.000000E+09 -1.500000E+10 -99999 \r\n"
         "-1.050000E+11 -1.150000E+11 -1.250000E+11 \r\n"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroSurface s = smallSurface(c.scale);
        NVaro::SurferGridOptions options;
        options.blankValue = c.blank;
        const std::string path = dir.path("blank.grd").string();
        ASSERT_TRUE(NVaro::WriteSurferGrid(s, path.c_str(), options));
        // Comparing the whole file also shows that the blank stays out of the header's z range:
        // zmax remains 12.500000 beside a blank of 1.70141e+38.
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

TEST(SurferBlankValue, RefusalToOpenIsReported) {
    ScratchFolder dir;
    CVaroSurface s = smallSurface(1.0);
    // The test creates none of the folders in this path, so the file cannot be opened, and the
    // writer has to answer with false.
    EXPECT_FALSE(NVaro::WriteSurferGrid(s, dir.path("no/such/folder/g.grd").c_str()));
}

TEST(SurferBlankValue, GdalTakesSurfersBlankAsNoData) {
    VARO_SKIP_WITHOUT_PROGRAMS("gdalinfo") << "(Debian gdal-bin)";
    ScratchFolder dir;
    CVaroSurface s = smallSurface(1.0);
    NVaro::SurferGridOptions options;
    options.blankValue = NVaro::kSurferBlankValue;
    const std::string path = dir.path("gdal.grd").string();
    ASSERT_TRUE(NVaro::WriteSurferGrid(s, path.c_str(), options));
    const std::string json = varo_test::GdalInfoJson(path, true);
    // Checked first, since the no-data value and the statistics below only mean something once
    // GDAL has recognised the file as an ASCII grid (GSAG).
    ASSERT_NE(json.find("\"driverShortName\":\"GSAG\""), std::string::npos) << json;
    // The comparison is exact: the short text in the file must parse back to the very double that
    // was set as the blank.
    EXPECT_EQ(varo_test::JsonNumbers(json, "noDataValue", 1),
              (std::vector<double>{NVaro::kSurferBlankValue}));
    // 5 of 6 nodes defined, 0.5 to 12.5: the blanked node is neither counted nor in the range.
    EXPECT_EQ(varo_test::JsonNumbers(json, "STATISTICS_VALID_PERCENT", 1),
              (std::vector<double>{83.33}));
    EXPECT_EQ(varo_test::JsonNumbers(json, "minimum", 1), (std::vector<double>{0.5}));
    EXPECT_EQ(varo_test::JsonNumbers(json, "maximum", 1), (std::vector<double>{12.5}));
}

// 1201 x 650 nodes, many blocks of the writer: a surface of both signs, every 97th node undefined.
CVaroSurface largeSurface(double scale) {
    CVaroSurface s;
    s.Create(1201, 650, -300.0, 50.0, 2.5, 4.0);
    for (int j = 0; j < s.ynum(); ++j) {
        for (int i = 0; i < s.xnum(); ++i) {
            // Counts nodes row by row. 1201 leaves 37 on division by 97, so the undefined nodes
            // shift between rows: row 0 has them at i = 0, 97 and so on, row 1 starts at i = 60.
            const bool undefined = (i + j * s.xnum()) % 97 == 0;
            s.SetValue(i, j,
                       undefined ? kUndefinedValue
                                 : scale * (0.37 * i - 1.3 * j + 25.0 * std::sin(i / 40.0)));
        }
    }
    return s;
}

// WriteGrd's layout printed value by value with snprintf.
std::string printedDsaa(CVaroSurface& s) {
    double zmin = kUndefinedValue;
    double zmax = kUndefinedValue;
    s.GetZRange(zmin, zmax);
    std::string text;
    char line[512];
    std::snprintf(line, sizeof line, "DSAA\r\n%d %d\r\n%lf %lf\r\n%lf %lf\r\n%lf %lf\r\n", s.xnum(),
                  s.ynum(), s.x(0), s.x(s.xnum() - 1), s.y(0), s.y(s.ynum() - 1), zmin, zmax);
    text += line;
    // One format serves all nodes and depends on zmin alone; a large zmax does not change it.
    const char* format = std::fabs(zmin) > 1e10 ? "%E " : "%lf ";
    for (int j = 0; j < s.ynum(); ++j) {
        for (int i = 0; i < s.xnum(); ++i) {
            // Breaks the row before each tenth node; i > 0 prevents an empty first line. With 1201
            // nodes the last break is at i = 1200, so the final line of a row holds a single
            // value.
            if (i > 0 && i % 10 == 0) {
                text += "\r\n";
            }
            const double v = NVaro::IsUndefinedValue(s.z(i, j)) ? kUndefinedValue : s.z(i, j);
            std::snprintf(line, sizeof line, format, v);
            text += line;
        }
        text += "\r\n";
    }
    return text;
}

TEST(SurferGridWriter, ManyBlocksGiveSnprintfsBytesForAnyThreadCount) {
    ScratchFolder dir;
    const std::string path = dir.path("large.grd").string();
    // Scale 1 keeps zmin in the hundreds and so tests the decimal format; -1e9 takes zmin far
    // below -1e10 and tests the exponent format.
    for (const double scale : {1.0, -1e9}) {
        CVaroSurface s = largeSurface(scale);
        const std::string expected = printedDsaa(s);
        // Guards the premise of the test: the text must exceed 8 MiB, or the grid might no longer
        // span many blocks of the writer.
        ASSERT_GT(expected.size(), 8u << 20);
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE("scale " + std::to_string(scale) + ", threads " + std::to_string(threads));
            NVaro::SurferGridOptions options;
            options.threads = threads;
            ASSERT_TRUE(NVaro::WriteSurferGrid(s, path.c_str(), options));
            // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of
            // text on a mismatch.
            EXPECT_TRUE(ReadBytes(path) == expected) << "the bytes differ from snprintf's";
        }
    }
}

TEST(SurferGridWriter, TheObserverCanCancelALargeWrite) {
    ScratchFolder dir;
    const std::string path = dir.path("cancelled.grd").string();
    CVaroSurface s = largeSurface(1.0);
    // Cancelling at the second report rather than the first lets the write get past one report
    // before it is stopped.
    varo_test::CancelAtReport observer(2);
    NVaro::SurferGridOptions options;
    options.observer = &observer;
    // Cleared so that the ECANCELED found below can only have been set by this write.
    errno = 0;
    EXPECT_FALSE(NVaro::WriteSurferGrid(s, path.c_str(), options));
    EXPECT_EQ(errno, ECANCELED);
    EXPECT_EQ(observer.reports(), 2) << "the write goes no further than the cancel";
    EXPECT_TRUE(observer.cancelled());
    // Only asks that the file be shorter than a full one; how much of it remains after a cancel is
    // left open.
    EXPECT_LT(ReadBytes(path).size(), printedDsaa(s).size());
}

}  // namespace
