// The picture of a variogram fit as SVG: the experimental lags as points whose area grows with
// their pair count, the fitted model as a curve, axes with their titles, and the model's text
// form in the caption. Any command that fits a variogram can draw it.
#pragma once

#include <string>

#include "varo/kriging/variogram.h"

namespace varo_cli {

// Writes the picture to path (shownName names the file in messages; empty: path). Throws
// CliError when the file cannot be written.
void WriteVariogramSvg(const NKGrid::ExperimentalVariogram& lags, const NKGrid::VariogramFit& fit,
                       const std::string& path, const std::string& shownName = {});

}  // namespace varo_cli
