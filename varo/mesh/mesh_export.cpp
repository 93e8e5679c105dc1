// GridLib::CMeshGenerator::Export: the mesh, the samples inside the border, the closed border and
// the contour lines of the generator in one drawing text file.
#include <fstream>
#include <locale>

#include "varo/base/curve.h"
#include "varo/base/detail/crlf_text_writer.h"
#include "varo/mesh/mesh_generator.h"

namespace GridLib {

void CMeshGenerator::Export(CString path) {
    std::ofstream stream(path.GetString(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream) {
        return;
    }
    stream.imbue(std::locale::classic());
    {
        // Every line end is stored as CR LF. The stream is flushed once, when it is closed: the
        // bytes are what the host reads, and a flush per line would cost most of the writing time.
        NBase::detail::CrlfTextWriter out(stream);

        // Mesh: rows outer, columns inner, although the values are stored with x outer. A node
        // beyond the stored z range (every undefined node) is written as 1e30 without decimals.
        const int nx = m_nodeCountX;
        const int ny = m_nodeCountY;
        out.Format("3dmesh   %d  %d\n", ny, nx);
        for (int r = 0; r < ny; ++r) {
            for (int c = 0; c < nx; ++c) {
                const std::size_t index =
                    static_cast<std::size_t>(r) +
                    static_cast<std::size_t>(c) * static_cast<std::size_t>(ny);
                if (index >= m_meshValues.size()) {
                    continue;  // counts and values always agree after a run; never read past them
                }
                const MDPoint& node = m_meshValues[index];
                out.Fixed(node.x, 2);
                out.Text(" ,");
                out.Fixed(node.y, 2);
                out.Text(",");
                if (node.z > m_zmax || node.z < m_zmin) {
                    out.Fixed(1e30, 0);
                } else {
                    out.Fixed(node.z, 2);
                }
                out.EndLine();
            }
        }

        NBase::CCurve border;
        border.Create(static_cast<int>(m_borderPoints.size()));
        for (std::size_t k = 0; k < m_borderPoints.size(); ++k) {
            border.x(static_cast<int>(k)) = m_borderPoints[k].x;
            border.y(static_cast<int>(k)) = m_borderPoints[k].y;
        }

        // Samples and border points: fixed notation with six decimals, as the other drawing
        // writers' "%lf".
        out.EndLine();
        for (const MDPoint& sample : m_samplePoints) {
            if (border.IsInside(sample.x, sample.y) != 0) {
                out.Text("3dPoint  ");
                out.Fixed(sample.x, 6);
                out.Text(",");
                out.Fixed(sample.y, 6);
                out.Text(",");
                out.Fixed(sample.z, 6);
                out.Text(" 0  Point\n");
            }
        }
        out.EndLine();

        if (!m_borderPoints.empty()) {
            out.Text("Pline.\n");
            for (const DPoint& point : m_borderPoints) {
                out.Fixed(point.x, 6);
                out.Text(",");
                out.Fixed(point.y, 6);
                out.EndLine();
            }
            out.Fixed(m_borderPoints.front().x, 6);
            out.Text(",");
            out.Fixed(m_borderPoints.front().y, 6);
            out.Text("\n\n");
        }
    }

    m_contour->PrintContours(stream, "");
    stream.close();
}

}  // namespace GridLib
