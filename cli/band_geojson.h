// The filled contours of 'varo contour --filled' as GeoJSON: one MultiPolygon feature per band
// that occurs, with the band's two bounding levels as the properties "lower" and "upper" (null
// for the open ends below the first and above the last level).
#pragma once

#include <string>
#include <vector>

#include "varo/contour/contour_bands.h"

namespace varo_cli {

// Rings are closed in the file (first position repeated), outer rings counter-clockwise and holes
// clockwise as the right-hand rule of RFC 7946 asks; numbers in their shortest round-trip form.
// Bands without polygons are left out. crsMember as for the other GeoJSON writers
// (geojson_output.h).
void WriteBandsGeoJson(const std::vector<NVaro::ContourBand>& bands, const std::string& path,
                       const std::string& shownName, const std::string& crsMember = {});

}  // namespace varo_cli
