// NBase::CCurve: the polyline of the model library, with its inside and crossing tests. Borders,
// faults and the clipping of contour lines are built on it.
//
// Conventions of the tests (see predicates.h for the exact predicates underneath):
//  - IsInside(x, y) treats the vertices as a closed ring (the closing edge from the last vertex
//    to the first is implied) and answers nonzero inside and ON the ring: a point on an edge or
//    a vertex is inside. Self-crossing rings follow the even-odd rule.
//  - Cross(other, list) reports a crossing for every pair of segments that share any point:
//    proper crossings, an end point on the other segment, shared vertices and collinear overlap.
//    Segments join consecutive vertices only: no closing edge is implied (close the curve with
//    SetToClose to test a ring's edges).
//  - IsInside(other) looks at the other curve's vertices only: 0 when none is inside this ring,
//    1 when all are, 2 otherwise (an empty curve gives 0).
#pragma once

#include <vector>

#include "varo/base/list.h"
#include "varo/base/point.h"

class CArchive;
class CFile;

namespace NBase {

class CBaseObject {
  public:
    virtual ~CBaseObject() = default;
};

class CVector {};

class CCurve : public CVector, public CBaseObject {
  public:
    CCurve() = default;
    explicit CCurve(int n) { Create(n); }
    CCurve(const CCurve&) = default;
    CCurve(CCurve&&) noexcept = default;
    CCurve& operator=(const CCurve&) = default;
    CCurve& operator=(CCurve&&) noexcept = default;
    ~CCurve() override = default;

    // n vertices at (0, 0), for the caller to fill; n <= 0 leaves an empty curve.
    void Create(int n);

    int Count() const { return static_cast<int>(xs_.size()); }
    int GetCount() const { return Count(); }
    double& x(int i) { return xs_[static_cast<std::size_t>(i)]; }
    double& y(int i) { return ys_[static_cast<std::size_t>(i)]; }
    double x(int i) const { return xs_[static_cast<std::size_t>(i)]; }
    double y(int i) const { return ys_[static_cast<std::size_t>(i)]; }
    const double* xData() const { return xs_.data(); }
    const double* yData() const { return ys_.data(); }
    void AddPoint(double px, double py) {
        xs_.push_back(px);
        ys_.push_back(py);
    }

    // True when there are at least 2 vertices and the last equals the first exactly.
    bool IsClosed() const;
    // Appends a copy of the first vertex when the curve is not closed (needs 1 vertex).
    void SetToClose();

    // Bounding box of the vertices; all four are 0 for an empty curve.
    void GetRange(double& xmin, double& ymin, double& xmax, double& ymax) const;

    int IsInside(double px, double py) const;
    int IsInside(const CCurve& other) const;
    // Appends one crossing point per pair of segments that meet; returns how many it appended.
    int Cross(const CCurve& other, CList<CCrossPoint>& list) const;
    // Allocation-free form of Cross against the single segment (x1, y1)-(x2, y2): true exactly
    // when Cross with that two-vertex curve would append at least one point.
    bool CrossesSegment(double x1, double y1, double x2, double y2) const;

    // Virtual operations of the model library's polyline.
    virtual void Serialize(CArchive& archive, const short& version);
    virtual bool Read(CFile& file, const short& version);
    virtual bool Write(CFile& file, const short& version);
    virtual CRect8 GetRect();
    virtual void GetRange(CRect8& rect);
    virtual bool IsInRange(CRect8& rect);
    virtual void Offset(double dx, double dy);
    virtual void ScaleCoor(double x0, double y0, double sx, double sy);
    virtual void Rotate(double x0, double y0, double angle);
    virtual void Clear();
    // The vertices become the list's x and y, in list order. The two integers select the
    // coordinates of the list points (2 = x and y) and whether to replace (1); the library always
    // passes 2 and 1 and every other pair is treated the same way.
    virtual void SetPoints(CList<dfPoint>& list, int dimension, int replace);

  private:
    std::vector<double> xs_;
    std::vector<double> ys_;
};

}  // namespace NBase
