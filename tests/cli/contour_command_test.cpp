// varo contour: levels by rule, interval and list; clipping; the drawing text and GeoJSON
// outputs, checked against a plane whose contours are known exactly, and read back by GDAL.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/band_checks.h"
#include "support/json_value.h"

namespace varo_test {
namespace {

// A DFG grid file written byte by byte (type 8): the contour command's input.
void WriteDfg(const std::filesystem::path& path, int nx, int ny, double x0, double y0, double dx,
              double dy, const std::function<double(double, double)>& f) {
    // Values are stored row by row, x running fastest and rows going up from y0, which is the
    // order in which they are written below.
    std::vector<double> values;
    // The range starts inverted, so the first defined value replaces both ends. If no node is
    // defined, 1e300 and -1e300 go into the header as they are.
    double zmin = 1e300;
    double zmax = -1e300;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const double z = f(x0 + i * dx, y0 + j * dy);
            values.push_back(z);
            // -999999 marks an undefined node. It stays in the data but is kept out of the range,
            // which would otherwise start at -999999. The exact comparison works because the
            // callers return this very literal.
            if (z != -999999.0) {
                zmin = std::min(zmin, z);
                zmax = std::max(zmax, z);
            }
        }
    }
    std::string bytes;
    // Appends the bytes as they lie in memory, so the file gets the host's byte order. The sizes
    // are passed by hand: 4 for the int counts and 8 for the doubles.
    auto raw = [&](const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); };
    raw("m=\n", 3);
    raw(&nx, 4);
    raw("n=\n", 3);
    raw(&ny, 4);
    // Each label is exactly six bytes, newline included, which is why dx and dy are padded with
    // two spaces. The loop below writes a fixed 6 bytes and would cut a longer label short.
    const std::pair<const char*, double> fields[] = {{"xmin=\n", x0},   {"ymin=\n", y0},
                                                     {"  dx=\n", dx},   {"  dy=\n", dy},
                                                     {"zmin=\n", zmin}, {"zmax=\n", zmax}};
    for (const auto& [label, value] : fields) {
        raw(label, 6);
        raw(&value, 8);
    }
    // The type byte is followed directly by the doubles. The header takes 2 * (3 + 4) + 6 * (6 +
    // 8) + 1 = 99 bytes, so a grid of 31 x 31 nodes makes a file of 99 + 7688 = 7787 bytes.
    const char type = 8;
    raw(&type, 1);
    raw(values.data(), values.size() * 8);
    WriteBytes(path, bytes);
}

// One contour line as read back from the GeoJSON: its level and its x, y vertices in file order. A
// level crossing the grid in several pieces gives several of these.
struct Feature {
    double level = 0.0;
    std::vector<std::pair<double, double>> points;
};

// Reads the LineString features of a GeoJSON file written one feature per line.
std::vector<Feature> ReadFeatures(const std::string& text) {
    // A small scanner, not a JSON parser: it relies on the level and the coordinates standing on
    // the same line. Lines lacking either, such as the opening and closing ones of the collection,
    // are skipped.
    std::vector<Feature> features;
    for (const std::string& line : Lines(text)) {
        const auto levelAt = line.find("\"level\":");
        const auto coordinatesAt = line.find("\"coordinates\":");
        if (levelAt == std::string::npos || coordinatesAt == std::string::npos) {
            continue;
        }
        Feature feature;
        // 8 is the length of the "level": key with its quotes and colon, and 14 below is that of
        // "coordinates":. Both have to change if the keys do.
        feature.level = std::strtod(line.c_str() + levelAt + 8, nullptr);
        const char* p = line.c_str() + coordinatesAt + 14;
        // Each round moves to the next opening bracket. For [[50,0],[0,75]] the first bracket is
        // followed by another and is passed over, then the pairs (50, 0) and (0, 75) are read, and
        // the search ends when no bracket is left.
        while (true) {
            p = std::strchr(p, '[');
            if (p == nullptr) {
                break;
            }
            ++p;
            if (*p == '[') {
                continue;
            }
            char* end = nullptr;
            const double x = std::strtod(p, &end);
            // Ends the scan at a bracket that does not start a number and a comma, as in an empty
            // array. The points read so far are kept.
            if (end == p || *end != ',') {
                break;
            }
            const double y = std::strtod(end + 1, &end);
            feature.points.emplace_back(x, y);
            p = end;
        }
        features.push_back(feature);
    }
    return features;
}

// Gives every test a fresh plane.dfg of 31 x 31 nodes spaced 10 apart. On a plane the exact
// contours are known, so the tests can check each vertex by putting it into the formula instead of
// comparing with stored output.
class ContourCommandTest : public CliTest {
  protected:
    void SetUp() override {
        // The base class is set up first, before Path is asked where to put the grid.
        CliTest::SetUp();
        // z = 0.06 x + 0.04 y over [0, 300] x [0, 300]: z from 0 to 30, contours are the
        // straight lines 0.06 x + 0.04 y = level (the four-triangle tracer is exact on a plane).
        WriteDfg(Path("plane.dfg"), 31, 31, 0.0, 0.0, 10.0, 10.0,
                 [](double x, double y) { return 0.06 * x + 0.04 * y; });
    }
    // The same formula as in the grid written above; the two have to change together, or the
    // vertex checks fail.
    static double Plane(double x, double y) { return 0.06 * x + 0.04 * y; }
};

// With neither --interval nor --levels the command picks a round interval itself. The test checks
// the reported choice, then the levels really found in the file.
TEST_F(ContourCommandTest, AutomaticLevelsAreRound) {
    const RunResult r = Run({"contour", "plane.dfg", "-o", "c.geojson"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Range 0 to 30: interval 2 gives 16 levels 0..30, 2.5 gives 13, 5 gives 7; 16 is nearest 15.
    EXPECT_EQ(r.out.find("16 levels, interval 2\n") != std::string::npos, true) << r.out;
    const std::vector<Feature> features = ReadFeatures(ReadBytes(Path("c.geojson")));
    ASSERT_FALSE(features.empty());
    std::set<double> levels;
    for (const Feature& f : features) {
        levels.insert(f.level);
        // Multiples of 2 are whole numbers, so the level has to be exact, with no tolerance for
        // rounding.
        EXPECT_EQ(f.level, std::round(f.level)) << f.level;
        ASSERT_GE(f.points.size(), 2u);
        for (const auto& [x, y] : f.points) {
            // The tight tolerance also requires the file to hold coordinates with nearly full
            // double precision; a few decimals would not do.
            EXPECT_NEAR(Plane(x, y), f.level, 1e-9) << "level " << f.level;
            EXPECT_GE(x, 0.0);
            EXPECT_LE(x, 300.0);
        }
    }
    // Every level strictly inside the range crosses the grid, and only the even ones.
    for (int level = 1; level <= 29; ++level) {
        // The set holds each level once, so count is 1 or 0 however many lines a level has. Levels
        // 0 and 30 meet the plane only at a corner and are left out of the loop.
        EXPECT_EQ(levels.count(level), level % 2 == 0 ? 1u : 0u) << level;
    }
}

// Compares the set of levels found in the file with the expected one. Exact equality of doubles is
// sound here, as the values, such as 12.25, have exact binary forms.
TEST_F(ContourCommandTest, IntervalAndLevelListPickTheLevels) {
    const struct {
        std::string name;
        std::vector<std::string> options;
        std::set<double> expected;
    } cases[] = {
        {"interval 7", {"--interval", "7"}, {0.0, 7.0, 14.0, 21.0, 28.0}},
        {"interval 12.5", {"--interval", "12.5"}, {0.0, 12.5, 25.0}},
        {"explicit list", {"--levels", "2.5,12.25,29"}, {2.5, 12.25, 29.0}},
        {"list with levels outside the range", {"--levels", "-5,3,40"}, {3.0}},
    };
    for (const auto& c : cases) {
        // Each case writes to the same c.geojson, so a run replaces the result of the one before
        // it.
        std::vector<std::string> arguments{"contour", "plane.dfg", "-o", "c.geojson", "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = Run(arguments);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.name << ": --quiet prints nothing";
        std::set<double> levels;
        for (const Feature& f : ReadFeatures(ReadBytes(Path("c.geojson")))) {
            levels.insert(f.level);
            for (const auto& [x, y] : f.points) {
                EXPECT_NEAR(Plane(x, y), f.level, 1e-9) << c.name;
            }
        }
        EXPECT_EQ(levels, c.expected) << c.name;
    }
}

// --threads N splits the levels among N tracers; both outputs are the same bytes whatever N, and
// the lines are those of the plane.
TEST_F(ContourCommandTest, ThreadCountDoesNotChangeTheLines) {
    // The single-thread run comes first and becomes the reference for its format; the runs with 3
    // and 16 threads must then match it byte for byte, which also fixes the order of the lines in
    // the file.
    for (const std::string extension : {".txt", ".geojson"}) {
        std::string reference;
        for (const std::string threads : {"1", "3", "16"}) {
            const std::string out = "t" + threads + extension;
            const RunResult r =
                Run({"contour", "plane.dfg", "--interval", "0.5", "--threads", threads, "-o", out});
            ASSERT_EQ(r.status, 0) << r.err;
            // From 0 to 30 in steps of 0.5 there are 30 / 0.5 + 1 = 61 levels. The summary counts
            // levels, not lines, so it is one more than the number of features checked below.
            EXPECT_NE(r.out.find("61 levels, interval 0.5"), std::string::npos) << r.out;
            const std::string bytes = ReadBytes(Path(out));
            if (reference.empty()) {
                reference = bytes;
            }
            EXPECT_EQ(bytes, reference) << extension << ", " << threads << " threads";
        }
        // Checking the reference alone is enough, since the other outputs have been compared with
        // it. The GeoJSON is used because it carries the coordinates with the precision the
        // tolerance asks for.
        if (extension == ".geojson") {
            const std::vector<Feature> features = ReadFeatures(reference);
            // One straight line a level from 0 (around the corner node, the only one not above
            // it) to 29.5; nothing is above 30.
            EXPECT_EQ(features.size(), 60u);
            for (const Feature& f : features) {
                for (const auto& [x, y] : f.points) {
                    EXPECT_NEAR(Plane(x, y), f.level, 1e-9);
                }
            }
        }
    }
}

// Looks at the text of the levels, not only their values: a number read back could hide a level
// written with a long tail of digits.
TEST_F(ContourCommandTest, GeoJsonLevelsAreTheirShortestDecimals) {
    // z = 90 + 0.02 x over [0, 300]: z from 90 to 96. Interval 0.7 gives the multiples 129 to 137
    // of 0.7; as products two of them are 95.19999999999999 and 95.89999999999999, as levels they
    // are the decimals 95.2 and 95.9. A listed level keeps the text it was given.
    WriteDfg(Path("ramp.dfg"), 31, 11, 0.0, 0.0, 10.0, 10.0,
             [](double x, double) { return 90.0 + 0.02 * x; });
    const struct {
        std::string name;
        std::vector<std::string> options;
        std::vector<std::string> levels;  // as written, lowest first
    } cases[] = {
        {"interval 0.7",
         {"--interval", "0.7"},
         {"90.3", "91", "91.7", "92.4", "93.1", "93.8", "94.5", "95.2", "95.9"}},
        {"listed levels", {"--levels", "95.2,93.125"}, {"93.125", "95.2"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"contour", "ramp.dfg", "-o", "c.geojson", "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = Run(arguments);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const std::string text = ReadBytes(Path("c.geojson"));
        std::vector<std::string> written;
        // Collects each level as text, from after the colon up to the next closing brace. This
        // relies on the level being the last property in its object.
        for (std::size_t at = text.find("\"level\":"); at != std::string::npos;
             at = text.find("\"level\":", at + 1)) {
            const std::size_t start = at + 8;
            written.push_back(text.substr(start, text.find('}', start) - start));
        }
        // Sorts by value, because unique removes only neighbouring repeats and a level may have
        // several lines. It also lets the listed levels 95.2,93.125 be compared lowest first,
        // whatever order they have in the file.
        std::sort(written.begin(), written.end(), [](const std::string& a, const std::string& b) {
            return std::stod(a) < std::stod(b);
        });
        written.erase(std::unique(written.begin(), written.end()), written.end());
        EXPECT_EQ(written, c.levels) << c.name;
        // The lines were traced at those levels: x = (level - 90) / 0.02 along each.
        for (const Feature& f : ReadFeatures(text)) {
            for (const auto& [x, y] : f.points) {
                EXPECT_NEAR(90.0 + 0.02 * x, f.level, 1e-9) << c.name;
            }
        }
    }
}

// Clips with a border and checks every vertex, then repeats the run without the border to show
// that the check can fail at all.
TEST_F(ContourCommandTest, BorderClipsTheLines) {
    // The corners lie 130 from the centre (150, 150). The file opens with a comment line and does
    // not repeat the first corner at the end, so the border reader has to cope with both.
    File("border.csv", "# a diamond inside the grid\n150,20\n280,150\n150,280\n20,150\n");
    const RunResult r = Run(
        {"contour", "plane.dfg", "--border", "border.csv", "--interval", "2", "-o", "c.geojson"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Feature> features = ReadFeatures(ReadBytes(Path("c.geojson")));
    ASSERT_FALSE(features.empty());
    for (const Feature& f : features) {
        for (const auto& [x, y] : f.points) {
            // Inside the diamond |x - 150| + |y - 150| <= 130 (the edge belongs to it).
            EXPECT_LE(std::fabs(x - 150.0) + std::fabs(y - 150.0), 130.0 + 1e-9) << x << "," << y;
        }
    }
    // Without the border some vertices lie outside the diamond.
    ASSERT_EQ(Run({"contour", "plane.dfg", "--interval", "2", "-o", "all.geojson"}).status, 0);
    bool outside = false;
    for (const Feature& f : ReadFeatures(ReadBytes(Path("all.geojson")))) {
        for (const auto& [x, y] : f.points) {
            // 131 leaves a margin over the half-width of 130, so a vertex that only touches the
            // edge is not counted as outside.
            outside = outside || std::fabs(x - 150.0) + std::fabs(y - 150.0) > 131.0;
        }
    }
    EXPECT_TRUE(outside);
}

// Area of the square [0, 300]^2 where the plane 0.06 x + 0.04 y lies at or below the level: the
// square cut by the half-plane (Sutherland-Hodgman), by the shoelace formula.
double PlaneAreaBelow(double level) {
    // The corners run counter-clockwise, which makes the shoelace sum positive. For level 10 the
    // corner values are 0, 18, 30 and 12, so only the first corner is kept. The cuts fall at x =
    // 166.67 and y = 250 and give a triangle of 0.5 * 166.67 * 250 = 20833.33.
    std::vector<std::pair<double, double>> square = {{0, 0}, {300, 0}, {300, 300}, {0, 300}};
    std::vector<std::pair<double, double>> cut;
    auto value = [](const std::pair<double, double>& p) {
        return 0.06 * p.first + 0.04 * p.second;
    };
    // Walks the edges in order, the last one leading back to the first corner. A corner inside is
    // kept, and an edge whose ends lie on different sides adds its crossing point, so the result
    // stays in order around its outline.
    for (std::size_t k = 0; k < square.size(); ++k) {
        const auto& p = square[k];
        const auto& q = square[(k + 1) % square.size()];
        const bool pIn = value(p) <= level;
        const bool qIn = value(q) <= level;
        if (pIn) {
            cut.push_back(p);
        }
        if (pIn != qIn) {
            // The division cannot be by zero: one end is at or below the level and the other above
            // it, so their values differ.
            const double t = (level - value(p)) / (value(q) - value(p));
            cut.emplace_back(p.first + t * (q.first - p.first),
                             p.second + t * (q.second - p.second));
        }
    }
    double twice = 0.0;
    // With nothing cut out the loop does not run, so the remainder by the size is never taken with
    // zero and the area is 0.
    for (std::size_t k = 0; k < cut.size(); ++k) {
        const auto& p = cut[k];
        const auto& q = cut[(k + 1) % cut.size()];
        twice += p.first * q.second - q.first * p.second;
    }
    return 0.5 * twice;
}

// Area of a GeoJSON MultiPolygon's rings (holes are clockwise and subtract).
double MultiPolygonArea(const JsonValue& coordinates) {
    // Adds up signed areas over all rings. A hole needs no special case, as its direction alone
    // makes its share negative.
    double area = 0.0;
    for (const JsonValue& polygon : coordinates.items) {
        for (const JsonValue& ring : polygon.items) {
            // A closed ring of three corners has four positions, the first being repeated at the
            // end.
            EXPECT_GE(ring.items.size(), 4u);
            const JsonValue& first = ring.items.front();
            const JsonValue& last = ring.items.back();
            EXPECT_EQ(first[0].number, last[0].number);  // closed in the file
            EXPECT_EQ(first[1].number, last[1].number);
            double twice = 0.0;
            // Stops one position early because the last one repeats the first; the closing edge is
            // already there and no wrap-around is needed.
            for (std::size_t k = 0; k + 1 < ring.items.size(); ++k) {
                twice += ring[k][0].number * ring[k + 1][1].number -
                         ring[k + 1][0].number * ring[k][1].number;
            }
            area += 0.5 * twice;
        }
    }
    return area;
}

// Checks the bounds of each band in order, its area, and the area of all bands together, which
// must fill the grid or the border without gap or overlap.
TEST_F(ContourCommandTest, FilledWritesTheBandsBetweenTheLevels) {
    const double kNull = std::numeric_limits<double>::quiet_NaN();  // a null bound
    File("border.csv", "# a diamond inside the grid\n150,20\n280,150\n150,280\n20,150\n");
    // The first case lists its levels out of order and still expects ascending bands. With
    // interval 12.5 the lowest value, 0, is itself a level, so no open band lies below it. The
    // diamond's area is 2 * 130 * 130 = 33800.
    const struct {
        std::string name;
        std::vector<std::string> options;
        std::vector<std::pair<double, double>> bands;  // lower, upper; NaN for null
        double area;                                   // all bands together
    } cases[] = {
        {"levels", {"--levels", "20,10"}, {{kNull, 10}, {10, 20}, {20, kNull}}, 90000.0},
        {"interval", {"--interval", "12.5"}, {{0, 12.5}, {12.5, 25}, {25, kNull}}, 90000.0},
        {"border",
         {"--levels", "10,20", "--border", "border.csv"},
         {{kNull, 10}, {10, 20}, {20, kNull}},
         2.0 * 130.0 * 130.0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"contour", "plane.dfg", "--filled", "-o",
                                              "b.geojson"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult r = Run(arguments);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.out.find("band polygons at"), std::string::npos) << r.out;
        const JsonValue json = ParseJson(ReadBytes(Path("b.geojson")));
        const JsonValue& features = json["features"];
        // Stops the test here if the count is wrong, because the loop below indexes the features
        // by band.
        ASSERT_EQ(features.items.size(), c.bands.size()) << c.name;
        double total = 0.0;
        for (std::size_t k = 0; k < c.bands.size(); ++k) {
            const JsonValue& properties = features[k]["properties"];
            const auto [lower, upper] = c.bands[k];
            for (const auto& [key, expected] : {std::pair{"lower", lower}, {"upper", upper}}) {
                // NaN compares unequal even to itself, so an open end is told by isnan and has to
                // be a JSON null in the file.
                if (std::isnan(expected)) {
                    EXPECT_EQ(properties[key].kind, JsonValue::Kind::kNull) << c.name;
                } else {
                    EXPECT_EQ(properties[key].number, expected) << c.name << " " << key;
                }
            }
            EXPECT_EQ(features[k]["geometry"]["type"].text, "MultiPolygon");
            const double area = MultiPolygonArea(features[k]["geometry"]["coordinates"]);
            total += area;
            // PlaneAreaBelow knows only the whole square, so with a border just the total is
            // checked. For levels 10 and 20 the areas below are 20833.33 and 69166.67, which makes
            // the middle band 48333.33.
            if (c.name != "border") {
                // The plane's band by another route: the square cut at the two levels.
                const double below = std::isnan(upper) ? 90000.0 : PlaneAreaBelow(upper);
                const double above = std::isnan(lower) ? 0.0 : PlaneAreaBelow(lower);
                EXPECT_NEAR(area, below - above, 1e-9 * 90000.0) << c.name << " band " << k;
            }
        }
        EXPECT_NEAR(total, c.area, 1e-9 * c.area) << c.name;
        // An extra check by GDAL where ogrinfo is installed; without it the checks above still
        // run.
        if (HaveProgram("ogrinfo")) {
            for (const OgrFeatureCheck& feature : OgrCheckFeatures(Path("b.geojson"))) {
                EXPECT_EQ(feature.reason, "Valid Geometry") << c.name;
            }
        }
    }
}

// The bands through GDAL: a GeoPackage layer "bands" and a shapefile, each a MultiPolygon per
// band with the real fields lower and upper (NULL for the open ends), in the --crs system (as the
// GeoJSON's crs member names it), valid for GEOS, and each band's area the GeoJSON's. A cone, so
// that the bands have holes.
TEST_F(ContourCommandTest, FilledBandsGoToGeoPackageAndShapefile) {
    VARO_SKIP_WITHOUT_PROGRAMS("ogrinfo") << "(Debian gdal-bin) GDAL read-back skipped";
    // The value is the distance from (150, 150) divided by 10, so levels 5 and 10 are circles with
    // radii 50 and 100. Both fit in the grid, and the corners reach about 21.2, which leaves an
    // open band outside the larger circle.
    WriteDfg(Path("cone.dfg"), 31, 31, 0.0, 0.0, 10.0, 10.0,
             [](double x, double y) { return std::hypot(x - 150.0, y - 150.0) / 10.0; });
    const std::vector<std::string> options = {"--levels", "5,10", "--crs", "EPSG:32631", "-q"};
    // The three runs share their options and differ only in the output name, so any difference in
    // the bands comes from the file format.
    auto run = [&](const std::string& output) {
        std::vector<std::string> arguments = {"contour", "cone.dfg", "--filled", "-o", output};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return Run(arguments);
    };
    // The GeoJSON is the reference: its areas are compared below with those GDAL reads from the
    // other two files.
    ASSERT_EQ(run("b.geojson").status, 0);
    const JsonValue geojson = ParseJson(ReadBytes(Path("b.geojson")));
    EXPECT_NE(geojson["crs"]["properties"]["name"].text.find("32631"), std::string::npos);
    const JsonValue features = geojson["features"];
    ASSERT_EQ(features.items.size(), 3u);
    // A shapefile does not tell polygons from multi-polygons.
    const struct {
        std::string output, layer, geometry, type;
    } cases[] = {{"b.gpkg", "bands", "geom", "Multi Polygon"},
                 {"b.shp", "b", "geometry", "Polygon"}};
    // The formats name things differently: the GeoPackage layer is called bands with a geometry
    // column geom, while a shapefile's layer takes the file's name, b.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult r = run(c.output);
        ASSERT_EQ(r.status, 0) << r.err;
        const CommandOutput info =
            RunCommand("ogrinfo -so " + Quoted(Path(c.output)) + " " + c.layer, false);
        EXPECT_NE(info.out.find("Geometry: " + c.type + "\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Feature Count: 3"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("lower: Real"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("upper: Real"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("32631"), std::string::npos) << "the layer's system";
        const std::vector<OgrFeatureCheck> read =
            OgrCheckFeatures(Path(c.output), c.layer, c.geometry, {"lower", "upper"});
        ASSERT_EQ(read.size(), 3u);
        // Kept as text because an open end is read back as (null). Real bounds are compared as
        // numbers below, so 5 and 5.0 count as equal.
        const std::vector<std::vector<std::string>> bounds = {
            {"(null)", "5"}, {"5", "10"}, {"10", "(null)"}};
        for (std::size_t k = 0; k < read.size(); ++k) {
            EXPECT_EQ(read[k].reason, "Valid Geometry") << k;
            ASSERT_EQ(read[k].fields.size(), 2u);
            for (int b = 0; b < 2; ++b) {
                if (bounds[k][b] == "(null)") {
                    EXPECT_EQ(read[k].fields[b], "(null)") << k;
                } else {
                    EXPECT_EQ(std::stod(read[k].fields[b]), std::stod(bounds[k][b])) << k;
                }
            }
            const double area = MultiPolygonArea(features[k]["geometry"]["coordinates"]);
            EXPECT_NEAR(read[k].area, area, 1e-9 * 90000.0) << k;
        }
        // The middle band is a ring round the cone's top: a polygon with a hole.
        EXPECT_NEAR(read[1].area, M_PI * (100.0 * 100.0 - 50.0 * 50.0), 0.02 * 90000.0);
    }
    // A shapefile is several files, and the .dbf beside it holds the lower and upper fields.
    EXPECT_TRUE(std::filesystem::exists(Path("b.dbf")));
    // Nothing hidden may be left next to the finished outputs, such as a part written under a
    // temporary name.
    EXPECT_TRUE(HiddenFiles().empty());
}

// Checks the text format at three depths: the fixed header lines, the line ends byte by byte, and
// the coordinates of one record.
TEST_F(ContourCommandTest, DrawingTextHasHeaderRecordsAndCrLf) {
    const RunResult r = Run({"contour", "plane.dfg", "--levels", "12,20", "-o", "c.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadBytes(Path("c.txt"));
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Layer M background");
    EXPECT_EQ(lines[1], "grid3D");
    EXPECT_EQ(lines[2], "plane.dfg");
    // A record is named after its level, with a whole level written without decimals. The CR LF on
    // both sides shows that the name has a line to itself.
    EXPECT_NE(text.find("\r\nPline.12\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nPline.20\r\n"), std::string::npos);
    // Every line ends in CR LF.
    std::size_t lf = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\n') {
            ++lf;
            EXPECT_TRUE(k > 0 && text[k - 1] == '\r') << "bare LF at byte " << k;
        }
    }
    EXPECT_EQ(lf, lines.size());
    // Vertices of the Pline.12 record lie on the plane's level line.
    bool in12 = false;
    int vertices = 0;
    for (const std::string& line : lines) {
        // Each Pline. line starts a new record, and in12 stays set only until the next one. Level
        // 12 may have several records, and the vertices of all of them are checked.
        if (line.rfind("Pline.", 0) == 0) {
            in12 = line == "Pline.12";
            continue;
        }
        double x = 0.0;
        double y = 0.0;
        // sscanf returns 2 only for a line that begins with a pair of numbers, so other lines are
        // passed over.
        if (in12 && std::sscanf(line.c_str(), "%lf,%lf", &x, &y) == 2) {
            // Four decimals move a coordinate by at most 0.00005 and the plane's value by at most
            // 0.000005, well within the tolerance.
            EXPECT_NEAR(Plane(x, y), 12.0, 1e-3);  // four decimals in the file
            ++vertices;
        }
    }
    // Without a minimum the test would pass if no vertex had been read at all.
    EXPECT_GT(vertices, 6);
}

// Has GDAL count the features of the file and compares with this file's own scanner, so a line
// that either of them fails to read shows up as a difference.
TEST_F(ContourCommandTest, GeoJsonReadsBackWithOgrinfo) {
    VARO_SKIP_WITHOUT_PROGRAMS("ogrinfo") << "(Debian gdal-bin) GDAL read-back skipped";
    ASSERT_EQ(Run({"contour", "plane.dfg", "--interval", "5", "-o", "c.geojson"}).status, 0);
    const std::size_t ours = ReadFeatures(ReadBytes(Path("c.geojson"))).size();
    const CommandOutput info =
        RunCommand("ogrinfo -ro -al -so '" + Path("c.geojson").string() + "'");
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Geometry: Line String"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Feature Count: " + std::to_string(ours)), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("level: "), std::string::npos) << info.out;
}

// Splits the plane in two with undefined nodes and expects contours on both sides but none across.
TEST_F(ContourCommandTest, UndefinedNodesBreakTheLines) {
    // A column of undefined nodes at x = 150: no vertex may fall within a cell of it.
    WriteDfg(Path("gap.dfg"), 31, 31, 0.0, 0.0, 10.0, 10.0,
             [](double x, double y) { return x == 150.0 ? -999999.0 : 0.06 * x + 0.04 * y; });
    ASSERT_EQ(Run({"contour", "gap.dfg", "--interval", "3", "-o", "c.geojson"}).status, 0);
    const std::vector<Feature> features = ReadFeatures(ReadBytes(Path("c.geojson")));
    ASSERT_FALSE(features.empty());
    bool left = false;
    bool right = false;
    for (const Feature& f : features) {
        for (const auto& [x, y] : f.points) {
            // The cells touching the column reach from 140 to 160. The bounds are strict, so a
            // line may end exactly on the last defined column on its side.
            EXPECT_FALSE(x > 140.0 && x < 160.0) << x << "," << y;
        }
        // The first vertex can stand for the whole line, since the loop below makes sure that the
        // line does not change sides.
        left = left || f.points.front().first < 140.0;
        right = right || f.points.front().first > 160.0;
        // A line stays on one side of the gap.
        for (const auto& [x, y] : f.points) {
            EXPECT_EQ(x < 150.0, f.points.front().first < 150.0);
        }
    }
    // Both halves must have lines; dropping one of them would satisfy the checks above.
    EXPECT_TRUE(left && right);
}

// Each case must fail with one line on standard error, and without leaving an output file or a
// hidden one behind.
TEST_F(ContourCommandTest, RefusesGridsItCannotContour) {
    // A flat grid has the same lowest and highest value, so no interval can be derived from its
    // range; that is why the message asks for --levels.
    WriteDfg(Path("flat.dfg"), 5, 5, 0.0, 0.0, 1.0, 1.0, [](double, double) { return 7.0; });
    WriteDfg(Path("empty.dfg"), 5, 5, 0.0, 0.0, 1.0, 1.0, [](double, double) { return -999999.0; });
    // A Surfer text grid under a .dfg name: the content has to be examined, as the extension alone
    // would let it through.
    File("text.dfg", "DSAA\n2 2\n0 1\n0 1\n0 1\n0 1\n0 1\n");
    // The tiny interval would give 30 / 1e-9, some 30 thousand million levels, and has to be
    // refused before they are built. Its message shows the number as the program prints it, 1e-09,
    // not as it was typed.
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {"missing grid",
         {"contour", "none.dfg", "-o", "c.txt"},
         "none.dfg: cannot open grid file: No such file or directory"},
        {"not a DFG grid", {"contour", "text.dfg", "-o", "c.txt"}, "text.dfg: not a DFG grid"},
        {"flat grid",
         {"contour", "flat.dfg", "-o", "c.txt"},
         "flat.dfg: the grid is flat (z 7 to 7), no contour interval; give --levels"},
        {"no defined node",
         {"contour", "empty.dfg", "-o", "c.txt"},
         "empty.dfg: the grid has no defined node"},
        {"tiny interval",
         {"contour", "plane.dfg", "--interval", "1e-9", "-o", "c.txt"},
         "--interval 1e-09 gives more than 10000 levels"},
        {"negative interval",
         {"contour", "plane.dfg", "--interval", "-2", "-o", "c.txt"},
         "the interval must be positive"},
        {"missing border",
         {"contour", "plane.dfg", "--border", "b.csv", "-o", "c.txt"},
         "b.csv: cannot open border file"},
        {"filled into drawing text",
         {"contour", "plane.dfg", "--filled", "-o", "c.txt"},
         "c.txt: --filled writes polygons, which drawing text does not hold; give -o a "
         ".geojson, .gpkg or .shp name"},
    };
    for (const auto& c : cases) {
        const RunResult r = Run(c.arguments);
        // Asks only for a failure, not for a particular status, because the table mixes option
        // mistakes with files that cannot be used.
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.name << ": " << r.err;
        // The cases share the output name c.txt, so a file left by one would make the later ones
        // fail too.
        EXPECT_FALSE(std::filesystem::exists(Path("c.txt"))) << c.name;
        EXPECT_TRUE(HiddenFiles().empty()) << c.name;
    }
}

}  // namespace
}  // namespace varo_test
