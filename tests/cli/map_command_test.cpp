// varo map and varo demo: the folder of outputs on the bundled demo data, the picture (an SVG
// with an embedded PNG relief, contours, faults, border and samples) rendered by librsvg, the
// GeoJSON layers and grids read back by GDAL, and the DFG grid contoured again.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/grid_file_readers.h"

namespace varo_test {
namespace {

// The folder comes from the build as a string literal. The tests append "/samples.csv" and the
// like, so it needs no slash at its end.
const std::string kData = VARO_DEMO_DATA_DIR;

// The search moves on by one character after a match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Decoding ends at the first character outside the alphabet, be it the padding or the quote that
// closes an attribute, so a caller can pass all the text from the data onwards. "iVBO" holds the
// values 34, 21, 1 and 14 and gives the bytes 0x89, 'P' and 'N'.
std::vector<std::uint8_t> DecodeBase64(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            break;
        // At most 6 undelivered bits are waiting here, so 12 are enough after the shift. Older
        // bits run off the top of the unsigned buffer, which is well defined.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Six new bits complete at most one byte, so an if is enough. Bits left over at the end of
        // the data are dropped.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

// The caller makes sure that four bytes exist from `at` on. The bytes 0, 0, 4 and 0xB0 give 1200.
// The high bytes are widened to 32 unsigned bits before the shift, as a top byte of 0x80 or more
// would not fit a signed int.
std::uint32_t BigEndian(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Mostly a point in page units, with y running down. The fault gap test also keeps the border's
// map coordinates in this type before it converts them.
struct PagePoint {
    double x = 0.0, y = 0.0;
};

// The vertices of SVG path data made of M, L and Z and coordinate pairs ("M1 2L3 4 5 6Z").
std::vector<PagePoint> PathVertices(std::string data) {
    // With the letters blanked, the example above reads as the pairs 1 2, 3 4 and 5 6. The closing
    // Z adds no vertex, so the first point is not repeated at the end. The blanking works on the
    // function's own copy of the text.
    for (char& c : data) {
        if (c == 'M' || c == 'L' || c == 'Z') {
            c = ' ';
        }
    }
    std::istringstream in(data);
    std::vector<PagePoint> points;
    PagePoint p;
    // Reading ends at the first thing that is not a number, such as an arc command, and an x
    // without its y is dropped.
    while (in >> p.x >> p.y) {
        points.push_back(p);
    }
    return points;
}

// The text between `start` (at or after `from`) and the next `end`; empty when missing.
std::string Between(const std::string& text, const std::string& start, const std::string& end,
                    std::size_t from = 0) {
    // A `from` of npos, as a failed search returns it, finds nothing and gives the empty text.
    // Where the result goes into std::stod, the empty text throws, so a missing attribute fails
    // the test rather than passing as zero.
    const auto at = text.find(start, from);
    if (at == std::string::npos) {
        return "";
    }
    // The search for the end starts behind the start text, because that may contain the end
    // itself: the start <path d=" already holds the quote that is looked for.
    const auto stop = text.find(end, at + start.size());
    return stop == std::string::npos ? ""
                                     : text.substr(at + start.size(), stop - at - start.size());
}

// The red, green and blue of a pixel of a rendered PNG, read by GDAL.
std::vector<int> PixelAt(const std::string& png, double x, double y) {
    // gdallocationinfo takes a column and a row and prints one band value a line with -valonly.
    // Page coordinates can serve as pixel positions because the picture is drawn at one pixel per
    // page unit; a fraction is rounded, 10.6 to 11.
    const CommandOutput info =
        RunCommand("gdallocationinfo -valonly '" + png + "' " + std::to_string(std::lround(x)) +
                   " " + std::to_string(std::lround(y)));
    std::istringstream in(info.out);
    std::vector<int> bands;
    int v = 0;
    while (in >> v) {
        bands.push_back(v);
    }
    // A fourth band, the alpha, is cut off, and bands that were not read become -1, a value no
    // 8-bit colour has.
    bands.resize(3, -1);
    return bands;
}

// The red, green and blue of many pixels of a rendered RGBA PNG, in one run of GDAL: one entry
// per point, in order (fewer when GDAL answers fewer).
std::vector<std::vector<int>> PixelsAt(const std::string& png, const std::vector<PagePoint>& at) {
    std::string queries;
    for (const PagePoint& p : at) {
        // Without a position on the command line, gdallocationinfo reads one from each line of its
        // standard input, so a single process answers all the points.
        queries += std::to_string(std::lround(p.x)) + " " + std::to_string(std::lround(p.y)) + "\n";
    }
    // The list is written beside the picture and stays there after the call.
    const std::string list = png + ".queries";
    WriteBytes(list, queries);
    const CommandOutput info =
        RunCommand("gdallocationinfo -valonly '" + png + "' < '" + list + "'");
    std::istringstream in(info.out);
    std::vector<std::vector<int>> pixels;
    std::vector<int> rgba(4);
    // Four numbers make one point, so the picture must have four bands. A point without an answer
    // would shift the later ones forward, which is why callers compare the number of entries with
    // the number of points.
    while (in >> rgba[0] >> rgba[1] >> rgba[2] >> rgba[3]) {
        pixels.push_back({rgba[0], rgba[1], rgba[2]});
    }
    return pixels;
}

// A contour label of map.svg: its centre, its turn in degrees and its text.
struct PageLabel {
    double x = 0.0, y = 0.0, angle = 0.0;
    std::string text;
};

// A label is recognised by its outline attribute followed directly by a rotation. The same mark is
// counted in the picture test, so a change to the order of these attributes in the writer affects
// both.
std::vector<PageLabel> ContourLabels(const std::string& svg) {
    std::vector<PageLabel> labels;
    const std::string mark = "paint-order=\"stroke\" transform=\"rotate(";
    for (auto at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        // Forty characters are room enough for the three numbers and avoid copying the rest of the
        // document for each label.
        std::istringstream turn(svg.substr(at + mark.size(), 40));
        PageLabel label;
        turn >> label.angle >> label.x >> label.y;
        // The first ">" after the mark closes the opening tag, so the text between it and </text>
        // is the label as printed.
        label.text = Between(svg, ">", "</text>", at);
        labels.push_back(label);
    }
    return labels;
}

// The centres of the sample dots of a dots path ("M x-r y" then two arcs of radius r).
std::vector<PagePoint> DotCentres(const std::string& svg, double radius) {
    std::vector<PagePoint> centres;
    // The search for the path starts 40 characters before the first arc, so that it finds the
    // opening of the path that holds this arc. Without dots, find returns npos, the start lies
    // beyond the text and the result is an empty list.
    const std::string arcs = Between(svg, "<path d=\"", "\"", svg.find("a1.7 1.7 0 1 0") - 40);
    std::istringstream in(arcs);
    std::string part;
    // Splitting at M leaves an empty piece before the first dot; it has no numbers and is passed
    // over.
    while (std::getline(in, part, 'M')) {
        std::istringstream xy(part);
        PagePoint p;
        if (xy >> p.x >> p.y) {
            // Each dot begins at its leftmost point, so the centre lies one radius to the right: a
            // start of 98.3 with radius 1.7 gives 100.
            centres.push_back({p.x + radius, p.y});
        }
    }
    return centres;
}

// The corners of the rectangle the label's letters cover: DejaVu Sans advances about 0.55 of
// the size a character, and the letters stand within about 0.7 of the size across.
std::vector<PagePoint> LetterCorners(const PageLabel& label) {
    // Half the length and, below, half the height, measured from the centre for letters of size
    // 10.5. A label of four characters such as "2100" reaches 0.55 * 10.5 * 4 / 2 = 11.55 to each
    // side along its line and 3.675 across it.
    const double length = 0.55 * 10.5 * static_cast<double>(label.text.size()) / 2.0;
    const double height = 0.35 * 10.5;
    // (ux, uy) points along the text and (-uy, ux) across it. As y runs down the page, a positive
    // angle turns the text clockwise, as in SVG.
    const double ux = std::cos(label.angle * M_PI / 180.0);
    const double uy = std::sin(label.angle * M_PI / 180.0);
    std::vector<PagePoint> corners;
    // The corners go round the rectangle in one fixed direction. DistanceFromQuad depends on it
    // for its inside test.
    for (const auto& [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
        corners.push_back({label.x + a * length * ux - b * height * uy,
                           label.y + a * length * uy + b * height * ux});
    }
    return corners;
}

// Separating axes of two convex quadrilaterals.
bool QuadsOverlap(const std::vector<PagePoint>& a, const std::vector<PagePoint>& b) {
    // Two convex shapes are apart exactly when the normal of some edge separates their
    // projections, so the edges of both have to be tried. Each quadrilateral must have four
    // corners in order round its outline.
    for (const auto* quad : {&a, &b}) {
        for (std::size_t k = 0; k < 4; ++k) {
            const PagePoint& p = (*quad)[k];
            const PagePoint& q = (*quad)[(k + 1) % 4];
            // The normal is not scaled to length one; both projections carry the same factor, so
            // comparing them is still right.
            const double nx = q.y - p.y;
            const double ny = p.x - q.x;
            auto range = [&](const std::vector<PagePoint>& r) {
                double lo = 1e300, hi = -1e300;
                for (const PagePoint& c : r) {
                    lo = std::min(lo, c.x * nx + c.y * ny);
                    hi = std::max(hi, c.x * nx + c.y * ny);
                }
                return std::pair{lo, hi};
            };
            const auto [alo, ahi] = range(a);
            const auto [blo, bhi] = range(b);
            // The comparisons are strict, so two boxes that merely touch count as overlapping.
            if (ahi < blo || bhi < alo) {
                return false;
            }
        }
    }
    return true;
}

// The distance of a point from a convex quadrilateral (0 inside).
double DistanceFromQuad(const std::vector<PagePoint>& quad, const PagePoint& p) {
    // A point is inside when it lies on the same side of all four edges. The sign tested is the
    // one for corners in the order LetterCorners gives; in the opposite order an inner point would
    // be taken for an outer one.
    bool inside = true;
    double nearest = 1e300;
    for (std::size_t k = 0; k < 4; ++k) {
        const PagePoint& a = quad[k];
        const PagePoint& b = quad[(k + 1) % 4];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        inside = inside && cross >= 0.0;
        const double length2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
        // t is the foot of the perpendicular as a share of the edge. Clamping it to 0 and 1 makes
        // the nearest point a corner when the foot falls beyond an end. Neighbouring corners must
        // differ, as the squared length is the divisor.
        const double t =
            std::clamp(((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / length2, 0.0, 1.0);
        nearest =
            std::min(nearest, std::hypot(p.x - a.x - t * (b.x - a.x), p.y - a.y - t * (b.y - a.y)));
    }
    return inside ? 0.0 : nearest;
}

// The "level" of every feature of a contours.geojson, in file order.
std::vector<double> GeoJsonLevels(const std::string& json) {
    // A level that has several lines appears once for each of them, so callers that want the
    // distinct levels sort the list and remove repeats.
    std::vector<double> levels;
    const std::string key = "\"level\":";
    for (auto at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        // std::stod reads the number at the front and stops at the comma or brace behind it, so
        // the piece may run past the value.
        levels.push_back(std::stod(json.substr(at + key.size(), 30)));
    }
    return levels;
}

// The filled bands of a banded map.svg, in the order drawn: each band's fill and its rings in
// page coordinates, one per subpath.
struct SvgBand {
    std::vector<int> fill;  // red, green, blue
    std::vector<std::vector<PagePoint>> rings;
};

std::vector<SvgBand> BandPaths(const std::string& svg) {
    std::vector<SvgBand> bands;
    // The fill rule marks the paths of the bands. The tests rely on their order in the file, from
    // the lowest z to the highest.
    const std::string mark = "fill-rule=\"nonzero\"";
    for (auto at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        // The mark stands behind the path data in the element, so the search goes back to the
        // nearest path start; data and fill are then read forward from there.
        const auto start = svg.rfind("<path d=\"", at);
        const std::string data = Between(svg, "<path d=\"", "\"", start);
        const std::string fill = Between(svg, "fill=\"#", "\"", start);
        SvgBand& band = bands.emplace_back();
        // Two hexadecimal digits for each channel: "a50026" becomes 165, 0 and 38.
        band.fill = {std::stoi(fill.substr(0, 2), nullptr, 16),
                     std::stoi(fill.substr(2, 2), nullptr, 16),
                     std::stoi(fill.substr(4, 2), nullptr, 16)};
        std::istringstream subpaths(data);
        std::string ring;
        while (std::getline(subpaths, ring, 'M')) {
            // The piece before the first M is empty and is not a ring. Each later piece is one
            // closed outline, either an outer edge or a hole.
            if (!ring.empty()) {
                band.rings.push_back(PathVertices(ring));
            }
        }
    }
    return bands;
}

// The value as the map's texts print it (up to six significant digits, no trailing zeros).
std::string Shown(double value) {
    // A stream's default format gives "25" for 25.0 and "2.5" for 2.5, where std::to_string would
    // add six decimals and the search in the picture would miss.
    std::ostringstream text;
    text << value;
    return text.str();
}

// The shoelace area of a ring of page points, positive for rings counter-clockwise on the map
// (clockwise on the page, whose y runs down).
double MapOrientedArea(const std::vector<PagePoint>& ring) {
    double twice = 0.0;
    // `previous` starts at the last vertex, so the closing edge is included although the ring does
    // not repeat its first point.
    for (std::size_t k = 0, previous = ring.size() - 1; k < ring.size(); previous = k++) {
        twice += ring[previous].x * ring[k].y - ring[k].x * ring[previous].y;
    }
    // The sign is turned because y runs down. The page points (0,0), (1,0), (1,1), (0,1) go right
    // and then down, the sum is 2 and the result -1, the sign of a hole.
    return -0.5 * twice;
}

// The colour bar of map.svg: its box, its strips' colours from top to bottom, and its ticks'
// values and heights.
struct ColourBar {
    // In page units. A tick at height y stands at the share (y - top) / height of the bar, 0 at
    // its top and 1 at its bottom.
    double top = 0.0, height = 0.0;
    std::vector<std::vector<int>> strips;          // red, green, blue
    std::vector<std::pair<double, double>> ticks;  // value, page y
};

ColourBar ColourBarOf(const std::string& svg) {
    ColourBar bar;
    // The bar's outline: the one unfilled rectangle in the bar's thin black stroke.
    const auto outlineAt =
        svg.rfind("<rect ", svg.find("fill=\"none\" stroke=\"#000000\" stroke-width=\"0.8\""));
    // The stroke attributes were searched first and the element's start backwards from them;
    // cutting the element out keeps the two reads below from picking up another rectangle's
    // numbers.
    const std::string outline = svg.substr(outlineAt, svg.find("/>", outlineAt) - outlineAt);
    // The space before y keeps the search from matching an attribute whose name merely ends in y.
    bar.top = std::stod(Between(outline, " y=\"", "\""));
    bar.height = std::stod(Between(outline, "height=\"", "\""));
    // The strips are recognised by their width of 22.0. A rectangle of that width without a fill
    // is the outline and is left out below; otherwise it would count as a strip with the colour of
    // a later element.
    const std::string strip = "width=\"22.0\" height=\"";
    for (auto at = svg.find(strip); at != std::string::npos; at = svg.find(strip, at + 1)) {
        const std::string fill = Between(svg, "fill=\"#", "\"", at);
        // Eleven is the length of fill="none". The test comes before the colour is converted,
        // since the colour found above belongs to another element when this one has no fill.
        if (svg.compare(svg.find("fill=\"", at), 11, "fill=\"none\"") == 0) {
            continue;
        }
        bar.strips.push_back({std::stoi(fill.substr(0, 2), nullptr, 16),
                              std::stoi(fill.substr(2, 2), nullptr, 16),
                              std::stoi(fill.substr(4, 2), nullptr, 16)});
    }
    // Tick texts are recognised by their x position. The mark ends right before the y value, so
    // the height can be read from the end of the mark.
    const std::string tick = "<text x=\"1030.0\" y=\"";
    for (auto at = svg.find(tick); at != std::string::npos; at = svg.find(tick, at + 1)) {
        const std::string element = svg.substr(at, svg.find("</text>", at) - at);
        if (element.find("bold") != std::string::npos) {
            continue;  // the end values
        }
        // First the printed value, which follows the end of the opening tag, then the height.
        bar.ticks.emplace_back(std::stod(element.substr(element.find('>') + 1)),
                               std::stod(element.substr(tick.size())));
    }
    return bar;
}

class MapCommandTest : public CliTest {
  protected:
    // The title holds <, > and &, so the picture is well formed only if they are escaped. No
    // smoothing or levels are given, so tests that use "facade" as the folder get the default
    // output to compare with.
    RunResult RunMap(const std::string& folder) {
        return Run({"map", kData + "/samples.csv", "--border", kData + "/border.csv", "--faults",
                    kData + "/faults.txt", "--step", "100", "--title", "Demo <top> & base",
                    "--units", "Depth (m)", "-o", folder});
    }
};

TEST_F(MapCommandTest, WritesEveryOutputIntoTheFolder) {
    const RunResult r = RunMap("out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    for (const std::string name :
         {"map.txt", "grid.grd", "grid.dfg", "grid.asc", "grid.tif", "contours.geojson",
          "border.geojson", "faults.geojson", "map.svg"}) {
        // Each file must exist and also be named in the report, so an output that is added or
        // dropped has to change in both places.
        EXPECT_TRUE(std::filesystem::is_regular_file(Path("out") / name)) << name;
        EXPECT_NE(r.out.find("out/" + name), std::string::npos) << name << " listed: " << r.out;
    }
    // No hidden file may stay behind among the outputs.
    for (const auto& entry : std::filesystem::directory_iterator(Path("out"))) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
    // The drawing file holds the mesh, the samples inside the border, the border and contours.
    const std::string drawing = ReadBytes(Path("out/map.txt"));
    EXPECT_NE(drawing.find("3dmesh"), std::string::npos);
    // The demo has 320 samples, and those outside the border are left out of the drawing, so the
    // count may be lower but not higher.
    EXPECT_GT(Count(drawing, "3dPoint  "), 200u);
    EXPECT_LE(Count(drawing, "3dPoint  "), 320u);
    // The search includes the carriage return, so it also requires the drawing to use CRLF line
    // ends.
    EXPECT_GT(Count(drawing, "\r\nPline."), 10u);

    // The grids agree with each other; the border's outside is undefined.
    const TestGrid asc = ReadEsriAscii(Path("out/grid.asc"));
    const TestGrid dfg = ReadDfgFile(Path("out/grid.dfg"));
    const TestGrid grd = ReadSurferAscii(Path("out/grid.grd"));
    ASSERT_EQ(asc.values.size(), dfg.values.size());
    // These two grids must give identical numbers after reading, undefined nodes included. The
    // Surfer grid is allowed a small difference instead, half a unit in the sixth decimal.
    EXPECT_EQ(asc.values, dfg.values);
    ASSERT_EQ(grd.values.size(), asc.values.size());
    EXPECT_EQ(grd.nx, asc.nx);
    EXPECT_DOUBLE_EQ(grd.x0, asc.x0);
    EXPECT_DOUBLE_EQ(grd.y0, asc.y0);
    // The Surfer grid blanks undefined nodes with Surfer's 1.70141e+38.
    for (std::size_t k = 0; k < asc.values.size(); ++k) {
        if (asc.values[k] == -999999.0) {
            EXPECT_EQ(grd.values[k], 1.70141e38) << k;
        } else {
            EXPECT_NEAR(grd.values[k], asc.values[k], 5e-7) << k;
        }
    }
    // Rows are counted from the south, so ny - 1 is the northernmost one.
    EXPECT_EQ(asc.At(0, asc.ny - 1), -999999.0) << "the north-west corner is outside";
    std::size_t defined = 0;
    for (const double v : asc.values) {
        if (v != -999999.0) {
            ++defined;
            EXPECT_GT(v, 1800.0);
            EXPECT_LT(v, 2600.0);
        }
    }
    // The range checks above would pass on a grid without values, so more than half of the nodes
    // must be defined.
    EXPECT_GT(defined, asc.values.size() / 2);
}

TEST_F(MapCommandTest, PictureHasReliefContoursFaultsAndSamples) {
    ASSERT_EQ(RunMap("out").status, 0);
    const std::string svg = ReadBytes(Path("out/map.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(svg.find("Demo &lt;top&gt; &amp; base"), std::string::npos) << "escaped title";
    EXPECT_NE(svg.find(">Depth (m)</text>"), std::string::npos) << "colour bar caption";
    // The relief: one embedded PNG of plausible size.
    const std::string marker = "data:image/png;base64,";
    ASSERT_EQ(Count(svg, marker), 1u);
    // The text passed on runs to the end of the document; the decoder stops by itself at the end
    // of the picture's data.
    const std::vector<std::uint8_t> png =
        DecodeBase64(svg.substr(svg.find(marker) + marker.size()));
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, name 4, data 13 and checksum 4.
    // With 33 bytes present the fixed positions read below exist.
    ASSERT_GT(png.size(), 33u);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    // The IHDR data begin at byte 16 with width and height, four bytes each, then the bit depth at
    // byte 24 and the colour type at byte 25.
    EXPECT_GT(BigEndian(png, 16), 100u);  // width
    EXPECT_GT(BigEndian(png, 20), 100u);  // height
    EXPECT_EQ(png[25], 6) << "RGBA, so that undefined nodes can be transparent";
    // Three faults (bold lines) plus the legend's sample; 320 sample dots in one path.
    EXPECT_EQ(Count(svg, "stroke-width=\"3.2\" stroke-linecap=\"round\" stroke-linejoin"), 3u);
    EXPECT_EQ(Count(svg, "a1.7 1.7 0 1 0 3.4 0"), 320u);
    // Index contours are labelled with their level.
    EXPECT_GT(Count(svg, "paint-order=\"stroke\" transform=\"rotate("), 3u);
    EXPECT_NE(svg.find("Index contour, every "), std::string::npos);
    EXPECT_NE(svg.find(" km</text>"), std::string::npos) << "scale bar";
}

TEST_F(MapCommandTest, AxesAreNamedAndTheColourBarShowsItsEnds) {
    ASSERT_EQ(RunMap("out").status, 0);
    const std::string svg = ReadBytes(Path("out/map.svg"));
    EXPECT_EQ(Count(svg, ">Easting</text>"), 1u);
    // One rotation by -90 degrees and one Northing text make 2, so the caption on the vertical
    // axis is there once and turned.
    EXPECT_EQ(Count(svg, "rotate(-90 ") + Count(svg, ">Northing</text>"), 2u);
    // The bar's ends: the smallest and largest defined node of the grid, to the whole metre (the
    // index levels are 100 apart).
    const TestGrid asc = ReadEsriAscii(Path("out/grid.asc"));
    // Undefined nodes are skipped, as -999999 would otherwise become the smallest value.
    double lo = 1e300;
    double hi = -1e300;
    for (const double v : asc.values) {
        if (v != -999999.0) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    for (const double end : {lo, hi}) {
        // The label is searched with the signs round it, so 2050 is not found inside a longer
        // number. An end at 2049.6 is expected as ">2050</text>".
        std::string label = ">";
        label += std::to_string(std::lround(end));
        label += "</text>";
        EXPECT_NE(svg.find(label), std::string::npos) << end;
    }
    EXPECT_EQ(svg.find("UTM zone"), std::string::npos) << "no system, no name";

    // The checks above need no outside program and have run by now. What follows uses --crs and is
    // skipped without gdalsrsinfo.
    VARO_SKIP_WITHOUT_PROGRAMS("gdalsrsinfo") << "(Debian gdal-bin) the --crs caption skipped";
    ASSERT_EQ(Run({"map", kData + "/samples.csv", "--border", kData + "/border.csv", "--step",
                   "200", "--crs", "EPSG:32631", "-q", "-o", "utm"})
                  .status,
              0);
    EXPECT_EQ(Count(ReadBytes(Path("utm/map.svg")), ">WGS 84 / UTM zone 31N</text>"), 1u);

    // A geographic system names the axes by longitude and latitude.
    std::string degrees;
    // Thirty points in 5 rows of 6: k % 6 steps the longitude from 5.000 to 5.035, and the integer
    // division k / 6 steps the latitude from 52.000 to 52.024. The border written below encloses
    // them all.
    for (int k = 0; k < 30; ++k) {
        degrees += std::to_string(5.0 + 0.007 * (k % 6)) + "," +
                   std::to_string(52.0 + 0.006 * (k / 6)) + "," + std::to_string(10 + k % 7) + "\n";
    }
    File("degrees.csv", degrees);
    File("degrees_border.csv", "4.999,51.999\n5.036,51.999\n5.036,52.031\n4.999,52.031\n");
    const RunResult lonLat = Run({"map", "degrees.csv", "--border", "degrees_border.csv", "--step",
                                  "0.002", "--crs", "EPSG:4326", "-q", "-o", "lonlat"});
    ASSERT_EQ(lonLat.status, 0) << lonLat.err;
    const std::string geographic = ReadBytes(Path("lonlat/map.svg"));
    EXPECT_EQ(Count(geographic, ">Longitude</text>"), 1u);
    EXPECT_EQ(Count(geographic, ">Latitude</text>"), 1u);
    EXPECT_EQ(Count(geographic, ">Easting</text>"), 0u);
}

// A title that does not fit the page's width shrinks, then wraps at spaces; every word stays, in
// its order, and a wrapped title pushes the frame down rather than running into it.
TEST_F(MapCommandTest, LongTitlesShrinkThenWrap) {
    const std::string words = "Top reservoir, depth structure map of the northern licence block";
    // `shrunk` tells whether the size falls below the full 22. A title that wraps has shrunk as
    // well, because shrinking is tried first.
    const struct Case {
        std::string name;
        std::string title;
        std::size_t lines;
        bool shrunk;
    } cases[] = {
        {"short", "Top reservoir", 1, false},
        {"shrunk", words + ", after the infill wells", 1, true},
        {"wrapped",
         words + ", after the infill wells of 2026, with the new velocity model and " +
             "the reprocessed survey, checked by the interpretation team",
         2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is removed for each case, so the picture that is read is the one just drawn.
        std::filesystem::remove_all(Path("t"));
        ASSERT_EQ(Run({"map", kData + "/samples.csv", "--border", kData + "/border.csv", "--step",
                       "200", "--title", c.title, "-q", "-o", "t"})
                      .status,
                  0);
        const std::string svg = ReadBytes(Path("t/map.svg"));
        std::vector<std::string> lines;
        std::vector<double> sizes;
        std::vector<double> baselines;
        for (std::size_t at = svg.find("<text x=\"92.0\""); at != std::string::npos;
             at = svg.find("<text x=\"92.0\"", at + 1)) {
            const std::string element = svg.substr(at, svg.find("</text>", at) - at);
            // Other texts start at the same x; the title's lines are told apart by their bold
            // type.
            if (element.find("font-weight=\"bold\"") == std::string::npos) {
                continue;
            }
            lines.push_back(element.substr(element.find('>') + 1));
            sizes.push_back(std::stod(Between(element, "font-size=\"", "\"")));
            baselines.push_back(std::stod(Between(element, " y=\"", "\"")));
        }
        ASSERT_EQ(lines.size(), c.lines);
        // Joining the lines with single spaces must give back the title, which shows at once that
        // no word is lost, repeated or split.
        std::string joined;
        for (const std::string& line : lines) {
            joined += (joined.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(joined, c.title);
        for (const double size : sizes) {
            EXPECT_EQ(size, sizes[0]) << "one size for every line";
            EXPECT_GE(size, 15.0);
            // The size must lie between 15 and 22, and it may be below 22 only in the cases marked
            // as shrunk.
            EXPECT_EQ(size < 22.0, c.shrunk) << size;
        }
        // The frame's clipping rectangle starts where the map starts. It must stand more than 24
        // units below the last title line, wherever wrapping has put that.
        const double top =
            std::stod(Between(svg, "<clipPath id=\"frame\"><rect x=\"92.0\" y=\"", "\""));
        EXPECT_GT(top, baselines.back() + 24.0) << "the frame under the title and subtitle";
    }
}

// On the demo's clusters of wells the labels find places off the dots and off each other.
TEST_F(MapCommandTest, ContourLabelsKeepClearOfDotsAndOfEachOther) {
    // A step of 50 is finer than in most tests here.
    ASSERT_EQ(Run({"map", kData + "/samples.csv", "--border", kData + "/border.csv", "--faults",
                   kData + "/faults.txt", "--step", "50", "-q", "-o", "out"})
                  .status,
              0);
    const std::string svg = ReadBytes(Path("out/map.svg"));
    const std::vector<PageLabel> labels = ContourLabels(svg);
    const std::vector<PagePoint> dots = DotCentres(svg, 1.7);
    ASSERT_GT(labels.size(), 5u);
    ASSERT_EQ(dots.size(), 320u);
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const std::vector<PagePoint> box = LetterCorners(labels[k]);
        for (const PagePoint& dot : dots) {
            // The distance is measured to the dot's centre, so more than the radius of 1.7 means
            // that the disc does not touch the box. A centre inside the box has distance 0 and
            // fails too.
            EXPECT_GT(DistanceFromQuad(box, dot), 1.7)
                << labels[k].text << " at " << labels[k].x << "," << labels[k].y
                << " on the dot at " << dot.x << "," << dot.y;
        }
        // Starting at k + 1 compares each pair once and keeps a label from being tested against
        // itself.
        for (std::size_t other = k + 1; other < labels.size(); ++other) {
            EXPECT_FALSE(QuadsOverlap(box, LetterCorners(labels[other])))
                << labels[k].text << " and " << labels[other].text;
        }
    }
}

// --smooth 5 takes the gridder road with the mesh generator's own choices: the grids and lines
// come out as the generator makes them.
TEST_F(MapCommandTest, GridderRoadWithTheGeneratorsChoicesGivesItsGrid) {
    ASSERT_EQ(RunMap("facade").status, 0);
    const RunResult road =
        Run({"map", kData + "/samples.csv", "--border", kData + "/border.csv", "--faults",
             kData + "/faults.txt", "--step", "100", "--smooth", "5", "-q", "-o", "road"});
    ASSERT_EQ(road.status, 0) << road.err;
    // The files are compared byte for byte. The two runs differ in title and units as well, so the
    // picture, which shows them, is not among the files.
    for (const std::string file : {"grid.asc", "grid.grd", "contours.geojson"}) {
        EXPECT_EQ(ReadBytes(Path("road") / file), ReadBytes(Path("facade") / file)) << file;
    }
}

TEST_F(MapCommandTest, LevelsIntervalExtentAndSmoothingAreTaken) {
    const std::vector<std::string> base = {
        "map", kData + "/samples.csv", "--border", kData + "/border.csv", "--step", "200", "-q"};
    // Each run gets the same base, its own options and its own folder, so the results can be read
    // side by side later.
    auto run = [&](const std::string& folder, std::vector<std::string> more) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.insert(arguments.end(), {"-o", folder});
        return Run(arguments);
    };
    ASSERT_EQ(run("every25", {"--interval", "25"}).status, 0);
    const std::vector<double> every25 = GeoJsonLevels(ReadBytes(Path("every25/contours.geojson")));
    ASSERT_GT(every25.size(), 10u);
    for (const double level : every25) {
        // Multiples of 25 of this size are exact in a double, so the remainder can be compared
        // with 0 without a tolerance.
        EXPECT_EQ(std::fmod(level, 25.0), 0.0) << level;
    }
    EXPECT_NE(ReadBytes(Path("every25/map.svg")).find("contour interval 25"), std::string::npos);

    ASSERT_EQ(run("three", {"--levels", "2050,2150,2250"}).status, 0);
    std::vector<double> three = GeoJsonLevels(ReadBytes(Path("three/contours.geojson")));
    std::sort(three.begin(), three.end());
    // std::unique removes neighbouring repeats only, hence the sort before it.
    three.erase(std::unique(three.begin(), three.end()), three.end());
    EXPECT_EQ(three, (std::vector<double>{2050, 2150, 2250}));

    // The extent's first node and node counts; the nodes outside the border stay undefined.
    ASSERT_EQ(run("wide", {"--extent", "429000,445000,6711000,6723000"}).status, 0);
    const TestGrid wide = ReadEsriAscii(Path("wide/grid.asc"));
    // (445000 - 429000) / 200 + 1 = 81 nodes from west to east, and (6723000 - 6711000) / 200 + 1
    // = 61 from south to north.
    EXPECT_EQ(wide.nx, 81);
    EXPECT_EQ(wide.ny, 61);
    EXPECT_DOUBLE_EQ(wide.x0, 429000.0);
    EXPECT_DOUBLE_EQ(wide.y0, 6711000.0);
    EXPECT_EQ(wide.At(0, 0), -999999.0);

    // Smoothing flattens the grid: no pass leaves it rougher than five.
    ASSERT_EQ(run("raw", {"--smooth", "0"}).status, 0);
    ASSERT_EQ(run("five", {"--smooth", "5"}).status, 0);
    // Roughness is the sum of absolute second differences along the rows. An even slope such as
    // 10, 20, 30 adds nothing, while 10, 25, 30 adds 10. Both grids have the same extent and step,
    // so their sums can be compared.
    auto roughness = [](const TestGrid& grid) {
        double sum = 0.0;
        for (int j = 0; j < grid.ny; ++j) {
            for (int i = 1; i + 1 < grid.nx; ++i) {
                const double a = grid.At(i - 1, j), b = grid.At(i, j), c = grid.At(i + 1, j);
                // A triple with an undefined node is left out, since one -999999 would outweigh
                // the real differences.
                if (a != -999999.0 && b != -999999.0 && c != -999999.0) {
                    sum += std::fabs(a - 2.0 * b + c);
                }
            }
        }
        return sum;
    };
    // Factor 1.5 asks for a clear effect, not a difference in the last digits.
    EXPECT_GT(roughness(ReadEsriAscii(Path("raw/grid.asc"))),
              1.5 * roughness(ReadEsriAscii(Path("five/grid.asc"))));
    EXPECT_NE(ReadBytes(Path("raw/map.svg")).find("octant-search gridding, 0 smoothing passes"),
              std::string::npos);
}

TEST_F(MapCommandTest, BadMapControlsAreRefusedBeforeAnythingIsWritten) {
    // All other inputs are valid, so each row fails on its own options. The interval of 0.001 is
    // positive yet refused: 10000 such steps cover just 10 units of depth, far less than the demo
    // spans.
    const struct Case {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--interval", "10", "--levels", "2000"}, "give either --interval or --levels"},
        {{"--interval", "-5"}, "--interval -5: the interval must be positive"},
        {{"--interval", "0.001"}, "--interval 0.001 gives more than 10000 levels"},
        {{"--smooth", "two"}, "--smooth"},
        {{"--extent", "5,1,0,1"}, "XMAX must exceed XMIN"},
        {{"--palette", "jet"}, "--palette jet: not a palette; give one of rdylbu, viridis"},
        {{"--color-scale", "cubic"}, "--color-scale cubic: give linear, log or equalized"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {
            "map", kData + "/samples.csv", "--border", kData + "/border.csv", "--step", "200"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"-o", "out"});
        const RunResult r = Run(arguments);
        EXPECT_NE(r.status, 0) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Even the output folder must not exist. The rows share its name, so one that created it
        // would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(Path("out"))) << c.message;
    }
}

// Each palette runs from its published cold end at the bar's bottom to its warm end at the top.
TEST_F(MapCommandTest, PalettesRunBetweenTheirPublishedEnds) {
    // Colours are red, green and blue. The warm one is compared with the first strip and the cold
    // one with the last, as the strips are listed from top to bottom.
    const struct Case {
        std::string palette;
        std::vector<int> warm, cold;
    } cases[] = {
        {"rdylbu", {165, 0, 38}, {49, 54, 149}},
        {"viridis", {253, 231, 37}, {68, 1, 84}},
        {"cividis", {255, 234, 70}, {0, 32, 77}},
        {"magma", {252, 253, 191}, {0, 0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.palette);
        std::filesystem::remove_all(Path("out"));
        ASSERT_EQ(Run({"map", kData + "/samples.csv", "--border", kData + "/border.csv", "--step",
                       "200", "--palette", c.palette, "-q", "-o", "out"})
                      .status,
                  0);
        const ColourBar bar = ColourBarOf(ReadBytes(Path("out/map.svg")));
        // A bar in many strips keeps the outermost ones close to the ends of the ramp; the 6
        // allowed in each channel cover what is left.
        ASSERT_GT(bar.strips.size(), 50u);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(bar.strips.front()[channel], c.warm[channel], 6) << channel;
            EXPECT_NEAR(bar.strips.back()[channel], c.cold[channel], 6) << channel;
        }
    }
}

// The colour bar's ticks stand where the scale puts their values: in proportion, by logarithm,
// or at the share of the grid's defined nodes below them (worked out from grid.asc).
TEST_F(MapCommandTest, ColourScalesPlaceValuesOnTheBar) {
    const struct Case {
        std::string scale;
        // Gives the expected place of a value as a share of the bar from its top. The lambdas
        // capture nothing, so they fit a plain function pointer. `nodes` must be sorted and must
        // not be empty, as its first and last entries are taken as the smallest and largest value.
        double (*position)(double value, const std::vector<double>& nodes);
    } cases[] = {
        {"linear",
         [](double v, const std::vector<double>& nodes) {
             // With nodes from 2000 to 2400 the value 2100 stands at 100 / 400 = 0.25.
             return (v - nodes.front()) / (nodes.back() - nodes.front());
         }},
        {"log",
         [](double v, const std::vector<double>& nodes) {
             // For the same range the value 2100 stands at ln 1.05 / ln 1.2, about 0.27, slightly
             // lower on the bar than in proportion. It needs positive nodes.
             return std::log(v / nodes.front()) / std::log(nodes.back() / nodes.front());
         }},
        {"equalized",
         [](double v, const std::vector<double>& nodes) {
             // upper_bound counts the nodes equal to the value as well: for the nodes 1, 2, 2, 4
             // the value 2 stands at 3 / 4.
             return static_cast<double>(std::upper_bound(nodes.begin(), nodes.end(), v) -
                                        nodes.begin()) /
                    static_cast<double>(nodes.size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        std::filesystem::remove_all(Path("out"));
        ASSERT_EQ(Run({"map", kData + "/samples.csv", "--border", kData + "/border.csv", "--step",
                       "100", "--color-scale", c.scale, "-q", "-o", "out"})
                      .status,
                  0);
        std::vector<double> nodes;
        for (const double v : ReadEsriAscii(Path("out/grid.asc")).values) {
            if (v != -999999.0) {
                nodes.push_back(v);
            }
        }
        // The position functions rely on this order for the two ends and for the binary search.
        std::sort(nodes.begin(), nodes.end());
        const ColourBar bar = ColourBarOf(ReadBytes(Path("out/map.svg")));
        ASSERT_GE(bar.ticks.size(), 2u);
        for (const auto& [value, y] : bar.ticks) {
            // A depth map: the shallowest value at the top.
            EXPECT_NEAR((y - bar.top) / bar.height, c.position(value, nodes), 0.01) << value;
        }
    }
}

// --bands: one path per band that occurs, in the colour the scale gives the band's middle value,
// read off the relief's continuous colour bar of the same grid at the position the scale puts
// that value (worked out from grid.asc as above); the colour bar in the same steps.
TEST_F(MapCommandTest, BandsTakeTheScaleColourOfTheirMiddleValue) {
    for (const std::string scale : {"linear", "equalized"}) {
        SCOPED_TRACE(scale);
        // The two runs differ in --bands and the folder, so the smooth bar of the first can serve
        // as the colour table for the second.
        for (const std::string folder : {"relief", "bands"}) {
            std::filesystem::remove_all(Path(folder));
            std::vector<std::string> arguments = {"map",
                                                  kData + "/samples.csv",
                                                  "--border",
                                                  kData + "/border.csv",
                                                  "--step",
                                                  "100",
                                                  "--interval",
                                                  "25",
                                                  "--color-scale",
                                                  scale,
                                                  "-q",
                                                  "-o",
                                                  folder};
            if (folder == "bands") {
                arguments.push_back("--bands");
            }
            ASSERT_EQ(Run(arguments).status, 0) << folder;
        }
        const std::string svg = ReadBytes(Path("bands/map.svg"));
        EXPECT_EQ(Count(svg, "data:image/png;base64,"), 0u) << "no relief under the bands";
        std::vector<double> levels = GeoJsonLevels(ReadBytes(Path("bands/contours.geojson")));
        std::sort(levels.begin(), levels.end());
        // The spacing of the distinct levels matters here, not the number of lines.
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        ASSERT_GT(levels.size(), 10u);
        std::vector<double> nodes;
        for (const double v : ReadEsriAscii(Path("bands/grid.asc")).values) {
            if (v != -999999.0) {
                nodes.push_back(v);
            }
        }
        std::sort(nodes.begin(), nodes.end());
        // The same positions as in the test of the colour scales, 0 for the smallest node and 1
        // for the largest.
        auto position = [&](double v) {
            if (scale == "linear") {
                return (v - nodes.front()) / (nodes.back() - nodes.front());
            }
            return static_cast<double>(std::upper_bound(nodes.begin(), nodes.end(), v) -
                                       nodes.begin()) /
                   static_cast<double>(nodes.size());
        };
        // Every level inside the border has a line, so the bands that occur are those from the
        // one below the first line's level to the one above the last's.
        const std::vector<SvgBand> bands = BandPaths(svg);
        // Each level parts two bands, so n levels give n + 1 of them, with the open ones at both
        // ends.
        ASSERT_EQ(bands.size(), levels.size() + 1);
        const ColourBar relief = ColourBarOf(ReadBytes(Path("relief/map.svg")));
        ASSERT_EQ(relief.strips.size(), 120u);
        for (std::size_t k = 0; k < bands.size(); ++k) {
            // Half an interval below the first level for band 0, then one interval further for
            // each band. With a first level of 1975, band 0 is the one from 1950 to 1975 and its
            // middle is 1962.5.
            const double middle = levels.front() - 12.5 + 25.0 * static_cast<double>(k);
            // The share of the bar is turned into one of its 120 strips: 0.25 gives strip 30. The
            // middle of an end band may lie outside the range of the nodes, so the index is
            // clamped to 0 to 119.
            const auto strip =
                static_cast<std::size_t>(std::clamp(position(middle) * 120.0, 0.0, 119.0));
            for (int channel = 0; channel < 3; ++channel) {
                // A strip stands for a stretch of the ramp and not for the exact value, so 12
                // steps are allowed in each channel.
                EXPECT_NEAR(bands[k].fill[channel], relief.strips[strip][channel], 12)
                    << "band " << k << " around " << middle << ", channel " << channel;
            }
        }
        // A depth map: the shallow bands at the top of the bar.
        const ColourBar bar = ColourBarOf(svg);
        ASSERT_EQ(bar.strips.size(), bands.size());
        for (std::size_t k = 0; k < bands.size(); ++k) {
            // Here the colours must be equal, as the bar and the bands show the same steps. Both
            // lists begin with the shallowest band.
            EXPECT_EQ(bar.strips[k], bands[k].fill) << k;
        }
    }
}

// The bands cover the border's inside once: their rings' areas (holes clockwise, so negative)
// add up to the border's. The open-ended bands take the ramp's published ends, warm for the
// structurally high end, and the colour bar shows the bands' colours with that end at the top.
TEST_F(MapCommandTest, BandsCoverTheBorderOnce) {
    // The two ends of rdylbu; no palette is named in the command, so this also fixes the default.
    const std::vector<int> warm = {165, 0, 38};
    const std::vector<int> cold = {49, 54, 149};
    for (const bool elevation : {false, true}) {
        SCOPED_TRACE(elevation ? "elevation" : "depth");
        std::filesystem::remove_all(Path("out"));
        std::vector<std::string> arguments = {"map",      kData + "/samples.csv",
                                              "--border", kData + "/border.csv",
                                              "--step",   "100",
                                              "--levels", "2100,2200,2300",
                                              "--bands",  "-q",
                                              "-o",       "out"};
        if (elevation) {
            arguments.push_back("--elevation");
        }
        ASSERT_EQ(Run(arguments).status, 0);
        const std::string svg = ReadBytes(Path("out/map.svg"));
        const std::vector<SvgBand> bands = BandPaths(svg);
        ASSERT_EQ(bands.size(), 4u) << "below 2100, two between, above 2300";
        // For depths the lowest z is the structurally highest place and so warm; with --elevation
        // the lowest z is the lowest place and so cold.
        EXPECT_EQ(bands.front().fill, elevation ? cold : warm) << "the lowest z";
        EXPECT_EQ(bands.back().fill, elevation ? warm : cold) << "the highest z";
        const ColourBar bar = ColourBarOf(svg);
        ASSERT_EQ(bar.strips.size(), bands.size());
        for (std::size_t k = 0; k < bands.size(); ++k) {
            // The bands are listed from the lowest z. For elevations the highest z is at the top
            // of the bar, so the order is turned: with 4 bands, band 0 is compared with strip 3.
            EXPECT_EQ(bar.strips[elevation ? bands.size() - 1 - k : k], bands[k].fill) << k;
        }
        double covered = 0.0;
        int holes = 0;
        for (const SvgBand& band : bands) {
            for (const std::vector<PagePoint>& ring : band.rings) {
                // The area has a sign, so a hole takes away what the band inside it adds again. An
                // overlap or a gap between bands would show in the sum.
                const double area = MapOrientedArea(ring);
                covered += area;
                holes += area < 0.0 ? 1 : 0;
            }
        }
        EXPECT_GT(holes, 0) << "the demo's highs stand in holes of the bands round them";
        // The border keeps the direction its points have in the path, so its area may come out
        // negative and is used without its sign.
        const double border =
            MapOrientedArea(PathVertices(Between(svg, "<clipPath id=\"border\"><path d=\"", "\"")));
        EXPECT_NEAR(covered, std::fabs(border), 1e-3 * std::fabs(border));
    }
}

// --bands alone leaves the generator's road for the gridder road with the generator's choices
// (the same grid), and takes the round levels there rather than the generator's one-digit ones.
TEST_F(MapCommandTest, BandsAloneKeepTheGeneratorsGridAtRoundLevels) {
    ASSERT_EQ(RunMap("facade").status, 0);
    ASSERT_EQ(Run({"map", kData + "/samples.csv", "--border", kData + "/border.csv", "--faults",
                   kData + "/faults.txt", "--step", "100", "--bands", "-q", "-o", "bands"})
                  .status,
              0);
    // Equal bytes show that --bands alone leaves the grid as it was.
    EXPECT_EQ(ReadBytes(Path("bands/grid.asc")), ReadBytes(Path("facade/grid.asc")));
    std::vector<double> levels = GeoJsonLevels(ReadBytes(Path("bands/contours.geojson")));
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    ASSERT_GE(levels.size(), 8u);
    const double interval = levels[1] - levels[0];
    // The power of ten in the interval: for 25 the logarithm is about 1.4, the floor 1 and the
    // power 10, so the mantissa is 2.5.
    const double power = std::pow(10.0, std::floor(std::log10(interval)));
    const double mantissa = interval / power;
    EXPECT_TRUE(mantissa == 1.0 || mantissa == 2.0 || mantissa == 2.5 || mantissa == 5.0)
        << interval;
    for (const double level : levels) {
        // The levels must be multiples of the interval, which is more than being evenly spaced:
        // 2010, 2030, 2050 would fail for an interval of 20.
        EXPECT_EQ(std::fmod(level, interval), 0.0) << level;
    }
    const std::string svg = ReadBytes(Path("bands/map.svg"));
    EXPECT_NE(svg.find("contour interval " + Shown(interval)), std::string::npos);
    // Each fifth contour is an index contour, so an interval of 20 is described as "every 100".
    EXPECT_NE(svg.find("Index contour, every " + Shown(5.0 * interval)), std::string::npos);
    EXPECT_GE(BandPaths(svg).size(), levels.size());
}

// --blank R leaves the nodes farther than R from every sample undefined, on the default road
// and with kriging, as a brute-force scan of the samples says; the nodes within R inside the
// border keep their values.
TEST_F(MapCommandTest, BlankRadiusLeavesFarNodesUndefined) {
    // The samples fill one corner of the square written below, so a large part of the map is
    // farther than the radius from all of them.
    const std::string samples =
        LatticeSamples(4, 400.0, 7u, [](double x, double y) { return 100.0 + 0.1 * x + 0.05 * y; });
    File("corner.csv", samples);
    File("square.csv", "0,0\n1000,0\n1000,1000\n0,1000\n");
    std::vector<std::pair<double, double>> points;
    for (const std::string& line : Lines(samples)) {
        const std::vector<std::string> f = Fields(line);
        points.emplace_back(std::stod(f[0]), std::stod(f[1]));
    }
    for (const std::string method : {"xpand", "kriging"}) {
        SCOPED_TRACE(method);
        const RunResult r = Run({"map", "corner.csv", "--border", "square.csv", "--step", "50",
                                 "--method", method, "--blank", "150", "-q", "-o", method});
        ASSERT_EQ(r.status, 0) << r.err;
        const TestGrid grid = ReadEsriAscii(Path(method) / "grid.asc");
        int blanked = 0;
        int kept = 0;
        for (int j = 0; j < grid.ny; ++j) {
            for (int i = 0; i < grid.nx; ++i) {
                const double x = grid.x0 + i * grid.dx;
                const double y = grid.y0 + j * grid.dy;
                // The true distance to the nearest sample, found by trying them all, so the
                // expected result does not depend on any search structure of the tool.
                double nearest = 1e300;
                for (const auto& [px, py] : points) {
                    nearest = std::min(nearest, std::hypot(x - px, y - py));
                }
                // Nodes within 1e-6 of the radius are left out of both checks, as rounding may put
                // them on either side.
                if (nearest > 150.0 + 1e-6) {
                    EXPECT_EQ(grid.At(i, j), -999999.0) << i << "," << j;
                    ++blanked;
                } else if (nearest < 150.0 - 1e-6) {
                    EXPECT_NE(grid.At(i, j), -999999.0) << i << "," << j;
                    ++kept;
                }
            }
        }
        // The square holds 21 x 21 = 441 nodes at this step. The two minimum counts make sure that
        // both branches were really tested.
        EXPECT_GT(blanked, 200);
        EXPECT_GT(kept, 50);
    }
}

TEST_F(MapCommandTest, LogScaleNeedsPositiveDepths) {
    // z = x - 300 is negative wherever x is below 300, so the grid has values without a logarithm.
    File("dipping.csv", LatticeSamples(8, 1000.0, 3, [](double x, double) { return x - 300.0; }));
    File("square.csv", "0,0\n1000,0\n1000,1000\n0,1000\n");
    const RunResult r = Run({"map", "dipping.csv", "--border", "square.csv", "--step", "50",
                             "--color-scale", "log", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    // The expected text ends with the minus sign; the exact minimum depends on the gridding and is
    // left open.
    EXPECT_NE(r.err.find("--color-scale log needs a positive z, but the grid goes down to -"),
              std::string::npos)
        << r.err;
    // The message quotes the grid's minimum, so the refusal comes after gridding, yet nothing may
    // have been written by then.
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

TEST_F(MapCommandTest, PngIsTheSvgDrawnByRsvgConvert) {
    const std::vector<std::string> arguments = {"map",      kData + "/samples.csv",
                                                "--border", kData + "/border.csv",
                                                "--step",   "200",
                                                "--png",    "-q",
                                                "-o",       "out"};
    // An empty folder as the whole PATH hides rsvg-convert even where it is installed, so the
    // refusal can be tested on any machine and comes before the skip.
    std::filesystem::create_directory(Path("empty"));
    const RunResult missing = Run(arguments, {"PATH=" + Path("empty").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("--png draws map.png with rsvg-convert, which is not on PATH"),
              std::string::npos)
        << missing.err;
    // The missing program must be noticed before any output is written, although the other files
    // could be made without it.
    EXPECT_FALSE(std::filesystem::exists(Path("out")));

    VARO_SKIP_WITHOUT_PROGRAMS("rsvg-convert") << "(Debian librsvg2-bin) map.png skipped";
    ASSERT_EQ(Run(arguments).status, 0);
    const std::string png = ReadBytes(Path("out/map.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // BigEndian works on unsigned bytes, so the text is copied into them.
    const std::vector<std::uint8_t> bytes(png.begin(), png.end());
    const std::string svg = ReadBytes(Path("out/map.svg"));
    EXPECT_EQ(BigEndian(bytes, 16), 1200u) << "one pixel per page unit";
    // A page height with a fraction is rounded up, 900.4 to 901 pixels, so that the last line of
    // the page is not lost.
    EXPECT_EQ(BigEndian(bytes, 20), std::ceil(std::stod(Between(svg, " height=\"", "\""))));
}

// Where the gridder leaves a whole cell undefined along a fault, inside the border, the picture
// shows the fault's band there, not a notch of the page background.
TEST_F(MapCommandTest, FaultGapsShowNoNotches) {
    VARO_SKIP_WITHOUT_PROGRAMS("rsvg-convert", "gdallocationinfo") << "pixel check skipped";
    // The relief reaches into cells with a defined corner; the bands leave out every cell with
    // an undefined corner, and the fault's band covers those.
    for (const std::string colouring : {"relief", "bands"}) {
        SCOPED_TRACE(colouring);
        std::vector<std::string> arguments = {"map",      kData + "/samples.csv",
                                              "--border", kData + "/border.csv",
                                              "--faults", kData + "/faults.txt",
                                              "--step",   "50",
                                              "-q",       "-o",
                                              colouring};
        if (colouring == "bands") {
            arguments.push_back("--bands");
        }
        ASSERT_EQ(Run(arguments).status, 0);
        const std::string svg = ReadBytes(Path(colouring) / "map.svg");
        const std::string png = Path(colouring + ".png").string();
        ASSERT_EQ(RunCommand("rsvg-convert '" + (Path(colouring) / "map.svg").string() + "' -o '" +
                             png + "'")
                      .status,
                  0);
        // Map to page: the border's vertices in border.csv and in its clipping path.
        const std::vector<PagePoint> ring =
            PathVertices(Between(svg, "<clipPath id=\"border\"><path d=\"", "\""));
        std::vector<PagePoint> border;
        for (const std::string& line : Lines(ReadBytes(kData + "/border.csv"))) {
            const std::vector<std::string> f = Fields(line);
            // A first field that starts with neither a digit nor a minus sign, as in a heading, is
            // not a vertex.
            if (f.size() >= 2 && !f[0].empty() && (std::isdigit(f[0][0]) || f[0][0] == '-')) {
                border.push_back({std::stod(f[0]), std::stod(f[1])});
            }
        }
        // The two lists are matched by index, so they must have the same length and order.
        ASSERT_EQ(border.size(), ring.size());
        // One scale serves both axes. It is taken from the x of the first two border points, which
        // therefore must differ in x.
        const double scale = (ring[1].x - ring[0].x) / (border[1].x - border[0].x);
        // The first vertex is the fixed point of the conversion. y is subtracted because north is
        // up on the map while y runs down the page.
        auto page = [&](double x, double y) {
            return PagePoint{ring[0].x + (x - border[0].x) * scale,
                             ring[0].y - (y - border[0].y) * scale};
        };
        // Counts the edges crossed by a ray to the right, an odd number meaning inside, and finds
        // the distance to the border in the same pass. Points within 4 units of the border are
        // refused, to keep clear of its drawn line.
        auto insideClear = [&](const PagePoint& p) {
            bool inside = false;
            double nearest = 1e300;
            for (std::size_t k = 0, previous = ring.size() - 1; k < ring.size(); previous = k++) {
                const PagePoint& a = ring[k];
                const PagePoint& b = ring[previous];
                // An edge counts when its ends lie on different sides of the point's height. A
                // level edge never does, so the division by b.y - a.y is not reached with zero.
                if ((a.y > p.y) != (b.y > p.y) &&
                    p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
                    inside = !inside;
                }
                const double length2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
                const double t = std::clamp(
                    ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / length2, 0.0, 1.0);
                nearest = std::min(
                    nearest, std::hypot(p.x - a.x - t * (b.x - a.x), p.y - a.y - t * (b.y - a.y)));
            }
            return inside && nearest > 4.0;
        };
        const TestGrid grid = ReadEsriAscii(Path(colouring) / "grid.asc");
        auto undefined = [&](int i, int j) { return grid.At(i, j) == -999999.0; };
        const std::vector<int> background = {0xf3, 0xf3, 0xf0};
        int gaps = 0;
        std::vector<PagePoint> centres;
        std::vector<std::string> cells;
        for (int j = 0; j + 1 < grid.ny; ++j) {
            for (int i = 0; i + 1 < grid.nx; ++i) {
                // The number of undefined corners of the cell, 0 to 4.
                const int corners = static_cast<int>(undefined(i, j)) +
                                    static_cast<int>(undefined(i + 1, j)) +
                                    static_cast<int>(undefined(i, j + 1)) +
                                    static_cast<int>(undefined(i + 1, j + 1));
                // Relief checks take cells with all four corners undefined, band checks those with
                // at least one, as the two pictures leave out different cells.
                if (corners == 0 || (colouring == "relief" && corners < 4)) {
                    continue;
                }
                // Half a cell beyond the node in both directions: 25 map units at the step of 50.
                const PagePoint centre =
                    page(grid.x0 + (i + 0.5) * 50.0, grid.y0 + (j + 0.5) * 50.0);
                if (!insideClear(centre)) {
                    continue;
                }
                ++gaps;
                centres.push_back(centre);
                cells.push_back(std::to_string(i) + "," + std::to_string(j));
            }
        }
        const std::vector<std::vector<int>> pixels = PixelsAt(png, centres);
        // Colours and cells are matched by index, so with a missing answer the comparison below
        // would name the wrong cells.
        ASSERT_EQ(pixels.size(), centres.size());
        for (std::size_t k = 0; k < pixels.size(); ++k) {
            EXPECT_NE(pixels[k], background) << "notch at the cell " << cells[k];
        }
        // Without a gap inside the border the loop above would have checked nothing.
        EXPECT_GT(gaps, 0) << "the demo's faults leave whole cells undefined";
        EXPECT_EQ(Count(svg, ">Undefined along a fault</text>"), 1u) << "the band in the legend";
    }
}

TEST_F(MapCommandTest, PictureRendersWithLibrsvg) {
    if (!HaveProgram("rsvg-convert")) {
        GTEST_SKIP() << "rsvg-convert (Debian librsvg2-bin) is not installed: render check "
                        "skipped";
    }
    ASSERT_EQ(RunMap("out").status, 0);
    const CommandOutput render = RunCommand("rsvg-convert '" + Path("out/map.svg").string() +
                                            "' -o '" + Path("map.png").string() + "'");
    ASSERT_EQ(render.status, 0) << render.out;
    // librsvg may draw a picture and still complain about it, so the status alone is not enough.
    EXPECT_TRUE(render.out.empty()) << "librsvg had something to say: " << render.out;
    const std::string png = ReadBytes(Path("map.png"));
    // The minimum size guards against a picture that renders as a nearly empty page.
    ASSERT_GT(png.size(), 50000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

// A coarse grid under a diamond border whose edges cut its cells: the relief is clipped to the
// border's own path, so the page background shows just outside each edge and the relief just
// inside it, however far the cells reach.
TEST_F(MapCommandTest, ReliefIsClippedAtTheBorderLine) {
    // The samples cover the square from 0 to 1000, while the diamond reaches from -600 to 1600
    // along both axes.
    File("plane.csv", PlaneSamples(8, 1000.0));
    File("diamond.csv", "500,-600\n1600,500\n500,1600\n-600,500\n");
    // The relief, and the filled bands in its place, which the band tracer cuts at the border.
    for (const std::string colouring : {"relief", "bands"}) {
        SCOPED_TRACE(colouring);
        std::vector<std::string> arguments = {"map",    "plane.csv", "--border", "diamond.csv",
                                              "--step", "200",       "-o",       colouring};
        if (colouring == "bands") {
            arguments.push_back("--bands");
        }
        ASSERT_EQ(Run(arguments).status, 0);
        const std::string svg = ReadBytes(Path(colouring) / "map.svg");
        const std::vector<PagePoint> ring =
            PathVertices(Between(svg, "<clipPath id=\"border\"><path d=\"", "\""));
        ASSERT_EQ(ring.size(), 4u) << "the border's clipping path";
        // The clipped group up to its first closing tag; the image or the bands must be inside it,
        // otherwise the border's path would not cut them.
        const std::string clipped = Between(svg, "<g clip-path=\"url(#border)\">", "</g>");
        EXPECT_NE(clipped.find(colouring == "bands" ? "fill-rule=\"nonzero\"" : "<image "),
                  std::string::npos)
            << "the colours inside the border's clip";

        // The checks of the SVG text above need no program; the pixels do.
        VARO_SKIP_WITHOUT_PROGRAMS("rsvg-convert", "gdallocationinfo") << "pixel check skipped";
        const std::string png = Path(colouring + ".png").string();
        ASSERT_EQ(RunCommand("rsvg-convert '" + (Path(colouring) / "map.svg").string() + "' -o '" +
                             png + "'")
                      .status,
                  0);
        PagePoint centre;
        for (const PagePoint& p : ring) {
            centre.x += p.x / 4.0;
            centre.y += p.y / 4.0;
        }
        const std::vector<int> background = {0xf3, 0xf3, 0xf0};
        for (std::size_t k = 0; k < ring.size(); ++k) {
            const PagePoint& a = ring[k];
            const PagePoint& b = ring[(k + 1) % ring.size()];
            // The diamond is a square standing on its corner, so the line from its centre to the
            // middle of an edge is perpendicular to that edge. Steps along it are true distances
            // from the border.
            const PagePoint mid = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
            const double away = std::hypot(mid.x - centre.x, mid.y - centre.y);
            const PagePoint out = {(mid.x - centre.x) / away, (mid.y - centre.y) / away};
            // Testing 5 pixels outside and 6 inside leaves room for the border's own line, which
            // is drawn over the edge.
            EXPECT_EQ(PixelAt(png, mid.x + 5.0 * out.x, mid.y + 5.0 * out.y), background)
                << "outside edge " << k;
            EXPECT_NE(PixelAt(png, mid.x - 6.0 * out.x, mid.y - 6.0 * out.y), background)
                << "inside edge " << k;
        }
    }
}

TEST_F(MapCommandTest, LayersReadBackWithGdal) {
    VARO_SKIP_WITHOUT_PROGRAMS("ogrinfo", "gdalinfo") << "(Debian gdal-bin) GDAL read-back skipped";
    ASSERT_EQ(RunMap("out").status, 0);
    // The demo has three faults and one border. The number of contours depends on the levels, so
    // their row checks only that a count is reported.
    const struct {
        std::string file;
        std::string geometry;
        std::string count;
    } layers[] = {
        {"faults.geojson", "Line String", "Feature Count: 3"},
        {"border.geojson", "Polygon", "Feature Count: 1"},
        {"contours.geojson", "Line String", "Feature Count: "},
    };
    for (const auto& layer : layers) {
        // Opened read-only, all layers, in summary, so the output holds the geometry type and the
        // count without listing the features.
        const CommandOutput info =
            RunCommand("ogrinfo -ro -al -so '" + (Path("out") / layer.file).string() + "'");
        ASSERT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find("Geometry: " + layer.geometry), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(layer.count), std::string::npos) << info.out;
    }
    for (const std::string grid : {"grid.asc", "grid.tif"}) {
        const CommandOutput info = RunCommand("gdalinfo '" + (Path("out") / grid).string() + "'");
        ASSERT_EQ(info.status, 0) << info.out;
        // GDAL must recognise the marker as "no data" in both formats; otherwise other programs
        // would take -999999 for a depth.
        EXPECT_NE(info.out.find("NoData Value=-999999"), std::string::npos) << grid;
    }
}

TEST_F(MapCommandTest, ItsGridContoursAgain) {
    ASSERT_EQ(RunMap("out").status, 0);
    // The grid one command writes is the input of another, so this fails when the DFG writer and
    // reader disagree, even if each looks right alone.
    const RunResult r = Run({"contour", "out/grid.dfg", "--border", kData + "/border.csv",
                             "--interval", "25", "-o", "again.geojson"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(Count(ReadBytes(Path("again.geojson")), "\"LineString\""), 10u);
}

TEST_F(MapCommandTest, DemoWritesTheMapOfTheBundledData) {
    const RunResult r = Run({"demo", "my-demo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("my-demo/map.svg")));
    EXPECT_NE(r.out.find("my-demo/map.svg"), std::string::npos) << r.out;
    const std::string svg = ReadBytes(Path("my-demo/map.svg"));
    EXPECT_NE(svg.find("Top reservoir"), std::string::npos);
    // Without a folder it writes varo-demo/ in the working folder.
    const RunResult quiet = Run({"demo", "--quiet"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(quiet.out.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(Path("varo-demo/grid.dfg")));
}

}  // namespace
}  // namespace varo_test
