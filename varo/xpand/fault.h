// NVaro::CVFault: one geological fault, an open polyline across which a sample must not influence
// a grid node. It keeps the bounding rectangle of its vertices so that segments lying wholly to
// one side of it are rejected before the full crossing test, and it can be cut to a border.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "varo/base/curve.h"
#include "varo/base/list.h"
#include "varo/base/point.h"

namespace NBase::detail {
class SegmentIndex;
}

namespace NVaro {

class CVFault : public NBase::CCurve {
  public:
    CVFault() = default;
    CVFault(const CVFault& other) = default;
    CVFault& operator=(const CVFault& other) = default;
    ~CVFault() override = default;

    // Range rectangle to 0, then every vertex removed.
    void Clear() override;

    // The range rectangle from the vertices. Fewer than 2 vertices: false, rectangle unchanged.
    bool GetRange();
    using NBase::CCurve::GetRange;

    int Size() const { return Count(); }

    // True when the segment p1-p2 shares any point with the fault (see curve.h for what counts
    // as a crossing). Trusts the range rectangle: a stale or zero rectangle rejects segments by
    // the wrong box. Allocation-free; the fault is not changed.
    bool IsCross(const NBase::CPoint3D& p1, const NBase::CPoint3D& p2) const {
        return IsCross(p1.x, p1.y, p2.x, p2.y);
    }
    bool IsCross(double x1, double y1, double x2, double y2) const;

    // Cuts the fault to the border by its vertices (no crossing point is inserted). The fault
    // keeps its first inside run; further runs of at least 2 vertices become new faults, allocated
    // with new and appended to pieces, which then own them; collecting stops at the first run of
    // fewer than 2 vertices. Returns 1 + the number of pieces appended; 0 for a border of fewer
    // than 3 vertices (fault unchanged) or a fault wholly outside (fault cleared).
    int CutOff(NBase::CCurve& border, std::vector<CVFault*>& pieces);

    // The range rectangle; set only by GetRange(), CutOff and the gridder base's GetFaultRange().
    double xmin = 0.0;
    double ymin = 0.0;
    double xmax = 0.0;
    double ymax = 0.0;

  private:
    // Both end points strictly beyond the same side of the range rectangle.
    bool IsSegOutRect(double x1, double y1, double x2, double y2) const;
    bool IsSegOutRect(const NBase::CPoint3D& p1, const NBase::CPoint3D& p2) const {
        return IsSegOutRect(p1.x, p1.y, p2.x, p2.y);
    }
    // The next maximal run of vertices inside the border from vertex start into list; its vertex
    // count, 0 when no run of at least one vertex before the last vertex is left.
    int GetFirstInsideSubCurve(int& start, NBase::CCurve& border, CList<NBase::dfPoint>& list);
};

// The segments of the faults of at least 2 vertices, each with the range rectangle of its
// vertices (CVFault::GetRange, whatever the fault holds), in buckets over [x0, x1] x [y0, y1];
// null when no fault has a segment. The index answers as the faults' own crossing tests.
std::unique_ptr<const NBase::detail::SegmentIndex> IndexFaultSegments(
    std::span<const CVFault> faults, double x0, double y0, double x1, double y1);

}  // namespace NVaro
