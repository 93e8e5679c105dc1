/*
 * Draws the parts that help read the map, each function by itself from the same Frame, with no
 * state shared between them. Ticks go through PageX and PageY, while distances from the frame are
 * fixed page units. The rows under the frame share one strip: tick labels 20 units down, the axis
 * title 40, the scale bar from 44, the coordinate system's name 62 and the bar's labels 66. Moving
 * one means checking the others and the bottom margin that the layout leaves.
 */
#include "map_furniture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "map_numbers.h"
#include "map_style.h"
#include "text_output.h"

namespace varo_cli {

void DrawFrameAndTicks(SvgDocument& svg, const Frame& frame) {
    const MapStyle& style = kMapStyle;
    SvgElement outline = Rectangle(frame.left, frame.top, frame.width, frame.height);
    // SVG fills shapes black by default, which would hide whatever is already drawn inside the
    // frame.
    outline.Set("fill", "none");
    svg.Line(SetStroke(outline, style.frame).Closed());

    // The longer side sets one step for both axes, so that ticks are equally far apart across and
    // up the map.
    const double step = TickStep(std::max(frame.x1 - frame.x0, frame.y1 - frame.y0), 6);
    const int decimals = DecimalsFor(step);
    // With x0 = -30 and a step of 100, the first tick is ceil(-0.3) * 100 = -0.0, which would
    // otherwise be labelled "-0".
    auto label = [decimals](double t) { return WithoutNegativeZero(FormatFixed(t, decimals)); };
    std::string ticks;
    // Starts at the first multiple of the step inside the window: x0 = 1234 and a step of 500 give
    // 1500.
    for (double t = std::ceil(frame.x0 / step) * step; t <= frame.x1; t += step) {
        const double x = frame.PageX(t);
        ticks += MoveTo(x, frame.top + frame.height) + "v6";
        ticks += MoveTo(x, frame.top) + "v-6";
        svg.Line(
            StyledText(x, frame.top + frame.height + 20.0, style.xTickLabel).WithText(label(t)));
    }
    for (double t = std::ceil(frame.y0 / step) * step; t <= frame.y1; t += step) {
        const double y = frame.PageY(t);
        ticks += MoveTo(frame.left, y) + "h-6";
        ticks += MoveTo(frame.left + frame.width, y) + "h6";
        svg.Line(StyledText(frame.left - 9.0, y, style.yTickLabel).WithText(label(t)));
    }
    SvgElement marks("path");
    marks.Set("d", ticks);
    svg.Line(SetStroke(marks, style.frame).Closed());
}

void DrawAxisTitles(SvgDocument& svg, const Frame& frame, const std::string& crsName,
                    bool geographic) {
    const MapStyle& style = kMapStyle;
    const double bottom = frame.top + frame.height;
    svg.Line(StyledText(frame.left + frame.width / 2.0, bottom + 40.0, style.axisTitle)
                 .WithText(geographic ? "Longitude" : "Easting"));
    // Left of the longest y labels (seven digits of 11 units take some 45 units).
    const double x = frame.left - 72.0;
    const double y = frame.top + frame.height / 2.0;
    // The rotation names the text's own anchor as its centre; without it the text would turn about
    // the page's origin and leave its place.
    svg.Line(StyledText(x, y, style.axisTitle)
                 .Set("transform", "rotate(-90 " + PageUnits(x) + " " + PageUnits(y) + ")")
                 .WithText(geographic ? "Latitude" : "Northing"));
    if (!crsName.empty()) {
        svg.Line(StyledText(frame.left + frame.width, bottom + 62.0, style.crsCaption)
                     .WithText(crsName));
    }
}

void DrawScaleBar(SvgDocument& svg, const Frame& frame) {
    const MapStyle& style = kMapStyle;
    const double length = NiceStepBelow((frame.x1 - frame.x0) / 4.0);
    const double x = frame.left;
    const double y = frame.top + frame.height + 44.0;
    // A length of 2000 map units at a scale of 0.1 makes the bar 200 page units long and each part
    // 50.
    const double w = length * frame.scale;
    for (int k = 0; k < 4; ++k) {
        SvgElement part("rect");
        part.Coordinate("x", x + k * w / 4.0)
            .Coordinate("y", y)
            .Coordinate("width", w / 4.0)
            .Set("height", "7")
            .Set("fill", k % 2 == 0 ? style.scaleBarDark : style.scaleBarLight);
        svg.Line(SetStroke(part, style.scaleBarOutline).Closed());
    }
    svg.Line(StyledText(x, y + 22.0, style.scaleBarLabel).WithText("0"));
    svg.Line(StyledText(x + w / 2.0, y + 22.0, style.scaleBarLabel)
                 .WithText(DistanceText(length / 2.0)));
    svg.Line(StyledText(x + w, y + 22.0, style.scaleBarLabel).WithText(DistanceText(length)));
}

void DrawNorthArrow(SvgDocument& svg, const Frame& frame) {
    const MapStyle& style = kMapStyle;
    const double cx = frame.left + frame.width - 30.0;
    const double cy = frame.top + 22.0;
    SvgElement arrow("path");
    arrow.Set("d", MoveTo(cx, cy) + "l-8 26l8 -7l8 7z").Set("fill", style.northArrowFill);
    // The group opened here is closed after the letter, so the three lines must stay together.
    svg.Line("<g>" + SetStroke(arrow, style.northArrowOutline).Closed());
    svg.Line(StyledText(cx, cy + 42.0, style.northLetter).WithText("N"));
    svg.Line("</g>");
}

}  // namespace varo_cli
