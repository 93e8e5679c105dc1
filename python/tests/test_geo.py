"""Grids with a coordinate reference system: the CRS forms varo.grid takes, read by each CRS
library there is; the metadata a grid records; Grid.to_xarray as rioxarray reads it; and
Grid.to_geotiff read back by GDAL's command-line tools (gdalinfo -json, gdallocationinfo,
gdal_translate), byte for byte the varo tool's .tif."""

import importlib.util
import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import varo
from varo import _crs, _raster

NAN = float("nan")
UTM31 = "+proj=utm +zone=31 +datum=WGS84"


def gdal_tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is not installed (Debian: gdal-bin)")
    return path


def gdal_output(*arguments):
    return subprocess.run([gdal_tool(arguments[0]), *arguments[1:]], check=True,
                          capture_output=True, text=True).stdout


def proj_string(wkt, tmp_path):
    """The PROJ string GDAL's gdalsrsinfo makes of a WKT."""
    path = tmp_path / "crs.wkt"
    path.write_text(wkt)
    return gdal_output("gdalsrsinfo", "-o", "proj4", str(path)).strip()


def libraries():
    """The CRS libraries on this machine."""
    found = [name for name, module in (("pyproj", "pyproj"), ("osgeo", "osgeo"))
             if importlib.util.find_spec(module) is not None]
    if varo._varo.gdal_plugin()["loaded"]:
        found.append("plugin")
    return found


def run_python(code, cwd=None, **environment):
    env = dict(os.environ, **environment)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                          cwd=cwd)


# A 3 x 2 grid, row 0 the southern one, with one undefined node.
def small_grid(**keywords):
    values = np.array([[1.5, 2.0, NAN],
                       [-3.25, 4.0, 10.0]])
    return varo.Grid(values, xmin=431000.0, ymin=6712000.0, dx=25.0, dy=50.0, **keywords)


@pytest.fixture(scope="module")
def samples():
    rng = np.random.default_rng(3)
    x = rng.uniform(431000.0, 433000.0, 150)
    y = rng.uniform(6712000.0, 6713500.0, 150)
    return x, y, 2000.0 + 0.05 * (x - 431000.0) - 0.08 * (y - 6712000.0)


CRS_FORMS = {"int": 32631, "digits": "32631", "epsg": "EPSG:32631", "proj": UTM31 + " +units=m"}


@pytest.mark.parametrize("form", CRS_FORMS)
def test_every_form_of_a_crs_reads_as_the_same_system(form, tmp_path):
    found = libraries()
    if not found:
        pytest.skip("no CRS library here (pyproj, osgeo, the varo GDAL plug-in)")
    for library in found:
        crs = _crs.resolve(CRS_FORMS[form], library=library)
        assert crs.library == library
        assert crs.wkt.startswith("PROJCRS["), (library, crs.wkt[:40])
        assert UTM31 in proj_string(crs.wkt, tmp_path), library
        if form != "proj":
            assert crs.authority == "EPSG:32631", library
            assert crs.name == "WGS 84 / UTM zone 31N", library
    # WKT goes in as it comes out, and GDAL's own WKT1 too.
    wkt1 = gdal_output("gdalsrsinfo", "-o", "wkt1", "EPSG:32631").strip()
    for library in found:
        for wkt in (wkt1, _crs.resolve(CRS_FORMS[form], library=library).wkt):
            assert UTM31 in proj_string(_crs.resolve(wkt, library=library).wkt, tmp_path)


def test_a_crs_that_no_library_reads_is_refused_before_gridding(samples):
    found = libraries()
    if not found:
        pytest.skip("no CRS library here (pyproj, osgeo, the varo GDAL plug-in)")
    for library in found:
        for text in ("EPSG:99999999", "not a crs"):
            with pytest.raises(ValueError, match=f"crs '{text}'.*give an EPSG code"):
                _crs.resolve(text, library=library)
    calls = []
    with pytest.raises(ValueError, match="crs 'EPSG:99999999'"):
        varo.grid(*samples, step=100, crs=99999999,
                  progress=lambda *report: calls.append(report) or True)
    assert calls == []


@pytest.mark.parametrize("crs, error, words", [
    (True, TypeError, "EPSG code"),
    (1.5, TypeError, "got float"),
    (0, ValueError, "positive integer"),
    ("  ", ValueError, "crs is empty"),
])
def test_crs_values_that_are_no_system_at_all(samples, crs, error, words):
    with pytest.raises(error, match=words):
        varo.grid(*samples, step=100, crs=crs)


def test_grid_crs_is_the_wkt_and_carries_through_to_xarray(samples, tmp_path):
    g = varo.grid(*samples, step=100, crs="EPSG:32631")
    assert varo.grid(*samples, step=100).crs is None
    if not libraries():
        assert g.crs == "EPSG:32631"
        return
    assert g.crs.startswith('PROJCRS["WGS 84 / UTM zone 31N"')
    assert UTM31 in proj_string(g.crs, tmp_path)


def test_without_a_crs_library_the_crs_is_kept_as_text_and_geotiff_names_what_to_install(
        tmp_path):
    hide = "import sys; sys.modules['pyproj'] = None; sys.modules['osgeo'] = None\n"
    code = hide + (
        "import numpy as np, varo\n"
        "g = varo.Grid(np.ones((3, 4)), 0, 0, 1, 1, crs='EPSG:32631')\n"
        "print(g.crs)\n"
        "try:\n"
        "    g.to_geotiff('never.tif')\n"
        "except ImportError as error:\n"
        "    print(error)\n")
    run = run_python(code, cwd=tmp_path, VARO_GDAL_PLUGIN="/nonexistent/libvaro_gdal.so")
    assert run.returncode == 0, run.stderr
    crs, message = run.stdout.splitlines()
    assert crs == "EPSG:32631"
    for words in ("needs GDAL", "libvaro_gdal.so", "VARO_GDAL_PLUGIN",
                  "/nonexistent/libvaro_gdal.so", "python3-gdal", "pip install gdal"):
        assert words in message
    assert not (tmp_path / "never.tif").exists()


METADATA_CASES = {
    "xpand": (dict(divisor=4, smooth=1),
              {"method": "xpand", "divisor": 4, "smooth": 1, "blank": 0.0},
              {"method": "xpand", "divisor": 4, "smooth": 1, "blank": 0.0}),
    "mincurv": (dict(method="mincurv", tension=0.5, limits=(None, 2500.0), blank=300.0),
                {"method": "mincurv", "tension": 0.5, "convergence": None,
                 "max_iterations": 2000, "limits": (None, 2500.0), "smooth": 0,
                 "blank": 300.0},
                {"method": "mincurv", "tension": 0.5, "max_iterations": 2000,
                 "limits": "none, 2500.0", "smooth": 0, "blank": 300.0}),
    "kriging": (dict(method="kriging", variogram=varo.Variogram("spherical", sill=40, range=900),
                     neighbours=16, octants=True),
                {"method": "kriging", "variogram": "spherical:sill=40,range=900",
                 "neighbours": 16, "octants": True, "max_distance": None,
                 "min_neighbours": None, "kind": "ordinary", "mean": None, "smooth": 0,
                 "blank": 0.0},
                {"method": "kriging", "variogram": "spherical:sill=40,range=900",
                 "neighbours": 16, "octants": 1, "kind": "ordinary", "smooth": 0,
                 "blank": 0.0}),
}


@pytest.mark.parametrize("name", METADATA_CASES)
def test_metadata_records_the_method_and_its_parameters(name, samples):
    pytest.importorskip("xarray")
    arguments, metadata, attrs = METADATA_CASES[name]
    g = varo.grid(*samples, step=100, **arguments)
    assert g.metadata == metadata
    assert g.to_xarray().attrs == dict(attrs, dx=100.0, dy=100.0)


def test_the_standard_deviation_grid_says_what_it_holds(samples):
    estimate, deviation = varo.grid(*samples, step=100, method="kriging", variogram="auto",
                                    return_std=True, crs=32631)
    assert "quantity" not in estimate.metadata
    assert deviation.metadata == dict(estimate.metadata, quantity="kriging standard deviation")
    assert deviation.crs == estimate.crs


def test_to_xarray_holds_the_nodes_north_to_south():
    xarray = pytest.importorskip("xarray")
    array = small_grid(metadata={"method": "xpand"}).to_xarray(name="depth")
    assert isinstance(array, xarray.DataArray)
    assert array.name == "depth" and array.dims == ("y", "x")
    assert array.y.values.tolist() == [6712050.0, 6712000.0]
    assert array.x.values.tolist() == [431000.0, 431025.0, 431050.0]
    assert np.array_equal(array.values, [[-3.25, 4.0, 10.0], [1.5, 2.0, NAN]], equal_nan=True)
    assert array.sel(x=431050.0, y=6712000.0).isnull()
    assert "spatial_ref" not in array.coords
    assert array.attrs == {"method": "xpand", "dx": 25.0, "dy": 50.0}


def test_rioxarray_reads_the_crs_and_the_transform_of_to_xarray(tmp_path):
    pytest.importorskip("rioxarray")
    if not libraries():
        pytest.skip("no CRS library to read the system with")
    array = small_grid(crs=32631).to_xarray()
    assert array.rio.crs.to_epsg() == 32631
    # Cell edges half a step beyond the nodes: x from 431000 - 12.5, y down from 6712050 + 25.
    assert tuple(array.rio.transform())[:6] == (25.0, 0.0, 430987.5, 0.0, -50.0, 6712075.0)
    assert array.coords["spatial_ref"].attrs["GeoTransform"] == (
        "430987.5 25.0 0.0 6712075.0 0.0 -50.0")


def test_rioxarray_reads_to_geotiff_as_to_xarray_gives_it(samples, tmp_path):
    rioxarray = pytest.importorskip("rioxarray")
    g = varo.grid(*samples, step=(40, 30), blank=120.0, crs=32631)
    assert np.isnan(g.values).any()
    g.to_geotiff(tmp_path / "g.tif")
    read = rioxarray.open_rasterio(tmp_path / "g.tif", masked=True).squeeze("band", drop=True)
    array = g.to_xarray()
    assert np.array_equal(read.x.values, array.x.values)
    assert np.array_equal(read.y.values, array.y.values)
    assert np.array_equal(read.values, array.values, equal_nan=True)
    assert read.rio.crs == array.rio.crs


def test_to_xarray_survives_netcdf(tmp_path):
    xarray = pytest.importorskip("xarray")
    pytest.importorskip("scipy")
    g = small_grid(crs="EPSG:32631", metadata={"method": "mincurv", "tension": 0.25,
                                                "limits": (None, 5.0), "convergence": None})
    g.to_xarray().to_netcdf(tmp_path / "g.nc", engine="scipy")
    back = xarray.open_dataset(tmp_path / "g.nc", engine="scipy", decode_coords="all")["z"]
    assert back.attrs == {"method": "mincurv", "tension": 0.25, "limits": "none, 5.0",
                          "dx": 25.0, "dy": 50.0}
    assert back.coords["spatial_ref"].attrs["crs_wkt"] == g.crs
    assert np.array_equal(back.values, g.values[::-1], equal_nan=True)


def test_without_xarray_to_xarray_names_the_package():
    run = run_python("import sys; sys.modules['xarray'] = None\nimport numpy as np, varo\n"
                     "varo.Grid(np.ones((2, 2)), 0, 0, 1, 1).to_xarray()\n")
    assert run.returncode != 0
    assert "ImportError: Grid.to_xarray() needs xarray" in run.stderr
    assert "python3-xarray" in run.stderr and "pip install xarray" in run.stderr


# Nodes of small_grid by name: (x, y) and the value GDAL should report there.
NAMED_NODES = {
    "south-west": (431000.0, 6712000.0, 1.5),
    "south-east, undefined": (431050.0, 6712000.0, -999999.0),
    "north-west": (431000.0, 6712050.0, -3.25),
    "north-east": (431050.0, 6712050.0, 10.0),
}


def geotiff_writers():
    writers = [pytest.param("plugin", marks=pytest.mark.skipif(
        not varo._varo.gdal_plugin()["loaded"],
        reason=f"the varo GDAL plug-in does not load: {varo._varo.gdal_plugin()['reason']}"))]
    writers.append(pytest.param("osgeo", marks=pytest.mark.skipif(
        importlib.util.find_spec("osgeo") is None, reason="GDAL's Python bindings are missing")))
    return writers


@pytest.mark.parametrize("writer", geotiff_writers())
def test_geotiff_read_back_by_gdal(writer, tmp_path):
    path = tmp_path / "g.tif"
    g = small_grid(crs=32631)
    if writer == "plugin":
        assert _raster.geotiff_writer()[0] == "plugin"
        g.to_geotiff(path)
    else:
        _raster._write_with_osgeo(g, str(path), g.crs)
    info = json.loads(gdal_output("gdalinfo", "-json", str(path)))
    assert info["driverShortName"] == "GTiff"
    assert info["size"] == [3, 2]
    assert info["geoTransform"] == [430987.5, 25.0, 0.0, 6712075.0, 0.0, -50.0]
    band = info["bands"][0]
    assert band["type"] == "Float64" and band["noDataValue"] == -999999.0
    assert info["metadata"]["IMAGE_STRUCTURE"]["COMPRESSION"] == "DEFLATE"
    assert 'ID["EPSG",32631]' in info["coordinateSystem"]["wkt"]
    for name, (x, y, expected) in NAMED_NODES.items():
        value = gdal_output("gdallocationinfo", "-valonly", "-geoloc", str(path), repr(x), repr(y))
        assert float(value) == expected, name


def test_without_a_crs_the_geotiff_has_none(tmp_path):
    if not varo._varo.gdal_plugin()["loaded"] and importlib.util.find_spec("osgeo") is None:
        pytest.skip("no GDAL to write with")
    small_grid().to_geotiff(tmp_path / "g.tif")
    info = json.loads(gdal_output("gdalinfo", "-json", str(tmp_path / "g.tif")))
    assert "coordinateSystem" not in info or not info["coordinateSystem"].get("wkt")
    assert info["geoTransform"] == [430987.5, 25.0, 0.0, 6712075.0, 0.0, -50.0]


def test_without_the_plug_in_to_geotiff_writes_through_osgeo(tmp_path):
    if importlib.util.find_spec("osgeo") is None:
        pytest.skip("GDAL's Python bindings are missing")
    code = ("import numpy as np, varo\nfrom varo import _raster\n"
            "g = varo.Grid(np.arange(12.0).reshape(3, 4), 10, 20, 2, 4, crs=32631)\n"
            "print(_raster.geotiff_writer()[0])\n"
            f"g.to_geotiff({str(tmp_path / 'g.tif')!r})\n")
    run = run_python(code, VARO_GDAL_PLUGIN="/nonexistent/libvaro_gdal.so")
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "osgeo"
    info = json.loads(gdal_output("gdalinfo", "-json", str(tmp_path / "g.tif")))
    assert info["geoTransform"] == [9.0, 2.0, 0.0, 30.0, 0.0, -4.0]
    value = gdal_output("gdallocationinfo", "-valonly", "-geoloc", str(tmp_path / "g.tif"),
                        "16", "28")
    assert float(value) == 11.0  # node (3, 2), the north-eastern one


def test_geotiff_is_the_varo_tools_tif(scene, scene_files, varo_cli, tmp_path):
    gdal_tool("gdal_translate")
    tool = tmp_path / "tool.tif"
    subprocess.run([varo_cli, "grid", str(scene_files["samples"]), "--step", "20,15",
                    "--border", str(scene_files["border"]), "--faults",
                    str(scene_files["faults"]), "--crs", "EPSG:32631", "-q", "-o", str(tool)],
                   check=True)
    module = tmp_path / "module.tif"
    varo.grid(scene.x, scene.y, scene.z, step=(20, 15), border=scene.border,
              faults=scene.faults, crs="EPSG:32631").to_geotiff(module)
    facts = [json.loads(gdal_output("gdalinfo", "-json", str(p))) for p in (tool, module)]
    for key in ("size", "geoTransform", "coordinateSystem"):
        assert facts[0][key] == facts[1][key], key
    assert facts[0]["bands"][0]["noDataValue"] == facts[1]["bands"][0]["noDataValue"]
    texts = []
    for path in (tool, module):
        subprocess.run([gdal_tool("gdal_translate"), "-q", "-of", "XYZ", str(path),
                        str(path) + ".xyz"], check=True)
        texts.append((tmp_path / (path.name + ".xyz")).read_text())
    assert "-999999" in texts[0]
    assert texts[0] == texts[1]
