// Vector layers as inputs of the tool (samples from points, a border from polygons, faults from
// lines), read through the GDAL plug-in's OGR functions: which names are layers, and the
// plug-in's results in the tool's terms, refusals as CliError naming the file.
#pragma once

#include <string>
#include <vector>

#include "map_inputs.h"

namespace varo_cli {

// True for the names read as vector layers through GDAL: files ending in .gpkg, .shp,
// .geojson, .json, .gml or .kml, and "CSV:file.csv" (a CSV through GDAL's own CSV driver).
bool IsVectorLayerName(const std::string& name);

// The file behind such a name: "CSV:wells.csv" -> "wells.csv", otherwise the name itself.
std::string VectorLayerFile(const std::string& name);

struct LayerFacts {
    std::string driverLongName;  // "GeoPackage"
    std::string layerName;
    int layerCount = 0;
    std::string crsWkt;  // empty without a system, and for a GeoJSON file in degrees whose
                         // coordinates are not degrees (GeoJSON's implied WGS 84 is not theirs)
    long long features = 0;
    long long shapes = 0;
    long long skipped = 0;
    long long holes = 0;
    std::string xField;  // empty: from the geometry
    std::string yField;
    std::string zField;  // empty: the geometry's z
};

// "layer 'wells' of the GeoPackage" (and "(the first of 3)" when there are more).
std::string DescribeLayer(const LayerFacts& facts);

// Field choices for a point layer; empty: the plug-in's rules (see plugin_interface.h).
struct PointFields {
    std::string x;
    std::string y;
    std::string z;
};

// The points of the layer as x, y, z triples appended to xyz.
LayerFacts ReadPointLayer(const std::string& name, const PointFields& fields,
                          std::vector<double>& xyz);

// The outer ring of the layer's largest polygon (closed: its last vertex repeats the first),
// among the features that pass the OGR attribute filter `where` (empty: all).
LayerFacts ReadPolygonLayer(const std::string& name, const std::string& where, Polyline& ring);

struct NamedLine {
    std::string name;  // empty without one
    Polyline points;
};

// The lines of the layer, named by their 'name' field (any case) where it has one.
LayerFacts ReadLineLayer(const std::string& name, std::vector<NamedLine>& lines);

}  // namespace varo_cli
