// The values of a netCDF-4 grid written straight into its HDF5 chunks: GDAL makes the file (its
// dimensions, coordinates, attributes and coordinate reference system) with the variable z
// chunked in bands of whole rows and left unwritten; this fills z band by band, the bands
// shuffled and deflated on several threads as the variable's filters would, and written in
// order. Where the variable's filters or type are not those, HDF5 applies its own filters, on
// one thread. Either way the file holds the same values.
#pragma once

#include <functional>

namespace varo_gdal {

struct NetCdfChunks {
    int columns = 0;
    int rows = 0;
    int chunkRows = 0;     // rows per chunk, every chunk whole rows
    bool float32 = false;  // z is stored as 32-bit floats, else as doubles
    double fill = 0.0;     // what pads the last chunk beyond the last row
    int threads = 0;       // compressing threads: 0 every core
    // Fills values[0, columns) with row `row` (the first row is the southernmost, as z is
    // stored); called on the calling thread, once per row, in order. May throw to stop.
    std::function<void(int row, double* values)> fillRow;
};

// Writes z of the netCDF-4 file at path, which GDAL has closed. Throws std::runtime_error
// naming what failed.
void WriteNetCdfChunks(const char* path, const NetCdfChunks& chunks);

}  // namespace varo_gdal
