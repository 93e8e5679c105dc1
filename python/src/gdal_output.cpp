// GeoTIFF output and coordinate reference systems through the varo tool's GDAL plug-in
// (libvaro_gdal.so, cli/gdal/plugin_interface.h), loaded with dlopen the first time it is needed.
// The module itself is not linked to GDAL: importing varo never loads GDAL's libraries, and a
// machine without GDAL still imports it. The package falls back to GDAL's Python bindings when
// the plug-in does not load (python/varo/_raster.py).
#include <dlfcn.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "array_input.h"
#include "bindings.h"
#include "file_output.h"
#include "gdal/plugin_interface.h"
#include "varo/grid/grid_geometry.h"

namespace py = pybind11;

namespace varo_python {
namespace {

struct LoadedPlugin {
    const VaroGdalPlugin* table = nullptr;
    std::string path;     // the file that loaded
    std::string failure;  // why none did: the loader's words for each candidate
};

// The folder of this extension module, where the package keeps libvaro and the plug-in.
std::filesystem::path moduleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

// Where the plug-in may be: VARO_GDAL_PLUGIN alone when set; else beside the module (the build
// tree's package and a pip-installed one), then the bare name for the loader's own search
// (LD_LIBRARY_PATH, the system's library folders: a plug-in that `cmake --install` put there).
std::vector<std::string> pluginCandidates() {
    if (const char* chosen = std::getenv("VARO_GDAL_PLUGIN"); chosen != nullptr && *chosen) {
        return {chosen};
    }
    std::vector<std::string> candidates;
    if (const std::filesystem::path folder = moduleFolder(); !folder.empty()) {
        candidates.push_back((folder / VARO_GDAL_PLUGIN_FILE).string());
    }
    candidates.emplace_back(VARO_GDAL_PLUGIN_FILE);
    return candidates;
}

LoadedPlugin load() {
    std::string reasons;
    for (const std::string& candidate : pluginCandidates()) {
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            if (!reasons.empty()) {
                reasons.append("; ");
            }
            reasons.append(reason != nullptr ? reason : candidate.c_str());
            continue;
        }
        void* symbol = dlsym(handle, VARO_GDAL_ENTRY_POINT);
        if (symbol == nullptr) {
            return {nullptr,
                    {},
                    candidate + " has no entry point " VARO_GDAL_ENTRY_POINT
                                ", it is not a varo GDAL plug-in"};
        }
        VaroGdalEntryPoint entry = nullptr;
        static_assert(sizeof entry == sizeof symbol);
        std::memcpy(&entry, &symbol, sizeof entry);
        const VaroGdalPlugin* table = entry(VARO_GDAL_INTERFACE_VERSION);
        if (table == nullptr || table->interfaceVersion != VARO_GDAL_INTERFACE_VERSION) {
            return {nullptr,
                    {},
                    candidate + " is the GDAL plug-in of another varo (this one needs interface " +
                        std::to_string(VARO_GDAL_INTERFACE_VERSION) + ")"};
        }
        Dl_info info{};
        std::string loadedFrom = candidate;
        if (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) {
            loadedFrom = info.dli_fname;
        }
        return {table, loadedFrom, {}};
    }
    return {nullptr, {}, reasons};
}

const LoadedPlugin& loadedPlugin() {
    static const LoadedPlugin plugin = load();
    return plugin;
}

const VaroGdalPlugin& requirePlugin() {
    const LoadedPlugin& plugin = loadedPlugin();
    if (plugin.table == nullptr) {
        throw py::import_error("the varo GDAL plug-in " VARO_GDAL_PLUGIN_FILE " did not load: " +
                               plugin.failure);
    }
    return *plugin.table;
}

// {"loaded", "path", "gdal", "reason"}: whether the plug-in loads, from where, which GDAL it
// carries, and otherwise why not. Loads it when not done yet.
py::dict pluginStatus() {
    const LoadedPlugin& plugin = loadedPlugin();
    py::dict status;
    status["loaded"] = plugin.table != nullptr;
    status["path"] = plugin.path;
    status["gdal"] = plugin.table != nullptr ? std::string(plugin.table->gdalRelease) : "";
    status["reason"] = plugin.failure;
    status["file"] = VARO_GDAL_PLUGIN_FILE;
    return status;
}

// The values handed to the plug-in row by row; it holds the array, read without the GIL.
struct RowSource {
    const double* values = nullptr;
    int columns = 0;
    bool interrupted = false;
};

// The system's reason of a failed write, which the plug-in gives in parentheses after GDAL's
// message (GDAL's own words leave it out): its errno, or 0 for a failure of another kind.
int writeFailure(const std::string& text) {
    for (const int error : {EFBIG, ENOSPC, EDQUOT, EIO}) {
        if (text.find(std::string("(") + std::strerror(error) + ")") != std::string::npos) {
            return error;
        }
    }
    return 0;
}

int fillRow(void* context, int row, double* values) {
    auto& source = *static_cast<RowSource*>(context);
    const double* in = source.values + static_cast<std::size_t>(row) * source.columns;
    for (int i = 0; i < source.columns; ++i) {
        values[i] = std::isnan(in[i]) ? NVaro::kUndefinedValue : in[i];
    }
    // Ctrl-C stops a long write between rows.
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
        source.interrupted = true;
        return 1;
    }
    return 0;
}

void writeRaster(const py::object& path, const DoubleArray& values, double xmin, double ymin,
                 double dx, double dy, const std::string& crs, const std::string& driver) {
    const std::string name = ToPath(path);
    if (values.ndim() != 2 || values.shape(0) < 1 || values.shape(1) < 1) {
        throw py::value_error("a raster needs a two-dimensional grid of at least one node");
    }
    if (values.shape(0) > std::numeric_limits<int>::max() ||
        values.shape(1) > std::numeric_limits<int>::max()) {
        throw py::value_error("the grid has more rows or columns than a raster addresses (2^31)");
    }
    const VaroGdalPlugin& plugin = requirePlugin();
    if (plugin.canWrite(driver.c_str()) != 1) {
        throw py::import_error(std::string(plugin.gdalRelease) + " has no " + driver +
                               " driver to write " + name + " with");
    }
    RowSource source{values.data(), static_cast<int>(values.shape(1))};
    VaroGdalRasterOut raster{};
    raster.driver = driver.c_str();
    raster.valueType = VARO_GDAL_FLOAT64;
    raster.columns = static_cast<int>(values.shape(1));
    raster.rows = static_cast<int>(values.shape(0));
    raster.xFirst = xmin;
    raster.yFirst = ymin;
    raster.dx = dx;
    raster.dy = dy;
    raster.noData = NVaro::kUndefinedValue;
    raster.crsWkt = crs.c_str();
    raster.fillRow = fillRow;
    raster.context = &source;
    // Written beside the target and renamed into place: a failed write keeps an existing file.
    WriteReplacing(name, [&](const char* temporary) {
        VaroGdalMessage message{};
        int status = VARO_GDAL_OK;
        {
            py::gil_scoped_release release;
            status = plugin.writeRaster(&raster, temporary, &message);
        }
        if (status == VARO_GDAL_STOPPED) {
            if (source.interrupted) {
                throw py::error_already_set();
            }
            throw py::value_error(name + ": the write was stopped");
        }
        if (status != VARO_GDAL_OK) {
            std::string text = message.text;
            if (const int error = writeFailure(text); error != 0) {
                return error;
            }
            for (std::size_t at = text.find(temporary); at != std::string::npos;
                 at = text.find(temporary, at + name.size())) {
                text.replace(at, std::strlen(temporary), name);
            }
            throw py::value_error(name + ": " + text);
        }
        return 0;
    });
}

// {"wkt", "authority", "name", "geographic"} of a system as GDAL reads it; None when the
// plug-in does not load. ValueError quoting GDAL when GDAL does not read it.
py::object resolveCrs(const std::string& userInput) {
    const LoadedPlugin& plugin = loadedPlugin();
    if (plugin.table == nullptr) {
        return py::none();
    }
    VaroGdalCrs crs{};
    VaroGdalMessage message{};
    int status = VARO_GDAL_OK;
    {
        py::gil_scoped_release release;
        status = plugin.table->resolveCrs(userInput.c_str(), &crs, &message);
    }
    if (status != VARO_GDAL_OK) {
        throw py::value_error(message.text);
    }
    py::dict out;
    out["wkt"] = std::string(crs.wkt);
    out["authority"] = std::string(crs.authority);
    out["name"] = std::string(crs.name);
    out["geographic"] = crs.geographic != 0;
    return out;
}

}  // namespace

void RegisterGdalOutput(py::module_& module) {
    module.def("gdal_plugin", &pluginStatus,
               "Loads the varo GDAL plug-in when not done yet and says whether it loaded: "
               "{'loaded', 'path', 'gdal', 'reason', 'file'}.");
    module.def("write_gdal_raster", &writeRaster, py::arg("path"), py::arg("values"),
               py::arg("xmin"), py::arg("ymin"), py::arg("dx"), py::arg("dy"), py::arg("crs"),
               py::arg("driver") = "GTiff",
               "Writes a grid through the GDAL plug-in, the nodes at the cells' centres, Float64, "
               "NaN as the no-data value -999999; crs: WKT or anything GDAL reads, '' for none.");
    module.def("resolve_crs", &resolveCrs, py::arg("crs"),
               "A coordinate reference system read by GDAL through the plug-in: {'wkt', "
               "'authority', 'name', 'geographic'}; None when the plug-in does not load.");
}

}  // namespace varo_python
