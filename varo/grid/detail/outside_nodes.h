// The border pass over a surface's nodes, shared by the gridder base, the surface's CutOff and
// the mesh facade: every node for which the border's IsInside answers 0 becomes undefined,
// found row by row by the ring scan (varo/base/detail/ring_scan.h) instead of one point test
// per node.
#pragma once

#include <functional>

#include "varo/base/curve.h"
#include "varo/grid/surface.h"

namespace NVaro::detail {

enum class OutsideNodes {
    kEvery,        // every node outside is set to kUndefinedValue
    kDefinedOnly,  // only those that do not count as undefined already (IsUndefinedValue)
};

// Marks the nodes outside the border (as a ring of its vertices, as IsInside reads it) with
// kUndefinedValue, rows on ResolveThreadCount(threads) threads. goOn is asked on the calling
// thread before each row it takes (null: always go on); once it answers false the rows not yet
// started stay as they are and the result is false. True when every row was done, also for a
// surface that does not hold a value for every node (nothing is marked then).
bool MarkOutsideNodes(const NBase::CCurve& border, CVaroSurface& surface, OutsideNodes which,
                      int threads, const std::function<bool()>& goOn = {});

}  // namespace NVaro::detail
