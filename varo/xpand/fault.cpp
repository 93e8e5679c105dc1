#include "varo/xpand/fault.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/segment_meet.h"

namespace NVaro {

void CVFault::Clear() {
    xmin = ymin = xmax = ymax = 0.0;
    NBase::CCurve::Clear();
}

bool CVFault::GetRange() {
    if (Count() < 2) {
        return false;
    }
    NBase::CCurve::GetRange(xmin, ymin, xmax, ymax);
    return true;
}

bool CVFault::IsSegOutRect(double x1, double y1, double x2, double y2) const {
    return (x1 < xmin && x2 < xmin) || (x1 > xmax && x2 > xmax) || (y1 < ymin && y2 < ymin) ||
           (y1 > ymax && y2 > ymax);
}

bool CVFault::IsCross(double x1, double y1, double x2, double y2) const {
    if (IsSegOutRect(x1, y1, x2, y2)) {
        return false;
    }
    // Same answer as Cross against the two-vertex curve p1-p2 (non-empty crossing list), without
    // building the curve or the list.
    const int segments = Count() - 1;
    const double* xs = xData();
    const double* ys = yData();
    const double sxmin = std::min(x1, x2);
    const double sxmax = std::max(x1, x2);
    // Most fault segments lie wholly left or right of a short node-sample segment: that test
    // alone is cheap and well predicted; segmentsMeet repeats the full box test for the rest.
    for (int k = 0; k < segments; ++k) {
        const double ax = xs[k];
        const double bx = xs[k + 1];
        if ((ax < sxmin && bx < sxmin) || (ax > sxmax && bx > sxmax)) {
            continue;
        }
        if (NBase::detail::segmentsMeet(ax, ys[k], bx, ys[k + 1], x1, y1, x2, y2)) {
            return true;
        }
    }
    return false;
}

int CVFault::GetFirstInsideSubCurve(int& start, NBase::CCurve& border,
                                    CList<NBase::dfPoint>& list) {
    const int n = Count();
    if (start > n - 2) {
        return 0;
    }
    list.RemoveAll();
    int i = start;
    while (i < n && border.IsInside(x(i), y(i)) == 0) {
        ++i;
    }
    if (i > n - 2) {
        // No inside vertex, or only the last one: a run of the last vertex alone is not reported.
        start = i + 1;
        return 0;
    }
    while (i < n && border.IsInside(x(i), y(i)) != 0) {
        list.AddTail(NBase::dfPoint(x(i), y(i), 0.0));
        ++i;
    }
    start = i + 1;  // vertex i, if any, is outside and is passed over
    return list.GetCount();
}

int CVFault::CutOff(NBase::CCurve& border, std::vector<CVFault*>& pieces) {
    if (border.Count() < 3) {
        return 0;
    }
    const int where = border.IsInside(*this);
    if (where == 0) {
        Clear();
        return 0;
    }
    if (where == 1) {
        return 1;
    }
    int start = 0;
    CList<NBase::dfPoint> first;
    GetFirstInsideSubCurve(start, border, first);
    int count = 1;
    CList<NBase::dfPoint> next;
    int taken = GetFirstInsideSubCurve(start, border, next);
    while (taken >= 2) {
        auto piece = std::make_unique<CVFault>();
        piece->SetPoints(next, 2, 1);
        if (piece->Count() >= 2) {
            piece->GetRange();
        }
        pieces.push_back(piece.get());
        piece.release();
        ++count;
        // The run's length is the result, not the list's count: an exhausted search leaves the
        // list as it was.
        taken = GetFirstInsideSubCurve(start, border, next);
    }
    SetPoints(first, 2, 1);
    if (Count() >= 2) {
        GetRange();
    }
    return count;
}

std::unique_ptr<const NBase::detail::SegmentIndex> IndexFaultSegments(
    std::span<const CVFault> faults, double x0, double y0, double x1, double y1) {
    // Copies, so that the range rectangles come from the vertices even where the caller's faults
    // were never given theirs; the index copies what it needs, the copies go with this call.
    std::vector<CVFault> ranged;
    for (const CVFault& fault : faults) {
        if (fault.Size() >= 2) {
            ranged.push_back(fault);
            ranged.back().GetRange();
        }
    }
    if (ranged.empty()) {
        return nullptr;
    }
    std::vector<const CVFault*> lines;
    for (const CVFault& fault : ranged) {
        lines.push_back(&fault);
    }
    return std::make_unique<const NBase::detail::SegmentIndex>(lines, x0, y0, x1, y1);
}

}  // namespace NVaro
