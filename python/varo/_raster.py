"""A Grid as an xarray DataArray and as a GeoTIFF file.

Both put the nodes at the cells' centres, rows north to south, as GDAL's rasters and rioxarray's
``open_rasterio`` have them: the DataArray of a grid and the one rioxarray reads from the
grid's GeoTIFF have the same coordinates and values. The GeoTIFF is the varo tool's .tif:
Float64, Deflate with the floating-point predictor, tiled, no-data -999999, written through the
tool's GDAL plug-in, else through GDAL's Python bindings."""

import os

import numpy as np

from . import _varo

NO_DATA = -999999.0

# rioxarray reads a DataArray's system from this coordinate's "spatial_ref" or "crs_wkt"
# attribute (its default grid mapping); CF readers and GDAL's netCDF driver find it through the
# data variable's grid_mapping.
GRID_MAPPING = "spatial_ref"


def import_optional(module, use, debian, pip):
    """Imports an optional dependency, or raises ImportError naming what to install."""
    try:
        return __import__(module)
    except ImportError as error:
        raise ImportError(f"{use} needs {module}, which is not installed (Debian: apt-get "
                          f"install {debian}; pip: pip install {pip})") from error


def geotransform(grid):
    """GDAL's geotransform of the grid's raster: the outer edge half a step beyond the nodes,
    the first row the northernmost."""
    ny, _ = grid.values.shape
    y_last = grid.ymin + (ny - 1) * grid.dy
    return (grid.xmin - 0.5 * grid.dx, grid.dx, 0.0, y_last + 0.5 * grid.dy, 0.0, -grid.dy)


def _attribute_value(value):
    """A metadata value as a netCDF attribute takes it (numbers, text, lists of one of them),
    or None for one that has no such form."""
    if value is None:
        return None
    if isinstance(value, (bool, np.bool_)):
        return int(value)
    if isinstance(value, (int, float, str, np.integer, np.floating)):
        return value
    if isinstance(value, (tuple, list)):
        parts = [_attribute_value(v) for v in value]
        if parts and all(isinstance(p, (int, float, np.integer, np.floating)) for p in parts):
            return list(parts)
        return ", ".join("none" if p is None else str(p) for p in parts)
    return str(value)


def to_xarray(grid, name):
    xarray = import_optional("xarray", "Grid.to_xarray()", "python3-xarray", "xarray")
    ny, nx = grid.values.shape
    attrs = {}
    for key, value in grid.metadata.items():
        converted = _attribute_value(value)
        if converted is not None:
            attrs[key] = converted
    attrs["dx"] = grid.dx
    attrs["dy"] = grid.dy
    coords = {
        "y": ("y", grid.y[::-1].copy(), {"axis": "Y", "standard_name": "projection_y_coordinate",
                                          "long_name": "y coordinate of the node"}),
        "x": ("x", grid.x, {"axis": "X", "standard_name": "projection_x_coordinate",
                            "long_name": "x coordinate of the node"}),
    }
    crs = grid._crs
    if crs is not None:
        transform = " ".join(repr(float(v)) for v in geotransform(grid))
        coords[GRID_MAPPING] = ((), 0, {"crs_wkt": crs.text, "spatial_ref": crs.text,
                                        "GeoTransform": transform})
    array = xarray.DataArray(np.ascontiguousarray(grid.values[::-1]), dims=("y", "x"),
                             coords=coords, name=name, attrs=attrs)
    if crs is not None:
        array.encoding["grid_mapping"] = GRID_MAPPING
    return array


def _plugin_ready():
    status = _varo.gdal_plugin()
    return status["loaded"], status


def _write_with_plugin(grid, path, crs_text):
    _varo.write_gdal_raster(path, grid.values, grid.xmin, grid.ymin, grid.dx, grid.dy, crs_text)


def _write_with_osgeo(grid, path, crs_text, shown=None):
    """Writes the GeoTIFF at path; messages name `shown` (the target, when path is the
    temporary file beside it)."""
    from osgeo import gdal, osr

    shown = path if shown is None else shown

    ny, nx = grid.values.shape
    options = ["COMPRESS=DEFLATE", "PREDICTOR=3", "TILED=YES"]
    if nx * ny * 8.0 > 3.9e9:
        options.append("BIGTIFF=YES")
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        gdal.ErrorReset()
        dataset = gdal.GetDriverByName("GTiff").Create(path, nx, ny, 1, gdal.GDT_Float64,
                                                       options)
        if dataset is None:
            raise ValueError(f"{shown}: GDAL cannot create the GeoTIFF file: "
                             f"{gdal.GetLastErrorMsg()}")
        dataset.SetGeoTransform(geotransform(grid))
        if crs_text:
            srs = osr.SpatialReference()
            if srs.SetFromUserInput(crs_text) != 0:
                raise ValueError(f"{shown}: GDAL does not read the coordinate reference system: "
                                 f"{gdal.GetLastErrorMsg()}")
            srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
            dataset.SetSpatialRef(srs)
        band = dataset.GetRasterBand(1)
        band.SetNoDataValue(NO_DATA)
        rows = np.where(np.isnan(grid.values), NO_DATA, grid.values)[::-1]
        # GDAL's Python bindings do not tell the system's reason of a failed write: OSError
        # carries GDAL's words.
        if band.WriteArray(rows) != 0:
            raise OSError(f"{shown}: GDAL failed to write the file: {gdal.GetLastErrorMsg()}")
        dataset.FlushCache()
        dataset = None
        if gdal.GetLastErrorType() >= gdal.CE_Failure:
            raise OSError(f"{shown}: GDAL failed to finish the file: {gdal.GetLastErrorMsg()}")
    finally:
        gdal.PopErrorHandler()


def geotiff_writer():
    """("plugin" or "osgeo", the function writing with it); ImportError saying what to install
    when neither loads."""
    loaded, status = _plugin_ready()
    if loaded:
        return "plugin", _write_with_plugin
    try:
        from osgeo import gdal  # noqa: F401
    except ImportError:
        pass
    else:
        return "osgeo", _write_with_osgeo
    looked = status["reason"] or "not found"
    raise ImportError(
        f"Grid.to_geotiff() needs GDAL: either varo's GDAL plug-in {status['file']} (built with "
        f"varo where GDAL's development files are, Debian libgdal-dev; it is looked for beside "
        f"the module varo._varo, or where VARO_GDAL_PLUGIN names it; here: {looked}), or GDAL's "
        f"Python bindings (Debian: apt-get install python3-gdal; pip: pip install gdal)")


def to_geotiff(grid, path):
    """Written beside the target and renamed into place when complete, so that a failed write
    keeps an existing file."""
    path = os.fsdecode(os.fspath(path))
    kind, write = geotiff_writer()
    crs_text = grid._crs.text if grid._crs is not None else ""
    if kind == "plugin":
        write(grid, path, crs_text)  # the module writes beside the target itself
    else:
        _varo.write_replacing(path, lambda temporary: write(grid, temporary, crs_text, path))
