"""The PEP 517 build backend of the varo package: setuptools' own, which runs setup.py (the
project's CMake build of the extension), asking in addition for the cmake package from PyPI only
when no CMake 3.25 or later is on PATH, so that a build isolated from the machine's packages
does not download a CMake the machine already has."""

import re
import shutil
import subprocess

from setuptools import build_meta as _setuptools
from setuptools.build_meta import *  # noqa: F401,F403  (every hook setuptools has)

CMAKE_MINIMUM = (3, 25)


def _cmake_on_path():
    """CMake's version on PATH as a tuple, or None when there is none that runs."""
    cmake = shutil.which("cmake")
    if cmake is None:
        return None
    try:
        text = subprocess.run([cmake, "--version"], capture_output=True, text=True,
                              check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    found = re.search(r"(\d+)\.(\d+)", text)
    return (int(found[1]), int(found[2])) if found else None


def _cmake_requirement():
    version = _cmake_on_path()
    if version is not None and version >= CMAKE_MINIMUM:
        return []
    return [f"cmake>={CMAKE_MINIMUM[0]}.{CMAKE_MINIMUM[1]}"]


def get_requires_for_build_wheel(config_settings=None):
    return _setuptools.get_requires_for_build_wheel(config_settings) + _cmake_requirement()


def get_requires_for_build_editable(config_settings=None):
    return _setuptools.get_requires_for_build_editable(config_settings) + _cmake_requirement()
