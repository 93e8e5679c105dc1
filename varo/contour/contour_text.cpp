// The drawing text writers of the contour tracer: the opened-file form with its end filter, and
// the stream forms that write every long line under its mark's layer.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <string>

#include "varo/base/file.h"
#include "varo/contour/contour_tracer.h"

namespace NVaro {
namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...) {
    char small[128];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        return {};
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        return std::string(small, static_cast<std::size_t>(length));
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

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
std::string ShortLevelText(double level) {
    std::string text = Printf("%f", level);
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// Line end of the host's text files, whatever mode the stream was opened in.
constexpr const char* kLineEnd = "\r\n";

}  // namespace

void CVaroContour::PrintContours(CStdioFile& file, const char* gridName) {
    const std::string name = gridName != nullptr ? gridName : "";
    if (!name.empty()) {
        file.WriteString("Embellish\n");
        file.WriteString("grid3D\n");
        file.WriteString(name.c_str());
        file.WriteString("\n\n");
    }
    file.WriteString("Layer M contour\n");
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
        const std::string levelText = Printf("%-.4f", line.GetValue());
        file.WriteString(Printf("Pline.%s\n", levelText.c_str()).c_str());
        for (const NBase::CPoint3D& point : points) {
            file.WriteString(Printf("%f,%f\n", point.x, point.y).c_str());
        }
        file.WriteString("\n");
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
    stream << std::fixed << std::setprecision(4);
    const std::string name = gridName != nullptr ? gridName : "";
    if (!name.empty()) {
        stream << "Layer M background" << kLineEnd << "grid3D" << kLineEnd << name << kLineEnd
               << kLineEnd;
    }
    for (const CVContour& line : m_lines) {
        if (line.Size() <= 6) {
            continue;
        }
        stream << kLineEnd << "Layer M " << line.GetMark() << kLineEnd << "Pline."
               << ShortLevelText(line.GetValue()) << kLineEnd;
        for (const NBase::CPoint3D& point : line.GetPoints()) {
            stream << point.x << ',' << point.y << kLineEnd;
        }
    }
    stream.flush();
}

}  // namespace NVaro
