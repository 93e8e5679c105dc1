// ZMAP+ and IRAP classic ASCII grids: the layouts written, worked out by hand; round trips within
// the printed precision (ZMAP+) and bit for bit (IRAP); GDAL's ZMap driver reading our files and
// our reader taking GDAL's; files in the layouts other programs write; refusals of files whose
// header lies or whose fields are not numbers, with the surface left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/gdal_readback.h"
#include "support/same_bits.h"
#include "support/scratch_folder.h"
#include "varo/grid/horizon_formats.h"

namespace {

using NVaro::CVaroSurface;
using NVaro::HorizonFileError;
using NVaro::kUndefinedValue;
using varo_test::ReadBytes;
using varo_test::SameBits;
using varo_test::ScratchFolder;
using varo_test::WriteBytes;

// Compares the text the two writers produce with text composed in the test, and feeds files to the
// two readers. layoutSurface supplies nodes that can be checked by hand, randomSurface awkward
// ones, and zmap and irap put together files that must be refused. ZMAP+ lists columns from the
// west, each from north to south, while IRAP and the surface itself list rows from the south; much
// of the index arithmetic below converts between these orders. A failure arrives as a
// HorizonFileError whose text starts with the path, and SurfaceState shows that a refused read
// changed nothing.
constexpr double U = kUndefinedValue;

// Lines joined with CR LF, the last one ended too.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// Values right-aligned in ZMAP+ fields of the given width.
std::string fields(const std::vector<std::string>& values, std::size_t width) {
    std::string line;
    for (const std::string& v : values) {
        // No value may be longer than the width: the subtraction is unsigned and would wrap to a
        // huge count, which std::string refuses by throwing. "1.0E+30" in a field of 20 gets 13
        // blanks.
        line += std::string(width - v.size(), ' ') + v;
    }
    return line;
}

// The surface of the layout tests: 3 columns x 5 rows from (1000, 2000), steps 25 and 50; rows
// listed from the south, two undefined nodes.
CVaroSurface layoutSurface() {
    // The first inner list is row 0, the southern edge, so the table reads upside down compared
    // with a map. 1.0 / 3.0 has no finite decimal form and shows where each writer stops printing
    // digits.
    const std::vector<std::vector<double>> rows = {{2187.5, -12.25, U},
                                                   {0.1, 2000.0, 1.0 / 3.0},
                                                   {7.0, -0.5, 0.001},
                                                   {100.0, U, 42.125},
                                                   {-1.0, 3.75, 12.0}};
    CVaroSurface s;
    // The last node lies at 1000 + 2 * 25 = 1050 and 2000 + 4 * 50 = 2200, the maxima that both
    // headers must state.
    s.Create(3, 5, 1000.0, 2000.0, 25.0, 50.0);
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 3; ++i) {
            s.SetValue(i, j, rows[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]);
        }
    }
    return s;
}

// Everything a read may change, to show that a refusal leaves the surface as it was.
struct SurfaceState {
    int xnum, ynum;
    double xmin, ymin, dx, dy;
    std::vector<double> values;

    // The values are copied, not pointed to, because the read under test works on the same surface
    // and could overwrite or replace its storage.
    explicit SurfaceState(const CVaroSurface& s)
        : xnum(s.xnum()),
          ynum(s.ynum()),
          xmin(s.xmin()),
          ymin(s.ymin()),
          dx(s.dx()),
          dy(s.dy()),
          values(s.data(), s.data() + s.nodeCount()) {}
    // Compares doubles by value, so a NaN node would make a state differ from itself; the surfaces
    // compared here hold plain numbers.
    bool operator==(const SurfaceState&) const = default;
};

// The header fields of a ZMAP+ file's format line (the third line of the files written here).
std::vector<std::string> zmapFormatFields(const std::string& text) {
    // Skips the comment line and the '@' title line, each found by its line feed.
    std::size_t start = 0;
    for (int line = 0; line < 2; ++line) {
        start = text.find('\n', start) + 1;
    }
    // The line is cut at the carriage return, so this works only on text with CR LF ends, as the
    // writers produce.
    const std::string line = text.substr(start, text.find('\r', start) - start);
    std::vector<std::string> out;
    std::size_t from = 0;
    while (true) {
        // For the last field comma is npos; npos - from is then a huge length, which substr cuts
        // to the end of the line. The loop leaves after storing that field.
        const std::size_t comma = line.find(',', from);
        std::string field = line.substr(from, comma - from);
        // A field of blanks only becomes empty: find_first_not_of gives npos and erase removes
        // everything. "20, 1.0E+30, , 11, 1" therefore still yields five fields, the third one "".
        field.erase(0, field.find_first_not_of(' '));
        out.push_back(field);
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return out;
}

// Does not depend on the locale. Text that is no number leaves the result at 0, with no error
// reported, so callers must pass text they know to be numeric.
double parsed(std::string_view text) {
    double v = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// The double a value becomes when printed with `decimals` digits after the point and read back.
double printedWith(double value, int decimals) {
    // Room for the longest case: a double in fixed notation has up to 309 digits before the point,
    // and a sign, the point and the decimals come on top. to_chars writes no terminating null, so
    // the length comes from its end pointer. With 11 decimals 1.0 / 3.0 becomes 0.33333333333.
    char buffer[400];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals)
            .ptr;
    return parsed(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

// ---------------------------------------------------------------------------------------------
// The layouts written

TEST(ZmapGrid, WritesTheLayoutWorkedOutByHand) {
    ScratchFolder dir;
    const CVaroSurface s = layoutSurface();
    const std::string path = dir.path("top.zmap").string();
    NVaro::WriteZmapGrid(s, path);
    // Largest magnitude 2187.5, decimal exponent 3: 14 - 3 = 11 decimals. The longest value text,
    // "2187.50000000000", has 16 characters; with two blanks 18, so the width is the least, 20.
    // Columns from the west, each from its northern node (row 4) down, 4 values a line.
    const std::string expected = crlf({
        "! Varo grid, 3 columns x 5 rows",
        "@GRID FILE, GRID, 4",
        "20, 1.0E+30, , 11, 1",
        "5, 3, 1000, 1050, 2000, 2200",
        "0.0, 0.0, 0.0",
        "@",
        fields({"-1.00000000000", "100.00000000000", "7.00000000000", "0.10000000000"}, 20),
        fields({"2187.50000000000"}, 20),
        fields({"3.75000000000", "1.0E+30", "-0.50000000000", "2000.00000000000"}, 20),
        fields({"-12.25000000000"}, 20),
        fields({"12.00000000000", "42.12500000000", "0.00100000000", "0.33333333333"}, 20),
        fields({"1.0E+30"}, 20),
    });
    // Compares the whole file, line ends included. Each column starts a new line, so its fifth
    // value stands alone instead of being followed by the next column. The two undefined nodes
    // must carry the null text of the format line, padded to the full width.
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST(IrapClassicGrid, WritesTheLayoutWorkedOutByHand) {
    ScratchFolder dir;
    const CVaroSurface s = layoutSurface();
    const std::string path = dir.path("top.irap").string();
    NVaro::WriteIrapClassicGrid(s, path);
    // Rows from the south, 6 values a line running on across rows; shortest decimals.
    const std::string expected = crlf({
        "-996 5 25 50",
        "1000 1050 2000 2200",
        "3 0 1000 2000",
        "0 0 0 0 0 0 0",
        "2187.5 -12.25 9999900.0000 0.1 2000 0.3333333333333333",
        "7 -0.5 0.001 100 9999900.0000 42.125",
        "-1 3.75 12",
    });
    // The 15 values fill lines of 6, 6 and 3, so the first line ends with row 1 complete and the
    // second breaks off inside row 3. The row count stands in the first header line and the column
    // count only in the third.
    EXPECT_EQ(ReadBytes(path), expected);
}

// For 0.25 the exponent is -1, giving 14 + 1 = 15 decimals, and 17 characters plus 2 stay under
// the least width of 20. For 1e-20 the rule gives 34 decimals, cut to 30; "0." and 30 digits plus
// 2 make the width 34. Taking the exponent of 9999.9999999999982 before rounding would give 3 and
// one decimal too many.
TEST(ZmapGrid, DecimalsAndWidthFollowTheLargestMagnitude) {
    struct Case {
        const char* name;
        double value;  // the one value of largest magnitude; the other nodes are 0
        int decimals;
        std::size_t width;
    };
    // Decimals 14 minus the decimal exponent, within 0..30; width the longest text plus 2, at
    // least 20.
    const Case cases[] = {
        {"thousands", 2187.5, 11, 20},
        {"below one", 0.25, 15, 20},
        {"negative below one", -0.25, 15, 20},  // "-0.250000000000000": 18 + 2
        {"northings", 6543210.5, 8, 20},
        // Just below 10^4, but printed with 15 digits it is 1.00000000000000e+04.
        {"rounds to the next power of ten", 9999.9999999999982, 10, 20},
        {"no decimals left", 1e20, 0, 23},  // 21 digits + 2
        {"decimals capped at 30", 1e-20, 30, 34},
        {"zeros only", 0.0, 14, 20},
        {"no defined node", U, 14, 20},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVaroSurface s;
        ASSERT_EQ(s.Create(2, 2, 0.0, 0.0, 1.0, 1.0), 1);
        for (int k = 0; k < 4; ++k) {
            // Zeros elsewhere leave the magnitude to the one value set next. When that value is
            // undefined, the others must be too, or the case would repeat "zeros only".
            s.data()[k] = c.value == U ? U : 0.0;
        }
        s.SetValue(1, 0, c.value);
        const std::string path = dir.path("d.zmap").string();
        NVaro::WriteZmapGrid(s, path);
        const std::string text = ReadBytes(path);
        const std::vector<std::string> format = zmapFormatFields(text);
        ASSERT_EQ(format.size(), 5u);
        EXPECT_EQ(format[0], std::to_string(c.width));
        EXPECT_EQ(format[3], std::to_string(c.decimals));
        // The first data line holds the first column's two nodes, each exactly `width` wide.
        const std::size_t data = text.find("@\r\n", text.find("@GRID")) + 3;
        // Two rows make a column of two values, fewer than the 4 a line takes, so one line holds
        // exactly 2 * width characters: 40 at width 20. A value that overflowed its field or a
        // trailing blank would change that length.
        EXPECT_EQ(text.find("\r\n", data) - data, 2 * c.width);
    }
}

// ---------------------------------------------------------------------------------------------
// Round trips

// 37 x 23 nodes of a dome with seeded noise, about a tenth undefined, a few values near zero;
// origin and steps that are not short decimals.
CVaroSurface randomSurface() {
    CVaroSurface s;
    // 25.0 / 3.0 and the decimal origins have no exact binary form, so a header printed with too
    // few digits would come back as different doubles.
    s.Create(37, 23, 456789.123, 6123456.789, 12.5, 25.0 / 3.0);
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int j = 0; j < s.ynum(); ++j) {
        for (int i = 0; i < s.xnum(); ++i) {
            // A dip of 250 centred on node (18, 11), where the value is about 1550, rising towards
            // 1800 at the edges, with noise from 0 to 1 added.
            double v = 1800.0 -
                       250.0 * std::exp(-((i - 18) * (i - 18) + (j - 11) * (j - 11)) / 90.0) +
                       unit(random);
            // The order of the draws matters: noise first, then the test for undefined, and a
            // further draw only for nodes that stay defined. Adding or moving a draw changes the
            // whole surface that follows. The values near zero lie within 5e-4 of it.
            if (unit(random) < 0.1) {
                v = U;
            } else if (unit(random) < 0.03) {
                v = (unit(random) - 0.5) * 1e-3;
            }
            s.SetValue(i, j, v);
        }
    }
    return s;
}

TEST(IrapClassicGrid, RoundTripKeepsEveryBit) {
    ScratchFolder dir;
    const CVaroSurface s = randomSurface();
    const std::string path = dir.path("r.irap").string();
    NVaro::WriteIrapClassicGrid(s, path);
    CVaroSurface back;
    NVaro::ReadIrapClassicGrid(path, back);
    // Values and geometry are checked separately, and by bits, which also tells 0 from -0. The
    // writer's shortest decimals are enough for this, since such text reads back as the very
    // double it came from.
    EXPECT_TRUE(SameBits(back, s));
    EXPECT_TRUE(SameBits(back.xmin(), s.xmin()));
    EXPECT_TRUE(SameBits(back.ymin(), s.ymin()));
    EXPECT_TRUE(SameBits(back.dx(), s.dx()));
    EXPECT_TRUE(SameBits(back.dy(), s.dy()));
    // Written again, the file is the same.
    const std::string again = dir.path("again.irap").string();
    NVaro::WriteIrapClassicGrid(back, again);
    // Equal files show that nothing was lost that the writer uses, the stated extent included.
    EXPECT_EQ(ReadBytes(again), ReadBytes(path));
}

TEST(ZmapGrid, RoundTripGivesTheValuesAsPrinted) {
    ScratchFolder dir;
    const CVaroSurface s = randomSurface();
    const std::string path = dir.path("r.zmap").string();
    NVaro::WriteZmapGrid(s, path);
    const std::vector<std::string> format = zmapFormatFields(ReadBytes(path));
    ASSERT_EQ(format.size(), 5u);
    const int decimals = std::stoi(format[3]);
    // The largest value has decimal exponent 3, so 14 - 3 = 11 decimals are left.
    EXPECT_EQ(decimals, 11);  // values up to about 1800

    CVaroSurface back;
    NVaro::ReadZmapGrid(path, back);
    ASSERT_EQ(back.xnum(), s.xnum());
    ASSERT_EQ(back.ynum(), s.ynum());
    std::vector<double> expected(s.data(), s.data() + s.nodeCount());
    for (double& v : expected) {
        // Undefined nodes are written as the null text and not as a rounded number, so they must
        // come back as U itself and are kept out of the rounding.
        v = v == U ? U : printedWith(v, decimals);
    }
    EXPECT_TRUE(SameBits(varo_test::ValuesOf(back), expected, s.xnum()));
    // The origin is stored as it is; the steps come back from the extent as (max - min) / (n - 1),
    // whose difference is good to about an ulp of the larger coordinate: two ulps of error
    // spread over n - 1 steps, and four ulps at any node.
    EXPECT_TRUE(SameBits(back.xmin(), s.xmin()));
    EXPECT_TRUE(SameBits(back.ymin(), s.ymin()));
    // Distance from |v| to the next larger double. The last column and row have the largest
    // coordinates, as the origin is positive: near 457239 the distance is 5.8e-11, near 6123640 it
    // is 9.3e-10.
    auto ulp = [](double v) { return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v); };
    const double xUlp = ulp(s.x(s.xnum() - 1));
    const double yUlp = ulp(s.y(s.ynum() - 1));
    // With 36 steps in x the tolerance is about 3.2e-12. A comparison by bits would fail for
    // rounding in the subtraction and division alone.
    EXPECT_NEAR(back.dx(), s.dx(), 2.0 * xUlp / (s.xnum() - 1));
    EXPECT_NEAR(back.dy(), s.dy(), 2.0 * yUlp / (s.ynum() - 1));
    for (int i = 0; i < s.xnum(); ++i) {
        EXPECT_NEAR(back.x(i), s.x(i), 4.0 * xUlp) << "column " << i;
    }
    for (int j = 0; j < s.ynum(); ++j) {
        EXPECT_NEAR(back.y(j), s.y(j), 4.0 * yUlp) << "row " << j;
    }
    // Values already at the printed precision print the same again.
    const std::string again = dir.path("again.zmap").string();
    NVaro::WriteZmapGrid(back, again);
    const std::string first = ReadBytes(path);
    const std::string second = ReadBytes(again);
    // Only the part from the closing '@' line on is compared. The header above it may differ in
    // its last digits, because the extent is computed again from steps that were themselves
    // derived from the extent. The title line cannot match the search, as more text follows its
    // '@'.
    EXPECT_EQ(second.substr(second.find("\r\n@\r\n")), first.substr(first.find("\r\n@\r\n")));
}

// A surface of many of the writers' blocks (bands of columns in ZMAP+, runs of lines in IRAP):
// ZMAP+'s values as snprintf right-aligns them with the decimals and width of the hand rule
// (values in the thousands: 11 decimals, fields of 20), IRAP's read back bit for bit, six to a
// line across the blocks' seams.
TEST(HorizonGrids, ManyBlocksKeepTheLayouts) {
    ScratchFolder dir;
    CVaroSurface s;
    // 500 x 400 gives 200000 nodes.
    s.Create(500, 400, 456789.123, 6123456.789, 12.5, 25.0 / 3.0);
    for (int j = 0; j < s.ynum(); ++j) {
        for (int i = 0; i < s.xnum(); ++i) {
            // About one node in 31 is undefined, shifted from row to row so that the gaps fall at
            // different places in the lines. The other values lie between about 1651 and 2165, so
            // the exponent stays 3 throughout, as the fixed "%20.11f" below needs.
            s.SetValue(i, j, (i + 7 * j) % 31 == 0 ? U : 1800.0 + 0.731 * i - 1.117 * j / 3.0);
        }
    }
    const std::string zmapPath = dir.path("large.zmap").string();
    NVaro::WriteZmapGrid(s, zmapPath);
    const std::string zmap = ReadBytes(zmapPath);
    ASSERT_EQ(zmapFormatFields(zmap), (std::vector<std::string>{"20", "1.0E+30", "", "11", "1"}));
    std::string values;
    char text[64];
    for (int i = 0; i < s.xnum(); ++i) {
        // Rows run from north to south, and the count on the line starts again with each column.
        for (int j = s.ynum() - 1, onLine = 0; j >= 0; --j) {
            if (s.z(i, j) == U) {
                values += fields({"1.0E+30"}, 20);
            } else {
                std::snprintf(text, sizeof text, "%20.11f", s.z(i, j));
                values += text;
            }
            // A line ends after four values or at the southernmost row, whichever comes first.
            // With 400 rows both happen together at the end of a column, so no empty line may
            // follow.
            if (++onLine == 4 || j == 0) {
                values += "\r\n";
                onLine = 0;
            }
        }
    }
    // The five characters skipped below are this search text, so the comparison starts at the
    // first field.
    const std::size_t data = zmap.find("\r\n@\r\n");
    ASSERT_NE(data, std::string::npos);
    // The texts have about 4 million characters each; EXPECT_TRUE keeps a mismatch from printing
    // both, as EXPECT_EQ would.
    EXPECT_TRUE(zmap.substr(data + 5) == values) << "the values differ from snprintf's";

    const std::string irapPath = dir.path("large.irap").string();
    NVaro::WriteIrapClassicGrid(s, irapPath);
    CVaroSurface back;
    NVaro::ReadIrapClassicGrid(irapPath, back);
    EXPECT_TRUE(SameBits(back, s));
    const std::string irap = ReadBytes(irapPath);
    // Moves past the four header lines to the first value.
    std::size_t lineStart = 0;
    for (int header = 0; header < 4; ++header) {
        lineStart = irap.find("\r\n", lineStart) + 2;
    }
    long lines = 0;
    while (lineStart < irap.size()) {
        const std::size_t end = irap.find("\r\n", lineStart);
        // Needed to stop the loop: npos + 2 wraps around to 1, so a last line without its end
        // would send the scan back to the start.
        ASSERT_NE(end, std::string::npos);
        const std::string line = irap.substr(lineStart, end - lineStart);
        const long blanks = std::count(line.begin(), line.end(), ' ');
        const bool last = end + 2 == irap.size();
        // Six values have five blanks between them. 200000 values leave 2 for the last line, hence
        // 199999 % 6 = 1 blank there. A short line at the seam of two blocks would fail here,
        // though the reader takes it.
        ASSERT_EQ(blanks, last ? static_cast<long>((s.nodeCount() - 1) % 6) : 5L)
            << "line " << lines;
        lineStart = end + 2;
        ++lines;
    }
    // Rounds up: 200005 / 6 is 33334 lines.
    EXPECT_EQ(lines, static_cast<long>((s.nodeCount() + 5) / 6));
}

// ---------------------------------------------------------------------------------------------
// GDAL's ZMap driver, which takes the header extent as node centres with ZMAP_PIXEL_IS_POINT

TEST(ZmapGrid, GdalReadsOurNodesValuesAndNulls) {
    VARO_SKIP_WITHOUT_PROGRAMS("gdalinfo", "gdallocationinfo") << "(Debian gdal-bin)";
    ScratchFolder dir;
    const CVaroSurface s = layoutSurface();
    const std::string path = dir.path("gdal.zmap").string();
    NVaro::WriteZmapGrid(s, path);
    // Both calls to GDAL need this setting. Without it the driver takes the header extent as pixel
    // edges, and the origin and steps expected below would be different.
    const std::string pointConvention = "--config ZMAP_PIXEL_IS_POINT TRUE";
    const std::string json = varo_test::GdalInfoJson(path, true, pointConvention);
    ASSERT_NE(json.find("\"driverShortName\":\"ZMap\""), std::string::npos) << json;
    EXPECT_EQ(varo_test::JsonNumbers(json, "size", 2), (std::vector<double>{3, 5}));
    // Pixel edges half a step outside the nodes: x 1000 - 12.5, top 2200 + 25.
    EXPECT_EQ(varo_test::JsonNumbers(json, "geoTransform", 6),
              (std::vector<double>{987.5, 25.0, 0.0, 2225.0, 0.0, -50.0}));
    EXPECT_EQ(varo_test::JsonNumbers(json, "noDataValue", 1), (std::vector<double>{1e30}));
    // 13 of 15 nodes defined, from -12.25 to 2187.5.
    EXPECT_EQ(varo_test::JsonNumbers(json, "STATISTICS_VALID_PERCENT", 1),
              (std::vector<double>{86.67}));
    EXPECT_EQ(varo_test::JsonNumbers(json, "minimum", 1), (std::vector<double>{-12.25}));
    EXPECT_EQ(varo_test::JsonNumbers(json, "maximum", 1), (std::vector<double>{2187.5}));

    const std::vector<double> answers =
        varo_test::GdalLocationValues(path, 3, 5, dir, pointConvention);
    ASSERT_EQ(answers.size(), 15u);
    for (int line = 0; line < 5; ++line) {
        for (int pixel = 0; pixel < 3; ++pixel) {
            const double v = s.z(pixel, 4 - line);
            const double got = answers[static_cast<std::size_t>(pixel + 3 * line)];
            // The null gets its own tolerance because neighbouring doubles near 1e30 are about
            // 1.4e14 apart. For the other nodes 1e-9 is ample: 11 decimals are off by at most
            // 5e-12.
            EXPECT_NEAR(got, v == U ? 1e30 : v, v == U ? 1e15 : 1e-9)
                << "pixel " << pixel << " line " << line;
        }
    }
}

TEST(ZmapGrid, ReadsWhatGdalWrites) {
    VARO_SKIP_WITHOUT_PROGRAMS("gdal_translate") << "(Debian gdal-bin)";
    ScratchFolder dir;
    // Node centres from (500, 700), steps 10 and 20; the first row written is the northernmost.
    WriteBytes(dir.path("in.asc"),
               "ncols 4\nnrows 3\nxllcenter 500\nyllcenter 700\ndx 10\ndy 20\n"
               "NODATA_value -99999\n"
               "1 2 3 4\n"
               "5.5 -99999 7.25 8\n"
               "9 10 11 -12.125\n");
    // The same setting as for reading, so that the header states the node centres 500 to 530 and
    // 700 to 740 and not the pixel edges half a step outside.
    const varo_test::CommandOutput run = varo_test::RunCommand(
        "gdal_translate -q --config ZMAP_PIXEL_IS_POINT TRUE -of ZMap " +
        varo_test::Quoted(dir.path("in.asc")) + " " + varo_test::Quoted(dir.path("gdal.zmap")));
    ASSERT_EQ(run.status, 0) << run.out;
    CVaroSurface s;
    NVaro::ReadZmapGrid(dir.path("gdal.zmap").string(), s);
    ASSERT_EQ(s.xnum(), 4);
    ASSERT_EQ(s.ynum(), 3);
    // The numbers have passed through GDAL's printed header and a division by the number of steps,
    // so a few ulps of difference are allowed here. The node values are short decimals and must
    // match exactly.
    EXPECT_DOUBLE_EQ(s.xmin(), 500.0);
    EXPECT_DOUBLE_EQ(s.ymin(), 700.0);
    EXPECT_DOUBLE_EQ(s.dx(), 10.0);
    EXPECT_DOUBLE_EQ(s.dy(), 20.0);
    // The rows of the input in reverse, because row 0 of the surface is the last line of that
    // file. The NODATA value -99999 has to arrive as U.
    const std::vector<double> south{9, 10, 11, -12.125};
    const std::vector<double> middle{5.5, U, 7.25, 8};
    const std::vector<double> north{1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_EQ(s.z(i, 0), south[k]) << i;
        EXPECT_EQ(s.z(i, 1), middle[k]) << i;
        EXPECT_EQ(s.z(i, 2), north[k]) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Files in the layouts other programs write

TEST(HorizonGrids, ReadTheLayoutsOfOtherWriters) {
    struct Case {
        const char* name;
        const char* file;  // file name: .zmap or .irap picks the reader
        std::string text;
        int columns, rows;
        double xmin, ymin, dx, dy;
        std::vector<double> values;  // node (i, j) at i + j * columns, row 0 the southernmost
    };
    // The first file lists column 0 from the north as 1706.2228, undefined, 1703.8021, so node (0,
    // 0) is 1703.8021, and its steps are (120 - 100) / 1 and (70 - 50) / 2. In the second, numbers
    // without a point take the 2 decimals of the format line: 12345 is 123.45 and -25 is -0.25,
    // while 1.5D+1 keeps its own point and is 15. In the third, 1e+30 lies above 9999900 and is
    // undefined as well.
    const std::vector<Case> cases = {
        {"ZMAP+ with padded fields, a note after the header, LF ends",
         "a.zmap",
         "!     GRID TO ZYCOR GRID\n"
         "!     CREATION DATE    : 2019.01.30\n"
         "@a.zmap HEADER                     ,      GRID, 5\n"
         "      15,    -99999.0000,       ,      4,      1\n"
         "       3,      2,    100.0000,    120.0000,    50.0000,    70.0000\n"
         "         0.0000,         0.0000,         0.0000\n"
         "@\n"
         "+ Grid data starts after this line\n"
         "      1706.2228    -99999.0000      1703.8021\n"
         "      1701.3728      1698.9695      1696.6367\n",
         2,
         3,
         100.0,
         50.0,
         20.0,
         10.0,
         {1703.8021, 1696.6367, U, 1698.9695, 1706.2228, 1701.3728}},
        {"ZMAP+ with a null text, implied decimals and Fortran exponents",
         "b.zmap",
         "@GRID FILE, GRID, 2\r\n"
         "10, , NULL, 2, 1\r\n"
         "2, 2, 0.0, 1.0, 0.0, 1.0\r\n"
         "0.0, 0.0, 0.0\r\n"
         "@\r\n"
         "     12345      NULL\r\n"
         "    1.5D+1       -25\r\n",
         2,
         2,
         0.0,
         0.0,
         1.0,
         1.0,
         {U, -0.25, 123.45, 15.0}},
        {"IRAP with fixed header fields, four decimals and undefined values",
         "c.irap",
         "-996 2 20.000000 10.000000\n"
         "468895.125000 468935.125000 5932889.500000 5932899.500000\n"
         "3 0.000000 468895.125000 5932889.500000\n"
         "0 0 0 0 0 0 0\n"
         " 1690.4333 9999900.0000 1688.6897 1715.2168 1715.5430 1e+30\n",
         3,
         2,
         468895.125,
         5932889.5,
         20.0,
         10.0,
         {1690.4333, U, 1688.6897, 1715.2168, 1715.5430, U}},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.file).string();
        WriteBytes(path, c.text);
        CVaroSurface s;
        if (path.ends_with(".zmap")) {
            NVaro::ReadZmapGrid(path, s);
        } else {
            NVaro::ReadIrapClassicGrid(path, s);
        }
        ASSERT_EQ(s.xnum(), c.columns);
        ASSERT_EQ(s.ynum(), c.rows);
        EXPECT_EQ(s.xmin(), c.xmin);
        EXPECT_EQ(s.ymin(), c.ymin);
        EXPECT_EQ(s.dx(), c.dx);
        EXPECT_EQ(s.dy(), c.dy);
        EXPECT_TRUE(SameBits(varo_test::ValuesOf(s), c.values, c.columns));
    }
}

// ---------------------------------------------------------------------------------------------
// Refusals

// A ZMAP+ file of `columns` x `rows` over 0..1 x 0..1 (header fields as given), then `data`.
std::string zmap(const std::string& rowsColumns, const std::string& data,
                 const std::string& format = "10, -99999.0, , 2, 1",
                 const std::string& title = "@GRID FILE, GRID, 4") {
    return "! test\n" + title + "\n" + format + "\n" + rowsColumns +
           ", 0.0, 1.0, 0.0, 1.0\n0.0, 0.0, 0.0\n@\n" + data;
}

// An IRAP file with the given first three header lines, then `data`.
std::string irap(const std::string& first, const std::string& extent, const std::string& third,
                 const std::string& data) {
    return first + "\n" + extent + "\n" + third + "\n0 0 0 0 0 0 0\n" + data;
}

TEST(HorizonGrids, RefuseFilesWhoseHeaderLiesOrIsNotNumeric) {
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        std::string message;  // a part of the error's text, after the file's path
    };
    // Parts that are valid together: 2 x 2 nodes at step 1 from (0, 0). Each IRAP case built from
    // them replaces what it is about, so that no other check can refuse the file first.
    const std::string fourValues = "1.0 2.0\n3.0 4.0\n";
    const std::string irapHeader = "-996 2 1 1";
    const std::string irapExtent = "0 1 0 1";
    const std::string irapThird = "2 0 0 0";
    // Counts are checked twice before values are read: 10^16 nodes exceed the memory limit, and
    // 1000 x 1000 would fit in memory but not in a file of a few bytes. An IRAP header has 4 + 4 +
    // 4 + 7 = 19 numbers, so two lines give 8. Its extent must equal the origin plus (count - 1)
    // steps, here 0 + 1 * 1 = 1, which a ymax of 2 contradicts.
    const std::vector<Case> cases = {
        {"ZMAP+ of comments only", "z.zmap", "! nothing\n! here\n",
         ": no '@' header line: not a ZMAP+ grid"},
        {"ZMAP+ with text before its header", "z.zmap", "DSAA\n2 2\n",
         ", line 1: expected '!' comment lines and then the '@' header line"},
        {"ZMAP+ of points", "z.zmap",
         zmap("2, 2", fourValues, "10, -99999.0, , 2, 1", "@P, POINT, 4"),
         ", line 2: the file holds 'POINT' data; only ZMAP+ files of type GRID are grids"},
        {"ZMAP+ width not a number", "z.zmap", zmap("2, 2", fourValues, "wide, -99999.0, , 2, 1"),
         ", line 3: the field width 'wide' is not a whole number from 1 to 1000000"},
        {"ZMAP+ null not a number", "z.zmap", zmap("2, 2", fourValues, "10, none, , 2, 1"),
         ", line 3: the null value 'none' is not a number"},
        {"ZMAP+ too few format fields", "z.zmap", zmap("2, 2", fourValues, "10, -99999.0"),
         ", line 3: expected 4 comma-separated fields"},
        {"ZMAP+ rows not whole", "z.zmap", zmap("2.5, 2", fourValues),
         ", line 4: the number of rows '2.5' is not a whole number"},
        {"ZMAP+ of one column", "z.zmap", zmap("2, 1", "1.0 2.0\n"),
         ", line 4: 1 columns x 2 rows: a ZMAP+ grid needs at least 2 of each"},
        {"ZMAP+ without area", "z.zmap",
         "@G, GRID, 4\n10, -99999.0, , 2, 1\n2, 2, 1.0, 1.0, 0.0, 1.0\n0.0, 0.0, 0.0\n@\n" +
             fourValues,
         ", line 3: the extent x 1 to 1, y 0 to 1 has no area"},
        {"ZMAP+ without closing '@'", "z.zmap",
         "@G, GRID, 4\n10, -99999.0, , 2, 1\n2, 2, 0.0, 1.0, 0.0, 1.0\n0.0, 0.0, 0.0\n",
         ": the header has no closing '@' line (the file ends at line 4)"},
        {"ZMAP+ header of two lines", "z.zmap",
         "@G, GRID, 4\n10, -99999.0, , 2, 1\n2, 2, 0.0, 1.0, 0.0, 1.0\n@\n" + fourValues,
         ", line 4: the header ends after 3 lines; a ZMAP+ grid header has 4"},
        {"ZMAP+ truncated", "z.zmap", zmap("2, 2", "1.0 2.0\n3.0\n"),
         ": the file ends after 3 of the header's 4 values (2 columns x 2 rows): it is "
         "truncated or its header is wrong"},
        {"ZMAP+ with a value too many", "z.zmap", zmap("2, 2", "1.0 2.0\n3.0 4.0\n5.0\n"),
         ", line 9: more values than the header's 2 columns x 2 rows"},
        {"ZMAP+ value not a number", "z.zmap", zmap("2, 2", "1.0 2.0\n3.0 4.0-5.0\n"),
         ", line 8: the value '4.0-5.0' is not a number (values must be separated by blanks)"},
        {"ZMAP+ counts beyond the machine", "z.zmap", zmap("100000000, 100000000", fourValues),
         ", line 4: 100000000 columns x 100000000 rows are more nodes than this machine can "
         "hold"},
        {"ZMAP+ counts beyond the file", "z.zmap", zmap("1000, 1000", fourValues),
         ": the header announces 1000 columns x 1000 rows, more values than the file's"},
        {"IRAP without -996", "i.irap", irap("-997 2 1 1", irapExtent, irapThird, fourValues),
         ", line 1: the first number is '-997', not -996: not an IRAP classic ASCII grid"},
        {"IRAP rows not whole", "i.irap", irap("-996 2.5 1 1", irapExtent, irapThird, fourValues),
         ", line 1: the number of rows '2.5' is not a whole number of at least 1"},
        {"IRAP columns zero", "i.irap", irap(irapHeader, irapExtent, "0 0 0 0", fourValues),
         ", line 3: the number of columns '0' is not a whole number of at least 1"},
        {"IRAP step not a number", "i.irap",
         irap("-996 2 one 1", irapExtent, irapThird, fourValues),
         ", line 1: 'one' is not a number"},
        {"IRAP stored north to south", "i.irap",
         irap("-996 2 1 -1", irapExtent, irapThird, fourValues),
         ", line 1: the steps 1 and -1 must be positive (a negative y step stores the rows "
         "north to south"},
        {"IRAP rotated", "i.irap", irap(irapHeader, irapExtent, "2 30 0 0", fourValues),
         ", line 3: the grid is rotated by 30 degrees; only unrotated grids (rotation 0) can be "
         "read"},
        {"IRAP extent against its counts", "i.irap",
         irap(irapHeader, "0 1 0 2", irapThird, fourValues),
         ", line 2: the extent disagrees with the counts: 2 columns of 1 from 0 end at 1 (xmax "
         "1), 2 rows of 1 from 0 end at 1 (ymax 2)"},
        {"IRAP rotation origin elsewhere", "i.irap",
         irap(irapHeader, irapExtent, "2 0 5 0", fourValues),
         ", line 3: the rotation origin (5, 0) is not the grid's first node (0, 0)"},
        {"IRAP header cut short", "i.irap", "-996 2 1 1\n0 1 0 1\n",
         ": the file ends inside the header, after 8 of its 19 numbers"},
        {"IRAP truncated", "i.irap", irap(irapHeader, irapExtent, irapThird, "1 2 3\n"),
         ": the file ends after 3 of the header's 4 values (2 columns x 2 rows)"},
        {"IRAP with a value too many", "i.irap",
         irap(irapHeader, irapExtent, irapThird, "1 2 3 4\n5\n"),
         ", line 6: more values than the header's 2 columns x 2 rows"},
        {"IRAP value not a number", "i.irap", irap(irapHeader, irapExtent, irapThird, "1 2 x 4\n"),
         ", line 5: 'x' is not a number"},
        {"IRAP counts beyond the machine", "i.irap",
         irap("-996 100000000 1 1", "0 99999999 0 99999999", "100000000 0 0 0", fourValues),
         ", line 3: 100000000 columns x 100000000 rows are more nodes than this machine can "
         "hold"},
        {"IRAP counts beyond the file", "i.irap",
         irap("-996 1000 1 1", "0 999 0 999", "1000 0 0 0", fourValues),
         ": the header announces 1000 columns x 1000 rows, more values than the file's"},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.file).string();
        WriteBytes(path, c.text);
        CVaroSurface s;
        // The surface differs from the files in origin, steps and values, so a reader that stored
        // its header before checking the data would be noticed.
        ASSERT_EQ(s.Create(2, 2, 10.0, 20.0, 5.0, 5.0), 1);
        for (int k = 0; k < 4; ++k) {
            s.data()[k] = 7.0 + k;
        }
        const SurfaceState before(s);
        try {
            if (path.ends_with(".zmap")) {
                NVaro::ReadZmapGrid(path, s);
            } else {
                NVaro::ReadIrapClassicGrid(path, s);
            }
            // Reached only if no exception came. It records the failure and goes on, so the
            // comparison with the earlier state still runs.
            ADD_FAILURE() << "read without complaint";
        } catch (const HorizonFileError& e) {
            const std::string what = e.what();
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the message begins with the path.
            EXPECT_EQ(what.rfind(path, 0), 0u) << what;
            // The search starts behind the path, so that a folder name cannot supply the match.
            // Only a part is compared, so longer messages need not be written out in full.
            EXPECT_NE(what.find(c.message, path.size()), std::string::npos) << what;
        }
        EXPECT_TRUE(SurfaceState(s) == before) << "the surface changed";
    }
}

TEST(HorizonGrids, WritersRefuseWhatTheFormatCannotHold) {
    ScratchFolder dir;
    CVaroSurface oneColumn;
    // With one column xmin equals xmax and a reader dividing the extent by n - 1 would get 0 / 0,
    // so the step cannot be stored.
    oneColumn.Create(1, 3, 0.0, 0.0, 1.0, 1.0);
    CVaroSurface atNull = layoutSurface();
    atNull.SetValue(1, 1, 1e30);
    CVaroSurface atIrapUndefined = layoutSurface();
    // The value is exactly the limit, because IRAP refuses from there upwards and not only above
    // it.
    atIrapUndefined.SetValue(2, 4, 9999900.0);
    const CVaroSurface good = layoutSurface();
    struct Case {
        const char* name;
        const CVaroSurface* surface;
        bool zmap;
        std::string path;
        std::string message;
    };
    // The folder does not exist, so opening fails although the surface itself is good. One path
    // serves both writers.
    const std::string missing = dir.path("no/such/folder/x.zmap").string();
    const std::vector<Case> cases = {
        {"ZMAP+ of one column", &oneColumn, true, dir.path("a.zmap").string(),
         ": a ZMAP+ grid needs at least 2 columns and 2 rows (it states its spacing by its "
         "extent), this surface has 1 x 3"},
        {"ZMAP+ value at the null", &atNull, true, dir.path("b.zmap").string(),
         ": node (1, 1) holds 1e30, the ZMAP+ null value; it would read back as undefined"},
        {"IRAP value at its undefined value", &atIrapUndefined, false, dir.path("c.irap").string(),
         ": node (2, 4) holds 9999900, at or above IRAP's undefined value 9999900"},
        {"ZMAP+ into a missing folder", &good, true, missing, ": cannot open for writing: "},
        {"IRAP into a missing folder", &good, false, missing, ": cannot open for writing: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            if (c.zmap) {
                NVaro::WriteZmapGrid(*c.surface, c.path);
            } else {
                NVaro::WriteIrapClassicGrid(*c.surface, c.path);
            }
            ADD_FAILURE() << "written without complaint";
        } catch (const HorizonFileError& e) {
            // The error must begin with the path and the message. What follows is left open, since
            // the reason for a failed opening depends on the system.
            EXPECT_EQ(std::string(e.what()).rfind(c.path + c.message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
