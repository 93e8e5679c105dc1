// The drawing text writers of the contour tracer: the opened-file form with its end filter, and
// the stream forms that write every long line under its mark's layer.
#include <charconv>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "varo/base/detail/crlf_text_writer.h"
#include "varo/base/file.h"
#include "varo/contour/contour_tracer.h"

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
    char text[400];  // the longest fixed form of a double: 309 digits, sign, point, decimals
    const auto result = std::to_chars(text, text + sizeof text, level, std::chars_format::fixed, 6);
    std::string_view digits(text, result.ec == std::errc() ? result.ptr : text);
    while (!digits.empty() && digits.back() == '0') {
        digits.remove_suffix(1);
    }
    if (!digits.empty() && digits.back() == '.') {
        digits.remove_suffix(1);
    }
    out.Text(digits);
}

}  // namespace

void CVaroContour::PrintContours(CStdioFile& file, const char* gridName) {
    NBase::detail::CrlfTextWriter out(file);
    if (gridName != nullptr && gridName[0] != '\0') {
        out.Text("Embellish\ngrid3D\n");
        out.Text(gridName);
        out.Text("\n\n");
    }
    out.Text("Layer M contour\n");
    for (CVContour& line : m_lines) {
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
        out.Format("Pline.%-.4f\n", line.GetValue());
        for (const NBase::CPoint3D& point : points) {
            out.Format("%f,%f\n", point.x, point.y);
        }
        out.EndLine();
    }
}

void CVaroContour::PrintContours(const char* path, const char* gridName) {
    if (path == nullptr) {
        return;
    }
    std::ofstream stream(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream) {
        return;
    }
    stream.imbue(std::locale::classic());
    PrintContours(stream, gridName);
}

void CVaroContour::PrintContours(std::ofstream& stream, const char* gridName) {
    // The numbers are formatted by the writer; the stream is left in fixed notation with four
    // decimals, the form they are written in.
    stream << std::fixed << std::setprecision(4);
    {
        NBase::detail::CrlfTextWriter out(stream);
        if (gridName != nullptr && gridName[0] != '\0') {
            out.Text("Layer M background\ngrid3D\n");
            out.Text(gridName);
            out.Text("\n\n");
        }
        for (const CVContour& line : m_lines) {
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
        }
    }
    stream.flush();
}

}  // namespace NVaro
