// GridLib::CMeshGenerator::Export: the mesh, the samples inside the border, the closed border and
// the contour lines of the generator in one drawing text file.
#include <fstream>
#include <iomanip>
#include <locale>

#include "varo/base/curve.h"
#include "varo/mesh/mesh_generator.h"

namespace GridLib {

namespace {

// Every line end is stored as CR LF and flushes the stream.
std::ostream& endLine(std::ostream& stream) {
    stream << "\r\n";
    return stream.flush();
}

// Samples and border points: fixed notation with six decimals, as the other drawing writers'
// "%lf", whatever precision the last mesh line left on the stream.
void setPointFormat(std::ostream& stream) {
    stream << std::fixed << std::setprecision(6);
}

}  // namespace

void CMeshGenerator::Export(CString path) {
    std::ofstream stream(path.GetString(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream) {
        return;
    }
    stream.imbue(std::locale::classic());

    // Mesh: rows outer, columns inner, although the values are stored with x outer. A node
    // beyond the stored z range (every undefined node) is written as 1e30 without decimals.
    const int nx = m_nodeCountX;
    const int ny = m_nodeCountY;
    stream << "3dmesh"
           << "   " << ny << "  " << nx;
    endLine(stream);
    for (int r = 0; r < ny; ++r) {
        for (int c = 0; c < nx; ++c) {
            const std::size_t index = static_cast<std::size_t>(r) +
                                      static_cast<std::size_t>(c) * static_cast<std::size_t>(ny);
            if (index >= m_meshValues.size()) {
                continue;  // counts and values always agree after a run; never read past them
            }
            const MDPoint& node = m_meshValues[index];
            stream << std::fixed << std::setprecision(2) << node.x << " ," << node.y << ",";
            if (node.z > m_zmax || node.z < m_zmin) {
                stream << std::setprecision(0) << 1e30;
            } else {
                stream << std::setprecision(2) << node.z;
            }
            endLine(stream);
        }
    }

    NBase::CCurve border;
    border.Create(static_cast<int>(m_borderPoints.size()));
    for (std::size_t k = 0; k < m_borderPoints.size(); ++k) {
        border.x(static_cast<int>(k)) = m_borderPoints[k].x;
        border.y(static_cast<int>(k)) = m_borderPoints[k].y;
    }

    endLine(stream);
    setPointFormat(stream);
    for (const MDPoint& sample : m_samplePoints) {
        if (border.IsInside(sample.x, sample.y) != 0) {
            stream << "3dPoint  " << sample.x << "," << sample.y << "," << sample.z << " 0  "
                   << "Point";
            endLine(stream);
        }
    }
    endLine(stream);

    if (!m_borderPoints.empty()) {
        stream << "Pline.";
        endLine(stream);
        for (const DPoint& point : m_borderPoints) {
            stream << point.x << "," << point.y;
            endLine(stream);
        }
        stream << m_borderPoints.front().x << "," << m_borderPoints.front().y;
        endLine(stream);
        endLine(stream);
    }

    m_contour->PrintContours(stream, "");
    stream.close();
}

}  // namespace GridLib
