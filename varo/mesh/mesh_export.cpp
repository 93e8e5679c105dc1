// GridLib::CMeshGenerator::Export: the mesh, the samples inside the border, the closed border and
// the contour lines of the generator in one drawing text file.
#include <charconv>
#include <fstream>
#include <iomanip>
#include <locale>
#include <string>

#include "varo/base/curve.h"
#include "varo/mesh/mesh_generator.h"

namespace GridLib {

namespace {

// Every line end is stored as CR LF. The stream is flushed once, when it is closed: the bytes
// are what the host reads, and a flush per line would cost most of the writing time.
std::ostream& endLine(std::ostream& stream) {
    return stream << "\r\n";
}

// Samples and border points: fixed notation with six decimals, as the other drawing writers'
// "%lf", whatever precision the last mesh line left on the stream.
void setPointFormat(std::ostream& stream) {
    stream << std::fixed << std::setprecision(6);
}

constexpr std::size_t kBlockSize = 64 * 1024;

// Appends value in fixed notation with `precision` decimals, as an ostream in fixed mode
// writes it (nan and inf as "nan", "inf", with their sign).
void appendFixed(std::string& out, double value, int precision) {
    char text[400];  // the longest fixed form of a double: 309 digits, sign, point, decimals
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    out.append(text, result.ptr);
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
    // The node lines are formatted with std::to_chars, which gives the digits of fixed notation
    // at the stream's precision (both round correctly), gathered in blocks.
    std::string block;
    block.reserve(kBlockSize + 256);
    for (int r = 0; r < ny; ++r) {
        for (int c = 0; c < nx; ++c) {
            const std::size_t index = static_cast<std::size_t>(r) +
                                      static_cast<std::size_t>(c) * static_cast<std::size_t>(ny);
            if (index >= m_meshValues.size()) {
                continue;  // counts and values always agree after a run; never read past them
            }
            const MDPoint& node = m_meshValues[index];
            appendFixed(block, node.x, 2);
            block += " ,";
            appendFixed(block, node.y, 2);
            block += ',';
            if (node.z > m_zmax || node.z < m_zmin) {
                appendFixed(block, 1e30, 0);
            } else {
                appendFixed(block, node.z, 2);
            }
            block += "\r\n";
            if (block.size() >= kBlockSize) {
                stream.write(block.data(), static_cast<std::streamsize>(block.size()));
                block.clear();
            }
        }
    }
    stream.write(block.data(), static_cast<std::streamsize>(block.size()));
    // The stream is left as the node lines would leave it: fixed notation.
    stream << std::fixed;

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
