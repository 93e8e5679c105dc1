"""Builds the extension varo._varo with the project's own CMake build, as pybind11's CMake
example does: configure the source tree with the Python module on and everything else off, build
the module target into the folder setuptools packs, with libvaro beside it and, where GDAL's
development files are found, the GDAL plug-in libvaro_gdal.so that Grid.to_geotiff loads.

The extension is built for the interpreter that runs this (a virtual environment's included),
with the pybind11 of that interpreter's build environment when it has one (the build
requirement of pyproject.toml), else the system's (Debian pybind11-dev)."""

import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package_root = Path(self.get_ext_fullpath(ext.name)).resolve().parent.parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        config = "Debug" if self.debug else "Release"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            f"-DCMAKE_BUILD_TYPE={config}",
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DVARO_PYTHON_MODULE_DIR={package_root}",
            "-DVARO_BUILD_PYTHON=ON",
            "-DVARO_PYTHON_REQUIRED=ON",
            "-DVARO_BUILD_TESTS=OFF",
            "-DVARO_BUILD_CLI=OFF",
            "-DVARO_BUILD_BENCH=OFF",
        ]
        configure += _pybind11_dir()
        configure += os.environ.get("CMAKE_ARGS", "").split()
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        try:
            subprocess.run(configure, check=True)
        except FileNotFoundError:
            raise RuntimeError("building varo needs CMake 3.25 or later on PATH (Debian: "
                               "apt-get install cmake; pip: pip install cmake)") from None
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "varo_python",
                        "--parallel", jobs], check=True)
        if not Path(self.get_ext_fullpath(ext.name)).exists():
            raise RuntimeError(f"the CMake build did not produce the extension varo._varo for "
                               f"{sys.executable}; CMake's output above says why")


def _pybind11_dir():
    """-Dpybind11_DIR of the pybind11 package importable here, which pip's isolated build
    environment holds; nothing where there is none (CMake then finds the system's)."""
    try:
        import pybind11
    except ImportError:
        return []
    return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]


setup(ext_modules=[CMakeExtension("varo._varo")], cmdclass={"build_ext": CMakeBuild})
