#!/usr/bin/env bash
# varo.dask on local clusters of 1, 2, 4 and 8 worker processes against varo.grid in one process
# with as many threads, on 10^7 samples onto 20000 x 16000 nodes (see dask_grid_bench.py; any of
# its options may follow, e.g. --samples 1e6 --columns 6000 --rows 5000 for a quick run). Needs
# the Python module built (cmake --build --preset default) and python3-dask,
# python3-distributed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARO_BUILD_DIR:-$root/build/default}"
if [[ ! -d "$build/python/varo" ]]; then
  echo "the Python module is not built in $build/python (cmake --build --preset default)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
PYTHONPATH="$build/python" exec /usr/bin/python3 "$root/bench/dask_grid_bench.py" \
  --samples 1e7 --columns 20000 --rows 16000 --workers 1 2 4 8 --chunks 2048 --zarr "$@"
