// Coordinate reference systems of the tool's outputs: --crs (anything GDAL's OSRSetFromUserInput
// reads: an EPSG code, WKT, a PROJ string, a .prj file), read through the GDAL plug-in, written
// into every output that carries one (GeoTIFF and netCDF through GDAL, the GeoJSON "crs" member
// that GDAL and QGIS read, a .prj beside .asc and .grd files), and taken from an input raster
// that carries one. Without --crs nothing loads GDAL.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "arguments.h"

namespace varo_cli {

struct Crs {
    std::string given;      // as the user wrote it, for messages
    std::string wkt;        // WKT2
    std::string esriWkt;    // the .prj form; may be empty
    std::string authority;  // "EPSG:32631"; empty when none is identified
    std::string name;       // "WGS 84 / UTM zone 31N"
    bool geographic = false;
};

const OptionSpec& CrsOption();

// --crs when given, read through the plug-in; UsageError quoting GDAL's reason when GDAL does
// not read it, CliError when the plug-in cannot be loaded.
std::optional<Crs> ParseCrsOption(const ParsedArguments& args);

// The system of a raster input (its WKT), or nullopt for an empty WKT.
std::optional<Crs> CrsFromWkt(const std::string& wkt, const std::string& source);

// The output's system from --crs and an input's: the one given, refusing (CliError naming both)
// two that differ.
std::optional<Crs> MergeCrs(const std::optional<Crs>& given, const std::optional<Crs>& input,
                            const std::string& inputName);

// A system an input carries (its WKT; empty: none) and the input's name.
struct CrsSource {
    std::string wkt;
    std::string name;
};

// The system of a run from --crs and those its inputs carry: --crs when given, else the first
// input's. Refuses (CliError naming both) an input whose system differs from the one before.
std::optional<Crs> MergeInputCrs(const std::optional<Crs>& given,
                                 std::initializer_list<CrsSource> inputs);

// The GeoJSON "crs" member (with its leading comma), empty without a system:
// ,"crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32631"}}
std::string GeoJsonCrsMember(const std::optional<Crs>& crs);

// The .prj beside a grid file: "top.grd" -> "top.prj".
std::string PrjPathFor(const std::string& gridPath);
// The text of a .prj file (the ESRI form, else WKT) and a line end.
std::string PrjText(const Crs& crs);

// Warns when the coordinates look like degrees (every x within -180..360, y within -90..90) and
// the system is geographic, or not given and not every coordinate a whole number: the step,
// extents and the scale bar are then in degrees, not metres.
void WarnIfDegrees(std::span<const double> x, std::span<const double> y,
                   const std::optional<Crs>& crs, const std::string& what);

}  // namespace varo_cli
