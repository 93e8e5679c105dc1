/*
 * Hides the blank cells beside a fault under strokes drawn along it. DrawFaultGaps asks
 * FaultGapHalfWidths for one half width per fault segment, in map units, then strokes each segment
 * that has a positive one. The widths come from the undefined grid cells near a segment that lie
 * inside the border and nearer to no other segment: the farthest corner of these cells decides.
 */
#include "fault_gaps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "map_layers.h"
#include "map_style.h"

namespace varo_cli {
namespace {

double distanceToSegment(double x, double y, const XY& a, const XY& b) {
    const double ex = b.x - a.x;
    const double ey = b.y - a.y;
    const double length2 = ex * ex + ey * ey;
    // The projection is clamped to the segment's ends, and a segment of zero length measures to a.
    // From (13, 4) to the segment (0, 0)-(10, 0), t is cut from 1.3 to 1 and the distance is 5.
    const double t =
        length2 > 0.0 ? std::clamp(((x - a.x) * ex + (y - a.y) * ey) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(x - a.x - t * ex, y - a.y - t * ey);
}

double distanceToLine(double x, double y, const Polyline& line) {
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < line.size(); ++k) {
        nearest = std::min(nearest, distanceToSegment(x, y, line[k - 1], line[k]));
    }
    return nearest;
}

// Even-odd ray crossing; a point on the border line may go either way, which a display band
// does not mind.
bool insideRing(double x, double y, const Polyline& ring) {
    bool inside = false;
    // Starting with the last point as previous closes the ring. An edge counts when its ends lie
    // on different sides of y, so a horizontal one is skipped before the division.
    for (std::size_t k = 0, previous = ring.size() - 1; k < ring.size(); previous = k++) {
        const XY& a = ring[k];
        const XY& b = ring[previous];
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) {
            inside = !inside;
        }
    }
    return inside;
}

}  // namespace

std::vector<double> FaultGapHalfWidths(const NVaro::CVaroSurface& grid, const Polyline& fault,
                                       const Polyline& border, GapCells cells) {
    // Entry k belongs to the segment from point k to k + 1, and 0 means no gap there. The size
    // test keeps an empty fault from wrapping size() - 1.
    std::vector<double> halfWidths(fault.size() > 1 ? fault.size() - 1 : 0, 0.0);
    const int nx = grid.xnum();
    const int ny = grid.ynum();
    if (fault.size() < 2 || border.size() < 3 || nx < 2 || ny < 2 || grid.data() == nullptr) {
        return halfWidths;
    }
    const double* values = grid.data();
    auto undefined = [&](int i, int j) {
        const double v = values[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx];
        return NVaro::IsUndefinedValue(v) || !std::isfinite(v);
    };
    const double dx = grid.dx();
    const double dy = grid.dy();
    const double reach = 3.0 * std::max(dx, dy);
    auto column = [&](double x) { return (x - grid.xmin()) / dx; };
    auto row = [&](double y) { return (y - grid.ymin()) / dy; };
    // The cells near each segment, found from its bounding box widened by the reach.
    for (std::size_t k = 1; k < fault.size(); ++k) {
        const XY& a = fault[k - 1];
        const XY& b = fault[k];
        // Cell i uses nodes i and i + 1, so the last cell is nx - 2. With xmin 0, dx = dy = 50 and
        // a segment from x = 400 to 500, the reach is 150 and a wide enough grid is searched from
        // column 5 to 13.
        const int i0 =
            std::max(0, static_cast<int>(std::floor(column(std::min(a.x, b.x) - reach))));
        const int i1 =
            std::min(nx - 2, static_cast<int>(std::ceil(column(std::max(a.x, b.x) + reach))));
        const int j0 = std::max(0, static_cast<int>(std::floor(row(std::min(a.y, b.y) - reach))));
        const int j1 =
            std::min(ny - 2, static_cast<int>(std::ceil(row(std::max(a.y, b.y) + reach))));
        for (int j = j0; j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                const int undefinedCorners = static_cast<int>(undefined(i, j)) +
                                             static_cast<int>(undefined(i + 1, j)) +
                                             static_cast<int>(undefined(i, j + 1)) +
                                             static_cast<int>(undefined(i + 1, j + 1));
                if (undefinedCorners == 0 ||
                    (cells == GapCells::kWhollyUndefined && undefinedCorners < 4)) {
                    continue;
                }
                const double cx = grid.xmin() + (i + 0.5) * dx;
                const double cy = grid.ymin() + (j + 0.5) * dy;
                const double here = distanceToSegment(cx, cy, a, b);
                // distanceToLine takes the same distances over the whole fault, so the nearest
                // segment compares equal and keeps the cell; on a tie both segments widen.
                if (here > reach || here > distanceToLine(cx, cy, fault) ||
                    !insideRing(cx, cy, border)) {
                    continue;  // far, nearer another segment, or outside the border
                }
                for (const auto& [ci, cj] :
                     {std::pair{i, j}, {i + 1, j}, {i, j + 1}, {i + 1, j + 1}}) {
                    // Measured to the corners, not the centre, to reach the cell's far side:
                    // beside a long fault at x = 0, a cell from x = 10 to 60 asks for 60.
                    halfWidths[k - 1] = std::max(
                        halfWidths[k - 1],
                        distanceToSegment(grid.xmin() + ci * dx, grid.ymin() + cj * dy, a, b));
                }
            }
        }
    }
    return halfWidths;
}

void DrawFaultGaps(SvgDocument& svg, const Frame& frame, const NVaro::CVaroSurface& grid,
                   const std::vector<Polyline>& faults, const Polyline& border, GapCells cells) {
    for (const Polyline& fault : faults) {
        const std::vector<double> halfWidths = FaultGapHalfWidths(grid, fault, border, cells);
        for (std::size_t k = 0; k < halfWidths.size(); ++k) {
            if (halfWidths[k] <= 0.0) {
                continue;
            }
            LineStyle band = kMapStyle.faultGap;
            // Twice the half width, scaled to the page: 60 at a scale of 0.123 gives 147.6,
            // rounded to 148, hence a width of 14.8.
            band.width = std::round(20.0 * halfWidths[k] * frame.scale) / 10.0;  // a tenth
            SvgElement path("path");
            path.Set("d", PagePathData(frame, {fault[k], fault[k + 1]}, false)).Set("fill", "none");
            svg.Line(SetStroke(path, band).Closed());
        }
    }
}

}  // namespace varo_cli
