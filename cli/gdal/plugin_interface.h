// The interface between the varo tool and its GDAL plug-in (libvaro_gdal.so), the only code of
// ours linked to GDAL. The tool loads the plug-in with dlopen the first time it reads or writes a
// GDAL format, so that starting varo never loads GDAL's hundred-odd shared libraries.
//
// Plain C, so that the two sides need not share a compiler or a C++ library: one entry point,
// varo_gdal_plugin(), returns a table of functions. The tool passes the interface version it was
// built for; a plug-in that cannot serve it returns NULL. Every function reports failure by its
// status and a message in memory the caller owns; none throws or prints.
#ifndef VARO_GDAL_PLUGIN_INTERFACE_H
#define VARO_GDAL_PLUGIN_INTERFACE_H

#ifdef __cplusplus
extern "C" {
#endif

// Raise it whenever a structure or function below changes.
#define VARO_GDAL_INTERFACE_VERSION 5
#define VARO_GDAL_ENTRY_POINT "varo_gdal_plugin"

// Statuses of the functions.
#define VARO_GDAL_OK 0
#define VARO_GDAL_FAILED 1   // the message says why
#define VARO_GDAL_STOPPED 2  // the row source asked to stop (Ctrl-C); the file is incomplete

// Value types of a written raster.
#define VARO_GDAL_FLOAT64 0
#define VARO_GDAL_FLOAT32 1

// A failure's text: one line without the file's name, which the tool puts in front.
typedef struct VaroGdalMessage {
    char text[1024];
} VaroGdalMessage;

// A grid to write. Nodes are the raster's cell centres: node (i, j) lies at
// (xFirst + i * dx, yFirst + j * dy), row 0 is the southernmost.
typedef struct VaroGdalRasterOut {
    const char* driver;  // GDAL's short name of the format: "GTiff", "netCDF", ...
    int valueType;       // VARO_GDAL_FLOAT64 or VARO_GDAL_FLOAT32
    int columns;
    int rows;
    double xFirst;  // the south-western node
    double yFirst;
    double dx;  // positive steps
    double dy;
    double noData;       // the no-data value of the file; nodes without a value hold it
    const char* crsWkt;  // the coordinate reference system as WKT (or anything GDAL's
                         // OSRSetFromUserInput reads, "EPSG:32631"); NULL or "": none
    // Fills values[0, columns) with row `row`, no-data nodes holding noData. Returns 0, or
    // non-zero to stop writing. Called once or more per row, in any order (netCDF: twice).
    int (*fillRow)(void* context, int row, double* values);
    void* context;
    int threads;  // threads the driver may compress blocks with: 0 every core, 1 one
} VaroGdalRasterOut;

// A raster opened for reading: band 1 on the nodes as above (the cell centres, west to east and
// south to north whichever way the file stores them). The strings stay valid until the raster
// is closed.
typedef struct VaroGdalRasterInfo {
    int columns;
    int rows;
    double xFirst;
    double yFirst;
    double dx;
    double dy;
    int bandCount;
    const char* driver;          // short name of the GDAL driver that opened it: "GTiff"
    const char* driverLongName;  // "GeoTIFF"
    const char* crsWkt;          // "" when the raster has no coordinate reference system
} VaroGdalRasterInfo;

typedef struct VaroGdalRaster VaroGdalRaster;

// A coordinate reference system as the tool writes it: WKT for GDAL's formats, the ESRI form
// for .prj files, the authority code where GDAL identifies one ("EPSG:32631", for the GeoJSON
// crs member), its name, and whether it is geographic (degrees).
typedef struct VaroGdalCrs {
    char wkt[16384];
    char esriWkt[16384];
    char authority[64];  // "" when none is identified
    char name[256];
    int geographic;
} VaroGdalCrs;

// What a vector read found: the layer read (a dataset's first), its system and counts. The
// fields are the ones the read took; "" where a coordinate came from the geometry.
typedef struct VaroGdalLayerFacts {
    char driver[64];           // "GPKG"
    char driverLongName[128];  // "GeoPackage"
    char layerName[256];
    int layerCount;      // layers of the dataset
    char crsWkt[16384];  // "" when the layer has no coordinate reference system
    int geographic;      // 1 when that system is geographic (degrees)
    long long features;  // features read (those the filter passed)
    long long shapes;    // points, lines or polygons found
    long long skipped;   // features without a usable geometry or value
    long long holes;     // polygons: interior rings of the polygon delivered (left out)
    char xField[256];
    char yField[256];
    char zField[256];  // "" with z from the geometry
} VaroGdalLayerFacts;

// Points of a layer, one call of addPoint per point (a multi-point gives each of its points).
// Features whose geometry is not a point refuse the read. A layer without geometry gives x and
// y from the fields xField and yField, or the first fields named in xNames and yNames.
typedef struct VaroGdalPointQuery {
    const char* xField;  // NULL or "": the geometry's x (or a field of xNames without geometry)
    const char* yField;  // as xField
    const char* zField;  // NULL or "": the one numeric field besides x and y, else the
                         // geometry's z; a field name, or a 1-based field number
    const char* xNames;  // comma-separated field names, any case: "x,easting,lon,longitude"
    const char* yNames;
    // Returns 0, or non-zero to stop the read (VARO_GDAL_STOPPED).
    int (*addPoint)(void* context, double x, double y, double z);
    void* context;
} VaroGdalPointQuery;

#define VARO_GDAL_POLYGONS 0
#define VARO_GDAL_LINES 1

// Polygons or lines of a layer, in feature order. Polygons: the outer ring of the largest
// polygon (by area, the first of equal ones) of all polygons and multi-polygon parts. Lines:
// every line string, each part of a multi-line string a line of its own. Other geometries are
// skipped; a layer without any of the kind asked for refuses the read, but for a line layer
// without features, which gives no line.
typedef struct VaroGdalShapeQuery {
    int kind;               // VARO_GDAL_POLYGONS or VARO_GDAL_LINES
    const char* where;      // an OGR attribute filter ("name = 'licence A'"); NULL or "": none
    const char* nameField;  // the field naming a shape, any case ("name"); NULL: none
    // Called before the vertices of each shape with its name ("" without one), then once per
    // vertex. Each returns 0, or non-zero to stop the read (VARO_GDAL_STOPPED).
    int (*beginShape)(void* context, const char* name);
    int (*addVertex)(void* context, double x, double y);
    void* context;
} VaroGdalShapeQuery;

// A layer of lines to write: one LineString feature per line, with one real attribute.
typedef struct VaroGdalLinesOut {
    const char* driver;         // "GPKG", "ESRI Shapefile"
    const char* layerName;      // "contours"
    const char* attributeName;  // "level"
    const char* crsWkt;         // NULL or "": none
    long long lineCount;
    // Line k: its attribute value and its points (x, y interleaved, pointCount pairs).
    // Returns 0, or non-zero to stop writing.
    int (*line)(void* context, long long k, double* attribute, const double** xy,
                long long* pointCount);
    void* context;
} VaroGdalLinesOut;

// A layer of multi-polygons to write: one MultiPolygon feature per entry, with two real
// attributes (a contour band's bounding levels).
typedef struct VaroGdalPolygonsOut {
    const char* driver;           // "GPKG", "ESRI Shapefile"
    const char* layerName;        // "bands"
    const char* firstAttribute;   // "lower"
    const char* secondAttribute;  // "upper"
    const char* crsWkt;           // NULL or "": none
    long long featureCount;
    // Feature k: its two attribute values (not finite: NULL) and its rings, ringCount of them,
    // ring r of ringPoints[r] points taken in turn from xy (x, y interleaved), open (the last
    // point is not a copy of the first). ringStartsPolygon[r] is 1 for an outer ring, which
    // begins a polygon, and 0 for a hole of the polygon begun last. Returns 0, or non-zero to
    // stop writing.
    int (*feature)(void* context, long long k, double* first, double* second, const double** xy,
                   const long long** ringPoints, const int** ringStartsPolygon,
                   long long* ringCount);
    void* context;
} VaroGdalPolygonsOut;

typedef struct VaroGdalPlugin {
    int interfaceVersion;     // VARO_GDAL_INTERFACE_VERSION of the plug-in
    const char* gdalRelease;  // "GDAL 3.6.2, released 2023/01/02"
    // 1 when GDAL has the driver and can create files with it, else 0.
    int (*canWrite)(const char* driver);
    // Writes the raster to path, replacing any file there.
    int (*writeRaster)(const VaroGdalRasterOut* raster, const char* path, VaroGdalMessage* message);
    // Opens path (a file or any dataset name GDAL opens) and describes it. Refuses rasters
    // without georeferencing, rotated or sheared ones, and those whose band 1 is complex.
    int (*openRaster)(const char* path, VaroGdalRaster** raster, VaroGdalRasterInfo* info,
                      VaroGdalMessage* message);
    // Reads band 1 into values (columns * rows, node (i, j) at i + j * columns). Nodes without
    // a value (the band's no-data value, NaN, infinities) become `undefined`; the band's scale
    // and offset are applied to the others.
    int (*readRaster)(VaroGdalRaster* raster, double* values, double undefined,
                      VaroGdalMessage* message);
    void (*closeRaster)(VaroGdalRaster* raster);
    // Reads a coordinate reference system as GDAL's OSRSetFromUserInput does (an EPSG code, WKT,
    // a PROJ string, the name of a .prj file) into crs.
    int (*resolveCrs)(const char* userInput, VaroGdalCrs* crs, VaroGdalMessage* message);
    // 1 when the two (WKT) are the same system, else 0.
    int (*sameCrs)(const char* wktA, const char* wktB);
    // Reads the points of the first layer of the vector dataset at path.
    int (*readPoints)(const char* path, const VaroGdalPointQuery* query, VaroGdalLayerFacts* facts,
                      VaroGdalMessage* message);
    // Reads the polygons or lines of the first layer of the vector dataset at path.
    int (*readShapes)(const char* path, const VaroGdalShapeQuery* query, VaroGdalLayerFacts* facts,
                      VaroGdalMessage* message);
    // Writes the lines as a new vector dataset at path (any file there is replaced).
    int (*writeLines)(const VaroGdalLinesOut* lines, const char* path, VaroGdalMessage* message);
    // Writes the multi-polygons as a new vector dataset at path (any file there is replaced).
    int (*writePolygons)(const VaroGdalPolygonsOut* polygons, const char* path,
                         VaroGdalMessage* message);
} VaroGdalPlugin;

// The entry point: the function table for interfaceVersion, or NULL when the plug-in does not
// serve that version.
typedef const VaroGdalPlugin* (*VaroGdalEntryPoint)(int interfaceVersion);

#ifdef __cplusplus
}
#endif

#endif  // VARO_GDAL_PLUGIN_INTERFACE_H
