/*
 * Draws the legend as a column of symbols with names, from samples down to contours, passing over
 * layers the picture has nothing of. DrawLegend chooses the entries and LegendColumn keeps the
 * height of the next one. Each entry draws its symbol first and calls Name last, because Name
 * moves that height down.
 */
#include "legend.h"

#include <string>

#include "map_numbers.h"
#include "map_picture.h"
#include "map_style.h"

namespace varo_cli {
namespace {

// Entries one under the other from the layout's legend origin, each a symbol and its name.
class LegendColumn {
  public:
    LegendColumn(SvgDocument& svg, double left, double top) : svg_(svg), x_(left), y_(top) {}

    void Dot(const SampleStyle& style, const std::string& name) {
        // The centre at 13 is the middle of the 26-unit line swatches, so dots and lines sit on
        // one axis.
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

    void Line(const LineStyle& style, const std::string& name) {
        SvgElement swatch("path");
        swatch.Set("d", MoveTo(x_, y_) + "h26");
        svg_.Line(SetOpaqueStroke(swatch, style).Closed());
        Name(name);
    }

  private:
    void Name(const std::string& name) {
        svg_.Line(StyledText(x_ + 34.0, y_, kMapStyle.legendText).WithText(name));
        // Only a drawn entry advances the column, so a layer left out leaves no gap.
        y_ += 22.0;
    }

    SvgDocument& svg_;
    double x_;
    double y_;
};

}  // namespace

void DrawLegend(SvgDocument& svg, const MapLayout& layout, const MapPicture& picture) {
    const MapStyle& style = kMapStyle;
    LegendColumn legend(svg, layout.legendLeft, layout.legendTop);
    if (!picture.samples.empty()) {
        legend.Dot(style.samples, "Samples (" + std::to_string(picture.samples.size()) + ")");
    }
    if (!picture.faults.empty()) {
        legend.Line(style.fault, "Fault");
    }
    // The same limit as in DrawBorder, so the legend names no border that the map leaves out.
    if (picture.border.size() >= 3) {
        legend.Line(style.border, "Border");
    }
    if (!picture.contours.empty()) {
        const double interval = picture.levels.interval;
        // Without a positive interval there is no spacing to state, so one plain entry stands for
        // the contours.
        if (interval > 0.0) {
            legend.Line(style.contour, "Contour, every " + FormatLevel(interval, interval));
            // Formatted with the decimals of the interval itself, so both entries read alike: 0.5
            // gives "0.5" and "2.5".
            legend.Line(style.indexContour,
                        "Index contour, every " + FormatLevel(5.0 * interval, interval));
        } else {
            legend.Line(style.contour, "Contour");
        }
    }
}

}  // namespace varo_cli
