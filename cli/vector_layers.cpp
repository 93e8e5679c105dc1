/*
 * Reads points, polygons and lines from vector files through the GDAL plug-in. A reader fills a
 * query with callbacks and a Collector pointing at the caller's container; the plug-in calls back
 * for each point, or for each shape and its vertices. Afterwards finish turns a failed read into
 * an exception, factsOf copies the layer's description, and dropImpliedDegrees checks the
 * coordinate system against the coordinates' range. That order matters, as the facts are taken
 * only from a read that succeeded.
 */
#include "vector_layers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>

#include "cli_error.h"
#include "delimited_text.h"
#include "gdal/plugin_interface.h"
#include "gdal_plugin.h"
#include "interrupt.h"

namespace varo_cli {
namespace {

// VectorLayerFile cuts this prefix off with a literal length of 4, so the two must change
// together.
constexpr const char* kCsvPrefix = "CSV:";

std::string lowerExtension(const std::string& name) {
    std::string extension = std::filesystem::path(name).extension().string();
    // tolower is undefined for negative values, hence the unsigned char parameter for bytes above
    // 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

const VaroGdalPlugin& plugin(const std::string& name, const std::string& what) {
    return GdalPlugin({name, "reading " + what + " from a vector layer",
                       "give the " + what + " as delimited text"});
}

// What the callbacks collect; a failure to store is kept here and reported after the read.
struct Collector {
    // Each reader sets just one of these three targets, borrowed from its caller. A non-null lines
    // is what tells line reading from polygon reading.
    std::vector<double>* xyz = nullptr;
    Polyline* ring = nullptr;
    std::vector<NamedLine>* lines = nullptr;
    bool outOfMemory = false;
};

// Catches the allocation failure here so that it does not unwind through the plug-in; the flag
// carries it to finish. A return of 1 asks for a stop.
int addPoint(void* context, double x, double y, double z) {
    auto& collector = *static_cast<Collector*>(context);
    try {
        collector.xyz->insert(collector.xyz->end(), {x, y, z});
    } catch (const std::bad_alloc&) {
        collector.outOfMemory = true;
        return 1;
    }
    return InterruptRequested() ? 1 : 0;
}

int beginShape(void* context, const char* name) {
    auto& collector = *static_cast<Collector*>(context);
    try {
        if (collector.lines != nullptr) {
            collector.lines->push_back({name != nullptr ? name : "", {}});
        } else {
            // Every new shape replaces the ring before it, so the ring left at the end is the last
            // one reported.
            collector.ring->clear();
        }
    } catch (const std::bad_alloc&) {
        collector.outOfMemory = true;
        return 1;
    }
    return InterruptRequested() ? 1 : 0;
}

int addVertex(void* context, double x, double y) {
    auto& collector = *static_cast<Collector*>(context);
    try {
        // back() needs an earlier beginShape for the line. Interrupts are polled per shape, not
        // per vertex.
        Polyline& target =
            collector.lines != nullptr ? collector.lines->back().points : *collector.ring;
        target.push_back({x, y});
    } catch (const std::bad_alloc&) {
        collector.outOfMemory = true;
        return 1;
    }
    return 0;
}

// The raw driver and geographic fields are not carried over, which is why dropImpliedDegrees takes
// the raw facts too.
LayerFacts factsOf(const VaroGdalLayerFacts& raw) {
    LayerFacts facts;
    facts.driverLongName = raw.driverLongName;
    facts.layerName = raw.layerName;
    facts.layerCount = raw.layerCount;
    facts.crsWkt = raw.crsWkt;
    facts.features = raw.features;
    facts.shapes = raw.shapes;
    facts.skipped = raw.skipped;
    facts.holes = raw.holes;
    facts.xField = raw.xField;
    facts.yField = raw.yField;
    facts.zField = raw.zField;
    return facts;
}

void finish(int status, const Collector& collector, const VaroGdalMessage& message,
            const std::string& name) {
    // Tested before the status because the callbacks return the same 1 for lack of memory and for
    // an interrupt; only the flag tells them apart.
    if (collector.outOfMemory) {
        throw CliError(name + ": not enough memory for what the layer holds");
    }
    if (status == VARO_GDAL_STOPPED) {
        throw Interrupted();
    }
    if (status != VARO_GDAL_OK) {
        throw CliError(name + ": " + message.text);
    }
}

// GeoJSON without a "crs" member is WGS 84 by its definition, and GDAL says so; coordinates
// beyond the degrees' range show that the file's are in some other, unnamed system.
void dropImpliedDegrees(LayerFacts& facts, const VaroGdalLayerFacts& raw, double xmin, double xmax,
                        double ymin, double ymax) {
    // The bounds are inclusive, and x may reach 360 for longitudes counted from 0. An x of 500000
    // fails the test, and the implied system is dropped.
    const bool degrees = xmin >= -180.0 && xmax <= 360.0 && ymin >= -90.0 && ymax <= 90.0;
    if (std::string(raw.driver) == "GeoJSON" && raw.geographic != 0 && !degrees) {
        facts.crsWkt.clear();
    }
}

// Only widens the bounds passed in, so the caller must seed them and can gather one range over
// several lines.
template <typename Points>
void rangeOf(const Points& points, double& xmin, double& xmax, double& ymin, double& ymax) {
    for (const XY& p : points) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
}

// Reads the polygons or lines of the layer into the collector's ring or lines; the layer's facts,
// without the degrees GeoJSON implies where the shapes read lie beyond them.
LayerFacts readShapes(const std::string& name, const std::string& what, int kind, const char* where,
                      const char* nameField, Collector& collector) {
    const VaroGdalPlugin& gdal = plugin(name, what);
    VaroGdalShapeQuery query{};
    query.kind = kind;
    query.where = where;
    query.nameField = nameField;
    query.beginShape = beginShape;
    query.addVertex = addVertex;
    query.context = &collector;
    VaroGdalLayerFacts raw{};
    VaroGdalMessage message{};
    const int status = gdal.readShapes(name.c_str(), &query, &raw, &message);
    finish(status, collector, message, name);
    LayerFacts facts = factsOf(raw);
    // Inverted seeds let the first vertex set all four bounds. With no vertices they stay inverted
    // and pass the degrees test (1e300 >= -180, -1e300 <= 360), so the system is kept.
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    if (collector.lines != nullptr) {
        for (const NamedLine& line : *collector.lines) {
            rangeOf(line.points, xmin, xmax, ymin, ymax);
        }
    } else {
        rangeOf(*collector.ring, xmin, xmax, ymin, ymax);
    }
    dropImpliedDegrees(facts, raw, xmin, xmax, ymin, ymax);
    return facts;
}

}  // namespace

// The prefix must match in exact case, the extension in any: "Wells.SHP" is a layer, while plain
// "wells.csv" is not.
bool IsVectorLayerName(const std::string& name) {
    if (name.rfind(kCsvPrefix, 0) == 0) {
        return true;
    }
    const std::string extension = lowerExtension(name);
    for (const char* known : {".gpkg", ".shp", ".geojson", ".json", ".gml", ".kml"}) {
        if (extension == known) {
            return true;
        }
    }
    return false;
}

std::string VectorLayerFile(const std::string& name) {
    return name.rfind(kCsvPrefix, 0) == 0 ? name.substr(4) : name;
}

std::string DescribeLayer(const LayerFacts& facts) {
    std::string text = "layer '" + facts.layerName + "' of the " + facts.driverLongName + " file";
    if (facts.layerCount > 1) {
        text += " (the first of " + std::to_string(facts.layerCount) + ")";
    }
    return text;
}

LayerFacts ReadPointLayer(const std::string& name, const PointFields& fields,
                          std::vector<double>& xyz) {
    const VaroGdalPlugin& gdal = plugin(name, "samples");
    // Held in locals because the query stores bare c_str() pointers that must outlive the
    // readPoints call.
    const std::string xNames = AxisNames(Axis::kX);
    const std::string yNames = AxisNames(Axis::kY);
    Collector collector;
    // Points go straight into the caller's vector, so those added before a failure remain there
    // when finish throws.
    collector.xyz = &xyz;
    VaroGdalPointQuery query{};
    query.xField = fields.x.c_str();
    query.yField = fields.y.c_str();
    query.zField = fields.z.c_str();
    query.xNames = xNames.c_str();
    query.yNames = yNames.c_str();
    query.addPoint = addPoint;
    query.context = &collector;
    VaroGdalLayerFacts raw{};
    VaroGdalMessage message{};
    const int status = gdal.readPoints(name.c_str(), &query, &raw, &message);
    finish(status, collector, message, name);
    LayerFacts facts = factsOf(raw);
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
    if (!xyz.empty()) {
        xmin = xmax = xyz[0];
        ymin = ymax = xyz[1];
    }
    // Written as k + 2 < size, since size - 2 would wrap around for an empty vector.
    for (std::size_t k = 0; k + 2 < xyz.size(); k += 3) {
        xmin = std::min(xmin, xyz[k]);
        xmax = std::max(xmax, xyz[k]);
        ymin = std::min(ymin, xyz[k + 1]);
        ymax = std::max(ymax, xyz[k + 1]);
    }
    dropImpliedDegrees(facts, raw, xmin, xmax, ymin, ymax);
    return facts;
}

LayerFacts ReadPolygonLayer(const std::string& name, const std::string& where, Polyline& ring) {
    Collector collector;
    collector.ring = &ring;
    return readShapes(name, "a border", VARO_GDAL_POLYGONS, where.c_str(), nullptr, collector);
}

// The empty filter admits all features. Lines are appended to the caller's list, and one without a
// name gets an empty string from beginShape.
LayerFacts ReadLineLayer(const std::string& name, std::vector<NamedLine>& lines) {
    Collector collector;
    collector.lines = &lines;
    return readShapes(name, "faults", VARO_GDAL_LINES, "", "name", collector);
}

}  // namespace varo_cli
