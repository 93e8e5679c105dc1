/*
 * Computes the page layout from the extent to be shown: shownBounds gathers the map extent,
 * frameAround fits a frame with its scale to it, and LayoutMap hangs the page height and the right
 * panel on that frame. The bounds must have a width and a height before the frame is fitted,
 * because both the aspect and the scale divide by the width.
 */
#include "map_layout.h"

#include <algorithm>
#include <limits>

#include "map_picture.h"

namespace varo_cli {
namespace {

constexpr double kPageWidth = 1200.0;
constexpr double kLeftMargin = 92.0;
constexpr double kTopMargin = 84.0;
constexpr double kPanelWidth = 210.0;
constexpr double kBottomMargin = 86.0;
constexpr double kMaxFrameHeight = 780.0;
constexpr double kMinPageHeight = 560.0;

struct Bounds {
    // The limits start inside out, so the first point added sets all four and bounds without
    // points stay invalid.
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
    // Both extents must be positive: a single point, or points on one vertical or horizontal line,
    // do not count.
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
    // Samples join whatever was added before, so a border without area is widened by them.
    if (!bounds.Valid()) {
        for (const XY& p : picture.samples) {
            bounds.Add(p.x, p.y);
        }
    }
    if (!bounds.Valid()) {
        // Cleared first, so that flat bounds far from the origin do not stretch the unit square
        // that stands in for them.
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
    // Comes to 874 units, the last 24 being a gap.
    frame.width = kPageWidth - kLeftMargin - kPanelWidth - 24.0;
    frame.height = frame.width * aspect;
    // A square extent would be 874 tall, so both sides become 780. Width shrinks with height to
    // keep the aspect, which is why one scale serves both axes.
    if (frame.height > kMaxFrameHeight) {
        frame.height = kMaxFrameHeight;
        frame.width = frame.height / aspect;
    }
    frame.scale = frame.width / (frame.x1 - frame.x0);
    return frame;
}

}  // namespace

MapLayout LayoutMap(const MapPicture& picture, const NVaro::CVaroSurface* grid,
                    bool withColourBar) {
    MapLayout layout;
    layout.frame = frameAround(shownBounds(picture, grid));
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
    // A frame 780 tall would give 390 and is held to 360; one 300 tall would give 150 and is
    // raised to 160.
    layout.colourBar.height = std::min(360.0, std::max(160.0, frame.height * 0.5));
    layout.legendLeft = panelLeft;
    layout.legendTop =
        withColourBar ? layout.colourBar.top + layout.colourBar.height + 34.0 : panelTop;
    return layout;
}

}  // namespace varo_cli
