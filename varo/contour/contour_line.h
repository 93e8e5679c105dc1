// NVaro::CVContour: one contour line, an ordered list of vertices with the level it belongs to and
// a free text mark, and its clipping to a border polygon (vertices only: outside vertices are
// dropped and the line is split where they were; no border intersection is computed).
#pragma once

#include <list>
#include <string>

#include "varo/base/curve.h"
#include "varo/base/point.h"

namespace NVaro {

class CVContour {
  public:
    // The value of a new or reset line.
    static constexpr double kNoValue = -99999.0;

    CVContour() = default;
    ~CVContour() = default;
    CVContour(const CVContour& other) = default;
    CVContour& operator=(const CVContour& other) = default;
    // The source keeps its value and is left with no points and an empty mark.
    CVContour(CVContour&& other) noexcept;
    CVContour& operator=(CVContour&& other) noexcept;

    // Appends a vertex at (x, y); z keeps the point type's default (0).
    void AddPoint(double x, double y) { m_points.emplace_back(x, y, 0.0); }
    void AddPoint(NBase::CPoint3D& point) { m_points.push_back(point); }
    void SetValue(double value) { m_value = value; }
    void SetMark(std::string mark) { m_mark = std::move(mark); }
    // Removes all vertices; value and mark stay.
    void ClearPoints() { m_points.clear(); }
    // Removes all vertices and resets value and mark.
    void Initial();
    int Size() const { return static_cast<int>(m_points.size()); }

    double GetValue() const { return m_value; }
    const std::string& GetMark() const { return m_mark; }
    std::list<NBase::CPoint3D>& GetPoints() { return m_points; }
    const std::list<NBase::CPoint3D>& GetPoints() const { return m_points; }

    // Clips the line to the border (IsInside nonzero = inside, the border line belongs to the
    // map). The line keeps its first run of consecutive inside vertices; every later run of at
    // least 3 inside vertices is appended to `pieces` as a new line of the same value and mark,
    // shorter runs are dropped. Returns 1 + the number of pieces appended, or 0 when the line ends
    // with fewer than 2 vertices. A border of fewer than 3 vertices or an empty line change nothing
    // and give 0. A null `pieces` discards the later runs (the result then counts the kept run).
    int Cutoff(NBase::CCurve& border, std::list<CVContour>* pieces);

  private:
    // Drop outside vertices from the front, respectively from the back.
    void CutHead(NBase::CCurve& border);
    void CutTail(NBase::CCurve& border);

    double m_value = kNoValue;
    std::list<NBase::CPoint3D> m_points;
    std::string m_mark;
};

}  // namespace NVaro
