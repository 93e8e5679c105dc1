"""Grid files from Python: DFG bytes by their documented layout, Surfer ASCII grid text, NaN
for undefined nodes both ways, the OSError and ValueError of bad paths and foreign files, and
every writer failing whole under a file size limit."""

import errno
import json
import os
import pathlib
import struct
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import varo
from conftest import parse_dfg

NAN = float("nan")


def small_grid():
    values = np.array([[1.5, 2.0, NAN],
                       [-3.25, 4.0, 10.0]])
    return varo.Grid(values, xmin=100.0, ymin=-20.0, dx=10.0, dy=5.0)


def test_dfg_bytes_follow_the_layout(tmp_path):
    path = tmp_path / "g.dfg"
    small_grid().to_dfg(path)
    data = path.read_bytes()
    assert len(data) == 99 + 8 * 6
    header = (b"m=\n" + struct.pack("<i", 3) + b"n=\n" + struct.pack("<i", 2) +
              b"xmin=\n" + struct.pack("<d", 100.0) + b"ymin=\n" + struct.pack("<d", -20.0) +
              b"  dx=\n" + struct.pack("<d", 10.0) + b"  dy=\n" + struct.pack("<d", 5.0) +
              b"zmin=\n" + struct.pack("<d", -3.25) + b"zmax=\n" + struct.pack("<d", 10.0) +
              bytes([8]))
    assert data[:99] == header
    assert struct.unpack("<6d", data[99:]) == (1.5, 2.0, -999999.0, -3.25, 4.0, 10.0)


def test_dfg_round_trip_keeps_values_nan_and_coordinates(tmp_path):
    rng = np.random.default_rng(5)
    values = rng.normal(1000.0, 300.0, (7, 9))
    values[rng.random((7, 9)) < 0.2] = NAN
    g = varo.Grid(values, xmin=431400.0, ymin=6712300.0, dx=0.1, dy=37.5)
    g.to_dfg(tmp_path / "g.dfg")
    back = varo.Grid.from_dfg(tmp_path / "g.dfg")
    assert np.array_equal(np.isnan(back.values), np.isnan(values))
    defined = ~np.isnan(values)
    assert np.array_equal(back.values[defined].view(np.uint64), values[defined].view(np.uint64))
    assert np.allclose(back.x, g.x, rtol=1e-15, atol=0.0)
    assert back.xmin == g.xmin and back.ymin == g.ymin
    # The stored spacing is x(1) - x(0), which may differ from dx in the last bit.
    assert back.dx == (g.xmin + g.dx) - g.xmin
    assert parse_dfg(tmp_path / "g.dfg")["zmin"] == np.nanmin(values)


def test_dsaa_text(tmp_path):
    path = tmp_path / "g.grd"
    small_grid().to_dsaa(str(path))
    assert path.read_bytes().decode() == (
        "DSAA\r\n"
        "3 2\r\n"
        "100.000000 120.000000\r\n"
        "-20.000000 -15.000000\r\n"
        "-3.250000 10.000000\r\n"
        "1.500000 2.000000 -999999.000000 \r\n"
        "-3.250000 4.000000 10.000000 \r\n")


def test_dfg_read_accepts_str_bytes_and_path(tmp_path):
    small_grid().to_dfg(tmp_path / "g.dfg")
    for path in (str(tmp_path / "g.dfg"), bytes(tmp_path / "g.dfg"),
                 pathlib.Path(tmp_path / "g.dfg")):
        assert varo.Grid.from_dfg(path).values.shape == (2, 3)


@pytest.mark.parametrize("write", ["to_dfg", "to_dsaa"])
def test_unwritable_paths_raise_oserror(tmp_path, write):
    with pytest.raises(FileNotFoundError):
        getattr(small_grid(), write)(tmp_path / "missing" / "g.out")
    with pytest.raises(IsADirectoryError):
        getattr(small_grid(), write)(tmp_path)


def test_reading_missing_and_foreign_files(tmp_path):
    with pytest.raises(FileNotFoundError):
        varo.Grid.from_dfg(tmp_path / "missing.dfg")
    short = tmp_path / "short.dfg"
    short.write_bytes(b"m=\n\x03\x00\x00\x00n=\n")
    with pytest.raises(ValueError, match="not a DFG grid file"):
        varo.Grid.from_dfg(short)
    # A header announcing more values than the file holds.
    small_grid().to_dfg(tmp_path / "g.dfg")
    cut = tmp_path / "cut.dfg"
    cut.write_bytes((tmp_path / "g.dfg").read_bytes()[:-8])
    with pytest.raises(ValueError):
        varo.Grid.from_dfg(cut)


def test_grid_construction_is_checked():
    with pytest.raises(ValueError, match="two-dimensional"):
        varo.Grid(np.zeros(5), 0, 0, 1, 1)
    with pytest.raises(ValueError, match="step in x"):
        varo.Grid(np.zeros((2, 2)), 0, 0, 0.0, 1)
    with pytest.raises(ValueError, match="xmin"):
        varo.Grid(np.zeros((2, 2)), NAN, 0, 1, 1)

def test_a_dfg_needs_two_nodes_per_axis(tmp_path):
    with pytest.raises(ValueError, match="at least 2 x 2"):
        varo.Grid(np.zeros((1, 4)), 0, 0, 1, 1).to_dfg(tmp_path / "g.dfg")
    assert not (tmp_path / "g.dfg").exists()


# Writes one file with one of the module's writers in a process of its own; with a size limit
# (RLIMIT_FSIZE, SIGXFSZ ignored so that writes beyond it fail with EFBIG) it prints the
# OSError as JSON.
LIMITED_WRITE_SCRIPT = textwrap.dedent("""
    import json, resource, signal, sys
    sys.path.insert(0, sys.argv[1])
    import numpy as np
    import varo
    from conftest import Scene
    writer, path, limit = sys.argv[2], sys.argv[3], int(sys.argv[4])
    if writer == "export":
        scene = Scene()
        target = varo.MeshGenerator()
        target.set_border(scene.border)
        target.set_samples(scene.x, scene.y, scene.z)
        target.set_step(10.0)
        target.create_contour()
        write = target.export
    else:
        y, x = np.mgrid[0:200, 0:300]
        values = 2000.0 + 0.3 * x - 0.2 * y + 40.0 * np.sin(x / 15.0)
        values[::7, ::11] = np.nan
        write = getattr(varo.Grid(values, 0.0, 0.0, 5.0, 5.0), writer)
    if limit >= 0:
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    try:
        write(path)
    except OSError as error:
        print(json.dumps({"type": type(error).__name__, "errno": error.errno,
                          "filename": error.filename, "message": str(error)}))
        sys.exit(3)
""")


def limited_write(writer, path, limit):
    here = os.path.dirname(os.path.abspath(__file__))
    return subprocess.run([sys.executable, "-c", LIMITED_WRITE_SCRIPT, here, writer, str(path),
                           str(limit)], capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("writer", ["to_dfg", "to_dsaa", "to_geotiff", "export"])
def test_a_write_beyond_the_file_size_limit_raises_and_keeps_the_file(tmp_path, writer):
    if writer == "to_geotiff" and not varo._varo.gdal_plugin()["loaded"]:
        pytest.skip("the varo GDAL plug-in did not load")
    path = tmp_path / "out.file"
    good = limited_write(writer, path, -1)
    assert good.returncode == 0, good.stderr
    before = path.read_bytes()
    # Half the file, and less than the stdio buffer: the failure surfaces at a write, or only
    # when the file is closed.
    for limit in (len(before) // 2, 1000):
        result = limited_write(writer, path, limit)
        assert result.returncode == 3, result.stdout + result.stderr
        error = json.loads(result.stdout)
        assert error["errno"] == errno.EFBIG and error["filename"] == str(path), error
        assert "File too large" in error["message"] and str(path) in error["message"]
        assert path.read_bytes() == before
        assert sorted(p.name for p in tmp_path.iterdir()) == ["out.file"], "a temporary was left"


@pytest.mark.parametrize("writer", ["to_dfg", "to_dsaa"])
def test_a_write_replaces_the_file_it_names_through_a_link(tmp_path, writer):
    target = tmp_path / "target.grid"
    target.write_bytes(b"old")
    target.chmod(0o640)
    link = tmp_path / "link.grid"
    link.symlink_to(target.name)
    getattr(small_grid(), writer)(link)
    assert link.is_symlink() and target.read_bytes() != b"old"
    assert target.stat().st_mode & 0o777 == 0o640
