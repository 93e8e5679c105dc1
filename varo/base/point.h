// Points, crossing points and rectangles: the small value types that polylines, faults and
// contour lines are made of.
#pragma once

namespace NBase {

// A point in the plane.
class CPoint2D {
  public:
    double x = 0.0;
    double y = 0.0;

    CPoint2D() = default;
    CPoint2D(double px, double py) : x(px), y(py) {}
};

// A point with a z value. operator[] gives x for 0, y for 1 and z for any other index.
class CPoint3D : public CPoint2D {
  public:
    double z = 0.0;

    CPoint3D() = default;
    CPoint3D(double px, double py, double pz) : CPoint2D(px, py), z(pz) {}

    void Create(double px, double py, double pz) {
        x = px;
        y = py;
        z = pz;
    }
    double& operator[](int index) { return index == 0 ? x : (index == 1 ? y : z); }
    double operator[](int index) const { return index == 0 ? x : (index == 1 ? y : z); }
};

// Element of vertex lists (CCurve::SetPoints).
class dfPoint : public CPoint3D {
  public:
    using CPoint3D::CPoint3D;
    dfPoint() = default;
};

// A point where two polylines meet: its position and the segment of each curve it lies on
// (segment k runs from vertex k to vertex k + 1).
class CCrossPoint {
  public:
    double x = 0.0;
    double y = 0.0;
    int segment = 0;       // segment of the curve whose Cross was called
    int otherSegment = 0;  // segment of the curve passed to Cross
};

// Axis-aligned rectangle; left <= right and bottom <= top when it holds points.
class CRect8 {
  public:
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;
    double top = 0.0;

    CRect8() = default;
    CRect8(double l, double b, double r, double t) : left(l), bottom(b), right(r), top(t) {}

    double Width() const { return right - left; }
    double Height() const { return top - bottom; }
    bool Contains(double px, double py) const {
        return px >= left && px <= right && py >= bottom && py <= top;
    }
    bool Intersects(const CRect8& other) const {
        return !(other.right < left || other.left > right || other.top < bottom ||
                 other.bottom > top);
    }
};

}  // namespace NBase
