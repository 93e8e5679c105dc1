#include "contour_labels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "map_style.h"

namespace varo_cli {

void PlaceContourLabels(const Frame& frame, const Polyline& line, const std::string& text,
                        std::vector<ContourLabel>& labels) {
    std::vector<double> sx(line.size());
    std::vector<double> sy(line.size());
    std::vector<double> along(line.size(), 0.0);
    for (std::size_t k = 0; k < line.size(); ++k) {
        sx[k] = frame.PageX(line[k].x);
        sy[k] = frame.PageY(line[k].y);
        if (k > 0) {
            along[k] = along[k - 1] + std::hypot(sx[k] - sx[k - 1], sy[k] - sy[k - 1]);
        }
    }
    const double length = along.empty() ? 0.0 : along.back();
    if (length < 140.0) {
        return;
    }
    std::vector<double> targets;
    if (length < 600.0) {
        targets.push_back(length / 2.0);
    } else {
        for (double s = 210.0; s < length - 100.0; s += 420.0) {
            targets.push_back(s);
        }
    }
    auto pointAt = [&](double s, double& x, double& y) {
        s = std::clamp(s, 0.0, length);
        const auto it = std::lower_bound(along.begin(), along.end(), s);
        std::size_t k = static_cast<std::size_t>(it - along.begin());
        if (k == 0) {
            k = 1;
        }
        const double span = along[k] - along[k - 1];
        const double t = span > 0.0 ? (s - along[k - 1]) / span : 0.0;
        x = sx[k - 1] + (sx[k] - sx[k - 1]) * t;
        y = sy[k - 1] + (sy[k] - sy[k - 1]) * t;
    };
    for (const double s : targets) {
        double x = 0.0;
        double y = 0.0;
        double xa = 0.0;
        double ya = 0.0;
        double xb = 0.0;
        double yb = 0.0;
        pointAt(s, x, y);
        pointAt(s - 18.0, xa, ya);
        pointAt(s + 18.0, xb, yb);
        if (x < frame.left + 12.0 || x > frame.left + frame.width - 12.0 || y < frame.top + 12.0 ||
            y > frame.top + frame.height - 12.0) {
            continue;
        }
        bool crowded = false;
        for (const ContourLabel& other : labels) {
            if (std::hypot(other.x - x, other.y - y) < 90.0) {
                crowded = true;
                break;
            }
        }
        if (crowded) {
            continue;
        }
        double angle = std::atan2(yb - ya, xb - xa) * 180.0 / std::numbers::pi;
        if (angle > 90.0) {
            angle -= 180.0;
        } else if (angle < -90.0) {
            angle += 180.0;
        }
        labels.push_back({x, y, angle, text});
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
