// Where everything stands on the page of map.svg: the page size, the frame and the part of the
// map plane it shows (the world-to-page transform), and the right panel's colour bar and
// legend. Page units are SVG user units, y down; map units are the samples', y up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "varo/grid/surface.h"

namespace varo_cli {

struct MapPicture;

// The frame on the page and the map extent it shows.
struct Frame {
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
    double x0 = 0.0, y0 = 0.0, x1 = 1.0, y1 = 1.0;
    double scale = 1.0;  // page units per map unit
    double PageX(double x) const { return left + (x - x0) * scale; }
    double PageY(double y) const { return top + (y1 - y) * scale; }
};

struct PageBox {
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
};

// The title's lines and size, and the subtitle's place under them.
struct TitleBlock {
    double size = 0.0;  // page units
    std::vector<std::string> lines;
    double firstBaseline = 0.0;
    double lineSpacing = 0.0;
    double subtitleBaseline = 0.0;
};

// The smallest size a long title shrinks to before it wraps.
inline constexpr double kMinTitleSize = 15.0;

// The width of one line of text in page units, estimated from its size and the count of its
// characters (UTF-8 code points) with the map font's mean advance: about 0.58 of the size,
// 0.64 in bold, generous for digits and lower case, so that an estimate that fits does fit.
double EstimatedTextWidth(std::string_view text, double size, bool bold);

// The title on one line at `size` when it fits `width`; else shrunk to fit, down to
// kMinTitleSize; else at that size wrapped at spaces, a word wider than a line cut where it must.
TitleBlock LayoutTitle(const std::string& title, double size, bool bold, double width);

struct MapLayout {
    double pageWidth = 0.0;
    double pageHeight = 0.0;
    TitleBlock title;
    Frame frame;
    double colourBarCaptionY = 0.0;
    PageBox colourBar;
    double legendLeft = 0.0;
    double legendTop = 0.0;  // the first entry's centre line
};

// The layout of the picture. The title spans the page's width; a wrapped title moves the frame
// down. The frame shows the grid and the border with a margin of 3 % or,
// without either, the samples; `grid` is the picture's grid when it can be drawn, else null.
// Without a colour bar the legend moves up to the top of the panel.
MapLayout LayoutMap(const MapPicture& picture, const NVaro::CVaroSurface* grid, bool withColourBar);

}  // namespace varo_cli
