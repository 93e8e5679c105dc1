/*
 * Turns map geometry into SVG paths in page coordinates, one function per layer, and joins pieces
 * of the same style into one path where there may be many. A layer written later covers the
 * earlier ones, so the order of calls matters. SampleDotRadius ties the layers together: both
 * sample functions size their dots by it, and DrawContours takes a dot radius so that labels can
 * avoid the dots. The contour and sample functions write to the document only after their loops,
 * so an interrupt in a loop leaves no partial layer.
 */
#include "map_layers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "colour_ramp.h"
#include "contour_labels.h"
#include "interrupt.h"
#include "map_numbers.h"
#include "map_style.h"

namespace varo_cli {
std::string PagePathData(const Frame& frame, const Polyline& line, bool close) {
    std::string d;
    for (std::size_t k = 0; k < line.size(); ++k) {
        // After "L", SVG reads further pairs as more line ends, so a space is enough: three points
        // give "Mx yLx y x y". Starting with "M" lets the data of several lines be joined in one
        // path.
        d += k == 0 ? "M" : (k == 1 ? "L" : " ");
        d += PageUnits(frame.PageX(line[k].x));
        d += ' ';
        d += PageUnits(frame.PageY(line[k].y));
    }
    if (close && line.size() > 2) {
        d += "Z";
    }
    return d;
}

namespace {

// A line on the map: not filled, joins rounded.
std::string mapLine(const std::string& pathData, const LineStyle& style) {
    SvgElement path("path");
    // SVG fills open paths too, as if they were closed, so a bent line would otherwise enclose a
    // black area.
    path.Set("d", pathData).Set("fill", "none");
    return SetStroke(path, style).Set("stroke-linejoin", "round").Closed();
}

bool isIndexLine(const LevelChoice& levels, double level) {
    for (std::size_t k = 0; k < levels.levels.size(); ++k) {
        // The comparison is exact, so a contour's level must be the very value from the list. A
        // level recomputed with a rounding difference would be drawn thin and without labels.
        if (levels.levels[k] == level) {
            return IsIndexLevel(levels, k);
        }
    }
    return false;
}

}  // namespace

void DrawContours(SvgDocument& svg, const Frame& frame, const std::vector<ContourLine>& contours,
                  const LevelChoice& levels, const std::vector<XY>& samples, double dotRadius) {
    std::string thin;
    std::string thick;
    std::vector<ContourLabel> labels;
    LabelObstacles obstacles;
    obstacles.dotRadius = dotRadius;
    obstacles.dots.reserve(samples.size());
    for (const XY& p : samples) {
        // The dots are converted to page units, the unit of dotRadius, and all must be in place
        // before the first label is placed.
        obstacles.dots.push_back({frame.PageX(p.x), frame.PageY(p.y)});
    }
    for (const ContourLine& line : contours) {
        ThrowIfInterrupted();
        if (line.points.size() < 2) {
            continue;
        }
        if (isIndexLine(levels, line.level)) {
            thick += PagePathData(frame, line.points, false);
            PlaceContourLabels(frame, line.points, FormatLevel(line.level, levels.interval),
                               obstacles, labels);
        } else {
            thin += PagePathData(frame, line.points, false);
        }
    }
    if (!thin.empty()) {
        svg.Line(mapLine(thin, kMapStyle.contour));
    }
    if (!thick.empty()) {
        svg.Line(mapLine(thick, kMapStyle.indexContour));
    }
    // Written after both paths, so that no contour line runs over a label.
    DrawContourLabels(svg, labels);
}

void DrawBorder(SvgDocument& svg, const Frame& frame, const Polyline& border) {
    if (border.size() >= 3) {
        svg.Line(mapLine(PagePathData(frame, border, true), kMapStyle.border));
    }
}

void DrawFaults(SvgDocument& svg, const Frame& frame, const std::vector<Polyline>& faults) {
    for (const Polyline& fault : faults) {
        if (fault.size() >= 2) {
            svg.Line(mapLine(PagePathData(frame, fault, false), kMapStyle.fault));
        }
    }
}

namespace {

// Dots drawn between two looks at Ctrl-C: a few milliseconds of text.
constexpr std::size_t kSamplesPerInterruptCheck = 16384;

// A few hundred wells are dots with a halo, ten thousand seismic picks a fine stipple that
// leaves the relief readable.
double dotRadius(const Frame& frame, std::size_t samples) {
    // The spacing is the side of the square each sample would have if spread evenly. In a frame of
    // 800 by 500, 100 samples give 63 and the radius is held at 1.7; 10,000 give 6.3 and a radius
    // of 0.63.
    const double spacing = std::sqrt(frame.width * frame.height / static_cast<double>(samples));
    return std::clamp(0.1 * spacing, 0.6, 1.7);
}

// Path data of one dot of the radius: two half-circle arcs from its left end.
std::string dotArcs(double radius) {
    const std::string r = PageUnits(radius);
    // SVG drops an arc that ends where it starts, so a full circle needs two. For a radius of 1.5
    // the first goes 3 units right and the second 3 back; the caller must move to x - radius
    // first.
    return "a" + r + " " + r + " 0 1 0 " + PageUnits(2.0 * radius) + " 0a" + r + " " + r +
           " 0 1 0 " + PageUnits(-2.0 * radius) + " 0";
}

}  // namespace

double SampleDotRadius(const Frame& frame, std::size_t samples, bool byResidual) {
    if (samples == 0) {
        return 0.0;
    }
    const double radius = dotRadius(frame, samples);
    // dotRadius ends at 1.7, so dots coloured by residual come out at 2.6, large enough to show
    // their colour.
    return byResidual ? std::max(radius, 2.6) : radius;
}

void DrawSamples(SvgDocument& svg, const Frame& frame, const std::vector<XY>& samples) {
    if (samples.empty()) {
        return;
    }
    const double radius = SampleDotRadius(frame, samples.size(), false);
    const std::string arc = dotArcs(radius);
    std::string dots;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (k % kSamplesPerInterruptCheck == 0) {
            ThrowIfInterrupted();
        }
        const XY& p = samples[k];
        const double x = frame.PageX(p.x);
        const double y = frame.PageY(p.y);
        dots += MoveTo(x - radius, y) + arc;
    }
    const SampleStyle& style = kMapStyle.samples;
    SvgElement path("path");
    path.Set("d", dots).Set("fill", style.colour);
    if (radius >= style.haloFromRadius) {
        path.Set("stroke", style.halo).Number("stroke-width", style.haloWidth);
    }
    svg.Line(path.Closed());
}

void DrawSamplesByResidual(SvgDocument& svg, const Frame& frame, const std::vector<XY>& samples,
                           const std::vector<double>& residuals) {
    if (samples.empty()) {
        return;
    }
    // Residuals on a hundred-odd wells are read by eye, not to the digit: the ramp is cut into
    // kResidualClasses classes a side, one path per class, so that the file stays small however
    // many samples there are.
    const double scale = LargestMagnitude(residuals);
    const double radius = SampleDotRadius(frame, samples.size(), true);
    const std::string arc = dotArcs(radius);
    // One string per class, with the class of residuals near 0 in the middle. If kResidualClasses
    // were 5, classes -5, 0 and 5 would go to indexes 0, 5 and 10; ResidualClass must stay within
    // that range, as the index is not checked.
    std::vector<std::string> classes(2 * kResidualClasses + 1);
    std::string hollow;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        if (k % kSamplesPerInterruptCheck == 0) {
            ThrowIfInterrupted();
        }
        const std::string dot =
            MoveTo(frame.PageX(samples[k].x) - radius, frame.PageY(samples[k].y)) + arc;
        // NaN has to be taken out before it reaches ResidualClass, whose result is used as an
        // index.
        if (std::isnan(residuals[k])) {
            hollow += dot;
            continue;
        }
        classes[static_cast<std::size_t>(ResidualClass(residuals[k], scale) + kResidualClasses)] +=
            dot;
    }
    const ResidualDotStyle& style = kMapStyle.residualDots;
    for (std::size_t c = 0; c < classes.size(); ++c) {
        if (classes[c].empty()) {
            continue;
        }
        // Turns the index back into a ramp position: with 5 classes a side, 0, 5 and 10 give -1, 0
        // and 1. The cast comes first because c is unsigned and would wrap below the middle.
        const double t = (static_cast<double>(c) - kResidualClasses) / kResidualClasses;
        SvgElement path("path");
        path.Set("d", classes[c])
            .Set("fill", HexColour(ResidualColour(t)))
            .Set("stroke", style.outline)
            .Number("stroke-width", style.outlineWidth);
        svg.Line(path.Closed());
    }
    if (!hollow.empty()) {
        SvgElement path("path");
        path.Set("d", hollow)
            .Set("fill", "none")
            .Set("stroke", style.undefined)
            .Number("stroke-width", style.undefinedWidth);
        svg.Line(path.Closed());
    }
}

}  // namespace varo_cli
