// GridLib::CMeshGenerator: settings, copies, results and the contour level selection.
#include "varo/mesh/mesh_generator.h"

#include <cmath>
#include <limits>

namespace GridLib {

CMeshGenerator::CMeshGenerator()
    : m_contourParam1(std::numeric_limits<double>::max()),
      m_contourParam2(std::numeric_limits<double>::max()),
      m_contour(std::make_unique<NVaro::CVaroContour>()) {}

CMeshGenerator::CMeshGenerator(const CMeshGenerator& other)
    : m_borderPoints(other.m_borderPoints),
      m_samplePoints(other.m_samplePoints),
      m_meshValues(other.m_meshValues),
      m_faultLines(other.m_faultLines),
      m_nodeCountX(other.m_nodeCountX),
      m_nodeCountY(other.m_nodeCountY),
      m_stepX(other.m_stepX),
      m_stepY(other.m_stepY),
      m_zmax(other.m_zmax),
      m_zmin(other.m_zmin),
      m_contourParam1(other.m_contourParam1),
      m_contourParam2(other.m_contourParam2),
      m_contour(std::make_unique<NVaro::CVaroContour>(*other.m_contour)),
      m_faultFile(other.m_faultFile) {}

CMeshGenerator& CMeshGenerator::operator=(const CMeshGenerator& other) {
    if (this != &other) {
        // Build the tracer copy first: if it throws, this generator is unchanged.
        auto contour = std::make_unique<NVaro::CVaroContour>(*other.m_contour);
        m_borderPoints = other.m_borderPoints;
        m_samplePoints = other.m_samplePoints;
        m_meshValues = other.m_meshValues;
        m_faultLines = other.m_faultLines;
        m_nodeCountX = other.m_nodeCountX;
        m_nodeCountY = other.m_nodeCountY;
        m_stepX = other.m_stepX;
        m_stepY = other.m_stepY;
        m_zmax = other.m_zmax;
        m_zmin = other.m_zmin;
        m_contourParam1 = other.m_contourParam1;
        m_contourParam2 = other.m_contourParam2;
        m_contour = std::move(contour);
        m_faultFile = other.m_faultFile;
    }
    return *this;
}

CMeshGenerator::~CMeshGenerator() = default;

void CMeshGenerator::SetBorderPoints(DPoint* points, int count) {
    m_borderPoints.clear();
    if (count > 0) {
        m_borderPoints.assign(points, points + count);
    }
}

void CMeshGenerator::SetMPoints(MDPoint* points, int count) {
    m_samplePoints.clear();
    if (count > 0) {
        m_samplePoints.assign(points, points + count);
    }
}

void CMeshGenerator::SetStep(double dx, double dy) {
    m_stepX = dx;
    m_stepY = dy;
}

void CMeshGenerator::SetFaultLines(std::vector<std::vector<DPoint>>& lines) {
    m_faultLines = lines;
}

void CMeshGenerator::SetFaultFile(CString path) {
    m_faultFile = std::move(path);
}

void CMeshGenerator::SetContourParam(double first, double second) {
    m_contourParam1 = first;
    m_contourParam2 = second;
}

void CMeshGenerator::GetGridCount(int& nx, int& ny) {
    nx = m_nodeCountX;
    ny = m_nodeCountY;
}

MDPoint CMeshGenerator::GetMeshValue(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_meshValues.size()) {
        return MDPoint{0.0, 0.0, kUndefinedZ};
    }
    return m_meshValues[static_cast<std::size_t>(index)];
}

void CMeshGenerator::GetMeshMValue(double& zmax, double& zmin) {
    zmax = m_zmax;
    zmin = m_zmin;
}

std::vector<double> CMeshGenerator::ContourLevels(double zmin, double zmax) {
    std::vector<double> levels;
    if (!std::isfinite(zmin) || !std::isfinite(zmax)) {
        return levels;
    }
    double e = (zmax - zmin) / 20.0;
    if (!std::isfinite(e)) {
        // The difference of two finite values of opposite sign near the top of the range
        // overflows; each twentieth on its own does not.
        e = zmax / 20.0 - zmin / 20.0;
    }
    // A range that runs downwards has no levels (and would never end the scaling loop below).
    if (std::fabs(e) < 1e-6 || e < 0.0) {
        return levels;
    }

    // One significant digit, cut toward zero. e >= 1e-6 bounds p below by -7 and e <= 1.8e307
    // bounds it above by 307, so 10^p is finite and non-zero.
    int p = 0;
    if (e > 1.0) {
        while (e >= 10.0) {
            e /= 10.0;
            ++p;
        }
        e = std::trunc(e) * std::pow(10.0, p);
    } else if (e < 1.0) {
        while (e < 1.0) {
            e *= 10.0;
            ++p;
        }
        e = std::trunc(e) / std::pow(10.0, p);
    }

    // The first level: zmin cut toward zero to the interval's power of ten. The cut is taken in
    // double: it equals a cut to a 32-bit integer wherever that fits, and stays exact where that
    // would overflow.
    double s = zmin;
    if (e > 1.0) {
        const double scale = std::pow(10.0, p);
        s = std::trunc(zmin / scale) * scale;
    } else if (e < 1.0) {
        const double scale = std::pow(10.0, p);
        s = std::trunc(zmin * scale) / scale;
    }
    if (!std::isfinite(s)) {
        return levels;
    }

    // Each level from its index, not by repeated addition.
    for (int k = 0; k < kMaxContourLevelSteps; ++k) {
        const double h = static_cast<double>(k) * e + s;
        if (h < zmin) {
            continue;
        }
        if (h > zmax) {
            break;
        }
        if (levels.empty() || h != levels.back()) {
            levels.push_back(h);
        }
    }
    return levels;
}

}  // namespace GridLib
