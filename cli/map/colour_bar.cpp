#include "colour_bar.h"

#include <cmath>
#include <vector>

#include "map_numbers.h"
#include "map_style.h"

namespace varo_cli {
namespace {

constexpr int kStrips = 120;

struct BarTicks {
    std::vector<double> values;
    double interval = 0.0;  // the step the labels' decimals follow
};

BarTicks barTicks(const ValueRange& range, const LevelChoice& levels) {
    BarTicks ticks;
    for (std::size_t k = 0; k < levels.levels.size(); ++k) {
        if (IsIndexLevel(levels, k)) {
            ticks.values.push_back(levels.levels[k]);
        }
    }
    ticks.interval = levels.interval > 0.0 ? 5.0 * levels.interval : 0.0;
    if (ticks.values.size() < 3) {
        ticks.values.clear();
        ticks.interval = TickStep(range.Spread(), 6);
        for (double t = std::ceil(range.lo / ticks.interval) * ticks.interval; t <= range.hi;
             t += ticks.interval) {
            ticks.values.push_back(t);
        }
    }
    return ticks;
}

}  // namespace

void DrawColourBar(SvgDocument& svg, const MapLayout& layout, const std::string& caption,
                   const ColourScale& scale, const LevelChoice& levels) {
    const ValueRange& range = scale.Range();
    const MapStyle& style = kMapStyle;
    const PageBox& bar = layout.colourBar;
    svg.Line(
        StyledText(bar.left, layout.colourBarCaptionY, style.colourBarCaption).WithText(caption));
    // Structurally high values (shallow depths, high elevations) at the top; the strips overlap
    // a little so that no seam shows between them.
    for (int k = 0; k < kStrips; ++k) {
        const double u = 1.0 - (k + 0.5) / kStrips;
        svg.Line(Rectangle(bar.left, bar.top + bar.height * k / kStrips, bar.width,
                           bar.height / kStrips + 0.4)
                     .Set("fill", HexColour(scale.ColourAt(u)))
                     .Closed());
    }
    SvgElement outline = Rectangle(bar.left, bar.top, bar.width, bar.height);
    outline.Set("fill", "none");
    svg.Line(SetStroke(outline, style.colourBarOutline).Closed());

    const BarTicks ticks = barTicks(range, levels);
    std::string marks;
    // The scale's two ends carry their values, with the decimals a tenth of the tick step
    // needs; ticks that would crowd an end's label are left out.
    const double endInterval = ticks.interval > 0.0 ? ticks.interval / 10.0 : 0.0;
    for (const double end : {range.lo, range.hi}) {
        const double y = bar.top + bar.height * (1.0 - scale.Position(end));
        marks += MoveTo(bar.left + bar.width, y) + "h5";
        svg.Line(StyledText(bar.left + bar.width + 8.0, y, style.colourBarEnd)
                     .WithText(FormatLevel(end, endInterval)));
    }
    constexpr double kEndClearance = 14.0;
    for (const double t : ticks.values) {
        if (t < range.lo || t > range.hi) {
            continue;
        }
        const double y = bar.top + bar.height * (1.0 - scale.Position(t));
        if (y < bar.top + kEndClearance || y > bar.top + bar.height - kEndClearance) {
            continue;
        }
        marks += MoveTo(bar.left + bar.width, y) + "h5";
        svg.Line(StyledText(bar.left + bar.width + 8.0, y, style.colourBarLabel)
                     .WithText(FormatLevel(t, ticks.interval)));
    }
    SvgElement path("path");
    path.Set("d", marks);
    svg.Line(SetStroke(path, style.colourBarOutline).Closed());
}

}  // namespace varo_cli
