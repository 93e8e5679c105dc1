"""pip installs the package into a virtual environment of each Python 3 on this machine (the
system's, python3.N on PATH, pyenv's), and the installed package grids, finds its GDAL plug-in
and writes a GeoTIFF from a folder outside the source tree.

Offline: a virtual environment that sees the interpreter's own packages, built with
``pip install --no-build-isolation --no-index``, for every interpreter whose packages hold the
build requirements (setuptools with bdist_wheel, NumPy, pybind11 or Debian's pybind11-dev); the
others are skipped, naming what they lack. With the network (VARO_TEST_PIP_NETWORK=1): a
virtual environment without system packages, built in pip's isolated build environment from
pyproject.toml's requirements.

Each install builds libvaro and the module (about a minute), so the file runs only when
VARO_TEST_PIP_INSTALL=1 is set, as CI's pip stage sets it."""

import glob
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
ENABLED = os.environ.get("VARO_TEST_PIP_INSTALL") == "1"
NETWORK = os.environ.get("VARO_TEST_PIP_NETWORK") == "1"

# What an interpreter says of itself and of the offline build requirements among its packages.
PROBE = r"""
import json, os, sys
facts = {"version": list(sys.version_info[:2]), "executable": os.path.realpath(sys.executable),
         "missing": []}
def have(module):
    try:
        return __import__(module)
    except ImportError:
        return None
setuptools = have("setuptools")
if setuptools is None:
    facts["missing"].append("setuptools")
else:
    version = tuple(int(p) for p in setuptools.__version__.split(".")[:2] if p.isdigit())
    if version < (70, 1) and have("wheel") is None:
        facts["missing"].append("wheel (setuptools before 70.1 has no bdist_wheel of its own)")
if have("numpy") is None:
    facts["missing"].append("numpy")
if have("pybind11") is None and not any(os.path.exists(p + "/pybind11/pybind11Config.cmake")
                                        for p in ("/usr/lib/cmake", "/usr/share/cmake",
                                                  "/usr/local/lib/cmake")):
    facts["missing"].append("pybind11")
if have("venv") is None or have("ensurepip") is None:
    facts["missing"].append("venv with ensurepip (Debian: python3-venv)")
print(json.dumps(facts))
"""


def interpreters():
    """(label, path, facts) of each distinct Python 3.9 or later here."""
    candidates = [sys.executable, "/usr/bin/python3"]
    candidates += [shutil.which(f"python3.{minor}") for minor in range(9, 15)]
    pyenv = shutil.which("pyenv")
    if pyenv is not None:
        root = subprocess.run([pyenv, "root"], capture_output=True, text=True).stdout.strip()
        candidates += sorted(glob.glob(os.path.join(root, "versions", "*", "bin", "python3")))
    found, seen = [], set()
    for candidate in candidates:
        if not candidate or not os.path.exists(candidate):
            continue
        probe = subprocess.run([candidate, "-c", PROBE], capture_output=True, text=True)
        if probe.returncode != 0:
            continue  # a pyenv shim without that version selected, a broken interpreter
        facts = json.loads(probe.stdout)
        if tuple(facts["version"]) < (3, 9) or facts["executable"] in seen:
            continue
        seen.add(facts["executable"])
        found.append((f"python{facts['version'][0]}.{facts['version'][1]}:{candidate}",
                      candidate, facts))
    return found


def cases():
    if not ENABLED:
        return [pytest.param(None, None, marks=pytest.mark.skip(
            reason="builds the package with pip for each Python here; set "
                   "VARO_TEST_PIP_INSTALL=1 (CI's pip stage does)"))]
    return [pytest.param(path, facts, id=label) for label, path, facts in interpreters()]


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    """The source tree without its build folders, so that pip's in-tree build stays apart from
    every other build."""
    copy = tmp_path_factory.mktemp("source") / "varo"
    shutil.copytree(REPO, copy, ignore=shutil.ignore_patterns(
        ".git", "build", "build-*", "varo-demo", "__pycache__", "*.egg-info"))
    return copy


def build_environment():
    env = dict(os.environ)
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
    for name in ("PYTHONPATH", "PYTHONHOME", "VARO_GDAL_PLUGIN"):
        env.pop(name, None)
    return env


def run(command, **keywords):
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          env=build_environment(), **keywords)
    assert done.returncode == 0, (f"{' '.join(map(str, command))} failed:\n"
                                  f"{done.stdout[-3000:]}\n{done.stderr[-3000:]}")
    return done.stdout


CHECK = r"""
import json, sys
import numpy as np
import varo
r = np.random.default_rng(2)
x, y = r.uniform(0, 1000, 200), r.uniform(0, 800, 200)
g = varo.grid(x, y, 3 * x - y, step=50, crs="EPSG:32631")
plugin = varo._varo.gdal_plugin()
if plugin["loaded"]:
    g.to_geotiff("g.tif")
print(json.dumps({"module": varo.__file__, "prefix": sys.prefix, "plugin": plugin,
                  "shape": list(g.values.shape)}))
"""


def check_installed(venv, scratch):
    """Runs the installed package from a folder outside the source tree."""
    scratch.mkdir()
    facts = json.loads(run([venv / "bin" / "python", "-c", CHECK], cwd=scratch))
    assert Path(facts["module"]).resolve().is_relative_to(venv.resolve()), facts["module"]
    assert facts["shape"] == [17, 21]
    if shutil.which("gdal-config") is not None:  # GDAL's development files: the plug-in is built
        assert facts["plugin"]["loaded"], facts["plugin"]["reason"]
        assert Path(facts["plugin"]["path"]).resolve().is_relative_to(venv.resolve())
        assert (scratch / "g.tif").stat().st_size > 0


@pytest.mark.parametrize("interpreter, facts", cases())
def test_offline_install_into_a_venv_with_system_packages(interpreter, facts, source, tmp_path):
    if facts["missing"]:
        pytest.skip(f"{interpreter} lacks {', '.join(facts['missing'])} for an offline build")
    venv = tmp_path / "venv"
    run([interpreter, "-m", "venv", "--system-site-packages", venv])
    run([venv / "bin" / "pip", "install", "-q", "--no-build-isolation", "--no-index", source])
    check_installed(venv, tmp_path / "scratch")


@pytest.mark.parametrize("interpreter, facts", cases())
def test_isolated_install_into_a_plain_venv(interpreter, facts, source, tmp_path):
    if not NETWORK:
        pytest.skip("the isolated build takes setuptools, pybind11 and NumPy from PyPI; set "
                    "VARO_TEST_PIP_NETWORK=1 where it is reachable")
    venv = tmp_path / "venv"
    run([interpreter, "-m", "venv", venv])
    run([venv / "bin" / "pip", "install", "-q", source])
    check_installed(venv, tmp_path / "scratch")
