/*
 * Turns a picture description into one SVG text, from bounds to frame to page. RenderMapSvg picks
 * the shown extent, fits a Frame with one scale for both axes, then appends elements to an
 * SvgWriter from back to front, since later SVG elements cover earlier ones. The grid becomes a
 * shaded raster embedded as a PNG, with its value range found first because the raster and the
 * colour bar must map values to colours alike. Contours, border, faults and samples go through the
 * Frame into path data. Text is escaped on writing, and numbers are formatted for the page by px.
 */
#include "map_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "png_image.h"
#include "text_output.h"

namespace varo_cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Lengths here are SVG user units, called page units. With the side margins, the panel and a gap
// of 24, the widest frame is 1200 - 92 - 210 - 24 = 874.
constexpr double kPageWidth = 1200.0;
constexpr double kLeftMargin = 92.0;
// Holds the title baseline at 34, the subtitle baseline at 58 and the ticks that stick out 6 above
// the frame.
constexpr double kTopMargin = 84.0;
constexpr double kPanelWidth = 210.0;
// Holds what hangs below the frame: tick labels at +20, the scale bar at +44 and its labels at
// +66. Moving any of these further down needs a larger margin.
constexpr double kBottomMargin = 86.0;
constexpr double kMaxFrameHeight = 780.0;
// Goes unescaped into a double-quoted attribute, so the list must not contain double quotes,
// ampersands or angle brackets.
constexpr const char* kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";

struct Rgb {
    // Channels run from 0 to 255 but stay fractional, so blending and shading lose nothing until
    // the final rounding to bytes.
    double r, g, b;
};

// ColorBrewer RdYlBu, blue (low structure) to red (high structure): readable under hill
// shading and for the common forms of colour blindness.
constexpr std::array<Rgb, 11> kPalette = {{{49, 54, 149},
                                           {69, 117, 180},
                                           {116, 173, 209},
                                           {171, 217, 233},
                                           {224, 243, 248},
                                           {255, 255, 191},
                                           {254, 224, 144},
                                           {253, 174, 97},
                                           {244, 109, 67},
                                           {215, 48, 39},
                                           {165, 0, 38}}};

// Maps 0..1 to a colour by linear interpolation between neighbouring palette entries; values
// outside are clamped to the end colours. With 11 entries, u = 0.25 scales to 2.5 and gives the
// colour halfway between entries 2 and 3.
Rgb paletteColour(double u) {
    u = std::clamp(u, 0.0, 1.0) * static_cast<double>(kPalette.size() - 1);
    // At u = 1 the scaled value is 10, which has no right neighbour. Capping k at 9 keeps k + 1
    // inside the table, and t = 1 then gives the last entry exactly.
    const auto k = std::min(static_cast<std::size_t>(u), kPalette.size() - 2);
    const double t = u - static_cast<double>(k);
    const Rgb& a = kPalette[k];
    const Rgb& b = kPalette[k + 1];
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Rounds and clamps each channel before splitting it into two hex digits, so the digit lookups
// stay in range. The middle palette entry (255, 255, 191) becomes #ffffbf.
std::string hexColour(const Rgb& c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "#";
    for (const double v : {c.r, c.g, c.b}) {
        const int byte = std::clamp(static_cast<int>(std::lround(v)), 0, 255);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Works one input character at a time, so the ampersands it writes are not escaped again. Calling
// it on text that is already escaped would double the escapes. Apostrophes pass unchanged, so the
// result fits element text and double-quoted attributes, not single-quoted ones.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Number format for page coordinates, sizes and angles. One decimal keeps long paths short, at an
// error of at most 0.05 page units.
std::string px(double v) {
    return FormatFixed(v, 1);
}

// "-0", "-0.00": a value that rounds to zero is shown without its sign.
std::string withoutNegativeZero(std::string text) {
    // The search starts after the sign: only zeros and the point may follow for the sign to go.
    // "-0.00" becomes "0.00", while "-0.05" keeps its sign because of the 5.
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

// 1, 2 or 5 times a power of ten, the largest not above value.
double niceBelow(double value) {
    // Written as a negated comparison so that NaN also takes this branch. Zero, negative and NaN
    // input give 1, a positive step that callers can divide by.
    if (!(value > 0.0)) {
        return 1.0;
    }
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    // Tries the largest multiple first. For 2650 the power is 1000; 5000 is too large, so 2000 is
    // returned.
    for (const double m : {5.0, 2.0, 1.0}) {
        if (m * power <= value) {
            return m * power;
        }
    }
    // Reached when rounding in log10 or pow puts the power slightly above value, so that not even
    // 1 times the power passes the test.
    return power;
}

// A tick spacing that gives about `count` ticks over range.
double tickStep(double range, int count) {
    // The factor 1.4 offsets the rounding down in niceBelow, which would otherwise give too many
    // ticks. A range of 10600 with count 6 gives 2473, hence a step of 2000 and about five
    // intervals.
    return niceBelow(range / count * 1.4);
}

// Number of decimals that shows the leading digit of a step: 0 from 1 upwards, 1 for 0.5 or 0.1, 2
// for 0.05. Meant for steps of the 1, 2, 5 kind.
int decimalsFor(double step) {
    if (step >= 1.0) {
        return 0;
    }
    // The small subtraction keeps exact powers of ten in place: if -log10(0.1) came out a hair
    // above 1, ceil would otherwise give 2 decimals.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 10);
}

// The part of the map plane shown in the frame and its placement on the page (y up on the map,
// down on the page).
struct Frame {
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
    double x0 = 0.0, y0 = 0.0, x1 = 1.0, y1 = 1.0;
    // One scale serves both axes, so shapes and angles on the map are not distorted. It must agree
    // with width / (x1 - x0), and with height / (y1 - y0) as well.
    double scale = 1.0;  // page units per map unit
    double sx(double x) const { return left + (x - x0) * scale; }
    double sy(double y) const { return top + (y1 - y) * scale; }
};

// Starts inside out, with minimum at plus infinity and maximum at minus infinity, so the first
// point added sets all four sides without a special case.
struct Bounds {
    double xmin = std::numeric_limits<double>::infinity();
    double ymin = std::numeric_limits<double>::infinity();
    double xmax = -std::numeric_limits<double>::infinity();
    double ymax = -std::numeric_limits<double>::infinity();
    void Add(double x, double y) {
        xmin = std::min(xmin, x);
        ymin = std::min(ymin, y);
        xmax = std::max(xmax, x);
        ymax = std::max(ymax, y);
    }
    // False for no points, but also for a single point or points on one horizontal or vertical
    // line. Those have no area, and the frame computation divides by the extents.
    bool Valid() const { return xmax > xmin && ymax > ymin; }
};

// Two nodes in each direction are the least that form a cell. reliefRaster depends on this: it
// clamps cell indices to nx - 2 and ny - 2, which must not be negative.
bool hasGrid(const NVaro::CVaroSurface* grid) {
    return grid != nullptr && grid->xnum() >= 2 && grid->ynum() >= 2 && grid->data() != nullptr;
}

struct ValueRange {
    double lo = 0.0;
    double hi = 0.0;
    bool valid = false;
};

// Finds the lowest and highest usable node value, skipping undefined and non-finite nodes. When no
// node qualifies, valid stays false and lo and hi mean nothing. A constant grid is valid with lo
// equal to hi, so users of the range must guard their division.
ValueRange definedRange(const NVaro::CVaroSurface& grid) {
    ValueRange range;
    const double* values = grid.data();
    for (std::size_t k = 0; k < grid.nodeCount(); ++k) {
        const double v = values[k];
        if (NVaro::IsUndefinedValue(v) || !std::isfinite(v)) {
            continue;
        }
        if (!range.valid) {
            range.lo = range.hi = v;
            range.valid = true;
        } else {
            range.lo = std::min(range.lo, v);
            range.hi = std::max(range.hi, v);
        }
    }
    return range;
}

// Hill shading of the grid: per node an intensity in [-1, 1], 0 for flat ground, positive on
// slopes facing the light (from the north-west, 45 degrees up). The vertical exaggeration is
// chosen from the grid itself, so that its steeper slopes (the 95th percentile) lean about
// 40 degrees: a depth map of 50 m relief over 10 km shades as clearly as a mountain range.
std::vector<float> hillShade(const NVaro::CVaroSurface& grid, bool elevation) {
    const int nx = grid.xnum();
    const int ny = grid.ynum();
    // Depths grow downwards, so they are negated to make larger h mean higher ground. Without
    // this, ridges on a depth map would be lit like valleys.
    const double sign = elevation ? 1.0 : -1.0;
    const double* values = grid.data();
    auto defined = [&](int i, int j) {
        // Nodes are stored row by row, x fastest. The cast on j widens the product before it is
        // formed, so large grids do not overflow int.
        const double v = values[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx];
        return !NVaro::IsUndefinedValue(v) && std::isfinite(v);
    };
    auto h = [&](int i, int j) {
        return sign * values[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx];
    };
    // Derivative along one axis with central differences, one-sided next to undefined nodes.
    auto derivative = [&](int i, int j, int di, int dj, double step) {
        // The bounds are tested before defined() so that no node outside the array is read. The
        // centre node is not tested here; the caller must have checked it, since the one-sided
        // forms use it.
        const bool back = i - di >= 0 && j - dj >= 0 && defined(i - di, j - dj);
        const bool ahead = i + di < nx && j + dj < ny && defined(i + di, j + dj);
        if (back && ahead) {
            return (h(i + di, j + dj) - h(i - di, j - dj)) / (2.0 * step);
        }
        if (ahead) {
            return (h(i + di, j + dj) - h(i, j)) / step;
        }
        if (back) {
            return (h(i, j) - h(i - di, j - dj)) / step;
        }
        // An isolated node, with no usable neighbour along this axis, counts as flat in that
        // direction.
        return 0.0;
    };
    const std::size_t count = grid.nodeCount();
    std::vector<double> gx(count, 0.0);
    std::vector<double> gy(count, 0.0);
    std::vector<double> slopes;
    slopes.reserve(count);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            // Undefined nodes keep a zero gradient and stay out of slopes, so they do not pull the
            // percentile down.
            if (!defined(i, j)) {
                continue;
            }
            const std::size_t k = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx;
            gx[k] = derivative(i, j, 1, 0, grid.dx());
            gy[k] = derivative(i, j, 0, 1, grid.dy());
            slopes.push_back(std::hypot(gx[k], gy[k]));
        }
    }
    double exaggeration = 1.0;
    if (!slopes.empty()) {
        // The integer index is below size for any non-empty list: 200 slopes give 190, a single
        // slope gives 0. nth_element then puts the right value there without a full sort. It
        // reorders slopes, which is harmless because the gradients live in gx and gy.
        const auto at = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() * 95 / 100);
        std::nth_element(slopes.begin(), at, slopes.end());
        // A zero percentile means at least most of the grid is flat; the exaggeration then stays 1
        // instead of dividing by zero. Otherwise, a percentile slope of 0.01 gives 0.839 / 0.01,
        // about 84.
        if (*at > 0.0) {
            exaggeration = std::tan(40.0 * kPi / 180.0) / *at;
        }
    }
    const double altitude = 45.0 * kPi / 180.0;
    const double azimuth = 315.0 * kPi / 180.0;  // clockwise from north
    // Unit vector towards the light, x east and y north. The azimuth runs clockwise from north, so
    // sine gives x and cosine gives y: about (-0.5, 0.5, 0.707).
    const double lx = std::cos(altitude) * std::sin(azimuth);
    const double ly = std::cos(altitude) * std::cos(azimuth);
    const double lz = std::sin(altitude);
    std::vector<float> intensity(count, 0.0f);
    for (std::size_t k = 0; k < count; ++k) {
        const double nxv = -exaggeration * gx[k];
        const double nyv = -exaggeration * gy[k];
        // Cosine between the light and the surface normal (-gx, -gy, 1), with the gradients
        // exaggerated. Flat ground gives lz, about 0.707, so subtracting lz puts flat at zero.
        const double shade = (nxv * lx + nyv * ly + lz) / std::sqrt(nxv * nxv + nyv * nyv + 1.0);
        const double d = shade - lz;
        // The lit side has only 1 - lz, about 0.293, of room above flat, so each side is divided
        // by its own span. A slope squarely facing the light gives 1; one with the light just
        // grazing it gives -1.
        intensity[k] = static_cast<float>(d > 0.0 ? d / (1.0 - lz) : d / lz);
    }
    return intensity;
}

// Lightens by blending towards white and darkens by scaling towards black, which leaves intensity
// 0 unchanged. A channel of 100 becomes about 165 at intensity 1 and 50 at -1, so the palette
// colour stays recognisable.
Rgb shaded(Rgb c, double intensity) {
    if (intensity > 0.0) {
        const double w = 0.42 * intensity;
        return {c.r + (255.0 - c.r) * w, c.g + (255.0 - c.g) * w, c.b + (255.0 - c.b) * w};
    }
    const double f = 1.0 + 0.5 * intensity;
    return {c.r * f, c.g * f, c.b * f};
}

// The relief raster covering the grid's node extent, width x height pixels. Each pixel takes
// the bilinear value of the cell it falls in when the cell's four nodes are defined, else the
// nearest node's value, and stays transparent when that node is undefined too.
RgbaImage reliefRaster(const NVaro::CVaroSurface& grid, const ValueRange& range, bool elevation,
                       int width, int height) {
    RgbaImage image(width, height);
    const int nx = grid.xnum();
    const int ny = grid.ynum();
    const double* values = grid.data();
    const std::vector<float> intensity = hillShade(grid, elevation);
    // A constant grid would divide by zero below. With spread 1 its t is 0, so it takes the
    // low-end colour for elevations and the high-end colour for depths.
    const double spread = range.hi > range.lo ? range.hi - range.lo : 1.0;
    auto index = [nx](int i, int j) {
        return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx;
    };
    auto defined = [&](std::size_t k) {
        return !NVaro::IsUndefinedValue(values[k]) && std::isfinite(values[k]);
    };
    for (int row = 0; row < height; ++row) {
        // Samples at pixel centres and flips the axis, because image row 0 is the top while node
        // row 0 is at ymin. With 11 node rows and 20 pixel rows, row 0 gives 10 * 0.975 = 9.75:
        // cell 9, three quarters of the way up.
        const double fj = (ny - 1) * (1.0 - (row + 0.5) / height);
        const int j0 = std::clamp(static_cast<int>(std::floor(fj)), 0, ny - 2);
        const double tj = std::clamp(fj - j0, 0.0, 1.0);
        for (int column = 0; column < width; ++column) {
            const double fi = (nx - 1) * ((column + 0.5) / width);
            const int i0 = std::clamp(static_cast<int>(std::floor(fi)), 0, nx - 2);
            const double ti = std::clamp(fi - i0, 0.0, 1.0);
            const std::size_t k00 = index(i0, j0);
            const std::size_t k10 = index(i0 + 1, j0);
            const std::size_t k01 = index(i0, j0 + 1);
            const std::size_t k11 = index(i0 + 1, j0 + 1);
            double z = 0.0;
            double shade = 0.0;
            // All four nodes must be defined, since one undefined marker value in the weighted sum
            // would spoil the result. The shade uses the same weights as the value, so relief and
            // colour stay aligned.
            if (defined(k00) && defined(k10) && defined(k01) && defined(k11)) {
                const double w00 = (1 - ti) * (1 - tj);
                const double w10 = ti * (1 - tj);
                const double w01 = (1 - ti) * tj;
                const double w11 = ti * tj;
                z = w00 * values[k00] + w10 * values[k10] + w01 * values[k01] + w11 * values[k11];
                shade = w00 * intensity[k00] + w10 * intensity[k10] + w01 * intensity[k01] +
                        w11 * intensity[k11];
            } else {
                const std::size_t nearest = index(ti < 0.5 ? i0 : i0 + 1, tj < 0.5 ? j0 : j0 + 1);
                if (!defined(nearest)) {
                    continue;  // transparent
                }
                z = values[nearest];
                shade = intensity[nearest];
            }
            const double t = (z - range.lo) / spread;
            // For depths the scale is flipped, so that the structurally high end is red in both
            // modes. The colour bar repeats this mapping in barY; change both together.
            const Rgb c = shaded(paletteColour(elevation ? t : 1.0 - t), shade);
            std::uint8_t* p = image.At(column, row);
            p[0] = static_cast<std::uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
            p[1] = static_cast<std::uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
            p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
            p[3] = 255;
        }
    }
    return image;
}

// Collects the document in one string. Only Text escapes, and only its text argument; markup given
// to Line must already be well formed, with any free text in it passed through xmlEscaped.
class SvgWriter {
  public:
    void Raw(const std::string& text) { text_ += text; }
    void Line(const std::string& text) {
        text_ += text;
        text_ += "\r\n";
    }
    // Coordinates are page units, already converted from the map. The attributes string is
    // inserted as it stands.
    void Text(double x, double y, const std::string& text, const std::string& attributes) {
        Line("<text x=\"" + px(x) + "\" y=\"" + px(y) + "\" " + attributes + ">" +
             xmlEscaped(text) + "</text>");
    }
    // Hands the buffer over by move rather than copying it, so this is the last call on a writer.
    std::string Take() { return std::move(text_); }

  private:
    std::string text_;
};

// Builds SVG path data in page units. After "L", further coordinate pairs continue the line
// without a letter, so three closed points read like "M1 2L3 4 5 6Z". Since each result starts
// with its own "M", results for several lines can be joined into one path without connecting them.
std::string pathData(const Frame& frame, const Polyline& line, bool close) {
    std::string d;
    for (std::size_t k = 0; k < line.size(); ++k) {
        d += k == 0 ? "M" : (k == 1 ? "L" : " ");
        d += px(frame.sx(line[k].x));
        d += ' ';
        d += px(frame.sy(line[k].y));
    }
    if (close && line.size() > 2) {
        d += "Z";
    }
    return d;
}

// Centre of a label in page units, with its rotation in degrees as SVG's rotate() takes it:
// clockwise on the page.
struct LabelPlace {
    double x, y, angle;
};

// Label positions along a contour in page coordinates: the middle of a line of moderate length,
// every 420 page units along a long one; none on lines shorter than 140. Labels keep 90 units
// from each other and 12 from the frame, and never stand upside down.
void placeLabels(const Frame& frame, const Polyline& line, std::vector<LabelPlace>& placed,
                 std::vector<LabelPlace>& out) {
    std::vector<double> sx(line.size());
    std::vector<double> sy(line.size());
    // Running length from the start of the line to each vertex, in page units. It never decreases,
    // which the binary search in pointAt needs.
    std::vector<double> along(line.size(), 0.0);
    for (std::size_t k = 0; k < line.size(); ++k) {
        sx[k] = frame.sx(line[k].x);
        sy[k] = frame.sy(line[k].y);
        if (k > 0) {
            along[k] = along[k - 1] + std::hypot(sx[k] - sx[k - 1], sy[k] - sy[k - 1]);
        }
    }
    const double length = along.empty() ? 0.0 : along.back();
    // This also turns away empty and single-point lines, whose length is 0, so pointAt has at
    // least two vertices to work with.
    if (length < 140.0) {
        return;
    }
    std::vector<double> targets;
    if (length < 600.0) {
        targets.push_back(length / 2.0);
    } else {
        // The first label sits half a spacing in, and none within 100 of the end. A line of 1000
        // units gets labels at 210 and 630.
        for (double s = 210.0; s < length - 100.0; s += 420.0) {
            targets.push_back(s);
        }
    }
    auto pointAt = [&](double s, double& x, double& y) {
        s = std::clamp(s, 0.0, length);
        // Finds the first vertex at or beyond s. The clamp to length ensures there is one; s = 0
        // finds vertex 0, so k is raised to 1 to have a segment behind it. The span test covers
        // repeated vertices at the start.
        const auto it = std::lower_bound(along.begin(), along.end(), s);
        std::size_t k = static_cast<std::size_t>(it - along.begin());
        if (k == 0) {
            k = 1;
        }
        const double span = along[k] - along[k - 1];
        const double t = span > 0.0 ? (s - along[k - 1]) / span : 0.0;
        x = sx[k - 1] + (sx[k] - sx[k - 1]) * t;
        y = sy[k - 1] + (sy[k] - sy[k - 1]) * t;
    };
    for (const double s : targets) {
        double x = 0.0;
        double y = 0.0;
        double xa = 0.0;
        double ya = 0.0;
        double xb = 0.0;
        double yb = 0.0;
        pointAt(s, x, y);
        // The direction comes from a chord of 36 units around the label rather than from one
        // segment, so small kinks in the contour do not tilt the text.
        pointAt(s - 18.0, xa, ya);
        pointAt(s + 18.0, xb, yb);
        if (x < frame.left + 12.0 || x > frame.left + frame.width - 12.0 || y < frame.top + 12.0 ||
            y > frame.top + frame.height - 12.0) {
            continue;
        }
        bool crowded = false;
        // placed holds the labels of all contours handled so far, so earlier lines win the space.
        // A crowded or near-edge target is dropped, not shifted.
        for (const LabelPlace& other : placed) {
            if (std::hypot(other.x - x, other.y - y) < 90.0) {
                crowded = true;
                break;
            }
        }
        if (crowded) {
            continue;
        }
        double angle = std::atan2(yb - ya, xb - xa) * 180.0 / kPi;
        // Turning by half a circle keeps the text parallel to the line but readable: 135 degrees
        // becomes -45.
        if (angle > 90.0) {
            angle -= 180.0;
        } else if (angle < -90.0) {
            angle += 180.0;
        }
        // placed carries the label on to later contours, while out returns just those of this
        // line, to which the caller attaches the level text.
        placed.push_back({x, y, angle});
        out.push_back({x, y, angle});
    }
}

// Switches units at 1000 inclusive, so one scale bar can read in metres at its middle and in
// kilometres at its end.
std::string distanceText(double metres) {
    if (metres >= 1000.0) {
        return FormatNumber(metres / 1000.0) + " km";
    }
    return FormatNumber(metres) + " m";
}

}  // namespace

// The interval decides the decimals, so labels of one series match: 0 decimals for an interval of
// 10, 1 for 0.5. Without a positive interval, 2 decimals are used.
std::string FormatLevel(double level, double interval) {
    const int decimals = interval > 0.0 ? decimalsFor(interval) : 2;
    return withoutNegativeZero(FormatFixed(level, decimals));
}

// Missing parts are left out, not refused: without usable grid values the raster and the colour
// bar go, and with no usable extent at all the frame shows a unit square. Contours and faults do
// not widen the frame; what lies outside is clipped.
std::string RenderMapSvg(const MapPicture& picture) {
    // From here on a grid too small to draw is treated like no grid, so later code needs just the
    // null test.
    const NVaro::CVaroSurface* grid = hasGrid(picture.grid) ? picture.grid : nullptr;

    // What the frame shows: the grid, the border and, without either, the samples.
    Bounds bounds;
    if (grid != nullptr) {
        bounds.Add(grid->xmin(), grid->ymin());
        bounds.Add(grid->xmax(), grid->ymax());
    }
    for (const XY& p : picture.border) {
        bounds.Add(p.x, p.y);
    }
    if (!bounds.Valid()) {
        for (const XY& p : picture.samples) {
            bounds.Add(p.x, p.y);
        }
    }
    if (!bounds.Valid()) {
        // Starts afresh, because the degenerate bounds may hold a point far from the unit square,
        // which would stretch the frame.
        bounds = Bounds();
        bounds.Add(0.0, 0.0);
        bounds.Add(1.0, 1.0);
    }
    // A margin of 3 percent on each side keeps the outermost border and samples off the frame
    // line. An extent of 10000 becomes 10600.
    const double padX = 0.03 * (bounds.xmax - bounds.xmin);
    const double padY = 0.03 * (bounds.ymax - bounds.ymin);
    Frame frame;
    frame.x0 = bounds.xmin - padX;
    frame.x1 = bounds.xmax + padX;
    frame.y0 = bounds.ymin - padY;
    frame.y1 = bounds.ymax + padY;
    const double aspect = (frame.y1 - frame.y0) / (frame.x1 - frame.x0);
    frame.left = kLeftMargin;
    frame.top = kTopMargin;
    frame.width = kPageWidth - kLeftMargin - kPanelWidth - 24.0;
    frame.height = frame.width * aspect;
    // For tall maps the height is the limit and the width is recomputed to keep the aspect: aspect
    // 2 gives 780 by 390 instead of 874 by 1748. The scale must be taken after this, from the
    // final width.
    if (frame.height > kMaxFrameHeight) {
        frame.height = kMaxFrameHeight;
        frame.width = frame.height / aspect;
    }
    frame.scale = frame.width / (frame.x1 - frame.x0);
    // The minimum of 560 leaves a very flat map enough page for the right panel, whose colour bar
    // is at least 160 high with the legend below it.
    const double pageHeight = std::max(frame.top + frame.height + kBottomMargin, 560.0);

    SvgWriter svg;
    svg.Line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    svg.Line(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
        px(kPageWidth) + "\" height=\"" + px(pageHeight) + "\" viewBox=\"0 0 " + px(kPageWidth) +
        " " + px(pageHeight) + "\" font-family=\"" + kFont + "\">");
    svg.Line("<title>" + xmlEscaped(picture.title) + "</title>");
    svg.Line("<defs><clipPath id=\"frame\"><rect x=\"" + px(frame.left) + "\" y=\"" +
             px(frame.top) + "\" width=\"" + px(frame.width) + "\" height=\"" + px(frame.height) +
             "\"/></clipPath></defs>");
    svg.Line("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>");

    // Title block.
    svg.Text(frame.left, 34.0, picture.title,
             "font-size=\"22\" font-weight=\"bold\" fill=\"#1a1a1a\"");
    if (!picture.subtitle.empty()) {
        svg.Text(frame.left, 58.0, picture.subtitle, "font-size=\"13\" fill=\"#555555\"");
    }

    // Map body, clipped to the frame.
    svg.Line("<rect x=\"" + px(frame.left) + "\" y=\"" + px(frame.top) + "\" width=\"" +
             px(frame.width) + "\" height=\"" + px(frame.height) + "\" fill=\"#f3f3f0\"/>");
    // Everything up to the matching closing tag is cut at the frame, so samples and lines beyond
    // the shown extent cannot run into the margins or the panel.
    svg.Line("<g clip-path=\"url(#frame)\">");
    // Declared outside the grid test because the panel reads it later; an invalid range suppresses
    // both the raster and the colour bar.
    ValueRange range;
    if (grid != nullptr) {
        range = definedRange(*grid);
    }
    if (grid != nullptr && range.valid) {
        // The raster covers the node extent, not the padded frame, so that its pixels line up with
        // the contours. An area 824.5 units wide asks for 825 pixels, but a grid of 101 columns
        // limits it to 404; the viewer stretches the image to fit.
        const double left = frame.sx(grid->xmin());
        const double right = frame.sx(grid->xmax());
        const double top = frame.sy(grid->ymax());
        const double bottom = frame.sy(grid->ymin());
        // One raster pixel per page unit at most, and no more pixels than the grid has
        // nodes in steps of a quarter node (finer adds nothing but bytes).
        const int width =
            std::clamp(static_cast<int>(std::ceil(right - left)), 2, std::max(2, grid->xnum() * 4));
        const int height =
            std::clamp(static_cast<int>(std::ceil(bottom - top)), 2, std::max(2, grid->ynum() * 4));
        const RgbaImage relief = reliefRaster(*grid, range, picture.elevation, width, height);
        svg.Line("<image x=\"" + px(left) + "\" y=\"" + px(top) + "\" width=\"" + px(right - left) +
                 "\" height=\"" + px(bottom - top) +
                 "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64," +
                 Base64(EncodePng(relief)) + "\"/>");
    }

    // Contours: ordinary lines first, index lines over them, then their labels.
    std::string thin;
    std::string thick;
    // Shared by all contours, so the distance between labels holds across lines too.
    std::vector<LabelPlace> placed;
    // Labels wait here until both contour paths are written; drawn earlier, they would be crossed
    // by later lines.
    std::vector<std::pair<LabelPlace, std::string>> labels;
    const double interval = picture.levels.interval;
    for (const ContourLine& line : picture.contours) {
        if (line.points.size() < 2) {
            continue;
        }
        bool index = false;
        for (std::size_t k = 0; k < picture.levels.levels.size(); ++k) {
            // Exact comparison, so a contour's level must be the very same double as its entry in
            // levels. A level that is not found is drawn as an ordinary line without labels.
            if (picture.levels.levels[k] == line.level) {
                index = IsIndexLevel(picture.levels, k);
                break;
            }
        }
        (index ? thick : thin) += pathData(frame, line.points, false);
        if (index) {
            std::vector<LabelPlace> spots;
            placeLabels(frame, line.points, placed, spots);
            for (const LabelPlace& spot : spots) {
                labels.emplace_back(spot, FormatLevel(line.level, interval));
            }
        }
    }
    if (!thin.empty()) {
        svg.Line("<path d=\"" + thin +
                 "\" fill=\"none\" stroke=\"#3b3024\" stroke-opacity=\"0.75\" "
                 "stroke-width=\"0.6\" stroke-linejoin=\"round\"/>");
    }
    if (!thick.empty()) {
        svg.Line("<path d=\"" + thick +
                 "\" fill=\"none\" stroke=\"#2a2118\" stroke-width=\"1.4\" "
                 "stroke-linejoin=\"round\"/>");
    }
    // The white stroke is painted under the glyphs and interrupts the contour behind the label.
    // The rotation names the label position as its centre; otherwise SVG would turn the text about
    // the page origin.
    for (const auto& [spot, text] : labels) {
        svg.Line("<text x=\"" + px(spot.x) + "\" y=\"" + px(spot.y) +
                 "\" font-size=\"10.5\" text-anchor=\"middle\" dominant-baseline=\"central\" "
                 "fill=\"#2a2118\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-opacity=\"0.85\" "
                 "paint-order=\"stroke\" transform=\"rotate(" +
                 px(spot.angle) + " " + px(spot.x) + " " + px(spot.y) + ")\">" + xmlEscaped(text) +
                 "</text>");
    }

    // Border, faults and samples.
    if (picture.border.size() >= 3) {
        svg.Line("<path d=\"" + pathData(frame, picture.border, true) +
                 "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.8\" "
                 "stroke-dasharray=\"9 3 2 3\" stroke-linejoin=\"round\"/>");
    }
    for (const Polyline& fault : picture.faults) {
        if (fault.size() >= 2) {
            svg.Line("<path d=\"" + pathData(frame, fault, false) +
                     "\" fill=\"none\" stroke=\"#111111\" stroke-width=\"3.2\" "
                     "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>");
        }
    }
    // Sample dots shrink as the samples crowd: a few hundred wells are dots with a halo,
    // ten thousand seismic picks a fine stipple that leaves the relief readable.
    const double spacing =
        std::sqrt(frame.width * frame.height /
                  static_cast<double>(std::max<std::size_t>(picture.samples.size(), 1)));
    // In a frame of 874 by 780, 300 samples have a spacing of about 48 and get the maximum radius
    // 1.7; 10000 have about 8.3 and get 0.83.
    const double dotRadius = std::clamp(0.1 * spacing, 0.6, 1.7);
    if (!picture.samples.empty()) {
        const std::string r = px(dotRadius);
        // A circle as two half arcs, because SVG draws nothing for an arc that ends where it
        // starts. It is relative and begins at the left edge of the dot, so the same text serves
        // every sample and all dots fit in one path.
        const std::string arc = "a" + r + " " + r + " 0 1 0 " + px(2.0 * dotRadius) + " 0a" + r +
                                " " + r + " 0 1 0 " + px(-2.0 * dotRadius) + " 0";
        std::string dots;
        for (const XY& p : picture.samples) {
            const double x = frame.sx(p.x);
            const double y = frame.sy(p.y);
            dots += "M" + px(x - dotRadius) + " " + px(y) + arc;
        }
        svg.Line("<path d=\"" + dots + "\" fill=\"#000000\"" +
                 (dotRadius >= 1.5 ? " stroke=\"#ffffff\" stroke-width=\"0.6\"" : "") + "/>");
    }

    // North arrow in the top-right corner of the frame.
    {
        // Placed from the right frame edge and written last within the clipped group, so that
        // relief, lines and samples do not cover it.
        const double cx = frame.left + frame.width - 30.0;
        const double cy = frame.top + 22.0;
        svg.Line("<g><path d=\"M" + px(cx) + " " + px(cy) +
                 "l-8 26l8 -7l8 7z\" fill=\"#111111\" "
                 "stroke=\"#ffffff\" stroke-width=\"1\"/>");
        svg.Text(cx, cy + 42.0, "N",
                 "font-size=\"14\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"#111111\" "
                 "stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\"");
        svg.Line("</g>");
    }
    // Ends the clipping before the frame and ticks are drawn; the tick marks and their numbers lie
    // outside the frame and would vanish.
    svg.Line("</g>");

    // Frame and coordinate ticks.
    svg.Line("<rect x=\"" + px(frame.left) + "\" y=\"" + px(frame.top) + "\" width=\"" +
             px(frame.width) + "\" height=\"" + px(frame.height) +
             "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>");
    {
        // One step for both axes, taken from the longer one, so the ticks show the same distance
        // across and up. The shorter axis gets fewer.
        const double step = tickStep(std::max(frame.x1 - frame.x0, frame.y1 - frame.y0), 6);
        const int decimals = decimalsFor(step);
        std::string ticks;
        // Starts at the first multiple of step inside the frame. With x0 = -300 and step 2000,
        // ceil(-0.15) gives negative zero, which is why the label passes through
        // withoutNegativeZero.
        for (double t = std::ceil(frame.x0 / step) * step; t <= frame.x1; t += step) {
            const double x = frame.sx(t);
            ticks += "M" + px(x) + " " + px(frame.top + frame.height) + "v6";
            ticks += "M" + px(x) + " " + px(frame.top) + "v-6";
            svg.Text(x, frame.top + frame.height + 20.0,
                     withoutNegativeZero(FormatFixed(t, decimals)),
                     "font-size=\"11\" text-anchor=\"middle\" fill=\"#333333\"");
        }
        for (double t = std::ceil(frame.y0 / step) * step; t <= frame.y1; t += step) {
            const double y = frame.sy(t);
            ticks += "M" + px(frame.left) + " " + px(y) + "h-6";
            ticks += "M" + px(frame.left + frame.width) + " " + px(y) + "h6";
            svg.Text(frame.left - 9.0, y, withoutNegativeZero(FormatFixed(t, decimals)),
                     "font-size=\"11\" text-anchor=\"end\" dominant-baseline=\"central\" "
                     "fill=\"#333333\"");
        }
        svg.Line("<path d=\"" + ticks + "\" stroke=\"#000000\" stroke-width=\"1\"/>");
    }

    // Scale bar under the frame, in map units taken as metres.
    {
        // A round length of at most a quarter of the frame width. For 10600 map units a quarter is
        // 2650, so the bar stands for 2000, with four blocks of 500 each.
        const double length = niceBelow((frame.x1 - frame.x0) / 4.0);
        const double x = frame.left;
        const double y = frame.top + frame.height + 44.0;
        const double w = length * frame.scale;
        for (int k = 0; k < 4; ++k) {
            svg.Line("<rect x=\"" + px(x + k * w / 4.0) + "\" y=\"" + px(y) + "\" width=\"" +
                     px(w / 4.0) + "\" height=\"7\" fill=\"" +
                     (k % 2 == 0 ? "#111111" : "#ffffff") +
                     "\" stroke=\"#111111\" stroke-width=\"0.8\"/>");
        }
        svg.Text(x, y + 22.0, "0", "font-size=\"11\" text-anchor=\"middle\" fill=\"#333333\"");
        svg.Text(x + w / 2.0, y + 22.0, distanceText(length / 2.0),
                 "font-size=\"11\" text-anchor=\"middle\" fill=\"#333333\"");
        svg.Text(x + w, y + 22.0, distanceText(length),
                 "font-size=\"11\" text-anchor=\"middle\" fill=\"#333333\"");
    }

    // Right panel: colour bar, then the legend.
    const double panelX = frame.left + frame.width + 34.0;
    // Top of the next free place in the panel. It moves below the colour bar when there is one;
    // otherwise the legend starts level with the frame.
    double panelY = frame.top;
    if (range.valid) {
        svg.Text(panelX, panelY + 6.0, picture.valueLabel,
                 "font-size=\"13\" font-weight=\"bold\" fill=\"#1a1a1a\"");
        const double barTop = panelY + 22.0;
        const double barHeight = std::min(360.0, std::max(160.0, frame.height * 0.5));
        const double barWidth = 22.0;
        constexpr int kStrips = 120;
        // Structurally high values (shallow depths, high elevations) at the top.
        for (int k = 0; k < kStrips; ++k) {
            // Takes the colour at the middle of each strip, from the high end at the top
            // downwards. The extra 0.4 of height below makes neighbours overlap, so no pale seams
            // show between them.
            const double u = 1.0 - (k + 0.5) / kStrips;
            svg.Line("<rect x=\"" + px(panelX) + "\" y=\"" + px(barTop + barHeight * k / kStrips) +
                     "\" width=\"" + px(barWidth) + "\" height=\"" + px(barHeight / kStrips + 0.4) +
                     "\" fill=\"" + hexColour(paletteColour(u)) + "\"/>");
        }
        svg.Line("<rect x=\"" + px(panelX) + "\" y=\"" + px(barTop) + "\" width=\"" + px(barWidth) +
                 "\" height=\"" + px(barHeight) +
                 "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.8\"/>");
        const double spread = range.hi > range.lo ? range.hi - range.lo : 1.0;
        // Position of a value on the bar, by the same spread and flip as in reliefRaster. For
        // depths from 1000 to 2000, 1000 gives u = 1 and lands at the top, 2000 at the bottom.
        auto barY = [&](double v) {
            const double t = (v - range.lo) / spread;
            const double u = picture.elevation ? t : 1.0 - t;
            return barTop + barHeight * (1.0 - u);
        };
        // Ticks at the index levels; at a nice step of the range when there are too few.
        std::vector<double> ticks;
        for (std::size_t k = 0; k < picture.levels.levels.size(); ++k) {
            if (IsIndexLevel(picture.levels, k)) {
                ticks.push_back(picture.levels.levels[k]);
            }
        }
        // Sets the decimals of the tick labels. Index levels are taken as five intervals apart, as
        // in the legend text.
        double tickInterval = interval > 0.0 ? 5.0 * interval : 0.0;
        if (ticks.size() < 3) {
            ticks.clear();
            // A range from 1000 to 1040 gives 40 / 6 * 1.4 = 9.3, hence a step of 5 and nine
            // ticks. The interval is replaced too, so the labels get decimals that suit the new
            // step.
            tickInterval = tickStep(spread, 6);
            for (double t = std::ceil(range.lo / tickInterval) * tickInterval; t <= range.hi;
                 t += tickInterval) {
                ticks.push_back(t);
            }
        }
        std::string marks;
        for (const double t : ticks) {
            // Index levels may lie beyond the values found in the grid; barY would put those off
            // the bar.
            if (t < range.lo || t > range.hi) {
                continue;
            }
            const double y = barY(t);
            marks += "M" + px(panelX + barWidth) + " " + px(y) + "h5";
            svg.Text(panelX + barWidth + 8.0, y, FormatLevel(t, tickInterval),
                     "font-size=\"11\" dominant-baseline=\"central\" fill=\"#333333\"");
        }
        svg.Line("<path d=\"" + marks + "\" stroke=\"#000000\" stroke-width=\"0.8\"/>");
        panelY = barTop + barHeight + 34.0;
    }

    // Legend.
    {
        const double x = panelX;
        double y = panelY;
        // Writes one legend row and moves y down for the next. It holds y by reference, and each
        // caller builds its symbol from y before the call, so symbol and text share a height only
        // while y advances at the end.
        auto entry = [&](const std::string& symbol, const std::string& text) {
            svg.Line(symbol);
            svg.Text(x + 34.0, y, text,
                     "font-size=\"11.5\" dominant-baseline=\"central\" fill=\"#1a1a1a\"");
            y += 22.0;
        };
        if (!picture.samples.empty()) {
            entry("<circle cx=\"" + px(x + 13.0) + "\" cy=\"" + px(y) +
                      "\" r=\"2.4\" fill=\"#000000\" stroke=\"#ffffff\" stroke-width=\"0.6\"/>",
                  "Samples (" + std::to_string(picture.samples.size()) + ")");
        }
        if (!picture.faults.empty()) {
            entry("<path d=\"M" + px(x) + " " + px(y) +
                      "h26\" stroke=\"#111111\" "
                      "stroke-width=\"3.2\" stroke-linecap=\"round\"/>",
                  "Fault");
        }
        if (picture.border.size() >= 3) {
            entry("<path d=\"M" + px(x) + " " + px(y) +
                      "h26\" stroke=\"#000000\" "
                      "stroke-width=\"1.8\" stroke-dasharray=\"9 3 2 3\"/>",
                  "Border");
        }
        if (!picture.contours.empty()) {
            // Without a positive interval there is no spacing to state, so the row reads just
            // "Contour" and the index row is left out.
            const std::string every = interval > 0.0 ? FormatLevel(interval, interval) : "";
            entry("<path d=\"M" + px(x) + " " + px(y) +
                      "h26\" stroke=\"#3b3024\" "
                      "stroke-width=\"0.6\"/>",
                  every.empty() ? "Contour" : "Contour, every " + every);
            if (interval > 0.0) {
                entry("<path d=\"M" + px(x) + " " + px(y) +
                          "h26\" stroke=\"#2a2118\" "
                          "stroke-width=\"1.4\"/>",
                      "Index contour, every " + FormatLevel(5.0 * interval, interval));
            }
        }
        (void)y;
    }

    svg.Line("</svg>");
    return svg.Take();
}

}  // namespace varo_cli
