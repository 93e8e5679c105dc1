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

// Shifts tried along the line from a label's place, in page units, nearest first.
constexpr double kShiftStep = 15.0;
constexpr int kShifts = 7;
// Room kept between a label's box and a sample dot beyond the dot's radius (its halo and a
// little air).
constexpr double kDotClearance = 1.5;

// The box's corners reach beyond its centre by this much in x and in y.
double reachX(const LabelBox& b) {
    return std::fabs(b.alongX) * b.halfLength + std::fabs(b.alongY) * b.halfHeight;
}
double reachY(const LabelBox& b) {
    return std::fabs(b.alongY) * b.halfLength + std::fabs(b.alongX) * b.halfHeight;
}

bool clearOfFrameEdges(const Frame& frame, const LabelBox& box) {
    return box.x - reachX(box) >= frame.left + kFrameClearance &&
           box.x + reachX(box) <= frame.left + frame.width - kFrameClearance &&
           box.y - reachY(box) >= frame.top + kFrameClearance &&
           box.y + reachY(box) <= frame.top + frame.height - kFrameClearance;
}

bool clearOfOtherLabels(const std::vector<ContourLabel>& labels, const LabelBox& box) {
    for (const ContourLabel& other : labels) {
        if (std::hypot(other.x - box.x, other.y - box.y) < kLabelSpacing ||
            BoxesOverlap(box, BoxOf(other))) {
            return false;
        }
    }
    return true;
}

bool clearOfDots(const LabelObstacles& obstacles, const LabelBox& box) {
    const double radius = obstacles.dotRadius + kDotClearance;
    for (const XY& dot : obstacles.dots) {
        if (BoxMeetsDot(box, dot.x, dot.y, radius)) {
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

LabelBox BoxOf(const ContourLabel& label) {
    const TextStyle& style = kMapStyle.contourLabel;
    const double radians = label.angle * std::numbers::pi / 180.0;
    LabelBox box;
    box.x = label.x;
    box.y = label.y;
    box.halfLength = EstimatedTextWidth(label.text, style.size, style.bold) / 2.0 + style.haloWidth;
    box.halfHeight = 0.6 * style.size + style.haloWidth / 2.0;
    box.alongX = std::cos(radians);
    box.alongY = std::sin(radians);
    return box;
}

bool BoxesOverlap(const LabelBox& a, const LabelBox& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // The half extent of a box projected on the unit axis (ux, uy).
    auto extent = [](const LabelBox& box, double ux, double uy) {
        return box.halfLength * std::fabs(box.alongX * ux + box.alongY * uy) +
               box.halfHeight * std::fabs(-box.alongY * ux + box.alongX * uy);
    };
    for (const LabelBox* box : {&a, &b}) {
        const double axes[2][2] = {{box->alongX, box->alongY}, {-box->alongY, box->alongX}};
        for (const auto& axis : axes) {
            const double gap = std::fabs(dx * axis[0] + dy * axis[1]);
            if (gap > extent(a, axis[0], axis[1]) + extent(b, axis[0], axis[1])) {
                return false;
            }
        }
    }
    return true;
}

bool BoxMeetsDot(const LabelBox& box, double x, double y, double radius) {
    const double dx = x - box.x;
    const double dy = y - box.y;
    const double along = std::fabs(dx * box.alongX + dy * box.alongY);
    const double across = std::fabs(-dx * box.alongY + dy * box.alongX);
    const double outAlong = std::max(0.0, along - box.halfLength);
    const double outAcross = std::max(0.0, across - box.halfHeight);
    return outAlong * outAlong + outAcross * outAcross < radius * radius;
}

void PlaceContourLabels(const Frame& frame, const Polyline& line, const std::string& text,
                        const LabelObstacles& obstacles, std::vector<ContourLabel>& labels) {
    const PageLine page(frame, line);
    for (const double target : candidateLengths(page.Length())) {
        for (int shift = 0; shift <= 2 * kShifts; ++shift) {
            // 0, +15, -15, +30, -30, ...
            const double s =
                target + (shift % 2 == 1 ? 1.0 : -1.0) * kShiftStep * ((shift + 1) / 2);
            if (s < 0.0 || s > page.Length()) {
                continue;
            }
            const PagePoint p = page.At(s);
            const double angle =
                uprightAngle(page.At(s - kDirectionReach), page.At(s + kDirectionReach));
            const ContourLabel label{p.x, p.y, angle, text};
            const LabelBox box = BoxOf(label);
            if (clearOfFrameEdges(frame, box) && clearOfOtherLabels(labels, box) &&
                clearOfDots(obstacles, box)) {
                labels.push_back(label);
                break;
            }
        }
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
