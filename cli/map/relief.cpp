#include "relief.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "interrupt.h"
#include "png_image.h"

namespace varo_cli {
namespace {

constexpr double kPi = std::numbers::pi;

// Nodes shaded between two looks at Ctrl-C: about a millisecond.
constexpr std::size_t kNodesPerInterruptCheck = 1 << 16;

// Hill shading of the grid: per node an intensity in [-1, 1], 0 for flat ground, positive on
// slopes facing the light (from the north-west, 45 degrees up). The vertical exaggeration is
// chosen from the grid itself, so that its steeper slopes (the 95th percentile) lean about
// 40 degrees: a depth map of 50 m relief over 10 km shades as clearly as a mountain range.
std::vector<float> hillShade(const NVaro::CVaroSurface& grid, bool elevation) {
    const int nx = grid.xnum();
    const int ny = grid.ynum();
    const double sign = elevation ? 1.0 : -1.0;
    const double* values = grid.data();
    auto defined = [&](int i, int j) {
        const double v = values[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx];
        return !NVaro::IsUndefinedValue(v) && std::isfinite(v);
    };
    auto h = [&](int i, int j) {
        return sign * values[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx];
    };
    // Derivative along one axis with central differences, one-sided next to undefined nodes.
    auto derivative = [&](int i, int j, int di, int dj, double step) {
        const bool back = i - di >= 0 && j - dj >= 0 && defined(i - di, j - dj);
        const bool ahead = i + di < nx && j + dj < ny && defined(i + di, j + dj);
        if (back && ahead) {
            return (h(i + di, j + dj) - h(i - di, j - dj)) / (2.0 * step);
        }
        if (ahead) {
            return (h(i + di, j + dj) - h(i, j)) / step;
        }
        if (back) {
            return (h(i, j) - h(i - di, j - dj)) / step;
        }
        return 0.0;
    };
    // The gradient arrays, twice the grid's bytes, are filled row by row in the loop below (0 at
    // undefined nodes) rather than zeroed first, so that the time goes where Ctrl-C is looked at.
    const std::size_t count = grid.nodeCount();
    const std::size_t filled = std::min(count, static_cast<std::size_t>(nx) * ny);
    const auto gx = std::make_unique_for_overwrite<double[]>(count);
    const auto gy = std::make_unique_for_overwrite<double[]>(count);
    std::fill(gx.get() + filled, gx.get() + count, 0.0);
    std::fill(gy.get() + filled, gy.get() + count, 0.0);
    std::vector<double> slopes;
    slopes.reserve(count);
    for (int j = 0; j < ny; ++j) {
        ThrowIfInterrupted();
        for (int i = 0; i < nx; ++i) {
            const std::size_t k = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx;
            if (!defined(i, j)) {
                gx[k] = 0.0;
                gy[k] = 0.0;
                continue;
            }
            gx[k] = derivative(i, j, 1, 0, grid.dx());
            gy[k] = derivative(i, j, 0, 1, grid.dy());
            slopes.push_back(std::hypot(gx[k], gy[k]));
        }
    }
    double exaggeration = 1.0;
    if (!slopes.empty()) {
        const auto at = slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() * 95 / 100);
        std::nth_element(slopes.begin(), at, slopes.end());
        if (*at > 0.0) {
            exaggeration = std::tan(40.0 * kPi / 180.0) / *at;
        }
    }
    const double altitude = 45.0 * kPi / 180.0;
    const double azimuth = 315.0 * kPi / 180.0;  // clockwise from north
    const double lx = std::cos(altitude) * std::sin(azimuth);
    const double ly = std::cos(altitude) * std::cos(azimuth);
    const double lz = std::sin(altitude);
    std::vector<float> intensity(count, 0.0f);
    for (std::size_t k = 0; k < count; ++k) {
        if (k % kNodesPerInterruptCheck == 0) {
            ThrowIfInterrupted();
        }
        const double nxv = -exaggeration * gx[k];
        const double nyv = -exaggeration * gy[k];
        const double shade = (nxv * lx + nyv * ly + lz) / std::sqrt(nxv * nxv + nyv * nyv + 1.0);
        const double d = shade - lz;
        intensity[k] = static_cast<float>(d > 0.0 ? d / (1.0 - lz) : d / lz);
    }
    return intensity;
}

Rgb shaded(Rgb c, double intensity) {
    if (intensity > 0.0) {
        const double w = 0.42 * intensity;
        return {c.r + (255.0 - c.r) * w, c.g + (255.0 - c.g) * w, c.b + (255.0 - c.b) * w};
    }
    const double f = 1.0 + 0.5 * intensity;
    return {c.r * f, c.g * f, c.b * f};
}

// The relief raster covering the grid's node extent, width x height pixels. Each pixel takes
// the bilinear value of the cell it falls in when the cell's four nodes are defined, else the
// nearest node's value, and stays transparent when that node is undefined too.
RgbaImage reliefRaster(const NVaro::CVaroSurface& grid, const ColourScale& scale, bool elevation,
                       int width, int height) {
    RgbaImage image(width, height);
    const int nx = grid.xnum();
    const int ny = grid.ynum();
    const double* values = grid.data();
    const std::vector<float> intensity = hillShade(grid, elevation);
    auto index = [nx](int i, int j) {
        return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * nx;
    };
    auto defined = [&](std::size_t k) {
        return !NVaro::IsUndefinedValue(values[k]) && std::isfinite(values[k]);
    };
    for (int row = 0; row < height; ++row) {
        ThrowIfInterrupted();
        const double fj = (ny - 1) * (1.0 - (row + 0.5) / height);
        const int j0 = std::clamp(static_cast<int>(std::floor(fj)), 0, ny - 2);
        const double tj = std::clamp(fj - j0, 0.0, 1.0);
        for (int column = 0; column < width; ++column) {
            const double fi = (nx - 1) * ((column + 0.5) / width);
            const int i0 = std::clamp(static_cast<int>(std::floor(fi)), 0, nx - 2);
            const double ti = std::clamp(fi - i0, 0.0, 1.0);
            const std::size_t k00 = index(i0, j0);
            const std::size_t k10 = index(i0 + 1, j0);
            const std::size_t k01 = index(i0, j0 + 1);
            const std::size_t k11 = index(i0 + 1, j0 + 1);
            double z = 0.0;
            double shade = 0.0;
            if (defined(k00) && defined(k10) && defined(k01) && defined(k11)) {
                const double w00 = (1 - ti) * (1 - tj);
                const double w10 = ti * (1 - tj);
                const double w01 = (1 - ti) * tj;
                const double w11 = ti * tj;
                z = w00 * values[k00] + w10 * values[k10] + w01 * values[k01] + w11 * values[k11];
                shade = w00 * intensity[k00] + w10 * intensity[k10] + w01 * intensity[k01] +
                        w11 * intensity[k11];
            } else {
                // The nearest defined corner of the cell, so that the relief reaches the border
                // line, whose clipping path cuts it there.
                const std::size_t corners[4] = {k00, k10, k01, k11};
                const double distances[4] = {ti * ti + tj * tj, (1 - ti) * (1 - ti) + tj * tj,
                                             ti * ti + (1 - tj) * (1 - tj),
                                             (1 - ti) * (1 - ti) + (1 - tj) * (1 - tj)};
                int best = -1;
                for (int c = 0; c < 4; ++c) {
                    if (defined(corners[c]) && (best < 0 || distances[c] < distances[best])) {
                        best = c;
                    }
                }
                if (best < 0) {
                    continue;  // transparent
                }
                const std::size_t nearest = corners[best];
                z = values[nearest];
                shade = intensity[nearest];
            }
            const Rgb c = shaded(scale.Colour(z), shade);
            std::uint8_t* p = image.At(column, row);
            p[0] = static_cast<std::uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
            p[1] = static_cast<std::uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
            p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
            p[3] = 255;
        }
    }
    return image;
}

}  // namespace

void DrawRelief(SvgDocument& svg, const Frame& frame, const NVaro::CVaroSurface& grid,
                const ColourScale& scale, bool elevation) {
    const double left = frame.PageX(grid.xmin());
    const double right = frame.PageX(grid.xmax());
    const double top = frame.PageY(grid.ymax());
    const double bottom = frame.PageY(grid.ymin());
    // One raster pixel per page unit at most, and no more pixels than the grid has nodes in
    // steps of a quarter node (finer adds nothing but bytes).
    const int width =
        std::clamp(static_cast<int>(std::ceil(right - left)), 2, std::max(2, grid.xnum() * 4));
    const int height =
        std::clamp(static_cast<int>(std::ceil(bottom - top)), 2, std::max(2, grid.ynum() * 4));
    const RgbaImage relief = reliefRaster(grid, scale, elevation, width, height);
    svg.Line(SvgElement("image")
                 .Coordinate("x", left)
                 .Coordinate("y", top)
                 .Coordinate("width", right - left)
                 .Coordinate("height", bottom - top)
                 .Set("preserveAspectRatio", "none")
                 .Set("xlink:href", "data:image/png;base64," + Base64(EncodePng(relief)))
                 .Closed());
}

}  // namespace varo_cli
