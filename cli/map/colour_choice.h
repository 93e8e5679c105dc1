// The colour choices of a map picture, --palette and --color-scale, apart from the ramps
// themselves (colour_ramp.h) so that the picture's description names them cheaply.
#pragma once

#include <optional>
#include <string_view>

namespace varo_cli {

// The ramps of --palette: ColorBrewer RdYlBu (the default), and the perceptually uniform viridis,
// cividis and magma, each from its cold end (u = 0) to its warm end (u = 1).
enum class Palette { kRdYlBu, kViridis, kCividis, kMagma };

// The palette of a --palette name ("rdylbu", "viridis", "cividis", "magma"); nothing for another.
std::optional<Palette> PaletteNamed(std::string_view name);
inline constexpr const char* kPaletteNames = "rdylbu, viridis, cividis, magma";

// How a value finds its place on the ramp: in proportion to the value, to its logarithm (every
// defined node positive) or to the share of defined nodes below it (histogram equalization, so
// that each colour covers about as many nodes).
enum class ColourScaleKind { kLinear, kLog, kEqualized };

}  // namespace varo_cli
