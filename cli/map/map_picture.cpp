/*
 * Builds the whole SVG text of the map in paint order, so what is written later covers what came
 * before. RenderMapSvg first settles the drawable grid, its value range, the colour scale and the
 * layout, and the drawing steps then append to one SvgDocument. The map layers share the layout's
 * Frame, which keeps them aligned on the page. The document start has to come first, since it
 * opens the svg element and defines the clipping paths that the map body refers to by id.
 */
#include "map_picture.h"

#include "band_fill.h"
#include "colour_bar.h"
#include "fault_gaps.h"
#include "legend.h"
#include "map_furniture.h"
#include "map_layers.h"
#include "map_layout.h"
#include "map_style.h"
#include "relief.h"
#include "svg_writer.h"

namespace varo_cli {
namespace {

// Two nodes each way make the smallest grid with a cell. The relief looks up nodes i0 and i0 + 1
// with i0 clamped to 0..nx - 2, a range that does not exist for a single column.
bool canDraw(const NVaro::CVaroSurface* grid) {
    return grid != nullptr && grid->xnum() >= 2 && grid->ynum() >= 2 && grid->data() != nullptr;
}

// Fewer than three points enclose no area. The same test guards the definition of the border's
// clipping path and its use, so "#border" is not referenced without being defined.
bool hasBorder(const MapPicture& picture) {
    return picture.border.size() >= 3;
}

// The XML declaration, the <svg> element, the document title, the clipping paths of the frame
// and of the border, and the page background.
void drawDocumentStart(SvgDocument& svg, const MapLayout& layout, const MapPicture& picture) {
    const Frame& frame = layout.frame;
    // The viewBox repeats the page's width and height, so one user unit is one page unit and
    // layout numbers can be written as they are.
    const std::string box =
        "0 0 " + PageUnits(layout.pageWidth) + " " + PageUnits(layout.pageHeight);
    svg.Line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    svg.Line(SvgElement("svg")
                 .Set("xmlns", "http://www.w3.org/2000/svg")
                 .Set("xmlns:xlink", "http://www.w3.org/1999/xlink")
                 .Coordinate("width", layout.pageWidth)
                 .Coordinate("height", layout.pageHeight)
                 .Set("viewBox", box)
                 .Set("font-family", kMapStyle.font)
                 .Opened());
    svg.Line(SvgElement("title").WithText(picture.title));
    std::string borderClip;
    if (hasBorder(picture)) {
        borderClip =
            SvgElement("clipPath").Set("id", "border").Opened() +
            SvgElement("path").Set("d", PagePathData(frame, picture.border, true)).Closed() +
            "</clipPath>";
    }
    svg.Line("<defs>" + SvgElement("clipPath").Set("id", "frame").Opened() +
             Rectangle(frame.left, frame.top, frame.width, frame.height).Closed() + "</clipPath>" +
             borderClip + "</defs>");
    svg.Line(SvgElement("rect")
                 .Set("width", "100%")
                 .Set("height", "100%")
                 .Set("fill", kMapStyle.page)
                 .Closed());
}

void drawTitleBlock(SvgDocument& svg, const MapLayout& layout, const MapPicture& picture) {
    const TitleBlock& block = layout.title;
    TextStyle style = kMapStyle.title;
    // The layout may have shrunk a long title below the style's 22 units, so its size replaces the
    // one in this copy.
    style.size = block.size;
    for (std::size_t k = 0; k < block.lines.size(); ++k) {
        svg.Line(StyledText(layout.frame.left,
                            block.firstBaseline + block.lineSpacing * static_cast<double>(k), style)
                     .WithText(block.lines[k]));
    }
    if (!picture.subtitle.empty()) {
        svg.Line(StyledText(layout.frame.left, block.subtitleBaseline, kMapStyle.subtitle)
                     .WithText(picture.subtitle));
    }
}

// Everything inside the frame, clipped to it: background, relief, contours, border, faults,
// samples and the north arrow.
void drawMapBody(SvgDocument& svg, const Frame& frame, const MapPicture& picture,
                 const NVaro::CVaroSurface* grid, const ColourScale& scale) {
    const ValueRange& range = scale.Range();
    svg.Line(Rectangle(frame.left, frame.top, frame.width, frame.height)
                 .Set("fill", kMapStyle.mapBackground)
                 .Closed());
    // This group stays open until the end of the function, so every layer in between is cut at the
    // frame.
    svg.Line("<g clip-path=\"url(#frame)\">");
    if (grid != nullptr && range.valid) {
        // The raster's pixels straddle the border line; the border's clipping path cuts the
        // relief exactly along it. The bands end on the border already, but for the rounding
        // of their page coordinates.
        if (hasBorder(picture)) {
            svg.Line("<g clip-path=\"url(#border)\">");
        }
        if (picture.bands != nullptr) {
            DrawBands(svg, frame, *picture.bands, scale);
        } else {
            DrawRelief(svg, frame, *grid, scale, picture.elevation);
        }
        // Inside the border's clip and after the colours, but before the contours, which therefore
        // stay visible across a gap.
        DrawFaultGaps(svg, frame, *grid, picture.faults, picture.border, GapCellsOf(picture));
        if (hasBorder(picture)) {
            svg.Line("</g>");
        }
    }
    // The dots are drawn further down, so the contour step is given their positions and radius
    // ahead of time.
    DrawContours(svg, frame, picture.contours, picture.levels, picture.samples,
                 SampleDotRadius(frame, picture.samples.size(), !picture.residuals.empty()));
    DrawBorder(svg, frame, picture.border);
    DrawFaults(svg, frame, picture.faults);
    if (picture.residuals.empty()) {
        DrawSamples(svg, frame, picture.samples);
    } else {
        DrawSamplesByResidual(svg, frame, picture.samples, picture.residuals);
    }
    DrawNorthArrow(svg, frame);
    svg.Line("</g>");
}

}  // namespace

std::string RenderMapSvg(const MapPicture& picture) {
    // From here on a null grid stands for every case without relief, including one too small to
    // draw.
    const NVaro::CVaroSurface* grid = canDraw(picture.grid) ? picture.grid : nullptr;
    const ValueRange range = grid != nullptr ? DefinedRange(*grid) : ValueRange{};
    const ColourScale scale(range, picture.elevation, picture.palette, picture.colourScale, grid);
    // The layout gets the same flag that decides below whether the colour bar is drawn, so room is
    // kept for the bar exactly when it appears.
    const MapLayout layout = LayoutMap(picture, grid, range.valid);

    SvgDocument svg;
    drawDocumentStart(svg, layout, picture);
    drawTitleBlock(svg, layout, picture);
    drawMapBody(svg, layout.frame, picture, grid, scale);
    // Drawn after the clipped group has closed: the ticks and the outer half of the outline's
    // stroke would otherwise be cut off.
    DrawFrameAndTicks(svg, layout.frame);
    DrawAxisTitles(svg, layout.frame, picture.crsName, picture.geographic);
    DrawScaleBar(svg, layout.frame);
    if (range.valid) {
        DrawColourBar(svg, layout, picture.valueLabel, scale, picture.levels, picture.bands);
    }
    DrawLegend(svg, layout, picture);
    svg.Line("</svg>");
    return svg.Take();
}

}  // namespace varo_cli
