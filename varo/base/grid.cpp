/*
 * Keeps a grid's geometry as per-axis counts, origins and steps plus a cached value range, and
 * copies it out as parameter records. No node values are stored here, so the value, file and
 * smoothing operations are placeholders for derived grids. Create resets the axes before filling
 * them, because CreateDimension zeroes every axis.
 */
#include "varo/base/grid.h"

#include "varo/base/file.h"

namespace NContour {

SGridParam CGrid::GetGridParam() const {
    SGridParam p;
    p.dimensionCount = dimensionCount();
    p.xnum = xnum();
    p.ynum = ynum();
    p.xmin = xmin();
    p.ymin = ymin();
    p.dx = dx();
    p.dy = dy();
    p.vmin = vmin_;
    p.vmax = vmax_;
    return p;
}

void CGrid::SetAxis(int axisIndex, int count, double origin, double step) {
    // A negative index would turn into a huge size in axis(), which grows the vectors on demand:
    // setting axis 2 of a 2-D grid makes dimensionCount() 3.
    if (axisIndex < 0) {
        return;
    }
    axis(num_, axisIndex) = count;
    axis(origin_, axisIndex) = origin;
    axis(step_, axisIndex) = step;
}

CGrid* CGrid::CloneObject() {
    return nullptr;
}

void CGrid::CreateDimension(int n) {
    const auto size = static_cast<std::size_t>(n > 0 ? n : 0);
    num_.assign(size, 0);
    origin_.assign(size, 0.0);
    step_.assign(size, 0.0);
}

void CGrid::Empty() {
    num_.clear();
    origin_.clear();
    step_.clear();
    vmin_ = vmax_ = 0.0;
}

int CGrid::Create(int nx, int ny, double x0, double y0, double stepX, double stepY) {
    CreateDimension(2);
    SetAxis(0, nx, x0, stepX);
    SetAxis(1, ny, y0, stepY);
    vmin_ = vmax_ = 0.0;
    return 1;
}

void CGrid::SetValue(int /*i*/, int /*j*/, double /*value*/) {}
double CGrid::Value(int /*i*/, int /*j*/) {
    return 1e301;
}
double CGrid::Value(double /*px*/, double /*py*/) {
    return 1e301;
}
bool CGrid::IsInRangeZ(double z) {
    return z >= vmin_ && z <= vmax_;
}
int CGrid::WriteDfg(const char* /*path*/) {
    return 0;
}
bool CGrid::Write(CFile& /*file*/) {
    return false;
}
bool CGrid::Read(CFile& /*file*/) {
    return false;
}
void CGrid::Serialize(CArchive& /*archive*/, const short& /*version*/) {}
void CGrid::Smooth(double /*factor*/) {}

void CGrid::CreateGridParam(SGridParamEx& param) {
    static_cast<SGridParam&>(param) = GetGridParam();
    // With no nodes xmax() would evaluate x(-1): xmin 10 and dx 2 would give 8, so the origin is
    // used instead.
    param.xmax = xnum() > 0 ? xmax() : xmin();
    param.ymax = ynum() > 0 ? ymax() : ymin();
}

}  // namespace NContour
