#!/usr/bin/env bash
# Side by side: Varo's kriging gridder against the peers on the same samples in one run.
# Ordinary kriging, linear variogram gamma(h) = h, global neighbourhood, 200 x 160 cell-centre
# nodes over 0..10000 x 0..8000 (the peers' grid; see /work/shared/peers/README.md).
#   - NumPy/SciPy dual form (krige_numpy.py dual) with the machine's default BLAS;
#   - the same with OpenBLAS, loaded for that command only (LD_LIBRARY_PATH);
#   - gstat (krige_gstat.R) on the first NSUB nodes, its time extrapolated to the grid.
# Prints the times and the ratios, and fails when the answers disagree.
#
# Usage: bench/compare_kriging.sh [N=3000] [NSUB=400]
# Environment: BUILD_DIR (default build/bench), PEERS (default /work/shared/peers),
#              OPENBLAS_DIR (a directory holding OpenBLAS's libblas.so.3 and liblapack.so.3;
#              fetched with apt-get download when unset and apt-get is available).
set -euo pipefail

N=${1:-3000}
NSUB=${2:-400}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/bench}
PEERS=${PEERS:-/work/shared/peers}
PY=/usr/bin/python3
BENCH=$BUILD_DIR/bench/kriging_bench
NODES=$((200 * 160))

if [[ ! -x $BENCH ]]; then
    echo "missing $BENCH: run cmake --preset bench && cmake --build --preset bench" >&2
    exit 1
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DATA=$WORK/data
"$PY" "$PEERS/gen_dataset.py" "$N" "$DATA" >/dev/null
echo "samples: $N (gen_dataset.py), nodes: 200 x 160"

json_field() { "$PY" -c "import json,sys; print(json.loads(sys.stdin.read().strip().splitlines()[-1])['$1'])"; }

# Varo: median of 5 runs, all threads and one thread; writes the grid of the all-thread run.
VARO_KRIGING_DATA=$DATA VARO_KRIGING_OUT=$WORK/varo.f64 "$BENCH" --benchmark_filter='BM_PeerGrid' \
    --benchmark_repetitions=5 --benchmark_format=json >"$WORK/varo.json" 2>/dev/null
read -r VARO VARO1 < <("$PY" - "$WORK/varo.json" <<'PYEOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
med = {r["run_name"]: r["real_time"] / 1000.0 for r in runs if r.get("aggregate_name") == "median"}
print(med["BM_PeerGrid/threads:0/real_time"], med["BM_PeerGrid/threads:1/real_time"])
PYEOF
)
printf "varo (all threads)        %8.3f s\n" "$VARO"
printf "varo (1 thread)           %8.3f s\n" "$VARO1"

check() {  # check NAME FILE: compare a peer's predictions with Varo's grid
    "$PY" - "$WORK/varo.f64" "$2" "$1" <<'PYEOF'
import sys
import numpy as np
ours = np.fromfile(sys.argv[1], dtype="<f8").reshape(160, 200)
name, path = sys.argv[3], sys.argv[2]
if path.endswith(".npy"):
    theirs, mine = np.load(path).ravel(), ours.ravel()
else:  # gstat csv: x, y, prediction of its subset of nodes
    rows = np.loadtxt(path, delimiter=",", skiprows=1)
    i = np.rint((rows[:, 0] - 25.0) / 50.0).astype(int)
    j = np.rint((rows[:, 1] - 25.0) / 50.0).astype(int)
    theirs, mine = rows[:, 2], ours[j, i]
rel = np.max(np.abs(mine - theirs) / np.maximum(np.abs(theirs), 1e-300))
print(f"  {name}: {len(theirs)} nodes compared, largest relative difference {rel:.2e}")
sys.exit(0 if rel < 1e-6 else 1)
PYEOF
}

FAIL=0
NUMPY=$("$PY" "$PEERS/krige_numpy.py" "$DATA" dual --nx 200 --ny 160 --reps 3 --out "$WORK/numpy.npy" | json_field total_s)
printf "numpy dual, default BLAS  %8.3f s   ratio %6.1f x (target >= 10)\n" "$NUMPY" "$("$PY" -c "print($NUMPY/$VARO)")"
check "numpy" "$WORK/numpy.npy" || { echo "  DISAGREES with numpy" >&2; FAIL=1; }

if [[ -z ${OPENBLAS_DIR:-} ]] && command -v apt-get >/dev/null; then
    (cd "$WORK" && apt-get download libopenblas0-pthread >/dev/null 2>&1 &&
        dpkg -x libopenblas0-pthread*.deb ob) || true
    OPENBLAS_DIR=$WORK/ob/usr/lib/x86_64-linux-gnu/openblas-pthread
fi
if [[ -n ${OPENBLAS_DIR:-} && -e $OPENBLAS_DIR/libblas.so.3 ]]; then
    OB=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE LD_LIBRARY_PATH="$OPENBLAS_DIR" \
        "$PY" "$PEERS/krige_numpy.py" "$DATA" dual --nx 200 --ny 160 --reps 3 --out "$WORK/openblas.npy" |
        json_field total_s)
    printf "numpy dual, OpenBLAS      %8.3f s   ratio %6.1f x (target >= 3)\n" "$OB" "$("$PY" -c "print($OB/$VARO)")"
    check "numpy/OpenBLAS" "$WORK/openblas.npy" || { echo "  DISAGREES with numpy/OpenBLAS" >&2; FAIL=1; }
else
    echo "numpy dual, OpenBLAS      not available"
fi

if command -v Rscript >/dev/null && Rscript -e 'library(gstat)' >/dev/null 2>&1; then
    GS=$(Rscript "$PEERS/krige_gstat.R" "$DATA" 1 "$NSUB" "$WORK/gstat.csv" | json_field median_s)
    GSALL=$("$PY" -c "print($GS*$NODES/$NSUB)")
    printf "gstat, %d nodes %8.3f s, grid extrapolated %8.1f s   ratio %7.0f x (target >= 300)\n" \
        "$NSUB" "$GS" "$GSALL" "$("$PY" -c "print($GSALL/$VARO)")"
    check "gstat" "$WORK/gstat.csv" || { echo "  DISAGREES with gstat" >&2; FAIL=1; }
else
    echo "gstat                     not installed"
fi
exit $FAIL
