// Blanking by distance: nodes farther than a radius from every sample they can see are made
// undefined, as GMT's -S and verde's distance_mask leave the corners of a map far from the wells
// empty. A sample hidden by a fault (the gridders' crossing test) does not count.
#pragma once

#include <span>

#include "varo/grid/surface.h"

namespace NBase::detail {
class SegmentIndex;
}  // namespace NBase::detail

namespace NVaro {

// Marks undefined the defined nodes of the surface farther than radius from every sample (x, y)
// they see; faults may be null. Samples are bucketed in cells of at least the radius, so each
// node looks at the buckets around its own. Rows run on `threads` threads (0: every core); the
// result does not depend on it. A radius that is not positive blanks nothing.
void BlankFarNodes(CVaroSurface& surface, std::span<const double> x, std::span<const double> y,
                   const NBase::detail::SegmentIndex* faults, double radius, int threads = 0);

}  // namespace NVaro
