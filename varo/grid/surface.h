// NVaro::CVaroSurface: the regular grid of z values that the gridders fill, the smoothing and
// file operations rework and the contour tracer reads. Node (i, j) is element i + j * xnum of the
// value array (x varies fastest). Undefined nodes hold -999999.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "varo/base/curve.h"
#include "varo/base/grid.h"
#include "varo/grid/grid_geometry.h"

class CStdioFile;

namespace NVaro {

class CVaroSurface : public NContour::CGrid {
  public:
    CVaroSurface() = default;
    CVaroSurface(const CVaroSurface& other) : CGrid() { *this = other; }
    ~CVaroSurface() override = default;
    // Copies the source (no-op for a source without axes). Returns void, not a reference: the
    // declaration hosts compile against has it so.
    void operator=(const CVaroSurface& other);

    void Empty() override;
    // A new value array of xnum * ynum zeros. Returns 1; 0 (surface unchanged) for negative
    // counts, a node total that overflows, or an array that cannot be allocated.
    int Create(int xnum, int ynum, double xmin, double ymin, double dx, double dy) override;
    // Node counts from the extent by CGridGeometry::FromExtent: k = trunc((xmax - xmin) / dx),
    // xnum = k + 1, plus one more when k * dx misses the extent by more than 1e-6. 0 for steps
    // that are not positive or extents whose node counts do not fit.
    int Create(double xmin, double ymin, double xmax, double ymax, double dx, double dy);
    // Over the curve's bounding box with the given steps; 0 for fewer than 3 vertices or a
    // degenerate box.
    int Create(NBase::CCurve& curve, double dx, double dy);
    // Over the curve's bounding box with the given node counts (each at least 2).
    int Create(NBase::CCurve& curve, int xnum, int ynum);

    double z(int i, int j) const { return values_[index(i, j)]; }
    double Value(int i, int j) override { return values_[index(i, j)]; }
    using CGrid::Value;
    void SetValue(int i, int j, double value) override { values_[index(i, j)] = value; }
    int xsize() const { return xnum(); }
    int ysize() const { return ynum(); }
    // The value array: xnum * ynum values, null when the surface is empty.
    double* data() { return values_.get(); }
    const double* data() const { return values_.get(); }
    std::size_t nodeCount() const { return nodeCount_; }

    // Range of the defined values, cached in vmin/vmax (see the implementation for the rule).
    void GetZRange(double& zmin, double& zmax);
    // Marks the nodes outside the border undefined. 0 for a border of fewer than 3 vertices.
    // Stops after the column being marked once the process-wide cancellation check asks to.
    int CutOff(NBase::CCurve& border);

    // Smoothing passes in place (smoothing.cpp); passes are clamped to 0..1000, and the clamped
    // count is returned. The process-wide cancellation check is asked after every column: a
    // cancelled run stops inside a pass, leaves the surface partly smoothed and returns the
    // passes it finished.
    int Smooth5(int passes);
    int Smooth9(int passes);

    // Grid files (grid_files.cpp, mesh_text.cpp). ReadDfg refuses (0, surface unchanged) a file
    // that cannot be opened or whose header and length do not make a grid. WriteDfg returns 1,
    // or 0 when the file cannot be opened, a write or the close fails, or the default progress
    // observer cancels a large write ("Write Grid..."); errno then says why. WriteGrd is
    // WriteSurferGrid with the default options, its failures passed over in silence; the 3-D
    // mesh writers stop at the first failed write, which the file form leaves in the file's
    // WriteError.
    // ReadDfg also returns 0 for a read that the process-wide cancellation check stops.
    int ReadDfg(const char* path);
    int WriteDfg(const char* path) override;
    void WriteGrd(const char* path);
    void WriteGrid3DMesh(const char* path);
    void WriteGrid3DMesh(CStdioFile& file);

  private:
    // Takes over a value array of count = nx * ny values with the axes given, as Create would
    // make them.
    void adopt(int nx, int ny, double x0, double y0, double stepX, double stepY,
               std::unique_ptr<double[]> values, std::size_t count);

    std::size_t index(int i, int j) const {
        return static_cast<std::size_t>(i) +
               static_cast<std::size_t>(j) * static_cast<std::size_t>(xnum());
    }

    std::unique_ptr<double[]> values_;
    std::size_t nodeCount_ = 0;
};

}  // namespace NVaro
