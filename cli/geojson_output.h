// GeoJSON writers of the tool: contour lines as LineStrings with a "level" property, faults as
// LineStrings with a "name", the border as one Polygon. Coordinates are written as given (the
// map's own projected x and y); crsMember (GeoJsonCrsMember of crs.h, empty for none) names
// their coordinate reference system for GDAL and QGIS, which otherwise take WGS 84 degrees.
#pragma once

#include <string>
#include <vector>

#include "map_inputs.h"

namespace varo_cli {

struct ContourLine {
    double level = 0.0;
    Polyline points;
};

// Lines of fewer than 2 points are left out (a LineString needs two positions).
void WriteContoursGeoJson(const std::vector<ContourLine>& lines, const std::string& path,
                          const std::string& shownName, const std::string& crsMember = {});
// A fault's "name" is its name in `names` where it has one, else "fault N" (N from 1).
void WriteFaultsGeoJson(const std::vector<Polyline>& faults, const std::string& path,
                        const std::string& shownName, const std::string& crsMember = {},
                        const std::vector<std::string>& names = {});
// The ring is closed in the file when it is open in memory.
void WriteBorderGeoJson(const Polyline& border, const std::string& path,
                        const std::string& shownName, const std::string& crsMember = {});

}  // namespace varo_cli
