/*
 * Builds the legend as a column that grows down the page: an entry draws its symbol at the current
 * height, writes its name beside it and moves the height on, so the order of calls is the order of
 * the entries. DrawLegend goes through samples, faults, border and contours and adds entries for
 * those the picture holds. Colours and stroke widths come from kMapStyle, which the layers read
 * too. The fault-gap entry costs more than the rest, since the gaps are measured first to learn
 * whether there is a band to name.
 */
#include "legend.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "band_fill.h"
#include "colour_ramp.h"
#include "fault_gaps.h"
#include "map_numbers.h"
#include "map_picture.h"
#include "map_style.h"
#include "text_output.h"

namespace varo_cli {
namespace {

// Entries one under the other from the layout's legend origin, each a symbol and its name.
class LegendColumn {
  public:
    LegendColumn(SvgDocument& svg, double left, double top) : svg_(svg), x_(left), y_(top) {}

    // The centre lies 13 units in, the middle of the 26-unit swatches, so that round and long
    // symbols share an axis. The radius is the legend's own and does not shrink with the number of
    // samples.
    void Dot(const SampleStyle& style, const std::string& name) {
        svg_.Line(SvgElement("circle")
                      .Coordinate("cx", x_ + 13.0)
                      .Coordinate("cy", y_)
                      .Number("r", style.legendRadius)
                      .Set("fill", style.colour)
                      .Set("stroke", style.halo)
                      .Number("stroke-width", style.haloWidth)
                      .Closed());
        Name(name);
    }

    // A dot of the residual colours: filled in `fill`, or a grey ring when fill is empty.
    void ResidualDot(const std::string& fill, const std::string& name) {
        const ResidualDotStyle& style = kMapStyle.residualDots;
        SvgElement dot("circle");
        dot.Coordinate("cx", x_ + 13.0)
            .Coordinate("cy", y_)
            .Number("r", kMapStyle.samples.legendRadius);
        if (fill.empty()) {
            dot.Set("fill", "none")
                .Set("stroke", style.undefined)
                .Number("stroke-width", style.undefinedWidth);
        } else {
            dot.Set("fill", fill)
                .Set("stroke", style.outline)
                .Number("stroke-width", style.outlineWidth);
        }
        svg_.Line(dot.Closed());
        Name(name);
    }

    // The residual ramp as a strip from its negative to its positive end, with its name; the
    // end values stand on the line under the name.
    void ResidualRamp(const std::string& name, const std::string& ends) {
        std::string stops;
        for (const double t : {-1.0, 0.0, 1.0}) {
            stops += SvgElement("stop")
                         .Number("offset", (t + 1.0) / 2.0)
                         .Set("stop-color", HexColour(ResidualColour(t)))
                         .Closed();
        }
        // The strip below refers to the gradient by this id, which must be unique in the document,
        // so the ramp can be drawn once per map.
        svg_.Line("<defs>" + SvgElement("linearGradient").Set("id", "residual-ramp").Opened() +
                  stops + "</linearGradient></defs>");
        const ResidualDotStyle& style = kMapStyle.residualDots;
        svg_.Line(Rectangle(x_, y_ - 4.0, 26.0, 8.0)
                      .Set("fill", "url(#residual-ramp)")
                      .Set("stroke", style.outline)
                      .Number("stroke-width", style.outlineWidth)
                      .Closed());
        Name(name);
        // Name has already moved y_ by 22, so this text lands 16 under the name, and the further
        // 16 put the next entry 22 under the end values.
        svg_.Line(StyledText(x_ + 34.0, y_ - 6.0, kMapStyle.legendText).WithText(ends));
        y_ += 16.0;
    }

    void Line(const LineStyle& style, const std::string& name) {
        SvgElement swatch("path");
        swatch.Set("d", MoveTo(x_, y_) + "h26");
        svg_.Line(SetOpaqueStroke(swatch, style).Closed());
        Name(name);
    }

  private:
    // Must run after the symbol is drawn, because it moves y_ on to the next entry.
    void Name(const std::string& name) {
        svg_.Line(StyledText(x_ + 34.0, y_, kMapStyle.legendText).WithText(name));
        y_ += 22.0;
    }

    SvgDocument& svg_;
    double x_;
    double y_;
};

// Three significant digits with the sign: "-12.3", "+12.3", "0".
std::string residualEndText(double value) {
    const std::string text = FormatSignificant(value, 3);
    // A scale of 0 arrives as -0.0 for the negative end; it compares equal to 0 and so gets no
    // plus.
    return value == 0.0 || std::signbit(value) ? text : "+" + text;
}

// Whether DrawFaultGaps draws a band on the picture.
bool hasFaultGap(const MapPicture& picture) {
    if (picture.grid == nullptr || picture.grid->data() == nullptr ||
        !DefinedRange(*picture.grid).valid) {
        return false;
    }
    for (const Polyline& fault : picture.faults) {
        for (const double halfWidth :
             FaultGapHalfWidths(*picture.grid, fault, picture.border, GapCellsOf(picture))) {
            // A positive half-width means that the segment has a gap cell. One is enough, so the
            // remaining segments and faults are not measured.
            if (halfWidth > 0.0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void DrawLegend(SvgDocument& svg, const MapLayout& layout, const MapPicture& picture) {
    const MapStyle& style = kMapStyle;
    LegendColumn legend(svg, layout.legendLeft, layout.legendTop);
    if (!picture.samples.empty() && picture.residuals.empty()) {
        legend.Dot(style.samples, "Samples (" + std::to_string(picture.samples.size()) + ")");
    } else if (!picture.samples.empty()) {
        const double scale = LargestMagnitude(picture.residuals);
        std::size_t undefined = 0;
        for (const double r : picture.residuals) {
            // NaN marks a sample without a prediction: 120 residuals with 5 NaN give "Samples (115
            // predicted)" and "No prediction (5)".
            undefined += std::isnan(r) ? 1 : 0;
        }
        const std::size_t predicted = picture.residuals.size() - undefined;
        legend.ResidualDot(HexColour(ResidualColour(0.0)),
                           "Samples (" + std::to_string(predicted) + " predicted)");
        // The ends are symmetric about 0 and use the same LargestMagnitude as
        // DrawSamplesByResidual, so the strip's colours mean the same as the dots'.
        legend.ResidualRamp("residual (predicted - z)",
                            residualEndText(-scale) + " to " + residualEndText(scale));
        if (undefined > 0) {
            legend.ResidualDot("", "No prediction (" + std::to_string(undefined) + ")");
        }
    }
    if (!picture.faults.empty()) {
        legend.Line(style.fault, "Fault");
        if (hasFaultGap(picture)) {
            // Works on a copy, since the real bands vary in width from segment to segment; 8 units
            // fit the 22-unit rows.
            LineStyle band = style.faultGap;
            band.width = 8.0;
            legend.Line(band, "Undefined along a fault");
        }
    }
    if (picture.border.size() >= 3) {
        legend.Line(style.border, "Border");
    }
    if (!picture.contours.empty()) {
        const double interval = picture.levels.interval;
        // Without a positive interval there is no step to state, and one plain entry stands for
        // the contours. With 20, the entries give steps of 20 and 100; the factor 5 has to agree
        // with the lines IsIndexLevel picks.
        if (interval > 0.0) {
            legend.Line(style.contour, "Contour, every " + FormatLevel(interval, interval));
            legend.Line(style.indexContour,
                        "Index contour, every " + FormatLevel(5.0 * interval, interval));
        } else {
            legend.Line(style.contour, "Contour");
        }
    }
}

}  // namespace varo_cli
