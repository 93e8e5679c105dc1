// The GDAL plug-in of the varo tool: writes grids in GDAL's formats (netCDF through GDAL's
// multidimensional interface, so that the file carries x/y coordinates, any other driver through
// the raster interface), reads band 1 of any raster GDAL opens onto grid nodes, and reads the
// points, polygons and lines of vector layers (samples, borders, faults) through OGR. The only
// code of ours linked to GDAL; the tool reaches it through plugin_interface.h.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "gdal/netcdf_chunks.h"
#include "gdal/plugin_interface.h"

// The grid a raster was opened as: what readRaster needs to turn the file's order into ours.
struct VaroGdalRaster {
    // An owning handle without a releaser: the struct does not close it when it is destroyed.
    // openForReading stores it after its last check, and closeRaster is what closes it.
    GDALDatasetH dataset = nullptr;
    // Borrowed from the dataset and not released on its own; it is valid only while the dataset is
    // open.
    GDALRasterBandH band = nullptr;
    int columns = 0;
    int rows = 0;
    bool northFirst = true;       // the file's first line is the northernmost
    bool reverseColumns = false;  // the file's first column is the easternmost
    // VaroGdalRasterInfo receives pointers into these three strings. They must not change while
    // the raster is open, and the pointers end with closeRaster.
    std::string driver;
    std::string driverLongName;
    std::string crsWkt;
};

namespace {

// A refusal on its way to the C boundary, where it becomes the message.
struct Failure {
    // Already holds GDAL's words where they are wanted, because it is composed before the stack
    // unwinds.
    std::string text;
};

// GDAL handles that release themselves.
template <typename Handle, void (*Release)(Handle)>
struct Releaser {
    void operator()(Handle handle) const { Release(handle); }
};
// GDAL declares dataset handles as void*, so the pointee can be void. unique_ptr accepts that
// because the custom deleter does the release; it is not called for a null handle.
template <typename Handle, void (*Release)(Handle)>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, Releaser<Handle, Release>>;

// The Release parameter must be a function returning void, so this wrapper drops whatever
// GDALClose returns. A failure while closing therefore shows only in GDAL's last error, which the
// writers reset before closing and look at afterwards.
void closeDataset(GDALDatasetH dataset) {
    GDALClose(dataset);
}
using OwnedDataset = Owned<GDALDatasetH, closeDataset>;
using OwnedGroup = Owned<GDALGroupH, GDALGroupRelease>;
using OwnedDimension = Owned<GDALDimensionH, GDALDimensionRelease>;
using OwnedArray = Owned<GDALMDArrayH, GDALMDArrayRelease>;
using OwnedAttribute = Owned<GDALAttributeH, GDALAttributeRelease>;
using OwnedType = Owned<GDALExtendedDataTypeH, GDALExtendedDataTypeRelease>;
using OwnedOptions = Owned<char**, CSLDestroy>;
using OwnedSpatialReference = Owned<OGRSpatialReferenceH, OSRRelease>;

// The errno of the first failure GDAL reported while the plug-in ran, kept only when it is one
// that a failed write gives (GDAL's message leaves the system's reason out; errno still holds it
// when GDAL reports the failure).
thread_local int writeFailureErrno = 0;

void CPL_STDCALL quietKeepingWriteFailure(CPLErr type, CPLErrorNum, const char*) {
    // Read before anything else runs, since a later library call could overwrite errno.
    const int error = errno;
    // Warnings are ignored, and the first matching reason stays: a full disk (ENOSPC) followed by
    // an EIO from the clean-up is still reported as a full disk.
    if (type >= CE_Failure && writeFailureErrno == 0 &&
        (error == EFBIG || error == ENOSPC || error == EDQUOT || error == EIO)) {
        writeFailureErrno = error;
    }
}

// GDAL's own messages stay off the terminal while a function of the plug-in runs: a failure
// reaches the user as the tool's one line, with GDAL's last message in it.
class QuietGdal {
  public:
    // Both the remembered errno and GDAL's last error are cleared, so that a message composed
    // later cannot quote a failure of an earlier call. GDAL keeps its pushed handlers per thread,
    // just as writeFailureErrno is kept.
    QuietGdal() {
        writeFailureErrno = 0;
        CPLPushErrorHandler(quietKeepingWriteFailure);
        CPLErrorReset();
    }
    // A copy would pop the handler a second time and remove one that somebody else had pushed.
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
    ~QuietGdal() { CPLPopErrorHandler(); }
};

// ": " and GDAL's last error message, or nothing when GDAL said nothing.
std::string gdalSays() {
    // The text lives in GDAL's own buffer, which the next error overwrites, so it is copied into
    // the returned string at once.
    const char* text = CPLGetLastErrorMsg();
    return text != nullptr && text[0] != '\0' ? std::string(": ") + text : std::string();
}

// gdalSays, and the system's reason of a failed write in parentheses.
std::string gdalSaysWhyWritingFailed() {
    // With the GDAL message "write error" and ENOSPC remembered, the result is ": write error (No
    // space left on device)" in the C locale. With neither, it is empty and the caller's sentence
    // ends as it stands.
    return gdalSays() + (writeFailureErrno != 0
                             ? std::string(" (") + std::strerror(writeFailureErrno) + ")"
                             : std::string());
}

// Does not return, and callers count on that: the code after a null check uses the handle without
// testing it again. It must run inside guarded, or the exception would leave through the C
// interface.
void fail(const std::string& text) {
    throw Failure{text};
}

// A null message means the caller wants no text. snprintf cuts a text longer than the field and
// still ends it with a zero.
void fillMessage(VaroGdalMessage* message, const std::string& text) {
    if (message != nullptr) {
        std::snprintf(message->text, sizeof message->text, "%s", text.c_str());
    }
}

// Runs body at the C boundary: its refusals and exceptions become a status and a message.
template <typename Body>
int guarded(VaroGdalMessage* message, Body&& body) {
    // Cleared first, so the text stays empty when the body succeeds or is stopped by a callback.
    fillMessage(message, "");
    try {
        // Made inside the try block, so the handler is popped during unwinding, before a catch
        // clause fills the message.
        QuietGdal quiet;
        // The body's own status is passed on, which may be VARO_GDAL_STOPPED as well as
        // VARO_GDAL_OK; only an exception leads to VARO_GDAL_FAILED.
        return body();
    } catch (const Failure& failure) {
        fillMessage(message, failure.text);
    } catch (const std::bad_alloc&) {
        fillMessage(message, "out of memory");
    } catch (const std::exception& error) {
        fillMessage(message, error.what());
    } catch (...) {
        fillMessage(message, "unexpected failure inside the GDAL plug-in");
    }
    return VARO_GDAL_FAILED;
}

// Ignores case, so "gtiff" and "GTiff" are the same driver. Neither argument may be null; sameText
// below is the variant that takes null.
bool sameName(const char* a, const char* b) {
    return EQUAL(a, b) != 0;
}

// A value type other than VARO_GDAL_FLOAT32 counts as Float64, in step with the value size that
// creationOptions works out.
GDALDataType gdalType(int valueType) {
    return valueType == VARO_GDAL_FLOAT32 ? GDT_Float32 : GDT_Float64;
}

// A row source that stopped the write: thrown out of the writers, reported as VARO_GDAL_STOPPED.
struct Stopped {};

// Rows are counted from the south: row 0 lies at yFirst and row rows - 1 is the northernmost. The
// buffer must hold one double per column, whatever type the file stores.
void fillRow(const VaroGdalRasterOut& raster, int row, std::vector<double>& values) {
    if (raster.fillRow(raster.context, row, values.data()) != 0) {
        throw Stopped{};
    }
}

// The coordinate reference system of a write, x east and y north; null for none.
OwnedSpatialReference spatialReference(const char* wkt) {
    // The callers treat null as "store no system", not as an error; text that GDAL cannot read is
    // the error.
    if (wkt == nullptr || wkt[0] == '\0') {
        return nullptr;
    }
    OwnedSpatialReference crs(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(crs.get(), wkt) != OGRERR_NONE) {
        fail("GDAL does not read the coordinate reference system" + gdalSays());
    }
    // Without this, a system such as EPSG:4326, which declares latitude first, would make GDAL
    // take our x values for latitudes.
    OSRSetAxisMappingStrategy(crs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return crs;
}

// ---- writing through the raster interface (GTiff and every driver but netCDF) ----

OwnedOptions creationOptions(const VaroGdalRasterOut& raster) {
    // CSLSetNameValue may move the list, so its result has to be stored each time. For a driver
    // other than GTiff the list stays null, which GDAL takes as no options.
    char** options = nullptr;
    if (sameName(raster.driver, "GTiff")) {
        options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
        // Predictor 3 works on floating-point samples only, which holds here because gdalType
        // yields Float32 or Float64.
        options = CSLSetNameValue(options, "PREDICTOR", "3");
        options = CSLSetNameValue(options, "TILED", "YES");
        // Tiles are compressed apart, so threads give the same bytes.
        if (raster.threads != 1) {
            // A count of 0 or less asks for all processors, 4 gives "4", and 1 leaves the option
            // out. The temporary string lives until the end of this statement, and CSLSetNameValue
            // copies it.
            options = CSLSetNameValue(
                options, "NUM_THREADS",
                raster.threads <= 0 ? "ALL_CPUS" : std::to_string(raster.threads).c_str());
        }
        // The size is worked out in double, because columns * rows can overflow an int.
        const double valueBytes = raster.valueType == VARO_GDAL_FLOAT32 ? 4.0 : 8.0;
        // Classic TIFF uses 32-bit offsets and ends at 4 GiB. The uncompressed size decides, as
        // the compressed one is not known yet: 25000 x 20000 nodes are 4.0e9 bytes as Float64 and
        // get BigTIFF, but 2.0e9 as Float32 and do not.
        if (static_cast<double>(raster.columns) * raster.rows * valueBytes > 3.9e9) {
            options = CSLSetNameValue(options, "BIGTIFF", "YES");
        }
    }
    return OwnedOptions(options);
}

// Fills one band line by line from the north, asking the row source for its rows from last to
// first. Either the file itself or a grid in memory receives the lines; in the second case the
// file comes into being only at GDALCreateCopy.
void writeWithRasterInterface(const VaroGdalRasterOut& raster, const char* path) {
    GDALDriverH driver = GDALGetDriverByName(raster.driver);
    if (driver == nullptr) {
        fail(std::string("GDAL has no driver ") + raster.driver);
    }
    // Drivers that cannot write a file band by band get a copy of a grid held in memory.
    const bool direct = GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr) != nullptr;
    // For a driver that only copies, these go to GDALCreateCopy; the grid in memory is made
    // without options.
    const OwnedOptions options = creationOptions(raster);
    const GDALDataType type = gdalType(raster.valueType);
    OwnedDataset dataset(
        direct ? GDALCreate(driver, path, raster.columns, raster.rows, 1, type, options.get())
               : GDALCreate(GDALGetDriverByName("MEM"), "", raster.columns, raster.rows, 1, type,
                            nullptr));
    if (!dataset) {
        fail(std::string("GDAL cannot create the ") + GDALGetDriverLongName(driver) + " file" +
             gdalSays());
    }
    // Nodes are cell centres: the raster's outer edge lies half a step beyond them.
    const double yLast = raster.yFirst + static_cast<double>(raster.rows - 1) * raster.dy;
    // For xFirst 100, yFirst 200, dx = dy = 10 and 3 x 3 nodes, yLast is 220, the left edge 95 and
    // the top edge 225. The negative last term makes the lines run from north to south.
    double transform[6] = {raster.xFirst - 0.5 * raster.dx, raster.dx, 0.0,
                           yLast + 0.5 * raster.dy,         0.0,       -raster.dy};
    GDALSetGeoTransform(dataset.get(), transform);
    // A null crs skips the call, so a grid without a system is written without one.
    if (const OwnedSpatialReference crs = spatialReference(raster.crsWkt);
        crs && GDALSetSpatialRef(dataset.get(), crs.get()) != CE_None) {
        fail("GDAL cannot store the coordinate reference system in the file" + gdalSays());
    }
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    GDALSetRasterNoDataValue(band, raster.noData);
    std::vector<double> values(static_cast<std::size_t>(raster.columns));
    for (int line = 0; line < raster.rows; ++line) {
        fillRow(raster, raster.rows - 1 - line, values);
        // The buffer holds doubles; GDAL converts them to the band's type, so a Float32 file is
        // rounded here.
        if (GDALRasterIO(band, GF_Write, 0, line, raster.columns, 1, values.data(), raster.columns,
                         1, GDT_Float64, 0, 0) != CE_None) {
            fail("GDAL failed to write the file" + gdalSaysWhyWritingFailed());
        }
    }
    if (!direct) {
        // FALSE turns off strict copying: the driver may store an approximation where its format
        // cannot hold everything the grid in memory has.
        OwnedDataset copy(
            GDALCreateCopy(driver, path, dataset.get(), FALSE, options.get(), nullptr, nullptr));
        if (!copy) {
            fail("GDAL failed to write the file" + gdalSaysWhyWritingFailed());
        }
        // Closing flushes what the driver still holds, and the releaser returns no status.
        // Clearing the last error first makes the check after the close see only failures from
        // closing.
        CPLErrorReset();
        copy.reset();
    } else {
        CPLErrorReset();
    }
    // Closes the file when it was written directly; otherwise it frees the grid in memory, the
    // copy having been closed just before.
    dataset.reset();
    // Without this check, a disk that fills up during the last flush would pass for a finished
    // file.
    if (CPLGetLastErrorType() >= CE_Failure) {
        fail("GDAL failed to finish the file" + gdalSaysWhyWritingFailed());
    }
}

// ---- writing netCDF through the multidimensional interface ----

void writeStringAttribute(OwnedAttribute attribute, const char* value) {
    // Takes the attribute over and releases it on return. A creation that failed arrives here as
    // null, so callers pass the result of the create call on without testing it.
    if (!attribute || !GDALAttributeWriteString(attribute.get(), value)) {
        fail("GDAL failed to write a netCDF attribute" + gdalSaysWhyWritingFailed());
    }
}

// Zero dimensions make a scalar attribute, and a string type of length 0 sets no limit on the
// text. The overload below does the same for an array; the two can share a name because GDAL gives
// groups and arrays distinct handle types.
void addStringAttribute(GDALGroupH group, const char* name, const char* value) {
    const OwnedType text(GDALExtendedDataTypeCreateString(0));
    writeStringAttribute(
        OwnedAttribute(GDALGroupCreateAttribute(group, name, 0, nullptr, text.get(), nullptr)),
        value);
}

void addStringAttribute(GDALMDArrayH array, const char* name, const char* value) {
    const OwnedType text(GDALExtendedDataTypeCreateString(0));
    writeStringAttribute(
        OwnedAttribute(GDALMDArrayCreateAttribute(array, name, 0, nullptr, text.get(), nullptr)),
        value);
}

// One CF coordinate variable: the node coordinates first + k * step along the dimension, whose
// name it takes.
OwnedArray coordinateVariable(GDALGroupH group, GDALDimensionH dimension, const char* name,
                              const char* axis, double first, double step, int count) {
    // Coordinates are stored as Float64 even when z is Float32, so that large projected
    // coordinates keep their digits.
    const OwnedType float64(GDALExtendedDataTypeCreate(GDT_Float64));
    OwnedArray array(GDALGroupCreateMDArray(group, name, 1, &dimension, float64.get(), nullptr));
    if (!array) {
        fail(std::string("GDAL cannot create the netCDF variable ") + name + gdalSays());
    }
    // The name goes into the CF text, so "x" gives "projection_x_coordinate"; another name than x
    // or y would give a standard name CF does not know.
    const std::string standardName = std::string("projection_") + name + "_coordinate";
    addStringAttribute(array.get(), "standard_name", standardName.c_str());
    addStringAttribute(array.get(), "long_name", (std::string(name) + " coordinate").c_str());
    addStringAttribute(array.get(), "axis", axis);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        // Multiplied out for each node instead of adding the step repeatedly, so rounding errors
        // do not pile up: first 100, step 10 and count 3 give 100, 110, 120.
        values[static_cast<std::size_t>(k)] = first + static_cast<double>(k) * step;
    }
    const GUInt64 start = 0;
    const std::size_t size = values.size();
    // The null steps and strides mean contiguous values. The buffer's start and its size in bytes
    // come last and let GDAL check that it reads inside the buffer.
    if (!GDALMDArrayWrite(array.get(), &start, &size, nullptr, nullptr, float64.get(),
                          values.data(), values.data(), values.size() * sizeof(double))) {
        fail(std::string("GDAL failed to write the netCDF variable ") + name +
             gdalSaysWhyWritingFailed());
    }
    // Named as its dimension, the variable is the dimension's coordinate variable in netCDF.
    return array;
}

// CF-1.7: dimensions y and x, their coordinate variables, and z(y, x) with _FillValue; rows
// are stored south to north, as the coordinates increase.
// Rows per netCDF chunk: as many whole rows as fill about 1 MiB of doubles, at least one.
int netCdfChunkRows(const VaroGdalRasterOut& raster) {
    constexpr double kChunkBytes = 1024.0 * 1024;
    // With 1000 columns, 1048576 / 8000 gives 131 rows. With 200000 columns the quotient is below
    // one and the clamp makes it 1; a grid of 50 rows gets at most 50. The clamp needs rows >= 1,
    // which writeRaster has checked. Doubles are counted even for Float32, whose chunks hold half
    // the bytes.
    const double rows = std::floor(kChunkBytes / (8.0 * raster.columns));
    return static_cast<int>(std::clamp(rows, 1.0, static_cast<double>(raster.rows)));
}

// Lays out the file, reads all rows once for their range, and then writes the values of z on a
// second pass. With VARO_GDAL_NETCDF_CHUNKS defined, GDAL only makes the structure, and
// WriteNetCdfChunks fills z after GDAL has closed the file.
void writeNetCdf(const VaroGdalRasterOut& raster, const char* path) {
    GDALDriverH driver = GDALGetDriverByName("netCDF");
    // Having the driver is not enough: it must also be able to create files through the
    // multidimensional interface, which is what canWrite tests too.
    if (driver == nullptr ||
        GDALGetMetadataItem(driver, GDAL_DCAP_CREATE_MULTIDIMENSIONAL, nullptr) == nullptr) {
        fail("this GDAL has no netCDF driver that writes files");
    }
    const int chunkRows = netCdfChunkRows(raster);
    // The netCDF-4 format is needed for the chunks and the DEFLATE compression asked for below;
    // the classic formats have neither.
    const char* const datasetOptions[] = {"FORMAT=NC4", nullptr};
    OwnedDataset dataset(GDALCreateMultiDimensional(driver, path, nullptr, datasetOptions));
    if (!dataset) {
        fail("GDAL cannot create the netCDF file" + gdalSays());
    }
    {
        // The group, dimensions and arrays live in a block of their own because they keep the file
        // in use. They must be released before dataset.reset() below, or that reset would not
        // finish the file and its error check would come too early.
        const OwnedGroup root(GDALDatasetGetRootGroup(dataset.get()));
        addStringAttribute(root.get(), "Conventions", "CF-1.7");
        const OwnedDimension y(GDALGroupCreateDimension(root.get(), "y", GDAL_DIM_TYPE_HORIZONTAL_Y,
                                                        "NORTH", raster.rows, nullptr));
        const OwnedDimension x(GDALGroupCreateDimension(root.get(), "x", GDAL_DIM_TYPE_HORIZONTAL_X,
                                                        "EAST", raster.columns, nullptr));
        if (!y || !x) {
            fail("GDAL cannot create the netCDF dimensions" + gdalSays());
        }
        const OwnedArray xVariable = coordinateVariable(root.get(), x.get(), "x", "X",
                                                        raster.xFirst, raster.dx, raster.columns);
        const OwnedArray yVariable = coordinateVariable(root.get(), y.get(), "y", "Y",
                                                        raster.yFirst, raster.dy, raster.rows);
        // y comes first, so x varies fastest and a row of the grid is contiguous in z(y, x).
        GDALDimensionH dimensions[2] = {y.get(), x.get()};
        // The type z has in the file. The values are handed over as doubles all the same.
        const OwnedType stored(GDALExtendedDataTypeCreate(gdalType(raster.valueType)));
        // Chunks of whole rows, about 1 MiB each, written whole one after another: each is
        // compressed once. (A chunk larger than netCDF's chunk cache written row by row would be
        // read back, inflated and deflated again at every row.)
        const std::string blockSize =
            "BLOCKSIZE=" + std::to_string(chunkRows) + "," + std::to_string(raster.columns);
        const char* const arrayOptions[] = {"COMPRESS=DEFLATE", blockSize.c_str(), nullptr};
        const OwnedArray z(
            GDALGroupCreateMDArray(root.get(), "z", 2, dimensions, stored.get(), arrayOptions));
        if (!z) {
            fail("GDAL cannot create the netCDF variable z" + gdalSays());
        }
        // Has to come before any value is written to z, because netCDF-4 refuses a new fill value
        // for a variable that already has data.
        if (!GDALMDArraySetNoDataValueAsDouble(z.get(), raster.noData)) {
            fail("GDAL cannot set the netCDF fill value" + gdalSays());
        }
        addStringAttribute(z.get(), "long_name", "z");
        if (const OwnedSpatialReference crs = spatialReference(raster.crsWkt);
            crs && !GDALMDArraySetSpatialRef(z.get(), crs.get())) {
            fail("GDAL cannot store the coordinate reference system in netCDF" + gdalSays());
        }
        // The range first (the rows are read twice: the attribute goes in before the values).
        const auto columns = static_cast<std::size_t>(raster.columns);
        std::vector<double> row(columns);
        // Starts inverted, so the first real value replaces both ends: 3, no-data, 7 give 3 and 7.
        double range[2] = {HUGE_VAL, -HUGE_VAL};  // of the values that are not no-data
        for (int r = 0; r < raster.rows; ++r) {
            // The first of two passes: the source is asked for every row here and again when the
            // values are written. It must be able to start again at row 0 and give the same
            // values.
            fillRow(raster, r, row);
            for (const double v : row) {
                if (v != raster.noData) {
                    // The order of the arguments matters: std::min and std::max return the first
                    // one when a comparison with NaN is false. So a NaN value, which also passes
                    // the test above when no-data is NaN, leaves the range alone; swapped
                    // arguments would let it in.
                    range[0] = std::min(range[0], v);
                    range[1] = std::max(range[1], v);
                }
            }
        }
#if !defined(VARO_GDAL_NETCDF_CHUNKS)
        const OwnedType float64(GDALExtendedDataTypeCreate(GDT_Float64));
        // Sized for a full chunk and used again for each one; a shorter last chunk fills only the
        // front.
        std::vector<double> values(static_cast<std::size_t>(chunkRows) * columns);
        // Steps by whole chunks from the south: 300 rows in chunks of 131 are written as 131, 131
        // and 38 rows.
        for (int first = 0; first < raster.rows; first += chunkRows) {
            const int rows = std::min(chunkRows, raster.rows - first);
            for (int r = 0; r < rows; ++r) {
                fillRow(raster, first + r, row);
                std::copy(row.begin(), row.end(),
                          values.begin() + static_cast<std::ptrdiff_t>(r * columns));
            }
            // The position and extent of this block in z, given as rows and then columns like the
            // dimensions.
            const GUInt64 start[2] = {static_cast<GUInt64>(first), 0};
            const std::size_t count[2] = {static_cast<std::size_t>(rows), columns};
            // The count limits what is written, so the remains of the previous chunk behind a
            // short last one do not reach the file.
            if (!GDALMDArrayWrite(z.get(), start, count, nullptr, nullptr, float64.get(),
                                  values.data(), values.data(), values.size() * sizeof(double))) {
                fail("GDAL failed to write the netCDF variable z" + gdalSaysWhyWritingFailed());
            }
        }
#endif
        // CF's actual_range, in the variable's type, which GMT shows as the grid's range
        // without reading the values.
        if (range[0] <= range[1]) {
            // Not reached when every value is no-data: the range is then still inverted, and the
            // file gets no actual_range.
            const GUInt64 two = 2;
            const OwnedAttribute actualRange(GDALMDArrayCreateAttribute(
                z.get(), "actual_range", 1, &two, stored.get(), nullptr));
            if (!actualRange || !GDALAttributeWriteDoubleArray(actualRange.get(), range, 2)) {
                fail("GDAL failed to write a netCDF attribute" + gdalSaysWhyWritingFailed());
            }
        }
    }
    // All handles on the file were released with the block above, so the reset that follows really
    // closes it. The error is cleared first to tell a failed close from anything earlier.
    CPLErrorReset();
    dataset.reset();
    if (CPLGetLastErrorType() >= CE_Failure) {
        fail("GDAL failed to finish the netCDF file" + gdalSaysWhyWritingFailed());
    }
#if defined(VARO_GDAL_NETCDF_CHUNKS)
    varo_gdal::NetCdfChunks chunks;
    chunks.columns = raster.columns;
    chunks.rows = raster.rows;
    // Must be the count given to GDAL in BLOCKSIZE, since the chunks of the file have that shape.
    chunks.chunkRows = chunkRows;
    chunks.float32 = raster.valueType == VARO_GDAL_FLOAT32;
    chunks.fill = raster.noData;
    chunks.threads = raster.threads;
    // Throws Stopped like fillRow above, so a stop during this stage also ends as
    // VARO_GDAL_STOPPED in writeRaster.
    chunks.fillRow = [&raster](int row, double* values) {
        if (raster.fillRow(raster.context, row, values) != 0) {
            throw Stopped{};
        }
    };
    // Comes after the close and its error check, so that GDAL no longer has the file open while
    // the values go in.
    varo_gdal::WriteNetCdfChunks(path, chunks);
#endif
}

// ---- reading ----

std::string subdatasetHint(GDALDatasetH dataset) {
    // GDAL lists each subdataset as two entries, a NAME and a DESC, so four entries mean two
    // rasters. The list belongs to the dataset and is not freed here.
    char** subdatasets = GDALGetMetadata(dataset, "SUBDATASETS");
    const int count = CSLCount(subdatasets) / 2;
    if (count == 0) {
        return {};
    }
    const char* first = CSLFetchNameValue(subdatasets, "SUBDATASET_1_NAME");
    return "; it holds " + std::to_string(count) + (count == 1 ? " raster" : " rasters") +
           " inside: give one by its GDAL name, such as " + (first != nullptr ? first : "");
}

// Sets a GDAL configuration option of this thread for its lifetime, then puts back the old one.
class ThreadConfigOption {
  public:
    // Only the pointer to the key is kept, so the key must outlive the object; a string literal
    // does.
    ThreadConfigOption(const char* key, const char* value) : key_(key) {
        const char* old = CPLGetThreadLocalConfigOption(key, nullptr);
        if (old != nullptr) {
            // Copied, because setting the option again releases GDAL's own copy of the old value.
            old_ = old;
            hadOld_ = true;
        }
        CPLSetThreadLocalConfigOption(key, value);
    }
    ThreadConfigOption(const ThreadConfigOption&) = delete;
    ThreadConfigOption& operator=(const ThreadConfigOption&) = delete;
    // A null value removes the option, which is the earlier state when the thread had none; an
    // option set to an empty text is put back as such.
    ~ThreadConfigOption() { CPLSetThreadLocalConfigOption(key_, hadOld_ ? old_.c_str() : nullptr); }

  private:
    const char* key_;
    std::string old_;
    bool hadOld_ = false;
};

VaroGdalRaster* openForReading(const char* path, VaroGdalRasterInfo& info) {
    // ESRI ASCII grids would otherwise be read as Float32, which loses the digits our own .asc
    // files carry (every value written to read back as the same double).
    const ThreadConfigOption asciiGridValues("AAIGRID_DATATYPE", "Float64");
    // GDAL_OF_VERBOSE_ERROR makes GDAL report why nothing opened the file; without it there would
    // be no message to pass on below.
    OwnedDataset dataset(GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                    nullptr, nullptr, nullptr));
    if (!dataset) {
        const char* said = CPLGetLastErrorMsg();
        // GDAL's "not recognized as" says only that no driver takes the file, which our own
        // sentence says already. Any other message, such as a damaged header, is added.
        const bool unknown = std::strstr(said, "not recognized as") != nullptr;
        fail("not a grid varo reads: GDAL opens no raster from it" +
             (unknown || said[0] == '\0' ? std::string() : " (GDAL: " + std::string(said) + ")"));
    }
    GDALDriverH driver = GDALGetDatasetDriver(dataset.get());
    const std::string longName = driver != nullptr ? GDALGetDriverLongName(driver) : "GDAL";
    const std::string as = " (GDAL opens it as " + longName + ")";
    // A container with several rasters can open without a band of its own; the hint then names the
    // first raster inside it.
    if (GDALGetRasterCount(dataset.get()) < 1) {
        fail("no raster band to read" + as + subdatasetHint(dataset.get()));
    }
    double transform[6] = {0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    if (GDALGetGeoTransform(dataset.get(), transform) != CE_None) {
        if (GDALGetGCPCount(dataset.get()) > 0) {
            fail("georeferenced by ground control points only" + as +
                 ", so its nodes lie on no regular grid; warp it onto one first (gdalwarp)");
        }
        fail("no georeferencing" + as +
             ": without the position and size of its cells varo cannot place the nodes; give "
             "it a georeference first (gdal_translate -a_ullr ULX ULY LRX LRY)");
    }
    // GDAL places a point at x = t0 + column * t1 + line * t2 and y = t3 + column * t4 + line *
    // t5. Unless t2 and t4 are zero, the nodes do not lie on lines parallel to the axes, which one
    // dx and one dy could not describe.
    if (transform[2] != 0.0 || transform[4] != 0.0) {
        fail("its geotransform is rotated or sheared" + as +
             "; varo reads grids whose rows run east-west only: resample it onto a north-up "
             "grid first (gdalwarp)");
    }
    // A zero step would put all nodes of an axis on one spot, and an infinite or NaN term would
    // spread into each coordinate worked out below.
    if (!(std::isfinite(transform[0]) && std::isfinite(transform[3]) &&
          std::isfinite(transform[1]) && std::isfinite(transform[5]) && transform[1] != 0.0 &&
          transform[5] != 0.0)) {
        fail("its geotransform gives cells without size" + as);
    }
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    // Reading complex values into doubles would silently drop their imaginary parts.
    if (GDALDataTypeIsComplex(GDALGetRasterDataType(band))) {
        fail("band 1 holds complex numbers" + as + "; varo grids hold real values");
    }
    // The raster holds no dataset yet: until the release further down, the local dataset still
    // closes the file if something throws.
    auto raster = std::make_unique<VaroGdalRaster>();
    raster->columns = GDALGetRasterXSize(dataset.get());
    raster->rows = GDALGetRasterYSize(dataset.get());
    raster->band = band;
    raster->northFirst = transform[5] < 0.0;
    raster->reverseColumns = transform[1] < 0.0;
    raster->driver = driver != nullptr ? GDALGetDriverShortName(driver) : "";
    raster->driverLongName = longName;
    const char* wkt = GDALGetProjectionRef(dataset.get());
    raster->crsWkt = wkt != nullptr ? wkt : "";

    // Node k along an axis is the centre of the file's cell k (or of cell count - 1 - k where
    // the file runs the other way): the mirror of the writer's edge half a step beyond it.
    const int nx = raster->columns;
    const int ny = raster->rows;
    info.columns = nx;
    info.rows = ny;
    info.dx = std::fabs(transform[1]);
    info.dy = std::fabs(transform[5]);
    // West to east, an edge of 95, a step of 10 and 3 columns give 95 + 5 = 100. East to west, an
    // edge of 125 and a step of -10 give 125 - 25 = 100, the centre of the last column in the
    // file.
    info.xFirst = raster->reverseColumns
                      ? transform[0] + (static_cast<double>(nx) - 0.5) * transform[1]
                      : transform[0] + 0.5 * transform[1];
    // The same for y, always the southernmost centre: north first, an edge of 225, a step of -10
    // and 3 lines give 225 - 25 = 200; south first, an edge of 195 and a step of 10 give 200.
    info.yFirst = raster->northFirst ? transform[3] + (static_cast<double>(ny) - 0.5) * transform[5]
                                     : transform[3] + 0.5 * transform[5];
    info.bandCount = GDALGetRasterCount(dataset.get());
    // Ownership passes only here, after the last step that can throw, because VaroGdalRaster would
    // not close the dataset by itself.
    raster->dataset = dataset.release();
    // These point into the strings of the heap object, which stays where it is when its ownership
    // is released below.
    info.driver = raster->driver.c_str();
    info.driverLongName = raster->driverLongName.c_str();
    info.crsWkt = raster->crsWkt.c_str();
    return raster.release();
}

// values must hold columns * rows doubles. On return row 0 is the southernmost and column 0 the
// westernmost, the order in which the writers ask for rows.
void readBand(VaroGdalRaster& raster, double* values, double undefined) {
    const int nx = raster.columns;
    const int ny = raster.rows;
    const std::size_t width = static_cast<std::size_t>(nx);
    // One read of the whole band in the file's order, then turned into ours in place.
    if (GDALRasterIOEx(raster.band, GF_Read, 0, 0, nx, ny, values, nx, ny, GDT_Float64,
                       static_cast<GSpacing>(sizeof(double)),
                       static_cast<GSpacing>(sizeof(double) * width), nullptr) != CE_None) {
        fail("GDAL failed to read band 1" + gdalSays());
    }
    if (raster.northFirst) {
        for (int j = 0; j < ny / 2; ++j) {
            double* south = values + static_cast<std::size_t>(j) * width;
            double* north = values + static_cast<std::size_t>(ny - 1 - j) * width;
            std::swap_ranges(south, south + width, north);
        }
    }
    if (raster.reverseColumns) {
        // Independent of the turn above: a raster may run from north to south, from east to west,
        // both or neither.
        for (int j = 0; j < ny; ++j) {
            double* row = values + static_cast<std::size_t>(j) * width;
            std::reverse(row, row + width);
        }
    }
    int hasNoData = 0;
    double noData = GDALGetRasterNoDataValue(raster.band, &hasNoData);
    // A Float32 band's values were rounded to float; so is its no-data value before comparing.
    if (hasNoData && GDALGetRasterDataType(raster.band) == GDT_Float32 && std::isfinite(noData)) {
        // A no-data value of 0.1 would otherwise never match, because the band's 0.1 reads back as
        // 0.10000000149011612.
        noData = static_cast<double>(static_cast<float>(noData));
    }
    int hasScale = 0;
    int hasOffset = 0;
    const double scale = GDALGetRasterScale(raster.band, &hasScale);
    const double offset = GDALGetRasterOffset(raster.band, &hasOffset);
    // A scale of 1 with an offset of 0 changes nothing, so the values are then left untouched bit
    // for bit.
    const bool rescale = (hasScale && scale != 1.0) || (hasOffset && offset != 0.0);
    const std::size_t count = width * static_cast<std::size_t>(ny);
    for (std::size_t k = 0; k < count; ++k) {
        const double v = values[k];
        // No-data is compared with the stored value, before scaling: with scale 0.1 and offset 10,
        // a stored 250 becomes 35 while a stored no-data of -9999 becomes undefined. NaN no-data
        // and infinities are caught by the first test.
        if (!std::isfinite(v) || (hasNoData && v == noData)) {
            values[k] = undefined;
        } else if (rescale) {
            values[k] = v * scale + offset;
        }
    }
}

// Null becomes an empty text, and a text that does not fit is cut; size includes the closing zero.
void copyText(char* to, std::size_t size, const char* text) {
    std::snprintf(to, size, "%s", text != nullptr ? text : "");
}

// ---- reading vector layers ----

void closeVectorDataset(GDALDatasetH dataset) {
    GDALClose(dataset);
}
using OwnedVectorDataset = Owned<GDALDatasetH, closeVectorDataset>;
using OwnedFeature = Owned<OGRFeatureH, OGR_F_Destroy>;

// A callback of the tool asked to stop: thrown out of the readers, reported as
// VARO_GDAL_STOPPED.
struct CallbackStopped {};

// Null matches nothing, not even another null.
bool sameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && EQUAL(a, b) != 0;
}

bool given(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// The first layer of the vector dataset at path, with the facts every read reports.
struct OpenedLayer {
    // The layer below belongs to this dataset and ends with it. The readers declare their features
    // after the opened layer, so the features are destroyed before the dataset closes.
    OwnedVectorDataset dataset;
    OGRLayerH layer = nullptr;
};

// Expects facts already cleared, as guardedRead does: without a reference system, geographic is
// not written here and keeps its zero.
OpenedLayer openLayer(const char* path, VaroGdalLayerFacts& facts) {
    // GDAL's CSV driver reads every field as text unless asked to detect the types.
    const char* const csvOptions[] = {"AUTODETECT_TYPE=YES", nullptr};
    // Decided by the prefix of the path, not by the driver found; a path without it is opened
    // without options.
    const bool csv = std::strncmp(path, "CSV:", 4) == 0;
    OpenedLayer opened;
    opened.dataset.reset(GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR,
                                    nullptr, csv ? csvOptions : nullptr, nullptr));
    if (!opened.dataset) {
        const char* said = CPLGetLastErrorMsg();
        const bool unknown = said[0] == '\0' || std::strstr(said, "not recognized as") != nullptr;
        fail("GDAL opens no vector layer from it" +
             (unknown ? std::string() : " (GDAL: " + std::string(said) + ")"));
    }
    GDALDriverH driver = GDALGetDatasetDriver(opened.dataset.get());
    copyText(facts.driver, sizeof facts.driver,
             driver != nullptr ? GDALGetDriverShortName(driver) : "");
    copyText(facts.driverLongName, sizeof facts.driverLongName,
             driver != nullptr ? GDALGetDriverLongName(driver) : "GDAL");
    facts.layerCount = GDALDatasetGetLayerCount(opened.dataset.get());
    if (facts.layerCount < 1) {
        fail(std::string("no layer in it (GDAL opens it as ") + facts.driverLongName + ")");
    }
    // Only the first layer is read; layerCount tells the tool that there were more.
    opened.layer = GDALDatasetGetLayer(opened.dataset.get(), 0);
    copyText(facts.layerName, sizeof facts.layerName, OGR_L_GetName(opened.layer));
    facts.crsWkt[0] = '\0';
    if (OGRSpatialReferenceH crs = OGR_L_GetSpatialRef(opened.layer); crs != nullptr) {
        char* wkt = nullptr;
        const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
        // A WKT too long for the field is left out altogether, since a cut one could not be read
        // back.
        if (OSRExportToWktEx(crs, &wkt, options) == OGRERR_NONE && wkt != nullptr &&
            std::strlen(wkt) < sizeof facts.crsWkt) {
            copyText(facts.crsWkt, sizeof facts.crsWkt, wkt);
        }
        CPLFree(wkt);
        // Set even when the WKT could not be stored, so the tool still learns that the coordinates
        // are degrees.
        facts.geographic = OSRIsGeographic(crs) ? 1 : 0;
    }
    return opened;
}

std::string layerWords(const VaroGdalLayerFacts& facts) {
    return std::string("layer '") + facts.layerName + "'";
}

// The field's index: by name (any case), or a 1-based number where no field has that name; -1
// when there is none.
int fieldIndex(OGRFeatureDefnH definition, const char* name) {
    // Names are tried over all fields before the text is taken as a number, so a field that is
    // itself called "2" wins over the second field.
    const int count = OGR_FD_GetFieldCount(definition);
    for (int k = 0; k < count; ++k) {
        if (sameText(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, k)), name)) {
            return k;
        }
    }
    char* end = nullptr;
    const long number = std::strtol(name, &end, 10);
    // The whole text must be a number in range: with fields x, y, z, "3" gives index 2, while "4",
    // "0" and "3a" give -1.
    if (end != name && *end == '\0' && number >= 1 && number <= count) {
        return static_cast<int>(number - 1);
    }
    return -1;
}

// The first field named in the comma-separated list, any case; -1 when none is.
int firstNamedField(OGRFeatureDefnH definition, const char* names) {
    // The order of the list decides, not the order of the fields: "lon,x" on a layer with the
    // fields x, lon gives 1, the index of lon. Names are compared as written between the commas,
    // without trimming spaces.
    std::string list = names != nullptr ? names : "";
    std::size_t start = 0;
    while (start <= list.size()) {
        // Without another comma, find returns npos and the minimum gives the end of the list;
        // start then moves one past it and the loop ends. An empty name, as in "a,,b", is passed
        // over.
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, end - start);
        const int count = OGR_FD_GetFieldCount(definition);
        for (int k = 0; k < count && !name.empty(); ++k) {
            if (sameText(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, k)), name.c_str())) {
                return k;
            }
        }
        start = end + 1;
    }
    return -1;
}

std::string fieldList(OGRFeatureDefnH definition) {
    std::string names;
    const int count = OGR_FD_GetFieldCount(definition);
    for (int k = 0; k < count; ++k) {
        names += (k > 0 ? ", " : "") +
                 std::string(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, k)));
    }
    return names.empty() ? std::string("none") : names;
}

// Lists, dates and texts do not count. The index must be that of an existing field.
bool numericField(OGRFeatureDefnH definition, int index) {
    const OGRFieldType type = OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, index));
    return type == OFTInteger || type == OFTInteger64 || type == OFTReal;
}

// Like fieldIndex, but never returns -1: a missing field ends the read with a message listing the
// fields there are.
int requiredField(OGRFeatureDefnH definition, const char* name, const char* role,
                  const VaroGdalLayerFacts& facts) {
    const int index = fieldIndex(definition, name);
    if (index < 0) {
        fail(layerWords(facts) + " has no field '" + name + "' for " + role +
             " (its fields: " + fieldList(definition) + ")");
    }
    return index;
}

// The value of a field as a finite number: numeric fields as stored, text fields when the
// whole text is a number. False when unset, null or no number.
bool fieldNumber(OGRFeatureH feature, int index, double& value) {
    if (!OGR_F_IsFieldSetAndNotNull(feature, index)) {
        return false;
    }
    OGRFeatureDefnH definition = OGR_F_GetDefnRef(feature);
    if (numericField(definition, index)) {
        value = OGR_F_GetFieldAsDouble(feature, index);
        // value may have been set even when the result is false, so callers must not use it then.
        return std::isfinite(value);
    }
    const char* text = OGR_F_GetFieldAsString(feature, index);
    while (*text == ' ') {
        ++text;
    }
    char* end = nullptr;
    // " 12.5 " gives 12.5; "12.5m" is refused because text is left over, and an empty text because
    // nothing was read. strtod also accepts "nan" and "inf", which the test for a finite value
    // refuses.
    value = std::strtod(text, &end);
    while (end != nullptr && *end == ' ') {
        ++end;
    }
    return end != text && end != nullptr && *end == '\0' && std::isfinite(value);
}

// The simple-features name of a geometry type: "LineString", "MultiPolygon".
std::string typeName(OGRwkbGeometryType type) {
    // Flattening drops the Z and M variants, so a 3D point is also called "Point".
    switch (wkbFlatten(type)) {
        case wkbPoint:
            return "Point";
        case wkbLineString:
            return "LineString";
        case wkbPolygon:
            return "Polygon";
        case wkbMultiPoint:
            return "MultiPoint";
        case wkbMultiLineString:
            return "MultiLineString";
        case wkbMultiPolygon:
            return "MultiPolygon";
        case wkbGeometryCollection:
            return "GeometryCollection";
        default:
            return OGRGeometryTypeToName(type);
    }
}

std::string geometryName(OGRGeometryH geometry) {
    return typeName(OGR_G_GetGeometryType(geometry));
}

bool isPointType(OGRwkbGeometryType type) {
    const OGRwkbGeometryType flat = wkbFlatten(type);
    return flat == wkbPoint || flat == wkbMultiPoint;
}

// Settles where x, y and z come from before reading any sample, then hands each point to addPoint
// in layer order. Features without a usable value are counted as skipped, whereas a geometry of
// the wrong kind ends the read.
void readPointLayer(const char* path, const VaroGdalPointQuery& query, VaroGdalLayerFacts& facts) {
    OpenedLayer opened = openLayer(path, facts);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(opened.layer);
    const bool hasGeometry = OGR_FD_GetGeomFieldCount(definition) > 0;
    // Naming either field turns the geometry off, even in a layer that has points.
    const bool xyFields = given(query.xField) || given(query.yField) || !hasGeometry;
    // The layer's geometry type, or where it does not say (GEOMETRY), its first feature's.
    OGRwkbGeometryType layerType = OGR_FD_GetGeomType(definition);
    if (!xyFields && wkbFlatten(layerType) == wkbUnknown) {
        // Features without a geometry are passed over. This moves the layer's read position, which
        // is why reading is reset before the main loop.
        for (OwnedFeature feature(OGR_L_GetNextFeature(opened.layer)); feature;
             feature.reset(OGR_L_GetNextFeature(opened.layer))) {
            if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get()); geometry != nullptr) {
                layerType = OGR_G_GetGeometryType(geometry);
                break;
            }
        }
    }
    // A type still unknown here, as when no feature has a geometry, is let through; the main loop
    // then checks each feature.
    if (!xyFields && wkbFlatten(layerType) != wkbUnknown && !isPointType(layerType)) {
        fail(layerWords(facts) + " holds " + typeName(layerType) +
             " geometries, not points; samples come from a layer of points (or of x, y fields)");
    }
    int xIndex = -1;
    int yIndex = -1;
    if (xyFields) {
        if (given(query.xField) != given(query.yField)) {
            fail(std::string("give both the x and the y field (") +
                 (given(query.xField) ? "x: " + std::string(query.xField)
                                      : "y: " + std::string(query.yField)) +
                 ")");
        }
        // At this point both names are given or neither is. A given name must exist, while the
        // lists of usual names may find nothing, which the test below reports.
        xIndex = given(query.xField) ? requiredField(definition, query.xField, "x", facts)
                                     : firstNamedField(definition, query.xNames);
        yIndex = given(query.yField) ? requiredField(definition, query.yField, "y", facts)
                                     : firstNamedField(definition, query.yNames);
        if (xIndex < 0 || yIndex < 0) {
            fail(layerWords(facts) + " has no point geometry and no fields named as x and y (" +
                 (query.xNames != nullptr ? query.xNames : "") + " / " +
                 (query.yNames != nullptr ? query.yNames : "") +
                 "; its fields: " + fieldList(definition) + "); name them with --x and --y");
        }
        copyText(facts.xField, sizeof facts.xField,
                 OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, xIndex)));
        copyText(facts.yField, sizeof facts.yField,
                 OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, yIndex)));
    }
    int zIndex = -1;
    if (given(query.zField)) {
        zIndex = requiredField(definition, query.zField, "z", facts);
    } else {
        // Without a z field named, exactly one numeric field besides x and y is taken: with x, y,
        // depth and a text field, z is depth. Several are refused rather than guessed at. A text
        // field is no candidate, though it can be named explicitly.
        std::vector<int> numeric;
        for (int k = 0; k < OGR_FD_GetFieldCount(definition); ++k) {
            if (k != xIndex && k != yIndex && numericField(definition, k)) {
                numeric.push_back(k);
            }
        }
        if (numeric.size() == 1) {
            zIndex = numeric.front();
        } else if (numeric.size() > 1) {
            std::string names;
            for (const int k : numeric) {
                names += (names.empty() ? "" : ", ") +
                         std::string(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, k)));
            }
            fail(layerWords(facts) + " has " + std::to_string(numeric.size()) +
                 " numeric fields (" + names + "); pick the one to grid with --z FIELD");
        } else if (xyFields || !OGR_GT_HasZ(OGR_FD_GetGeomType(definition))) {
            // With no numeric field left, z can only come from the points themselves, which needs
            // points that are read as geometry and a layer type with Z.
            fail(layerWords(facts) +
                 " has no numeric field for z and no z in its points (its fields: " +
                 fieldList(definition) + "); name the z field with --z FIELD");
        }
    }
    if (zIndex >= 0) {
        // Left empty when z comes from the geometry, which tells the tool that no field was used.
        copyText(facts.zField, sizeof facts.zField,
                 OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, zIndex)));
    }
    // The search for the geometry type may already have taken features; without the reset they
    // would be missing from the samples.
    OGR_L_ResetReading(opened.layer);
    long long number = 0;
    for (OwnedFeature feature(OGR_L_GetNextFeature(opened.layer)); feature;
         feature.reset(OGR_L_GetNextFeature(opened.layer))) {
        ++number;
        ++facts.features;
        double z = 0.0;
        // z is looked at before the position, so a feature lacking both counts as skipped once.
        if (zIndex >= 0 && !fieldNumber(feature.get(), zIndex, z)) {
            ++facts.skipped;
            continue;
        }
        if (xyFields) {
            double x = 0.0;
            double y = 0.0;
            if (!fieldNumber(feature.get(), xIndex, x) || !fieldNumber(feature.get(), yIndex, y)) {
                ++facts.skipped;
                continue;
            }
            ++facts.shapes;
            if (query.addPoint(query.context, x, y, z) != 0) {
                throw CallbackStopped{};
            }
            continue;
        }
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
        if (geometry == nullptr || OGR_G_IsEmpty(geometry)) {
            ++facts.skipped;
            continue;
        }
        const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
        // A layer of unknown type can mix kinds. Points before this feature have already gone to
        // addPoint, so a failed read can leave the callback with part of the layer.
        if (!isPointType(type)) {
            fail(layerWords(facts) + ": feature " + std::to_string(number) + " is a " +
                 geometryName(geometry) +
                 ", not a point; samples come from a layer of points (or of x, y fields)");
        }
        // shapes counts points and features counts features: one MultiPoint with three parts adds
        // 3 and 1.
        const int parts = type == wkbPoint ? 1 : OGR_G_GetGeometryCount(geometry);
        for (int k = 0; k < parts; ++k) {
            OGRGeometryH point = type == wkbPoint ? geometry : OGR_G_GetGeometryRef(geometry, k);
            if (OGR_G_IsEmpty(point)) {
                continue;
            }
            // A z field takes precedence over the z of the geometry and then holds for all parts
            // of the feature.
            const double pz = zIndex >= 0 ? z : OGR_G_GetZ(point, 0);
            ++facts.shapes;
            if (query.addPoint(query.context, OGR_G_GetX(point, 0), OGR_G_GetY(point, 0), pz) !=
                0) {
                throw CallbackStopped{};
            }
        }
    }
}

// Also delivers line strings: beginShape once, then addVertex for each vertex in stored order. The
// name belongs to the caller of this function, so a callback that keeps it has to copy it.
void deliverRing(OGRGeometryH ring, const VaroGdalShapeQuery& query, const char* name) {
    if (query.beginShape(query.context, name) != 0) {
        throw CallbackStopped{};
    }
    const int count = OGR_G_GetPointCount(ring);
    for (int k = 0; k < count; ++k) {
        if (query.addVertex(query.context, OGR_G_GetX(ring, k), OGR_G_GetY(ring, k)) != 0) {
            throw CallbackStopped{};
        }
    }
}

// The geometry as one without curves (circular strings and curve polygons become line
// strings and polygons); owned by the caller when it differs from the argument.
struct LinearGeometry {
    // Points to the owned geometry or to the feature's own one. In the second case it is valid
    // only as long as the feature, so neither may be kept beyond one turn of the loop.
    OGRGeometryH geometry = nullptr;
    Owned<OGRGeometryH, OGR_G_DestroyGeometry> owned;
};

LinearGeometry linearOf(OGRGeometryH geometry) {
    LinearGeometry linear;
    if (OGR_G_HasCurveGeometry(geometry, TRUE)) {
        // The angle step of 0 leaves the fineness of the approximated arcs to GDAL's default.
        linear.owned.reset(OGR_G_GetLinearGeometry(geometry, 0.0, nullptr));
        linear.geometry = linear.owned.get();
    } else {
        linear.geometry = geometry;
    }
    return linear;
}

// Lines are delivered as they are read; for polygons only the outer ring of the largest one is,
// once the layer has been read to its end.
void readShapeLayer(const char* path, const VaroGdalShapeQuery& query, VaroGdalLayerFacts& facts) {
    OpenedLayer opened = openLayer(path, facts);
    // Set before reading starts, so that the counts below cover only the features that match.
    if (given(query.where) && OGR_L_SetAttributeFilter(opened.layer, query.where) != OGRERR_NONE) {
        fail(std::string("GDAL refuses the filter \"") + query.where + "\"" + gdalSays());
    }
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(opened.layer);
    // A name field that does not exist is no error: the shapes are then delivered with an empty
    // name.
    const int nameIndex =
        given(query.nameField) ? firstNamedField(definition, query.nameField) : -1;
    const bool polygons = query.kind == VARO_GDAL_POLYGONS;
    // Polygons: the largest is delivered after the whole layer was seen.
    Owned<OGRGeometryH, OGR_G_DestroyGeometry> largest;
    // Below any area, so that even a polygon of area 0 is kept; largest is therefore set once a
    // polygon has been counted.
    double largestArea = -1.0;
    std::string otherKinds;
    OGR_L_ResetReading(opened.layer);
    for (OwnedFeature feature(OGR_L_GetNextFeature(opened.layer)); feature;
         feature.reset(OGR_L_GetNextFeature(opened.layer))) {
        ++facts.features;
        OGRGeometryH raw = OGR_F_GetGeometryRef(feature.get());
        if (raw == nullptr || OGR_G_IsEmpty(raw)) {
            ++facts.skipped;
            continue;
        }
        const LinearGeometry linear = linearOf(raw);
        OGRGeometryH geometry = linear.geometry;
        const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
        const bool single = polygons ? type == wkbPolygon : type == wkbLineString;
        const bool multi = polygons ? type == wkbMultiPolygon : type == wkbMultiLineString;
        // Other kinds are skipped, not refused, and their names are kept for the message in case
        // nothing usable turns up.
        if (!single && !multi) {
            ++facts.skipped;
            if (otherKinds.find(geometryName(geometry)) == std::string::npos) {
                otherKinds += (otherKinds.empty() ? "" : ", ") + geometryName(geometry);
            }
            continue;
        }
        // Copied into a string because GDAL's text belongs to the feature and its field buffers.
        const std::string name =
            nameIndex >= 0 && OGR_F_IsFieldSetAndNotNull(feature.get(), nameIndex)
                ? OGR_F_GetFieldAsString(feature.get(), nameIndex)
                : "";
        const int parts = single ? 1 : OGR_G_GetGeometryCount(geometry);
        for (int k = 0; k < parts; ++k) {
            OGRGeometryH part = single ? geometry : OGR_G_GetGeometryRef(geometry, k);
            if (OGR_G_IsEmpty(part)) {
                continue;
            }
            // Counts each non-empty part, so for polygons it may be above 1 although one ring is
            // delivered.
            ++facts.shapes;
            if (!polygons) {
                deliverRing(part, query, name.c_str());
                continue;
            }
            const double area = OGR_G_Area(part);
            // Areas are planar, in the layer's own units, with the holes taken off. Of two equal
            // polygons the first stays.
            if (area > largestArea) {
                largestArea = area;
                // Cloned because the part belongs to the feature, or to its linear copy, and both
                // are gone on the next turn.
                largest.reset(OGR_G_Clone(part));
            }
        }
    }
    // A line layer without features holds no line, which the tool only warns about.
    if (facts.shapes == 0 && (polygons || facts.features > 0)) {
        // A layer without polygons is always refused, whereas a layer without lines is refused
        // only when it had features of some other kind or without usable geometry.
        const std::string wanted = polygons ? "polygon" : "line";
        if (facts.features == 0) {
            fail(layerWords(facts) +
                 (given(query.where) ? std::string(": no feature matches \"") + query.where + "\""
                                     : std::string(" holds no feature")));
        }
        fail(layerWords(facts) + " holds no " + wanted +
             (otherKinds.empty() ? std::string(" (its features have no geometry)")
                                 : " (its geometries: " + otherKinds + ")") +
             (polygons ? "; a border comes from a layer of polygons"
                       : "; faults come from a layer of lines"));
    }
    if (polygons) {
        // The rings of a polygon are its parts, the outer one first: three rings mean two holes.
        // largest cannot be null here, since a polygon read without any shape has failed above.
        facts.holes = OGR_G_GetGeometryCount(largest.get()) - 1;
        deliverRing(OGR_G_GetGeometryRef(largest.get(), 0), query, "");
    }
}

// Runs a vector read at the C boundary: the facts cleared first, a stop asked for by a
// callback reported as VARO_GDAL_STOPPED.
template <typename Body>
int guardedRead(VaroGdalLayerFacts* facts, VaroGdalMessage* message, Body&& body) {
    return guarded(message, [&] {
        if (facts == nullptr) {
            fail("the GDAL plug-in was given no place for what it reads");
        }
        *facts = VaroGdalLayerFacts{};
        // Caught inside the body: left to guarded, a stop would end in its catch-all and be
        // reported as a failure.
        try {
            body(*facts);
        } catch (const CallbackStopped&) {
            return VARO_GDAL_STOPPED;
        }
        return VARO_GDAL_OK;
    });
}

// ---- the table ----

int canWrite(const char* driverName) {
    // Runs outside guarded, having no message to fill, so it silences GDAL itself. A null or
    // unknown name gives 0.
    QuietGdal quiet;
    GDALDriverH driver = driverName != nullptr ? GDALGetDriverByName(driverName) : nullptr;
    if (driver == nullptr) {
        return 0;
    }
    // Asks for the ability writeNetCdf uses; ordinary raster creation by that driver would not do.
    if (sameName(driverName, "netCDF")) {
        return GDALGetMetadataItem(driver, GDAL_DCAP_CREATE_MULTIDIMENSIONAL, nullptr) != nullptr;
    }
    // Either ability is enough, matching the two ways of writeWithRasterInterface: writing
    // directly, or copying a grid held in memory.
    return GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr) != nullptr &&
           (GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr) != nullptr ||
            GDALGetMetadataItem(driver, GDAL_DCAP_CREATECOPY, nullptr) != nullptr);
}

int writeRaster(const VaroGdalRasterOut* raster, const char* path, VaroGdalMessage* message) {
    return guarded(message, [&] {
        // The negated comparisons also refuse a NaN step. With at least one row and one column
        // assured here, the writers need no case for an empty grid.
        if (raster == nullptr || path == nullptr || raster->driver == nullptr ||
            raster->fillRow == nullptr || raster->columns < 1 || raster->rows < 1 ||
            !(raster->dx > 0.0) || !(raster->dy > 0.0)) {
            fail("the GDAL plug-in was given no grid to write");
        }
        // Stopped is no std::exception, so it has to be caught here; guarded would report it as an
        // unexpected failure.
        try {
            if (sameName(raster->driver, "netCDF")) {
                writeNetCdf(*raster, path);
            } else {
                writeWithRasterInterface(*raster, path);
            }
        } catch (const Stopped&) {
            return VARO_GDAL_STOPPED;
        }
        return VARO_GDAL_OK;
    });
}

int openRaster(const char* path, VaroGdalRaster** raster, VaroGdalRasterInfo* info,
               VaroGdalMessage* message) {
    // The raster pointer is assigned only after openForReading has succeeded, so on failure the
    // caller's variable is unchanged and there is nothing to close.
    return guarded(message, [&] {
        if (path == nullptr || raster == nullptr || info == nullptr) {
            fail("the GDAL plug-in was given no raster to open");
        }
        *raster = openForReading(path, *info);
        return VARO_GDAL_OK;
    });
}

int readRaster(VaroGdalRaster* raster, double* values, double undefined, VaroGdalMessage* message) {
    return guarded(message, [&] {
        if (raster == nullptr || values == nullptr) {
            fail("the GDAL plug-in was given no raster to read");
        }
        readBand(*raster, values, undefined);
        return VARO_GDAL_OK;
    });
}

void closeRaster(VaroGdalRaster* raster) {
    // The raster came from openForReading's std::unique_ptr; it goes back into one.
    const std::unique_ptr<VaroGdalRaster> owned(raster);
    // Null is accepted and does nothing. Otherwise the dataset is closed first and the strings go
    // after it, so texts taken from VaroGdalRasterInfo must not be used any more.
    if (owned) {
        QuietGdal quiet;
        GDALClose(owned->dataset);
    }
}

int resolveCrs(const char* userInput, VaroGdalCrs* out, VaroGdalMessage* message) {
    return guarded(message, [&] {
        OwnedSpatialReference crs(OSRNewSpatialReference(nullptr));
        if (userInput == nullptr || OSRSetFromUserInput(crs.get(), userInput) != OGRERR_NONE) {
            fail("GDAL does not read it as a coordinate reference system" + gdalSays());
        }
        char* wkt = nullptr;
        const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
        if (OSRExportToWktEx(crs.get(), &wkt, options) != OGRERR_NONE || wkt == nullptr) {
            // Freed by hand before fail, which throws and would otherwise lose the buffer.
            CPLFree(wkt);
            fail("GDAL cannot write it as WKT" + gdalSays());
        }
        // The comparison includes equality because the closing zero needs a place too. The main
        // WKT is refused when it is too long, while the Esri text below is merely left empty.
        if (std::strlen(wkt) >= sizeof out->wkt) {
            CPLFree(wkt);
            fail("its WKT is longer than the tool takes (16 KiB)");
        }
        copyText(out->wkt, sizeof out->wkt, wkt);
        CPLFree(wkt);
        out->esriWkt[0] = '\0';
        // The Esri form is made on a clone, since the conversion changes the object and the
        // authority and name are still to be read from crs.
        OwnedSpatialReference esri(OSRClone(crs.get()));
        char* esriText = nullptr;
        if (OSRMorphToESRI(esri.get()) == OGRERR_NONE &&
            OSRExportToWkt(esri.get(), &esriText) == OGRERR_NONE && esriText != nullptr &&
            std::strlen(esriText) < sizeof out->esriWkt) {
            copyText(out->esriWkt, sizeof out->esriWkt, esriText);
        }
        CPLFree(esriText);
        out->authority[0] = '\0';
        // Says which part of the system to ask for its code: the projected one, else the
        // geographic one. For any other kind null asks the root.
        const char* target = OSRIsProjected(crs.get())
                                 ? "PROJCS"
                                 : (OSRIsGeographic(crs.get()) ? "GEOGCS" : nullptr);
        const char* name = OSRGetAuthorityName(crs.get(), target);
        const char* code = OSRGetAuthorityCode(crs.get(), target);
        // A system given without a code may still be recognised. GDAL then adds the code to the
        // object, so both pointers are fetched anew.
        if ((name == nullptr || code == nullptr) && OSRAutoIdentifyEPSG(crs.get()) == OGRERR_NONE) {
            name = OSRGetAuthorityName(crs.get(), target);
            code = OSRGetAuthorityCode(crs.get(), target);
        }
        if (name != nullptr && code != nullptr) {
            // EPSG and 32633 become "EPSG:32633"; the text stays empty when no code is known.
            std::snprintf(out->authority, sizeof out->authority, "%s:%s", name, code);
        }
        copyText(out->name, sizeof out->name, OSRGetName(crs.get()));
        out->geographic = OSRIsGeographic(crs.get()) ? 1 : 0;
        return VARO_GDAL_OK;
    });
}

int sameCrs(const char* wktA, const char* wktB) {
    VaroGdalMessage ignored;
    // Stays 0 when either text cannot be read or something throws, so a failed comparison counts
    // as "not the same", and its message is dropped.
    int same = 0;
    guarded(&ignored, [&] {
        OwnedSpatialReference a(OSRNewSpatialReference(nullptr));
        OwnedSpatialReference b(OSRNewSpatialReference(nullptr));
        if (OSRSetFromUserInput(a.get(), wktA) == OGRERR_NONE &&
            OSRSetFromUserInput(b.get(), wktB) == OGRERR_NONE) {
            // Two definitions of one geographic system that differ only in giving latitude or
            // longitude first count as the same, because the grids here hold x and y in that order
            // anyway.
            const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                           "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS",
                                           nullptr};
            same = OSRIsSameEx(a.get(), b.get(), options) ? 1 : 0;
        }
        return VARO_GDAL_OK;
    });
    return same;
}

int readPoints(const char* path, const VaroGdalPointQuery* query, VaroGdalLayerFacts* facts,
               VaroGdalMessage* message) {
    return guardedRead(facts, message, [&](VaroGdalLayerFacts& out) {
        if (path == nullptr || query == nullptr || query->addPoint == nullptr) {
            fail("the GDAL plug-in was given no layer to read");
        }
        readPointLayer(path, *query, out);
    });
}

int readShapes(const char* path, const VaroGdalShapeQuery* query, VaroGdalLayerFacts* facts,
               VaroGdalMessage* message) {
    return guardedRead(facts, message, [&](VaroGdalLayerFacts& out) {
        // kind is checked here because readShapeLayer takes anything that is not polygons for
        // lines.
        if (path == nullptr || query == nullptr || query->beginShape == nullptr ||
            query->addVertex == nullptr ||
            (query->kind != VARO_GDAL_POLYGONS && query->kind != VARO_GDAL_LINES)) {
            fail("the GDAL plug-in was given no layer to read");
        }
        readShapeLayer(path, *query, out);
    });
}

// A vector layer being written: the file made anew by the driver, the layer with the system and
// the real fields given, inside a transaction where the driver has them.
class LayerOutput {
  public:
    LayerOutput(const char* driverName, const char* path, const char* crsWkt, const char* layerName,
                OGRwkbGeometryType geometry, std::initializer_list<const char*> fields) {
        GDALDriverH driver = GDALGetDriverByName(driverName);
        if (driver == nullptr) {
            fail(std::string("GDAL has no ") + driverName + " driver");
        }
        // Removes an earlier file so that the driver starts from nothing; the result is ignored,
        // as there may be no such file.
        VSIUnlink(path);
        // A vector file is created with the raster call, using no size, no bands and an unknown
        // type.
        dataset_.reset(GDALCreate(driver, path, 0, 0, 0, GDT_Unknown, nullptr));
        if (!dataset_) {
            fail("GDAL cannot create the file" + gdalSays());
        }
        const OwnedSpatialReference crs = spatialReference(crsWkt);
        layer_ = GDALDatasetCreateLayer(dataset_.get(), layerName, crs.get(), geometry, nullptr);
        if (layer_ == nullptr) {
            fail("GDAL cannot create the layer" + gdalSays());
        }
        // The fields are created in the order given, and the writers below set them by that
        // position, 0 and 1.
        for (const char* name : fields) {
            OGRFieldDefnH field = OGR_Fld_Create(name, OFTReal);
            const OGRErr made = OGR_L_CreateField(layer_, field, TRUE);
            // The layer keeps its own copy of the definition, so this one is destroyed whether or
            // not the field was made.
            OGR_Fld_Destroy(field);
            if (made != OGRERR_NONE) {
                fail("GDAL cannot add the field" + gdalSays());
            }
        }
        // Begun after the layer and its fields exist. In a driver built on SQLite it saves a
        // commit for each feature; a driver without transactions leaves the flag false, and Finish
        // skips the commit.
        transactions_ = OGR_L_StartTransaction(layer_) == OGRERR_NONE;
    }

    OwnedFeature NewFeature() const {
        return OwnedFeature(OGR_F_Create(OGR_L_GetLayerDefn(layer_)));
    }

    // The layer stores a copy, so the feature stays with the caller.
    void Add(OGRFeatureH feature, const char* what) const {
        if (OGR_L_CreateFeature(layer_, feature) != OGRERR_NONE) {
            fail(std::string("GDAL cannot write ") + what + gdalSays());
        }
    }

    // Commits the transaction and closes the file, which writes what the driver holds back.
    void Finish() {
        // The commit has to come before the close. An object destroyed without Finish only closes
        // the file and commits nothing itself.
        if (transactions_ && OGR_L_CommitTransaction(layer_) != OGRERR_NONE) {
            fail("GDAL cannot finish the layer" + gdalSays());
        }
        CPLErrorReset();
        dataset_.reset();
        if (CPLGetLastErrorType() >= CE_Failure) {
            fail("GDAL cannot finish the file" + gdalSays());
        }
    }

  private:
    OwnedVectorDataset dataset_;
    // Owned by dataset_ and not valid after Finish has closed it.
    OGRLayerH layer_ = nullptr;
    bool transactions_ = false;
};

int writeLines(const VaroGdalLinesOut* lines, const char* path, VaroGdalMessage* message) {
    return guarded(message, [&] {
        LayerOutput output(lines->driver, path, lines->crsWkt, lines->layerName, wkbLineString,
                           {lines->attributeName});
        for (long long k = 0; k < lines->lineCount; ++k) {
            double value = 0.0;
            const double* xy = nullptr;
            long long count = 0;
            // The callback lends its coordinates; they are read completely before it is called for
            // the next line.
            if (lines->line(lines->context, k, &value, &xy, &count) != 0) {
                return VARO_GDAL_STOPPED;  // the caller removes its temporary file
            }
            // Fewer than two points make no line; such an entry leaves no feature and is no error.
            if (count < 2) {
                continue;
            }
            const OwnedFeature feature = output.NewFeature();
            OGR_F_SetFieldDouble(feature.get(), 0, value);
            OGRGeometryH geometry = OGR_G_CreateGeometry(wkbLineString);
            for (long long p = 0; p < count; ++p) {
                // Coordinates lie in pairs, so point 2 is at xy[4] and xy[5].
                OGR_G_AddPoint_2D(geometry, xy[2 * p], xy[2 * p + 1]);
            }
            // Hands the geometry over to the feature, which frees it; it must not be destroyed
            // here.
            OGR_F_SetGeometryDirectly(feature.get(), geometry);
            output.Add(feature.get(), "a line");
        }
        output.Finish();
        return VARO_GDAL_OK;
    });
}

// Writes one multipolygon per feature from a flat list of rings. xy walks through the coordinates
// of all rings, ringPoints gives the length of each, and startsPolygon tells an outer ring from a
// hole of the polygon before it.
int writePolygons(const VaroGdalPolygonsOut* polygons, const char* path, VaroGdalMessage* message) {
    return guarded(message, [&] {
        LayerOutput output(polygons->driver, path, polygons->crsWkt, polygons->layerName,
                           wkbMultiPolygon, {polygons->firstAttribute, polygons->secondAttribute});
        for (long long k = 0; k < polygons->featureCount; ++k) {
            double values[2] = {0.0, 0.0};
            const double* xy = nullptr;
            const long long* ringPoints = nullptr;
            const int* startsPolygon = nullptr;
            long long rings = 0;
            if (polygons->feature(polygons->context, k, &values[0], &values[1], &xy, &ringPoints,
                                  &startsPolygon, &rings) != 0) {
                return VARO_GDAL_STOPPED;  // the caller removes its temporary file
            }
            const OwnedFeature feature = output.NewFeature();
            for (int field = 0; field < 2; ++field) {
                // A value that is not finite, such as an open end of a range, becomes a null
                // field, so readers see "no value" rather than an infinity.
                if (std::isfinite(values[field])) {
                    OGR_F_SetFieldDouble(feature.get(), field, values[field]);
                } else {
                    OGR_F_SetFieldNull(feature.get(), field);
                }
            }
            OGRGeometryH multi = OGR_G_CreateGeometry(wkbMultiPolygon);
            OGRGeometryH polygon = nullptr;
            for (long long r = 0; r < rings; ++r) {
                if (ringPoints[r] < 3) {
                    // The points of a ring left out must still be stepped over, or all later rings
                    // of the feature would read the wrong coordinates.
                    xy += 2 * ringPoints[r];
                    continue;  // no ring
                }
                // With ringPoints 4, 3, 5 and startsPolygon 1, 0, 1, the result is a polygon with
                // one hole and a second one without. The very first ring opens a polygon even if
                // its flag is 0.
                if (startsPolygon[r] != 0 || polygon == nullptr) {
                    if (polygon != nullptr) {
                        // A polygon joins the collection only when the next one begins, with all
                        // its rings in place; the collection then owns it.
                        OGR_G_AddGeometryDirectly(multi, polygon);
                    }
                    polygon = OGR_G_CreateGeometry(wkbPolygon);
                }
                OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
                // Runs one step past the last point: three points are written as 0, 1, 2, 0.
                for (long long p = 0; p <= ringPoints[r]; ++p) {
                    const long long at = p % ringPoints[r];  // closed: the first point again
                    OGR_G_AddPoint_2D(ring, xy[2 * at], xy[2 * at + 1]);
                }
                xy += 2 * ringPoints[r];
                OGR_G_AddGeometryDirectly(polygon, ring);
            }
            if (polygon != nullptr) {
                // The last polygon has no successor to add it in the loop. A feature without
                // usable rings keeps an empty multipolygon.
                OGR_G_AddGeometryDirectly(multi, polygon);
            }
            OGR_F_SetGeometryDirectly(feature.get(), multi);
            output.Add(feature.get(), "a polygon");
        }
        output.Finish();
        return VARO_GDAL_OK;
    });
}

const VaroGdalPlugin* table() {
    // The table stores a pointer into this string, so the string is static too and is initialised
    // before the table.
    static const std::string release = GDALVersionInfo("--version");
    // Filled by position: the entries must stand in the order in which VaroGdalPlugin declares
    // them.
    static const VaroGdalPlugin plugin = {
        VARO_GDAL_INTERFACE_VERSION,
        release.c_str(),
        canWrite,
        writeRaster,
        openRaster,
        readRaster,
        closeRaster,
        resolveCrs,
        sameCrs,
        readPoints,
        readShapes,
        writeLines,
        writePolygons,
    };
    return &plugin;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const VaroGdalPlugin* varo_gdal_plugin(
    int interfaceVersion) {
    // Checked before the table is handed out, because a tool built for another interface version
    // might read its entries by a different layout.
    if (interfaceVersion != VARO_GDAL_INTERFACE_VERSION) {
        return nullptr;
    }
    static std::once_flag registered;
    // Drivers are found by name only once they are registered. call_once keeps it to one
    // registration even when several threads ask for the table at the same time.
    std::call_once(registered, [] { GDALAllRegister(); });
    return table();
}
