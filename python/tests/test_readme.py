"""The README's Python examples run as they are written: every ```python block of its sections
"Python" and "Gridding on Dask", in order and in one namespace (later blocks use the names of
earlier ones, as a reader typing them in would), in a fresh interpreter whose working folder is
a scratch folder holding a copy of data/. A failure names the block's line in README.md."""

import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
README = REPO / "README.md"
SECTIONS = ("Python", "Gridding on Dask")

# Runs the blocks one after the other; a traceback shows README.md and the line.
RUNNER = r"""
import json, sys, time


def main():
    blocks = json.load(open(sys.argv[1]))
    namespace = {"__name__": "readme"}
    for block in blocks:
        source = "\n" * (block["line"] - 1) + block["code"]
        start = time.perf_counter()
        exec(compile(source, "README.md", "exec"), namespace)
        print(f"block at README.md:{block['line']} ran in {time.perf_counter() - start:.1f} s",
              flush=True)


# Dask's worker processes start by importing this file again: they must not run the blocks.
if __name__ == "__main__":
    main()
"""

def readme_blocks():
    """{section: [(line of the block's first code line, code)]} of the sections above."""
    found = {section: [] for section in SECTIONS}
    section, block, start = None, None, 0
    for number, line in enumerate(README.read_text().splitlines(), start=1):
        if block is not None:
            if line.startswith("```"):
                found[section].append((start, "\n".join(block) + "\n"))
                block = None
            else:
                block.append(line)
        elif line.startswith("## "):
            section = line[3:].strip()
        elif line.startswith("```python") and section in found:
            block, start = [], number + 1
    return found


def test_every_python_example_of_the_readme_runs(tmp_path):
    found = readme_blocks()
    for section, blocks in found.items():
        assert blocks, f"README.md has no ```python block in its section {section!r}"
    blocks = [{"line": line, "code": code} for section in SECTIONS for line, code in found[section]]
    needed = {"dask": "python3-dask", "distributed": "python3-distributed",
              "xarray": "python3-xarray", "zarr": "python3-zarr", "h5py": "python3-h5py",
              "pandas": "python3-pandas"}
    missing = [package for module, package in needed.items()
               if module in "".join(b["code"] for b in blocks) and not _importable(module)]
    if missing:
        pytest.skip(f"the README's examples need {', '.join(missing)}")
    shutil.copytree(REPO / "data", tmp_path / "data")
    (tmp_path / "blocks.json").write_text(json.dumps(blocks))
    (tmp_path / "runner.py").write_text(RUNNER)
    env = dict(os.environ, MPLBACKEND="Agg")
    run = subprocess.run([sys.executable, "runner.py", "blocks.json"], cwd=tmp_path,
                         capture_output=True, text=True, env=env, timeout=540)
    assert run.returncode == 0, f"{run.stdout}\n{run.stderr[-4000:]}"
    assert run.stdout.count(" ran in ") == len(blocks), run.stdout
    # The files the examples write are there.
    written = set(re.findall(r'"(top[\w]*\.\w+)"', "".join(b["code"] for b in blocks)))
    assert written
    for name in sorted(written):
        assert (tmp_path / name).exists(), f"the README's examples did not write {name}"


def _importable(module):
    return subprocess.run([sys.executable, "-c", f"import {module}"],
                          capture_output=True).returncode == 0
