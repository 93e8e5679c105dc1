// Blanking by distance: nodes farther than a radius from every sample they can see are made
// undefined, as GMT's -S and verde's distance_mask leave the corners of a map far from the wells
// empty. A sample hidden by a fault (the gridders' crossing test) does not count.
#pragma once

#include <memory>
#include <span>

#include "varo/grid/surface.h"
#include "varo/xpand/fault.h"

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

// The same with the faults as the gridders take them: those of at least 2 vertices are indexed
// over the surface's nodes (IndexFaultSegments), so the caller keeps no index of its own.
void BlankFarNodes(CVaroSurface& surface, std::span<const double> x, std::span<const double> y,
                   std::span<const CVFault> faults, double radius, int threads = 0);

// The segments of the faults of at least 2 vertices, each with the range rectangle of its
// vertices (CVFault::GetRange, whatever the fault holds), in buckets over [x0, x1] x [y0, y1];
// null when no fault has a segment. The index answers as the faults' own crossing tests.
std::unique_ptr<const NBase::detail::SegmentIndex> IndexFaultSegments(
    std::span<const CVFault> faults, double x0, double y0, double x1, double y1);

}  // namespace NVaro
