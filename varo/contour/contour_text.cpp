// The drawing text writers of the contour tracer: the opened-file form with its end filter, and
// the stream forms that write every long line under its mark's layer. Numbers go through the
// printf numbers; a failed write ends the text, and a large text hears the progress observer
// between lines.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <string>
#include <string_view>

#include "varo/base/detail/crlf_text_writer.h"
#include "varo/base/detail/printf_numbers.h"
#include "varo/base/detail/text_blocks.h"
#include "varo/base/file.h"
#include "varo/contour/contour_tracer.h"
#include "varo/contour/detail/drawing_text.h"

namespace NVaro {
namespace {

// |dy / dx| of the segment, 1e10 for a vertical one.
double Slope(const NBase::CPoint3D& from, const NBase::CPoint3D& to) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    if (std::fabs(dx) < 1e-10) {
        return 1e10;
    }
    return std::fabs(dy / dx);
}

bool NearlyAxisParallel(double slope) {
    return slope < 0.01 || slope > 1000.0;
}

// "%f" without trailing zeros and then without a trailing point: 100 -> "100", 12.5 -> "12.5".
void WriteShortLevel(NBase::detail::CrlfTextWriter& out, double level) {
    char text[NBase::detail::kMaxFixedChars];
    const char* end = NBase::detail::FormatFixed(text, text + sizeof text, level, 6);
    std::string_view digits(text, end != nullptr ? static_cast<std::size_t>(end - text) : 0);
    while (!digits.empty() && digits.back() == '0') {
        digits.remove_suffix(1);
    }
    if (!digits.empty() && digits.back() == '.') {
        digits.remove_suffix(1);
    }
    out.Text(digits);
}

// The bytes a text of the lines is about to take: a vertex line is two numbers and a line end.
std::int64_t expectedBytes(const std::list<CVContour>& lines) {
    std::int64_t vertices = 0;
    for (const CVContour& line : lines) {
        vertices += line.Size();
    }
    return vertices * 24;
}

// The outcome of a text after a line: 0 to go on, else the errno that ends it.
int afterLine(NBase::detail::CrlfTextWriter& out, NBase::detail::WriteProgress& progress,
              std::int64_t line, std::int64_t lines) {
    if (out.Error() != 0) {
        return out.Error();
    }
    return progress.Report(line, lines) ? 0 : ECANCELED;
}

}  // namespace

namespace detail {

int WriteMarkedLines(const std::list<CVContour>& lines, const char* gridName,
                     NBase::detail::CrlfTextWriter& out) {
    NBase::detail::WriteProgress progress("Write Contour...", expectedBytes(lines));
    if (gridName != nullptr && gridName[0] != '\0') {
        out.Text("Layer M background\ngrid3D\n");
        out.Text(gridName);
        out.Text("\n\n");
    }
    const auto count = static_cast<std::int64_t>(lines.size());
    std::int64_t done = 0;
    for (const CVContour& line : lines) {
        ++done;
        if (line.Size() <= 6) {
            continue;
        }
        out.Text("\nLayer M ");
        out.Text(line.GetMark());
        out.Text("\nPline.");
        WriteShortLevel(out, line.GetValue());
        out.EndLine();
        for (const NBase::CPoint3D& point : line.GetPoints()) {
            out.Fixed(point.x, 4);
            out.Text(",");
            out.Fixed(point.y, 4);
            out.EndLine();
        }
        if (const int error = afterLine(out, progress, done, count); error != 0) {
            return error;
        }
    }
    return out.Flush() ? 0 : out.Error();
}

}  // namespace detail

void CVaroContour::PrintContours(CStdioFile& file, const char* gridName) {
    NBase::detail::CrlfTextWriter out(file);
    NBase::detail::WriteProgress progress("Write Contour...", expectedBytes(m_lines));
    if (gridName != nullptr && gridName[0] != '\0') {
        out.Text("Embellish\ngrid3D\n");
        out.Text(gridName);
        out.Text("\n\n");
    }
    out.Text("Layer M contour\n");
    const auto count = static_cast<std::int64_t>(m_lines.size());
    std::int64_t done = 0;
    for (CVContour& line : m_lines) {
        ++done;
        if (line.Size() < 3) {
            continue;
        }
        auto& points = line.GetPoints();
        // Both slopes are taken before anything is removed.
        const double firstSlope = Slope(points.front(), *std::next(points.begin()));
        const double lastSlope = Slope(points.back(), *std::prev(points.end(), 2));
        if (NearlyAxisParallel(firstSlope)) {
            points.pop_front();
        }
        if (NearlyAxisParallel(lastSlope)) {
            points.pop_back();
        }
        if (line.Size() < 4) {
            continue;
        }
        out.Text("Pline.");
        out.Fixed(line.GetValue(), 4);
        out.EndLine();
        for (const NBase::CPoint3D& point : points) {
            out.Fixed(point.x, 6);
            out.Text(",");
            out.Fixed(point.y, 6);
            out.EndLine();
        }
        out.EndLine();
        if (afterLine(out, progress, done, count) != 0) {
            return;
        }
    }
}

void CVaroContour::PrintContours(const char* path, const char* gridName) {
    WriteDrawing(path, gridName);
}

bool CVaroContour::WriteDrawing(const char* path, const char* gridName) const {
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) {
        return false;
    }
    int error = 0;
    {
        NBase::detail::CrlfTextWriter out(file);
        error = detail::WriteMarkedLines(m_lines, gridName, out);
    }
    return NBase::detail::CloseWritten(file, error);
}

void CVaroContour::PrintContours(std::ofstream& stream, const char* gridName) {
    // The numbers are formatted by the writer; the stream is left in fixed notation with four
    // decimals, the form they are written in.
    stream << std::fixed << std::setprecision(4);
    {
        NBase::detail::CrlfTextWriter out(stream);
        detail::WriteMarkedLines(m_lines, gridName, out);
    }
    stream.flush();
}

}  // namespace NVaro
