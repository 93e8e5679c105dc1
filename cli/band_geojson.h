// The filled contours of 'varo contour --filled' as GeoJSON: one MultiPolygon feature per band
// that occurs, with the band's two bounding levels as the properties "lower" and "upper" (null
// for the open ends below the first and above the last level).
#pragma once

#include <string>
#include <vector>

#include "atomic_output.h"
#include "levels.h"
#include "varo/base/curve.h"
#include "varo/contour/contour_bands.h"
#include "varo/grid/surface.h"

namespace varo_cli {

// The bands of the surface at the levels (clipped to the border when not null) written into the
// output's temporary file and committed; throws Interrupted after Ctrl-C. Returns the number of
// polygons written.
std::size_t WriteContourBands(const NVaro::CVaroSurface& surface, const LevelChoice& levels,
                              const NBase::CCurve* border, AtomicOutput& out,
                              const std::string& shownName);

// Rings are closed in the file (first position repeated), outer rings counter-clockwise and holes
// clockwise as the right-hand rule of RFC 7946 asks; numbers in their shortest round-trip form.
// Bands without polygons are left out.
void WriteBandsGeoJson(const std::vector<NVaro::ContourBand>& bands, const std::string& path,
                       const std::string& shownName);

}  // namespace varo_cli
