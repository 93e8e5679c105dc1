/*
 * Runs the contour tracer over a grid, clips the result to a border and hands the lines on as
 * plain x,y polylines, and separately measures the range of a grid's values. The caller owns the
 * tracer: TraceContours fills it, and the counting and copying functions then read it, so they
 * have to come after. Both leave out lines of fewer than two points and must keep the same rule.
 */
#include "contouring.h"

#include <algorithm>
#include <cmath>
#include <list>

#include "interrupt.h"
#include "text_output.h"

namespace varo_cli {

DefinedRange ScanDefinedRange(const NVaro::CVaroSurface& surface) {
    DefinedRange range;
    const double* values = surface.data();
    // A surface without data ends the loop at once and gives defined = 0, in which case zmin and
    // zmax mean nothing.
    for (std::size_t k = 0; values != nullptr && k < surface.nodeCount(); ++k) {
        const double v = values[k];
        if (NVaro::IsUndefinedValue(v) || !std::isfinite(v)) {
            continue;
        }
        // The first defined value sets both ends, so 5, 3, 8 goes from 5..5 to 3..5 to 3..8.
        if (range.defined++ == 0) {
            range.zmin = range.zmax = v;
        } else if (v < range.zmin) {
            range.zmin = v;
        } else if (v > range.zmax) {
            range.zmax = v;
        }
    }
    return range;
}

std::string DescribeValues(const NVaro::CVaroSurface& surface) {
    const DefinedRange range = ScanDefinedRange(surface);
    if (range.defined == 0) {
        return "no defined node";
    }
    return "z " + FormatFixed(range.zmin, 2) + " to " + FormatFixed(range.zmax, 2) + ", " +
           std::to_string(surface.nodeCount() - range.defined) + " undefined nodes";
}

void TraceContours(NVaro::CVaroContour& tracer, NVaro::CVaroSurface& surface,
                   std::vector<double> levels, const NBase::CCurve* border) {
    if (!levels.empty()) {
        tracer.Contour(surface, levels, nullptr);
    }
    ThrowIfInterrupted();
    if (border != nullptr) {
        // The tracer gets a copy, so the caller's border stays as it was.
        NBase::CCurve clip = *border;
        tracer.Cutoff(clip);
    }
}

std::size_t ContourLineCount(const NVaro::CVaroContour& tracer) {
    const std::list<NVaro::CVContour>& lines = tracer.GetContours();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const NVaro::CVContour& line) { return line.Size() >= 2; }));
}

std::vector<ContourLine> ContourLinesOf(const NVaro::CVaroContour& tracer) {
    std::vector<ContourLine> lines;
    for (const NVaro::CVContour& line : tracer.GetContours()) {
        if (line.GetPoints().size() < 2) {
            continue;
        }
        ContourLine out;
        out.level = line.GetValue();
        out.points.reserve(line.GetPoints().size());
        for (const NBase::CPoint3D& p : line.GetPoints()) {
            out.points.push_back({p.x, p.y});
        }
        lines.push_back(std::move(out));
    }
    return lines;
}

}  // namespace varo_cli
