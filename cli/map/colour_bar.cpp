#include "colour_bar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "band_fill.h"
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
    // Fewer than three index levels say too little about the scale, so they are dropped and
    // replaced by steps from TickStep. With a range of 3 to 47 and a step of 10, the ticks are 10,
    // 20, 30 and 40.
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

// Each band's step from where the scale puts its upper level to where it puts its lower one,
// drawn from the top of the bar down; each but the lowest reaches a little into the next, which
// covers it, so that no seam shows between them.
void drawBandSteps(SvgDocument& svg, const PageBox& bar, const ColourScale& scale,
                   const std::vector<NVaro::ContourBand>& bands) {
    struct Step {
        double top = 0.0;
        double height = 0.0;
        Rgb colour{};
    };
    const ValueRange& range = scale.Range();
    std::vector<Step> steps;
    for (const NVaro::ContourBand& band : bands) {
        const double lower = std::max(band.lower, range.lo);
        const double upper = std::min(band.upper, range.hi);
        if (!(upper > lower)) {
            continue;  // outside the range
        }
        const double y0 = bar.top + bar.height * (1.0 - scale.Position(lower));
        const double y1 = bar.top + bar.height * (1.0 - scale.Position(upper));
        steps.push_back({std::min(y0, y1), std::abs(y1 - y0), BandColour(scale, band)});
    }
    std::sort(steps.begin(), steps.end(),
              [](const Step& a, const Step& b) { return a.top < b.top; });
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const double overlap = k + 1 < steps.size() ? 0.4 : 0.0;
        svg.Line(Rectangle(bar.left, steps[k].top, bar.width, steps[k].height + overlap)
                     .Set("fill", HexColour(steps[k].colour))
                     .Closed());
    }
}

}  // namespace

void DrawColourBar(SvgDocument& svg, const MapLayout& layout, const std::string& caption,
                   const ColourScale& scale, const LevelChoice& levels,
                   const std::vector<NVaro::ContourBand>* bands) {
    const ValueRange& range = scale.Range();
    const MapStyle& style = kMapStyle;
    const PageBox& bar = layout.colourBar;
    svg.Line(
        StyledText(bar.left, layout.colourBarCaptionY, style.colourBarCaption).WithText(caption));
    // Structurally high values (shallow depths, high elevations) at the top; the strips overlap
    // a little so that no seam shows between them.
    if (bands != nullptr) {
        drawBandSteps(svg, bar, scale, *bands);
    } else {
        for (int k = 0; k < kStrips; ++k) {
            const double u = 1.0 - (k + 0.5) / kStrips;
            svg.Line(Rectangle(bar.left, bar.top + bar.height * k / kStrips, bar.width,
                               bar.height / kStrips + 0.4)
                         .Set("fill", HexColour(scale.ColourAt(u)))
                         .Closed());
        }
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
