"""Builds the extension varo._varo with the project's own CMake build, as pybind11's CMake
example does: configure the source tree with the Python module on and everything else off, build
the module target into the folder setuptools packs, with libvaro beside it."""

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
            "-DVARO_BUILD_TESTS=OFF",
            "-DVARO_BUILD_CLI=OFF",
            "-DVARO_BUILD_BENCH=OFF",
        ]
        configure += os.environ.get("CMAKE_ARGS", "").split()
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "varo_python",
                        "--parallel", jobs], check=True)
        if not Path(self.get_ext_fullpath(ext.name)).exists():
            raise RuntimeError("the CMake build did not produce the extension varo._varo "
                               "(is pybind11 installed? apt-get install pybind11-dev)")


setup(ext_modules=[CMakeExtension("varo._varo")], cmdclass={"build_ext": CMakeBuild})
