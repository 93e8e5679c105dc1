// CVaroSurface::WriteGrid3DMesh: the surface as a "3dmesh" record of the drawing text format,
// rows outer, columns inner, undefined nodes written as 10^30. The rows are formatted in
// parallel blocks and written in order; the first failed write ends the record.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "varo/base/detail/crlf_text_writer.h"
#include "varo/base/detail/printf_numbers.h"
#include "varo/base/detail/text_blocks.h"
#include "varo/base/file.h"
#include "varo/grid/surface.h"

namespace NVaro {
namespace {

// 10^30 written out: a 1 and thirty zeros.
constexpr std::string_view kUndefinedMeshText = "1000000000000000000000000000000";

// Room for one "%lf," of any double.
constexpr std::size_t kNumberRoom = NBase::detail::kMaxFixedChars + 1;

// "%lf," of every column's x, formatted once: every row repeats them.
struct ColumnTexts {
    std::string text;
    std::vector<std::size_t> ends;  // column i is text[ends[i - 1], ends[i])

    std::string_view Column(int i) const {
        const std::size_t from = i == 0 ? 0 : ends[static_cast<std::size_t>(i - 1)];
        return std::string_view(text).substr(from, ends[static_cast<std::size_t>(i)] - from);
    }
};

ColumnTexts columnTexts(const CVaroSurface& surface) {
    ColumnTexts columns;
    columns.ends.reserve(static_cast<std::size_t>(surface.xnum()));
    char number[kNumberRoom + 1];
    for (int i = 0; i < surface.xnum(); ++i) {
        char* end = NBase::detail::FormatFixed(number, number + kNumberRoom, surface.x(i), 6);
        *end++ = ',';
        columns.text.append(number, end);
        columns.ends.push_back(columns.text.size());
    }
    return columns;
}

}  // namespace

void CVaroSurface::WriteGrid3DMesh(const char* path) {
    CStdioFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText)) {
        return;
    }
    WriteGrid3DMesh(file);
    file.Close();
}

void CVaroSurface::WriteGrid3DMesh(CStdioFile& file) {
    const int nx = xnum();
    const int ny = ynum();
    {
        NBase::detail::CrlfTextWriter out(file);
        out.Text("Layer M backColor\n3dmesh " + std::to_string(ny) + " " + std::to_string(nx) +
                 "\n");
        if (!out.Flush()) {
            return;
        }
    }
    const double* values = data();
    if (values != nullptr && nx > 0 && ny > 0) {
        const ColumnTexts columns = columnTexts(*this);
        // A node takes its column's text, the row's y, the value and CR LF: about three times
        // the longest column text.
        const std::size_t rowBytes = columns.text.size() * 3 + 3 * static_cast<std::size_t>(nx);
        const int rowsPerBlock = static_cast<int>(std::clamp<std::size_t>(
            NBase::detail::kTextBlockBytes / rowBytes, 1, static_cast<std::size_t>(ny)));
        NBase::detail::WriteProgress progress("Write Mesh...",
                                              static_cast<std::int64_t>(rowBytes) * ny);
        const int error = NBase::detail::WriteTextBlocks(
            (ny + rowsPerBlock - 1) / rowsPerBlock, 0,
            rowBytes * static_cast<std::size_t>(rowsPerBlock),
            [&](std::int64_t block, NBase::detail::TextBlock& out) {
                const int first = static_cast<int>(block) * rowsPerBlock;
                const int last = std::min(ny, first + rowsPerBlock);
                char rowText[kNumberRoom + 1];
                for (int j = first; j < last; ++j) {
                    char* rowEnd =
                        NBase::detail::FormatFixed(rowText, rowText + kNumberRoom, y(j), 6);
                    *rowEnd++ = ',';
                    const std::string_view py(rowText, static_cast<std::size_t>(rowEnd - rowText));
                    const double* row =
                        values + static_cast<std::size_t>(j) * static_cast<std::size_t>(nx);
                    for (int i = 0; i < nx; ++i) {
                        const std::string_view px = columns.Column(i);
                        char* at = out.Room(px.size() + py.size() + kNumberRoom + 2);
                        std::memcpy(at, px.data(), px.size());
                        at += px.size();
                        std::memcpy(at, py.data(), py.size());
                        at += py.size();
                        if (IsUndefinedValue(row[i])) {
                            std::memcpy(at, kUndefinedMeshText.data(), kUndefinedMeshText.size());
                            at += kUndefinedMeshText.size();
                        } else {
                            at = NBase::detail::FormatFixed(at, at + kNumberRoom, row[i], 6);
                        }
                        *at++ = '\r';
                        *at++ = '\n';
                        out.Advance(at);
                    }
                }
            },
            [&file](std::string_view bytes) { return NBase::detail::WriteBytes(file, bytes); },
            &progress);
        if (error != 0) {
            return;
        }
    }
    NBase::detail::CrlfTextWriter out(file);
    out.Text("\n\n\n\n");
}

}  // namespace NVaro
