"""Shared fixtures of the varo Python tests: a small faulted scene made from a fixed seed, its
text files for the C++ reference program, and the paths of that program and of the varo tool
(given by CTest through the environment; tests that need them are skipped without)."""

import os
import struct
import subprocess

import numpy as np
import pytest


class Scene:
    """Samples, border and faults of a tilted surface cut by two faults."""

    def __init__(self):
        rng = np.random.default_rng(7)
        n = 400
        self.x = rng.uniform(0.0, 1000.0, n)
        self.y = rng.uniform(0.0, 800.0, n)
        self.z = 2000.0 + 0.3 * self.x - 0.2 * self.y + 40.0 * np.sin(self.x / 150.0)
        self.z[self.x + 0.5 * self.y > 700.0] += 60.0
        self.border = np.array([[40.0, 30.0], [520.0, 10.0], [960.0, 80.0], [990.0, 500.0],
                                [820.0, 780.0], [300.0, 760.0], [20.0, 520.0]])
        self.faults = [np.array([[700.0, -20.0], [560.0, 300.0], [380.0, 640.0]]),
                       np.array([[650.0, 700.0], [820.0, 560.0], [990.0, 430.0]])]

    def write(self, folder):
        """Sample, border and fault text files with every double written exactly."""
        paths = {"samples": folder / "samples.csv", "border": folder / "border.csv",
                 "faults": folder / "faults.txt"}
        paths["samples"].write_text("".join(
            f"{a!r},{b!r},{c!r}\n" for a, b, c in zip(self.x.tolist(), self.y.tolist(),
                                                       self.z.tolist())))
        paths["border"].write_text("".join(f"{a!r},{b!r}\n" for a, b in self.border.tolist()))
        paths["faults"].write_text("".join(
            "PLINE\n" + "".join(f"{a!r},{b!r}\n" for a, b in fault.tolist())
            for fault in self.faults))
        return paths


@pytest.fixture(scope="session")
def scene():
    return Scene()


@pytest.fixture(scope="session")
def scene_files(scene, tmp_path_factory):
    return scene.write(tmp_path_factory.mktemp("scene"))


@pytest.fixture(scope="session")
def reference():
    path = os.environ.get("VARO_REFERENCE")
    if not path or not os.path.exists(path):
        pytest.skip("the C++ reference program is not built (VARO_REFERENCE)")
    return path


@pytest.fixture(scope="session")
def varo_cli():
    path = os.environ.get("VARO_CLI")
    if not path or not os.path.exists(path):
        pytest.skip("the varo tool is not built (VARO_CLI)")
    return path


def run_reference(reference, samples, out, dx, dy, divisor=8, smooth=0, border=None,
                  faults=None):
    subprocess.run([reference, str(samples), repr(dx), repr(dy), str(divisor), str(smooth),
                    str(out), str(border) if border else "-", str(faults) if faults else "-"],
                   check=True)


def parse_dfg(path):
    """A DFG file read by its documented layout, independently of the module."""
    data = path.read_bytes()
    assert data[0:3] == b"m=\n" and data[7:10] == b"n=\n"
    nx, = struct.unpack_from("<i", data, 3)
    ny, = struct.unpack_from("<i", data, 10)
    fields = {}
    for name, label, offset in (("xmin", b"xmin=\n", 14), ("ymin", b"ymin=\n", 28),
                                ("dx", b"  dx=\n", 42), ("dy", b"  dy=\n", 56),
                                ("zmin", b"zmin=\n", 70), ("zmax", b"zmax=\n", 84)):
        assert data[offset:offset + 6] == label
        fields[name], = struct.unpack_from("<d", data, offset + 6)
    assert data[98] == 8
    assert len(data) == 99 + 8 * nx * ny
    fields["values"] = np.frombuffer(data, dtype="<f8", offset=99).reshape(ny, nx)
    return fields
