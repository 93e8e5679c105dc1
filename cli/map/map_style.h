// The look of map.svg in one table: colours, line widths, dash patterns and fonts of every
// layer. The map layers and the legend read the same entries, so a legend swatch always shows
// the line it explains.
#pragma once

#include <string_view>

#include "svg_writer.h"

namespace varo_cli {

struct LineStyle {
    std::string_view colour;
    double width = 1.0;            // page units
    double opacity = 1.0;          // on the map; legend swatches are drawn opaque
    std::string_view dashes = {};  // stroke-dasharray, empty for a solid line
    bool roundCaps = false;
};

struct TextStyle {
    double size = 11.0;  // page units
    bool bold = false;
    std::string_view anchor = {};  // text-anchor; empty: the start of the text at x
    bool centred = false;          // vertically centred on y rather than standing on it
    std::string_view colour;
    std::string_view halo = {};  // colour of an outline drawn under the letters, empty for none
    double haloWidth = 0.0;
    double haloOpacity = 1.0;
};

struct SampleStyle {
    std::string_view colour;
    std::string_view halo;
    double haloWidth = 0.0;
    double haloFromRadius = 0.0;  // dots smaller than this go without their halo
    double legendRadius = 0.0;
};

// The sample dots coloured by residual: a thin dark outline keeps the white ones of small
// residuals visible on the relief; samples without a prediction are grey rings.
struct ResidualDotStyle {
    std::string_view outline;
    double outlineWidth = 0.0;
    std::string_view undefined;
    double undefinedWidth = 0.0;
};

struct MapStyle {
    std::string_view font;
    std::string_view page;
    std::string_view mapBackground;
    LineStyle contour;
    LineStyle indexContour;
    TextStyle contourLabel;
    LineStyle border;
    LineStyle fault;
    LineStyle faultGap;  // the band over a fault's undefined cells; its width is the gap's
    SampleStyle samples;
    ResidualDotStyle residualDots;
    LineStyle frame;  // the frame outline and its coordinate ticks
    TextStyle xTickLabel;
    TextStyle yTickLabel;
    TextStyle axisTitle;   // "Easting" under the frame, "Northing" turned along its left side
    TextStyle crsCaption;  // the coordinate system's name, under the frame's right corner
    std::string_view northArrowFill;
    LineStyle northArrowOutline;
    TextStyle northLetter;
    LineStyle scaleBarOutline;
    std::string_view scaleBarDark;
    std::string_view scaleBarLight;
    TextStyle scaleBarLabel;
    TextStyle title;
    TextStyle subtitle;
    TextStyle colourBarCaption;
    LineStyle colourBarOutline;  // the bar's outline and its tick marks
    TextStyle colourBarLabel;
    TextStyle colourBarEnd;  // the values at the bar's two ends
    TextStyle legendText;
};

inline constexpr MapStyle kMapStyle = {
    .font = "DejaVu Sans, Helvetica, Arial, sans-serif",
    .page = "#ffffff",
    .mapBackground = "#f3f3f0",
    .contour = {.colour = "#3b3024", .width = 0.6, .opacity = 0.75},
    .indexContour = {.colour = "#2a2118", .width = 1.4},
    .contourLabel = {.size = 10.5,
                     .anchor = "middle",
                     .centred = true,
                     .colour = "#2a2118",
                     .halo = "#ffffff",
                     .haloWidth = 3.0,
                     .haloOpacity = 0.85},
    .border = {.colour = "#000000", .width = 1.8, .dashes = "9 3 2 3"},
    .fault = {.colour = "#111111", .width = 3.2, .roundCaps = true},
    .faultGap = {.colour = "#8f8a80", .roundCaps = true},
    .samples = {.colour = "#000000",
                .halo = "#ffffff",
                .haloWidth = 0.6,
                .haloFromRadius = 1.5,
                .legendRadius = 2.4},
    .residualDots = {.outline = "#1a1a1a",
                     .outlineWidth = 0.7,
                     .undefined = "#6e6e6e",
                     .undefinedWidth = 1.1},
    .frame = {.colour = "#000000", .width = 1.0},
    .xTickLabel = {.size = 11.0, .anchor = "middle", .colour = "#333333"},
    .yTickLabel = {.size = 11.0, .anchor = "end", .centred = true, .colour = "#333333"},
    .axisTitle = {.size = 12.0, .anchor = "middle", .colour = "#333333"},
    .crsCaption = {.size = 11.0, .anchor = "end", .colour = "#555555"},
    .northArrowFill = "#111111",
    .northArrowOutline = {.colour = "#ffffff", .width = 1.0},
    .northLetter = {.size = 14.0,
                    .bold = true,
                    .anchor = "middle",
                    .colour = "#111111",
                    .halo = "#ffffff",
                    .haloWidth = 3.0},
    .scaleBarOutline = {.colour = "#111111", .width = 0.8},
    .scaleBarDark = "#111111",
    .scaleBarLight = "#ffffff",
    .scaleBarLabel = {.size = 11.0, .anchor = "middle", .colour = "#333333"},
    .title = {.size = 22.0, .bold = true, .colour = "#1a1a1a"},
    .subtitle = {.size = 13.0, .colour = "#555555"},
    .colourBarCaption = {.size = 13.0, .bold = true, .colour = "#1a1a1a"},
    .colourBarOutline = {.colour = "#000000", .width = 0.8},
    .colourBarLabel = {.size = 11.0, .centred = true, .colour = "#333333"},
    .colourBarEnd = {.size = 11.0, .bold = true, .centred = true, .colour = "#1a1a1a"},
    .legendText = {.size = 11.5, .centred = true, .colour = "#1a1a1a"},
};

// A text element at (x, y) in the style; more attributes may follow before its content.
SvgElement StyledText(double x, double y, const TextStyle& style);

// The stroke of a line on the map: stroke colour, opacity, width, dashes and caps.
SvgElement& SetStroke(SvgElement& element, const LineStyle& style);
// The same stroke at full opacity, as a legend swatch shows it.
SvgElement& SetOpaqueStroke(SvgElement& element, const LineStyle& style);

}  // namespace varo_cli
