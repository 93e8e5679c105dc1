// GridLib::CMeshGenerator::Export: the mesh, the samples inside the border, the closed border and
// the contour lines of the generator in one drawing text file. The mesh rows are formatted in
// parallel blocks and written in order; every write and the close are checked.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "varo/base/curve.h"
#include "varo/base/detail/crlf_text_writer.h"
#include "varo/base/detail/printf_numbers.h"
#include "varo/base/detail/text_blocks.h"
#include "varo/base/file.h"
#include "varo/contour/detail/drawing_text.h"
#include "varo/mesh/mesh_generator.h"

namespace GridLib {
namespace {

// Room for one "%.2f" of any double.
constexpr std::size_t kNumberRoom = NBase::detail::kMaxFixedChars;

}  // namespace

void CMeshGenerator::Export(CString path) {
    WriteDrawing(path.GetString());
}

bool CMeshGenerator::WriteDrawing(const char* path) const {
    CFile file;
    if (path == nullptr || !file.Open(path, CFile::modeCreate | CFile::modeWrite)) {
        if (path == nullptr) {
            errno = EINVAL;
        }
        return false;
    }
    // Every line end is stored as CR LF.
    NBase::detail::CrlfTextWriter out(file);
    const int nx = m_nodeCountX;
    const int ny = m_nodeCountY;
    out.Text("3dmesh   " + std::to_string(ny) + "  " + std::to_string(nx) + "\n");
    int error = out.Flush() ? 0 : out.Error();

    // Mesh: rows outer, columns inner, although the values are stored with x outer. A node
    // beyond the stored z range (every undefined node) is written as 1e30 without decimals.
    if (error == 0 && nx > 0 && ny > 0) {
        char beyond[kNumberRoom];
        const std::string_view beyondText(
            beyond,
            static_cast<std::size_t>(
                NBase::detail::FormatFixed(beyond, beyond + kNumberRoom, 1e30, 0) - beyond));
        const std::size_t rowBytes = static_cast<std::size_t>(nx) * 32;
        const int rowsPerBlock = static_cast<int>(std::clamp<std::size_t>(
            NBase::detail::kTextBlockBytes / rowBytes, 1, static_cast<std::size_t>(ny)));
        NBase::detail::WriteProgress progress("Write Drawing...",
                                              static_cast<std::int64_t>(rowBytes) * ny);
        error = NBase::detail::WriteTextBlocks(
            (ny + rowsPerBlock - 1) / rowsPerBlock, 0,
            rowBytes * static_cast<std::size_t>(rowsPerBlock),
            [&](std::int64_t block, NBase::detail::TextBlock& text) {
                const int first = static_cast<int>(block) * rowsPerBlock;
                const int last = std::min(ny, first + rowsPerBlock);
                for (int r = first; r < last; ++r) {
                    for (int c = 0; c < nx; ++c) {
                        const std::size_t index =
                            static_cast<std::size_t>(r) +
                            static_cast<std::size_t>(c) * static_cast<std::size_t>(ny);
                        // Counts and values always agree after a run; never read past them.
                        if (index >= m_meshValues.size()) {
                            continue;
                        }
                        const MDPoint& node = m_meshValues[index];
                        char* at = text.Room(3 * kNumberRoom + 5);
                        at = NBase::detail::FormatFixed(at, at + kNumberRoom, node.x, 2);
                        *at++ = ' ';
                        *at++ = ',';
                        at = NBase::detail::FormatFixed(at, at + kNumberRoom, node.y, 2);
                        *at++ = ',';
                        if (node.z > m_zmax || node.z < m_zmin) {
                            std::memcpy(at, beyondText.data(), beyondText.size());
                            at += beyondText.size();
                        } else {
                            at = NBase::detail::FormatFixed(at, at + kNumberRoom, node.z, 2);
                        }
                        *at++ = '\r';
                        *at++ = '\n';
                        text.Advance(at);
                    }
                }
            },
            [&file](std::string_view bytes) { return NBase::detail::WriteBytes(file, bytes); },
            &progress);
    }

    if (error == 0) {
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
        error = NVaro::detail::WriteMarkedLines(m_contour->GetContours(), "", out);
    }
    return NBase::detail::CloseWritten(file, error);
}

}  // namespace GridLib
