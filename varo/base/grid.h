// NContour::CGrid: the regular-grid base of the model library. It holds the parameter block
// (node counts, origin and step per axis, the cached value range); derived grids add the values.
// Node coordinates are computed as origin + index * step, never by accumulating steps.
#pragma once

#include <vector>

class CArchive;
class CFile;

namespace NContour {

// The parameter block of a grid in one record.
struct SGridParam {
    int dimensionCount = 0;
    int xnum = 0;
    int ynum = 0;
    double xmin = 0.0;
    double ymin = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double vmin = 0.0;
    double vmax = 0.0;
};

// The parameter record with the extent of the last node.
struct SGridParamEx : SGridParam {
    double xmax = 0.0;
    double ymax = 0.0;
};

class CGrid {
  public:
    CGrid() = default;
    CGrid(const CGrid&) = default;
    CGrid& operator=(const CGrid&) = default;
    // Virtual so that deleting a derived grid through the base is sound.
    virtual ~CGrid() = default;

    // Parameter block. Node counts, origins and steps live per axis; axis 0 is x, axis 1 is y.
    int dimensionCount() const { return static_cast<int>(num_.size()); }
    int& xnum() { return axis(num_, 0); }
    int& ynum() { return axis(num_, 1); }
    double& dx() { return axis(step_, 0); }
    double& dy() { return axis(step_, 1); }
    int xnum() const { return value(num_, 0); }
    int ynum() const { return value(num_, 1); }
    double dx() const { return value(step_, 0); }
    double dy() const { return value(step_, 1); }
    double xmin() const { return value(origin_, 0); }
    double ymin() const { return value(origin_, 1); }
    double vmin() const { return vmin_; }
    double vmax() const { return vmax_; }
    void SetRange(double vmin, double vmax) {
        vmin_ = vmin;
        vmax_ = vmax;
    }
    SGridParam GetGridParam() const;

    // Node coordinates: x(i) = xmin + i * dx, y(j) = ymin + j * dy.
    double x(int i) const { return xmin() + static_cast<double>(i) * dx(); }
    double y(int j) const { return ymin() + static_cast<double>(j) * dy(); }
    double xmax() const { return x(xnum() - 1); }
    double ymax() const { return y(ynum() - 1); }

    // Per-axis access for assignment between grids.
    int num(int axisIndex) const { return value(num_, axisIndex); }
    double origin(int axisIndex) const { return value(origin_, axisIndex); }
    double step(int axisIndex) const { return value(step_, axisIndex); }
    void SetAxis(int axisIndex, int count, double origin, double step);

    // Virtual operations of the grid base, in the model library's order.
    virtual CGrid* CloneObject();
    virtual void CreateDimension(int n);
    virtual void Empty();
    // Fills the parameter block of a 2-D grid; the cached range becomes (0, 0). Returns 1.
    virtual int Create(int xnum, int ynum, double xmin, double ymin, double dx, double dy);
    virtual void SetValue(int i, int j, double value);
    virtual double Value(int i, int j);
    virtual double Value(double px, double py);
    virtual bool IsInRangeZ(double z);
    virtual int WriteDfg(const char* path);
    virtual bool Write(CFile& file);
    virtual bool Read(CFile& file);
    virtual void Serialize(CArchive& archive, const short& version);
    virtual void Smooth(double factor);
    virtual void CreateGridParam(SGridParamEx& param);

  private:
    template <class T>
    static T& axis(std::vector<T>& values, int index) {
        if (values.size() <= static_cast<std::size_t>(index)) {
            values.resize(static_cast<std::size_t>(index) + 1, T{});
        }
        return values[static_cast<std::size_t>(index)];
    }
    template <class T>
    static T value(const std::vector<T>& values, int index) {
        return static_cast<std::size_t>(index) < values.size()
                   ? values[static_cast<std::size_t>(index)]
                   : T{};
    }

    std::vector<int> num_;
    std::vector<double> origin_;
    std::vector<double> step_;
    double vmin_ = 0.0;
    double vmax_ = 0.0;
};

}  // namespace NContour
