// An RGBA raster and its PNG encoding (libpng), for the shaded relief embedded in map.svg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varo_cli {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows from the top

    RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0) {}
    std::uint8_t* At(int column, int row) {
        return pixels.data() + (static_cast<std::size_t>(row) * width + column) * 4;
    }
};

// The PNG file bytes of the image (8-bit RGBA, no interlace). Throws CliError on failure.
std::vector<std::uint8_t> EncodePng(const RgbaImage& image);

// Standard base64 (RFC 4648) with padding, for data: URIs.
std::string Base64(const std::vector<std::uint8_t>& bytes);

}  // namespace varo_cli
