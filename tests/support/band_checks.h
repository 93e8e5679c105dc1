// What the filled-contour tests share: the bands written as a GeoJSON file for GDAL/OGR, OGR's
// (GEOS's) verdict on each feature's validity with its area, and a point-in-band test with
// holes. The OGR check runs ogrinfo's SQLite dialect (gdal-bin with SpatiaLite); a test without
// it skips itself with VARO_SKIP_WITHOUT_PROGRAMS("ogrinfo").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "varo/contour/contour_bands.h"

namespace varo_test {

// One MultiPolygon feature per band with polygons, its index in the property "band".
void WriteBandsAsGeoJson(const std::vector<NVaro::ContourBand>& bands,
                         const std::filesystem::path& path);

struct OgrFeatureCheck {
    std::string reason;               // IsValidReason: "Valid Geometry" or what GEOS found
    double area = 0.0;                // ST_Area
    std::vector<std::string> fields;  // the values of the fields asked for, as ogrinfo prints
                                      // them: "12.5", "(null)"
};

// Every feature of a layer as OGR reads it, in file order: by default the GeoJSON file's (its
// layer is named after the file, its geometry column "geometry"), else the named layer and
// geometry column of any vector file ("bands" and "geom" of a GeoPackage). Empty when ogrinfo
// fails.
std::vector<OgrFeatureCheck> OgrCheckFeatures(const std::filesystem::path& file,
                                              const std::string& layer = {},
                                              const std::string& geometryColumn = "geometry",
                                              const std::vector<std::string>& fields = {});

// The band's area: its outer rings' areas less its holes'.
double BandArea(const NVaro::ContourBand& band);

// Whether (x, y) lies strictly inside one of the band's polygons (inside the outer ring, outside
// every hole), by the crossing count; points on a ring may go either way.
bool BandContains(const NVaro::ContourBand& band, double x, double y);

}  // namespace varo_test
