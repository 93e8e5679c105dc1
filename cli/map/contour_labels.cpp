#include "contour_labels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "map_style.h"

namespace varo_cli {

namespace {

// Labels keep this far from the frame's edges and from each other, in page units.
constexpr double kFrameClearance = 12.0;
constexpr double kLabelSpacing = 90.0;
// The line's direction at a label is taken over this distance either side of it.
constexpr double kDirectionReach = 18.0;

struct PagePoint {
    double x = 0.0, y = 0.0;
};

// A contour line in page coordinates, walked by its length along the line.
class PageLine {
  public:
    PageLine(const Frame& frame, const Polyline& line)
        : x_(line.size()), y_(line.size()), along_(line.size(), 0.0) {
        for (std::size_t k = 0; k < line.size(); ++k) {
            x_[k] = frame.PageX(line[k].x);
            y_[k] = frame.PageY(line[k].y);
            if (k > 0) {
                along_[k] = along_[k - 1] + std::hypot(x_[k] - x_[k - 1], y_[k] - y_[k - 1]);
            }
        }
    }

    double Length() const { return along_.empty() ? 0.0 : along_.back(); }

    // The point at length s along the line, s clamped to the line. The line has two points
    // or more.
    PagePoint At(double s) const {
        s = std::clamp(s, 0.0, Length());
        const auto it = std::lower_bound(along_.begin(), along_.end(), s);
        std::size_t k = static_cast<std::size_t>(it - along_.begin());
        if (k == 0) {
            k = 1;
        }
        const double span = along_[k] - along_[k - 1];
        const double t = span > 0.0 ? (s - along_[k - 1]) / span : 0.0;
        return {x_[k - 1] + (x_[k] - x_[k - 1]) * t, y_[k - 1] + (y_[k] - y_[k - 1]) * t};
    }

  private:
    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<double> along_;
};

// Where labels are tried along a line of the given length.
std::vector<double> candidateLengths(double length) {
    std::vector<double> targets;
    if (length < 140.0) {
        return targets;
    }
    if (length < 600.0) {
        targets.push_back(length / 2.0);
    } else {
        for (double s = 210.0; s < length - 100.0; s += 420.0) {
            targets.push_back(s);
        }
    }
    return targets;
}

bool clearOfFrameEdges(const Frame& frame, const PagePoint& p) {
    return !(p.x < frame.left + kFrameClearance ||
             p.x > frame.left + frame.width - kFrameClearance ||
             p.y < frame.top + kFrameClearance || p.y > frame.top + frame.height - kFrameClearance);
}

bool clearOfOtherLabels(const std::vector<ContourLabel>& labels, const PagePoint& p) {
    for (const ContourLabel& other : labels) {
        if (std::hypot(other.x - p.x, other.y - p.y) < kLabelSpacing) {
            return false;
        }
    }
    return true;
}

// The direction from a to b in degrees, turned by half a turn when the text would stand upside
// down.
double uprightAngle(const PagePoint& a, const PagePoint& b) {
    double angle = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / std::numbers::pi;
    if (angle > 90.0) {
        angle -= 180.0;
    } else if (angle < -90.0) {
        angle += 180.0;
    }
    return angle;
}

}  // namespace

void PlaceContourLabels(const Frame& frame, const Polyline& line, const std::string& text,
                        std::vector<ContourLabel>& labels) {
    const PageLine page(frame, line);
    for (const double s : candidateLengths(page.Length())) {
        const PagePoint p = page.At(s);
        if (!clearOfFrameEdges(frame, p) || !clearOfOtherLabels(labels, p)) {
            continue;
        }
        const double angle =
            uprightAngle(page.At(s - kDirectionReach), page.At(s + kDirectionReach));
        labels.push_back({p.x, p.y, angle, text});
    }
}

void DrawContourLabels(SvgDocument& svg, const std::vector<ContourLabel>& labels) {
    for (const ContourLabel& label : labels) {
        const std::string turn = "rotate(" + PageUnits(label.angle) + " " + PageUnits(label.x) +
                                 " " + PageUnits(label.y) + ")";
        svg.Line(StyledText(label.x, label.y, kMapStyle.contourLabel)
                     .Set("transform", turn)
                     .WithText(label.text));
    }
}

}  // namespace varo_cli
