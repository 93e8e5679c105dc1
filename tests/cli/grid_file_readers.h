// Readers of the grid files the varo tool writes, written for the tests from the published
// formats (ESRI ASCII grid, Surfer DSAA, DFG), so that outputs can be compared node by node.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace varo_test {

// A grid with node (i, j) at values[i + j * nx], row 0 the southernmost.
struct TestGrid {
    int nx = 0;
    int ny = 0;
    double x0 = 0.0;  // x of the first column (node centre)
    double y0 = 0.0;  // y of the first row
    double dx = 0.0;
    double dy = 0.0;
    std::vector<double> values;
    double At(int i, int j) const { return values[static_cast<std::size_t>(i + j * nx)]; }
};

inline TestGrid ReadEsriAscii(const std::filesystem::path& path) {
    std::istringstream in(ReadBytes(path));
    TestGrid grid;
    std::map<std::string, double> header;
    std::string key;
    for (int k = 0; k < 8 && in >> key; ++k) {
        if (!key.empty() && (std::isdigit(static_cast<unsigned char>(key[0])) || key[0] == '-')) {
            // First value of the data: header over.
            in.seekg(-static_cast<std::streamoff>(key.size()), std::ios::cur);
            break;
        }
        double value = 0.0;
        in >> value;
        for (char& c : key) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        header[key] = value;
        if (key == "nodata_value") {
            break;
        }
    }
    grid.nx = static_cast<int>(header["ncols"]);
    grid.ny = static_cast<int>(header["nrows"]);
    grid.x0 = header["xllcenter"];
    grid.y0 = header["yllcenter"];
    grid.dx = header.count("cellsize") ? header["cellsize"] : header["dx"];
    grid.dy = header.count("cellsize") ? header["cellsize"] : header["dy"];
    grid.values.assign(static_cast<std::size_t>(grid.nx) * grid.ny, 0.0);
    for (int row = 0; row < grid.ny; ++row) {
        const int j = grid.ny - 1 - row;  // the first row of the file is the northernmost
        for (int i = 0; i < grid.nx; ++i) {
            in >> grid.values[static_cast<std::size_t>(i + j * grid.nx)];
        }
    }
    return grid;
}

inline TestGrid ReadSurferAscii(const std::filesystem::path& path) {
    std::istringstream in(ReadBytes(path));
    TestGrid grid;
    std::string tag;
    double x1 = 0.0;
    double y1 = 0.0;
    double zmin = 0.0;
    double zmax = 0.0;
    in >> tag >> grid.nx >> grid.ny >> grid.x0 >> x1 >> grid.y0 >> y1 >> zmin >> zmax;
    grid.dx = grid.nx > 1 ? (x1 - grid.x0) / (grid.nx - 1) : 0.0;
    grid.dy = grid.ny > 1 ? (y1 - grid.y0) / (grid.ny - 1) : 0.0;
    grid.values.assign(static_cast<std::size_t>(grid.nx) * grid.ny, 0.0);
    for (double& v : grid.values) {
        in >> v;
    }
    return grid;
}

inline TestGrid ReadDfgFile(const std::filesystem::path& path) {
    const std::string bytes = ReadBytes(path);
    TestGrid grid;
    if (bytes.size() < 99) {
        return grid;
    }
    auto i32 = [&](std::size_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto f64 = [&](std::size_t at) {
        double v = 0.0;
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    };
    grid.nx = i32(3);
    grid.ny = i32(10);
    grid.x0 = f64(20);
    grid.y0 = f64(34);
    grid.dx = f64(48);
    grid.dy = f64(62);
    const std::size_t n = static_cast<std::size_t>(grid.nx) * grid.ny;
    if (bytes.size() != 99 + 8 * n) {
        return TestGrid();
    }
    grid.values.resize(n);
    std::memcpy(grid.values.data(), bytes.data() + 99, 8 * n);
    return grid;
}

}  // namespace varo_test
