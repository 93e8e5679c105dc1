/*
 * Draws an experimental variogram and its fitted model as one SVG page with axes, curve, lag
 * circles and caption. WriteVariogramSvg() first scans the lags and samples the model to find the
 * largest distance and semivariance, then rounds both up to whole tick steps. The two mappings to
 * page units built from these ends place everything that depends on the data. Elements are added
 * in painting order, since later ones cover earlier ones. The page is complete in memory before
 * the output file is opened.
 */
#include "variogram_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "map/map_numbers.h"
#include "map/svg_writer.h"
#include "text_output.h"

namespace varo_cli {
namespace {

constexpr double kPageWidth = 720.0;
constexpr double kPlotLeft = 84.0;
constexpr double kPlotTop = 52.0;
constexpr double kPlotWidth = 600.0;
constexpr double kPlotHeight = 320.0;
// 52 + 320 + 64 = 436 units from the top; the 64 leave room for the tick labels at 18 and the axis
// title at 40 below the plot.
constexpr double kCaptionTop = kPlotTop + kPlotHeight + 64.0;
constexpr double kCaptionLine = 17.0;
constexpr std::size_t kCaptionCharacters = 84;  // about the plot's width at 12 units
constexpr const char* kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";
constexpr const char* kInk = "#222222";
constexpr const char* kGridLine = "#e2e2e2";
constexpr const char* kPointFill = "#2f6fa8";
constexpr const char* kCurve = "#c0392b";

// The model along the variogram's direction (its major axes for every direction at once), as
// the fit evaluated it.
double modelAt(const NKGrid::ExperimentalVariogram& lags, const NKGrid::Variogram& model,
               double h) {
    // A tolerance of 90 degrees to either side takes in every direction, so the azimuth has no
    // meaning then.
    if (lags.tolerance >= 90.0) {
        return model.ValueAt(h);
    }
    const double azimuth = lags.azimuth * std::numbers::pi / 180.0;
    // The sine goes to the first component and the cosine to the second: azimuth 0 gives (0, h)
    // and azimuth 90 gives (h, 0).
    return model.Value(h * std::sin(azimuth), h * std::cos(azimuth));
}

SvgElement text(double x, double y, double size, const char* anchor = nullptr) {
    SvgElement element("text");
    element.Coordinate("x", x).Coordinate("y", y).Number("font-size", size).Set("fill", kInk);
    if (anchor != nullptr) {
        element.Set("text-anchor", anchor);
    }
    return element;
}

// A number for the caption: four significant digits.
std::string shortNumber(double value) {
    return FormatSignificant(value, 4);
}

// The model's text form in lines of at most kCaptionCharacters where it can be, broken after a
// '+' or a ','.
std::vector<std::string> captionLines(const std::string& spec) {
    const std::string first = "model: ";
    const std::string indent(first.size(), ' ');
    std::vector<std::string> lines;
    std::string line = first;
    std::size_t begin = 0;
    while (begin < spec.size()) {
        std::size_t end = spec.find_first_of("+,", begin);
        // The break character stays with the piece before it: "a+b,c" splits into "a+", "b," and
        // "c".
        end = end == std::string::npos ? spec.size() : end + 1;
        const std::string piece = spec.substr(begin, end - begin);
        // The second test stops a line that holds only the label or the indent from being pushed.
        // A piece too long for any line thus gets a line of its own and runs over the limit. It
        // works for both because the indent is as long as the label.
        if (line.size() + piece.size() > kCaptionCharacters && line.size() > first.size()) {
            lines.push_back(line);
            line = indent;
        }
        line += piece;
        begin = end;
    }
    // Reached for an empty spec too, so the result has at least one line.
    lines.push_back(line);
    return lines;
}

}  // namespace

void WriteVariogramSvg(const NKGrid::ExperimentalVariogram& lags, const NKGrid::VariogramFit& fit,
                       const std::string& path, const std::string& shownName) {
    // Starting from the cutoff makes the axis reach it even when the last lag lies closer.
    double xMax = lags.cutoff;
    double yMax = 0.0;
    // Starts at 1 because it later divides the pair counts; with no lags or only empty ones it
    // stays 1.
    std::int64_t mostPairs = 1;
    // 0 means that no count has been taken yet, so the first lag replaces it instead of being
    // compared with it.
    std::int64_t fewestPairs = 0;
    for (const NKGrid::VariogramLag& lag : lags.lags) {
        xMax = std::max(xMax, lag.distance);
        yMax = std::max(yMax, lag.gamma);
        mostPairs = std::max(mostPairs, lag.pairs);
        fewestPairs = fewestPairs == 0 ? lag.pairs : std::min(fewestPairs, lag.pairs);
    }
    // An axis without length would make pageX() divide by zero; the negated test also catches NaN.
    if (!(xMax > 0.0)) {
        xMax = 1.0;
    }
    constexpr int kCurvePoints = 240;
    std::vector<double> curve(kCurvePoints + 1);
    for (int k = 0; k <= kCurvePoints; ++k) {
        // At 0 the curve starts from the nugget, gamma's limit from above.
        const double h = k == 0 ? xMax * 1e-9 : xMax * k / kCurvePoints;
        curve[static_cast<std::size_t>(k)] = modelAt(lags, fit.model, h);
        // Values that are not finite stay in the array but must not set the scale; the drawing
        // loop skips them.
        if (std::isfinite(curve[static_cast<std::size_t>(k)])) {
            yMax = std::max(yMax, curve[static_cast<std::size_t>(k)]);
        }
    }
    if (!(yMax > 0.0)) {
        yMax = 1.0;
    }
    const double xStep = TickStep(xMax, 6);
    const double yStep = TickStep(yMax, 5);
    // Rounds up to a whole number of steps: with a step of 200, 1050 gives 1200 and 1000 stays
    // 1000. The 1e-9 keeps rounding noise just above a whole number from adding an empty step.
    const double xEnd = std::ceil(xMax / xStep - 1e-9) * xStep;
    // The 4 percent is headroom above the highest value: 10 with a step of 2 becomes 10.4, or 5.2
    // steps, and the axis ends at 12.
    const double yEnd = std::ceil(yMax * 1.04 / yStep - 1e-9) * yStep;
    auto pageX = [&](double h) { return kPlotLeft + h / xEnd * kPlotWidth; };
    // Page y grows downwards, so values are subtracted from the bottom edge: 0 lands at 372 and
    // yEnd at 52.
    auto pageY = [&](double g) { return kPlotTop + kPlotHeight - g / yEnd * kPlotHeight; };

    const std::vector<std::string> caption = captionLines(fit.model.ToSpec());
    // The two extra lines are the points line and a margin below it: a one-line caption gives 436
    // + 17 * 3 = 487.
    const double pageHeight = kCaptionTop + kCaptionLine * static_cast<double>(caption.size() + 2);

    SvgDocument svg;
    svg.Line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    svg.Line(SvgElement("svg")
                 .Set("xmlns", "http://www.w3.org/2000/svg")
                 .Coordinate("width", kPageWidth)
                 .Coordinate("height", pageHeight)
                 .Set("viewBox", "0 0 " + PageUnits(kPageWidth) + " " + PageUnits(pageHeight))
                 .Set("font-family", kFont)
                 .Opened());
    svg.Line(SvgElement("title").WithText("variogram: " + fit.model.ToSpec()));
    svg.Line(SvgElement("rect")
                 .Set("width", "100%")
                 .Set("height", "100%")
                 .Set("fill", "#ffffff")
                 .Closed());
    std::string heading = "Experimental variogram and fitted model";
    if (lags.tolerance < 90.0) {
        // The plus-minus sign has to be stored as UTF-8, the encoding declared in the first line
        // of the page.
        heading += ", azimuth " + FormatNumber(lags.azimuth) + " \u00b1 " +
                   FormatNumber(lags.tolerance) + " degrees";
    }
    svg.Line(text(kPlotLeft, kPlotTop - 20.0, 15.0).Set("font-weight", "bold").WithText(heading));

    // Grid lines and tick labels, then the frame over them.
    std::string gridLines;
    const int xDecimals = DecimalsFor(xStep);
    // Each tick is computed as k * xStep, so no error adds up along the axis; the slack keeps
    // rounding from losing the last one.
    for (int k = 0; k * xStep <= xEnd * (1 + 1e-12); ++k) {
        const double h = k * xStep;
        // Lines of both axes collect in one path, added after the loops, while the labels are
        // added at once.
        gridLines += MoveTo(pageX(h), kPlotTop) + "v" + PageUnits(kPlotHeight);
        svg.Line(text(pageX(h), kPlotTop + kPlotHeight + 18.0, 11.0, "middle")
                     .WithText(WithoutNegativeZero(FormatFixed(h, xDecimals))));
    }
    const int yDecimals = DecimalsFor(yStep);
    for (int k = 0; k * yStep <= yEnd * (1 + 1e-12); ++k) {
        const double g = k * yStep;
        gridLines += MoveTo(kPlotLeft, pageY(g)) + "h" + PageUnits(kPlotWidth);
        svg.Line(text(kPlotLeft - 8.0, pageY(g) + 4.0, 11.0, "end")
                     .WithText(WithoutNegativeZero(FormatFixed(g, yDecimals))));
    }
    svg.Line(SvgElement("path")
                 .Set("d", gridLines)
                 .Set("stroke", kGridLine)
                 .Set("stroke-width", "1")
                 .Closed());
    svg.Line(Rectangle(kPlotLeft, kPlotTop, kPlotWidth, kPlotHeight)
                 .Set("fill", "none")
                 .Set("stroke", kInk)
                 .Set("stroke-width", "1")
                 .Closed());
    svg.Line(text(kPlotLeft + kPlotWidth / 2.0, kPlotTop + kPlotHeight + 40.0, 13.0, "middle")
                 .WithText("distance"));
    const double yTitleX = kPlotLeft - 58.0;
    const double yTitleY = kPlotTop + kPlotHeight / 2.0;
    // Rotated about its own anchor point, so the title turns to read upwards without moving.
    svg.Line(
        text(yTitleX, yTitleY, 13.0, "middle")
            .Set("transform", "rotate(-90 " + PageUnits(yTitleX) + " " + PageUnits(yTitleY) + ")")
            .WithText("semivariance"));

    // The fitted curve, clipped to the plot.
    svg.Line("<defs>" + SvgElement("clipPath").Set("id", "plot").Opened() +
             Rectangle(kPlotLeft, kPlotTop, kPlotWidth, kPlotHeight).Closed() +
             "</clipPath></defs>");
    std::string d;
    for (int k = 0; k <= kCurvePoints; ++k) {
        const double g = curve[static_cast<std::size_t>(k)];
        // Skipping leaves no gap: the line joins the finite neighbours on either side.
        if (!std::isfinite(g)) {
            continue;
        }
        // Point 0 is drawn at distance 0, although its value was taken a tiny step away, so the
        // curve starts on the axis.
        const double x = pageX(xMax * k / kCurvePoints);
        // Holds the curve to at most 10 units above the frame, a strip that the clip path hides.
        const double y = std::max(pageY(g), kPlotTop - 10.0);
        if (d.empty()) {
            d = MoveTo(x, y);
        } else {
            d += 'L';
            d += PageUnits(x);
            d += ' ';
            d += PageUnits(y);
        }
    }
    svg.Line(SvgElement("path")
                 .Set("d", d)
                 .Set("fill", "none")
                 .Set("stroke", kCurve)
                 .Set("stroke-width", "2")
                 .Set("clip-path", "url(#plot)")
                 .Closed());

    // The lags: the area of a point grows with its pairs.
    for (const NKGrid::VariogramLag& lag : lags.lags) {
        // The share runs up to 1, so the radius lies between 2 and 7: a lag with a quarter of the
        // most pairs gets 2 + 5 * 0.5 = 4.5.
        const double share = static_cast<double>(lag.pairs) / static_cast<double>(mostPairs);
        svg.Line(SvgElement("circle")
                     .Coordinate("cx", pageX(lag.distance))
                     .Coordinate("cy", pageY(lag.gamma))
                     .Coordinate("r", 2.0 + 5.0 * std::sqrt(share))
                     .Set("fill", kPointFill)
                     .Set("fill-opacity", "0.8")
                     .Set("stroke", "#ffffff")
                     .Set("stroke-width", "0.8")
                     .Closed());
    }

    double y = kCaptionTop;
    for (const std::string& line : caption) {
        // Without xml:space the leading spaces that align the continuation lines under the first
        // would be collapsed.
        svg.Line(text(kPlotLeft, y, 12.0).Set("xml:space", "preserve").WithText(line));
        y += kCaptionLine;
    }
    // y has moved past the last caption line, so this text follows directly below however many
    // lines there were.
    svg.Line(text(kPlotLeft, y, 11.0)
                 .WithText("points: " + std::to_string(lags.lags.size()) +
                           " lags, area by pair count (" + std::to_string(fewestPairs) + " to " +
                           std::to_string(mostPairs) + " pairs); weighted error " +
                           shortNumber(fit.weightedSse) +
                           (fit.converged ? "" : ", the fit did not settle")));
    svg.Line("</svg>");

    TextOutput out(path, shownName);
    out.Write(svg.Take());
    // Throws if the write or the close failed; Write() alone gives no sign of it.
    out.Close();
}

}  // namespace varo_cli
