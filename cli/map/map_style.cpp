/*
 * Turns entries of the style table into SVG attributes. Both public stroke functions share one
 * helper and differ only in whether the opacity is written, while a text style becomes a start tag
 * that the caller completes with its content. Optional attributes appear only where the style
 * departs from the SVG default.
 */
#include "map_style.h"

namespace varo_cli {
namespace {

SvgElement& setStroke(SvgElement& element, const LineStyle& style, bool withOpacity) {
    element.Set("stroke", style.colour);
    if (withOpacity && style.opacity != 1.0) {
        element.Number("stroke-opacity", style.opacity);
    }
    element.Number("stroke-width", style.width);
    if (!style.dashes.empty()) {
        element.Set("stroke-dasharray", style.dashes);
    }
    if (style.roundCaps) {
        element.Set("stroke-linecap", "round");
    }
    return element;
}

}  // namespace

SvgElement StyledText(double x, double y, const TextStyle& style) {
    SvgElement text("text");
    text.Coordinate("x", x).Coordinate("y", y).Number("font-size", style.size);
    if (style.bold) {
        text.Set("font-weight", "bold");
    }
    if (!style.anchor.empty()) {
        text.Set("text-anchor", style.anchor);
    }
    if (style.centred) {
        text.Set("dominant-baseline", "central");
    }
    text.Set("fill", style.colour);
    if (!style.halo.empty()) {
        text.Set("stroke", style.halo).Number("stroke-width", style.haloWidth);
        if (style.haloOpacity != 1.0) {
            text.Number("stroke-opacity", style.haloOpacity);
        }
        // Paints the stroke before the fill, so the halo lies behind the letters; in SVG's normal
        // order the outline would cover part of each glyph.
        text.Set("paint-order", "stroke");
    }
    return text;
}

SvgElement& SetStroke(SvgElement& element, const LineStyle& style) {
    return setStroke(element, style, true);
}

SvgElement& SetOpaqueStroke(SvgElement& element, const LineStyle& style) {
    return setStroke(element, style, false);
}

}  // namespace varo_cli
