/*
 * Computes where the frame, title, colour bar and legend stand on the page, in page units.
 * LayoutMap fits the frame to what is shown, lays out the title, and then lowers the frame if the
 * title needs the room. The page height and the panel on the right are derived from the frame
 * after that, so these steps must keep their order. Text is measured by an estimate from its
 * character count, on which both shrinking and wrapping of the title rest.
 */
#include "map_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "map_picture.h"
#include "map_style.h"

namespace varo_cli {
namespace {

// The frame is at most 1200 - 92 - 210 - 24 = 874 wide; the panel starts 34 right of it, which
// leaves 200 for the colour bar and legend.
constexpr double kPageWidth = 1200.0;
constexpr double kLeftMargin = 92.0;
constexpr double kTopMargin = 84.0;
constexpr double kPanelWidth = 210.0;
constexpr double kBottomMargin = 86.0;
constexpr double kMaxFrameHeight = 780.0;
constexpr double kMinPageHeight = 560.0;

struct Bounds {
    // Starts inside out, so that the first Add sets all four sides and bounds without points are
    // not valid.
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
    // A single point or a row along one axis fails as well, since frameAround needs a width to
    // divide by and a height to show.
    bool Valid() const { return xmax > xmin && ymax > ymin; }
};

// What the frame shows: the grid, the border and, without either, the samples.
Bounds shownBounds(const MapPicture& picture, const NVaro::CVaroSurface* grid) {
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
        // Bounds left over from a single point must go first: with one at (500, 700), adding the
        // unit square would stretch the frame out to that point.
        bounds = Bounds();
        bounds.Add(0.0, 0.0);
        bounds.Add(1.0, 1.0);
    }
    return bounds;
}

// The frame fills the width left of the panel, or stands at most kMaxFrameHeight tall with the
// map's aspect.
Frame frameAround(const Bounds& bounds) {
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
    // A square map would be 874 tall, so both sides become 780. Height and width keep the aspect,
    // so one scale serves both axes.
    if (frame.height > kMaxFrameHeight) {
        frame.height = kMaxFrameHeight;
        frame.width = frame.height / aspect;
    }
    frame.scale = frame.width / (frame.x1 - frame.x0);
    return frame;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter
        // counts once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// The byte length of the longest start of `word` (whole UTF-8 characters, one at least) that
// fits `width`.
std::size_t fittingPrefix(std::string_view word, double size, bool bold, double width) {
    std::size_t end = 0;
    std::size_t fits = 0;
    while (end < word.size()) {
        std::size_t next = end + 1;
        while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) {
            ++next;
        }
        // The first character is taken even if it is too wide; otherwise the cutting loop in
        // wrapped would never advance.
        if (fits > 0 && EstimatedTextWidth(word.substr(0, next), size, bold) > width) {
            break;
        }
        fits = end = next;
    }
    return fits;
}

// Greedy wrapping at spaces.
std::vector<std::string> wrapped(const std::string& text, double size, bool bold, double width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        std::string_view word = std::string_view(text).substr(
            at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        // Leading or repeated spaces give empty words, which are dropped.
        if (word.empty()) {
            continue;
        }
        const std::string joined =
            line.empty() ? std::string(word) : line + " " + std::string(word);
        if (EstimatedTextWidth(joined, size, bold) <= width) {
            line = joined;
            continue;
        }
        if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        // A word wider than a line is cut into pieces; the last piece stays in `line`, so that the
        // next word can join it.
        while (EstimatedTextWidth(word, size, bold) > width) {
            const std::size_t cut = fittingPrefix(word, size, bold, width);
            lines.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
        }
        line = std::string(word);
    }
    // Text of nothing but spaces still gives one empty line, because LayoutTitle counts
    // lines.size() - 1 in unsigned arithmetic.
    if (!line.empty() || lines.empty()) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

double EstimatedTextWidth(std::string_view text, double size, bool bold) {
    return static_cast<double>(characterCount(text)) * size * (bold ? 0.64 : 0.58);
}

// Tries the full size, then one smaller size on a single line, then wrapping at kMinTitleSize. A
// title of size 20 that is 1200 wide, with 1084 to fit, gets 18.0 if the minimum allows it;
// rounding up could overrun the width.
TitleBlock LayoutTitle(const std::string& title, double size, bool bold, double width) {
    TitleBlock block;
    const double natural = EstimatedTextWidth(title, size, bold);
    if (natural <= width) {
        block.size = size;
        block.lines = {title};
    } else if (natural * kMinTitleSize / size <= width) {
        block.size = std::floor(10.0 * size * width / natural) / 10.0;  // a tenth, rounded down
        block.lines = {title};
    } else {
        block.size = kMinTitleSize;
        block.lines = wrapped(title, kMinTitleSize, bold, width);
    }
    block.lineSpacing = 1.2 * block.size;
    // The first baseline where a title of the full size stands (34), a smaller one a little
    // higher; the subtitle 24 units under the last line.
    block.firstBaseline = 34.0 - (size - block.size) * 0.4;
    // Three lines of size 15 where 20 was asked start at 32 with a spacing of 18, which puts the
    // subtitle at 32 + 36 + 24 = 92.
    block.subtitleBaseline = block.firstBaseline +
                             block.lineSpacing * static_cast<double>(block.lines.size() - 1) + 24.0;
    return block;
}

MapLayout LayoutMap(const MapPicture& picture, const NVaro::CVaroSurface* grid,
                    bool withColourBar) {
    MapLayout layout;
    layout.frame = frameAround(shownBounds(picture, grid));
    layout.title = LayoutTitle(picture.title, kMapStyle.title.size, kMapStyle.title.bold,
                               kPageWidth - kLeftMargin - 24.0);
    // The frame keeps 26 units under the subtitle's baseline.
    layout.frame.top = std::max(kTopMargin, layout.title.subtitleBaseline + 26.0);
    // The frame's top is final from here on. A one-line title of full size gives 34 + 24 + 26 =
    // 84, just kTopMargin; more lines push the frame down, and the page grows with it.
    const Frame& frame = layout.frame;
    layout.pageWidth = kPageWidth;
    layout.pageHeight = std::max(frame.top + frame.height + kBottomMargin, kMinPageHeight);

    // The panel right of the frame: the colour bar's caption, the bar (half the frame's
    // height within 160 to 360), then the legend.
    const double panelLeft = frame.left + frame.width + 34.0;
    const double panelTop = frame.top;
    layout.colourBarCaptionY = panelTop + 6.0;
    layout.colourBar.left = panelLeft;
    layout.colourBar.top = panelTop + 22.0;
    layout.colourBar.width = 22.0;
    // Frames 200, 600 and 780 tall give bars of 160, 300 and 360.
    layout.colourBar.height = std::min(360.0, std::max(160.0, frame.height * 0.5));
    layout.legendLeft = panelLeft;
    // Without a colour bar the legend moves up into its place, though the bar's rectangle is
    // filled in either way.
    layout.legendTop =
        withColourBar ? layout.colourBar.top + layout.colourBar.height + 34.0 : panelTop;
    return layout;
}

}  // namespace varo_cli
