#!/usr/bin/env bash
# Side by side: local-neighbourhood kriging by Varo and by the peers on the same job in one run.
# Ordinary kriging with the 32 nearest samples, spherical model plus nugget (gstat's
# vgm(150000, "Sph", 3000, 25)), estimate and variance, N samples of the faulted benchmark
# horizon (gen_dataset.py) onto the 1000 x 800 cell-centre nodes of step 10:
#   - Varo: the tool, `varo grid --method kriging --variogram ... --neighbours 32 --std`, the
#     whole process (reading the samples, writing both DFG grids) timed with hyperfine, on 1
#     thread and on every core;
#   - NumPy/SciPy (bench/peers/local_kriging_numpy.py: cKDTree, batched numpy.linalg.solve),
#     the whole process, 1 worker and a process per core;
#   - gstat krige(nmax = 32) on NSUB nodes spread over the grid (one thread), its krige() time
#     scaled per node (R's start and the reading of the samples left out, in gstat's favour).
# Prints microseconds per node and the ratios, and fails when the answers disagree (1e-6
# relative in estimate and variance: NumPy at every node, gstat at its nodes).
#
# Usage: bench/compare_kriging_local.sh [N=100000] [NSUB=5000]
# Needs hyperfine, python3-numpy and python3-scipy; gstat (r-cran-gstat) is compared where installed.
# Environment: BUILD_DIR (default build/bench), PEERS (default /work/shared/peers, for
#              gen_dataset.py), RUNS (hyperfine runs of the Varo and the all-core NumPy
#              commands, default 3; the others run once).
set -euo pipefail

N=${1:-100000}
NSUB=${2:-5000}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build/bench}
PEERS=${PEERS:-/work/shared/peers}
RUNS=${RUNS:-3}
PY=/usr/bin/python3
VARO=$BUILD_DIR/cli/varo
NX=1000 NY=800 STEP=10 NUGGET=25 SILL=150000 RANGE=3000 K=32
NODES=$((NX * NY))
# The NumPy peer's arguments for the same job.
GRID=(--nx "$NX" --ny "$NY" --step "$STEP" --nugget "$NUGGET" --sill "$SILL" --range "$RANGE"
      --neighbours "$K")
# The same nodes for the tool: the first at half a step from (0, 0).
TOOL=(--method kriging --variogram "nugget=$NUGGET,spherical:sill=$SILL,range=$RANGE"
      --neighbours "$K" --step "$STEP"
      --extent "$((STEP / 2)),$((NX * STEP - STEP / 2)),$((STEP / 2)),$((NY * STEP - STEP / 2))" -q)

if [[ ! -x $VARO ]]; then
    echo "missing $VARO: run cmake --preset bench && cmake --build --preset bench" >&2
    exit 1
fi
for tool in hyperfine; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$PY" "$PEERS/gen_dataset.py" "$N" "$WORK/data" >/dev/null
SAMPLES=$WORK/data/samples.csv
echo "samples: $N (gen_dataset.py), nodes: $NX x $NY, $K nearest, spherical + nugget, $(nproc) cores"

# median_seconds JSON: the median of hyperfine's runs of its one command
median_seconds() { "$PY" -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['median'])" "$1"; }
per_node() { "$PY" -c "import sys; print(f'{float(sys.argv[1]) * 1e6 / float(sys.argv[2]):.3f}')" "$1" "$2"; }
ratio() { "$PY" -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.1f}')" "$1" "$2"; }
time_it() {  # time_it RUNS JSON COMMAND...: hyperfine, no shell, output dropped
    local runs=$1 json=$2
    shift 2
    hyperfine -N --style none --runs "$runs" --export-json "$json" -- "$(printf '%q ' "$@")" >/dev/null
}

CORES=$(nproc)
# DFG grids: the tool's own binary format, doubles unchanged after a 99-byte header, rows from
# the south (the peers write raw arrays too: .npy, and gstat a CSV of its nodes).
for threads in 1 "$CORES"; do
    time_it "$RUNS" "$WORK/varo$threads.json" "$VARO" grid "$SAMPLES" "${TOOL[@]}" \
        --threads "$threads" -o "$WORK/z$threads.dfg" --std "$WORK/sd$threads.dfg"
done
for grid in z sd; do
    cmp -s "$WORK/${grid}1.dfg" "$WORK/$grid$CORES.dfg" ||
        { echo "Varo: 1 thread and every core give other grids" >&2; exit 1; }
done
# Estimates, then variances, row by row from the south.
"$PY" - "$WORK" "$NX" "$NY" "$CORES" <<'PYEOF'
import sys
import numpy as np
work, nx, ny, cores = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
z, sd = (np.fromfile(f"{work}/{g}{cores}.dfg", dtype="<f8", offset=99).reshape(ny, nx)
         for g in ("z", "sd"))
z, sd = (np.where(a == -999999.0, np.nan, a) for a in (z, sd))
np.stack([z, sd * sd]).astype("<f8").tofile(f"{work}/varo.f64")
PYEOF
VARO1=$(per_node "$(median_seconds "$WORK/varo1.json")" "$NODES")
VARO=$(per_node "$(median_seconds "$WORK/varo$CORES.json")" "$NODES")
printf "varo, 1 thread            %9.3f us/node\n" "$VARO1"
printf "varo, every core          %9.3f us/node\n" "$VARO"

check() {  # check NAME FILE: compare a peer's estimates and variances with Varo's grid
    "$PY" - "$WORK/varo.f64" "$2" "$1" "$NODES" <<'PYEOF'
import sys
import numpy as np
ours = np.fromfile(sys.argv[1], dtype="<f8").reshape(2, int(sys.argv[4]))
path, name = sys.argv[2], sys.argv[3]
if path.endswith(".npy"):
    theirs = np.load(path).reshape(2, -1)
    mine = ours
else:  # gstat csv: node, pred, var
    rows = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    theirs = rows[:, 1:].T
    mine = ours[:, rows[:, 0].astype(int)]
worst = [np.max(np.abs(mine[k] - theirs[k]) / np.abs(theirs[k])) for k in (0, 1)]
print(f"  {name}: {theirs.shape[1]} nodes compared, largest relative difference "
      f"{worst[0]:.1e} (estimate), {worst[1]:.1e} (variance)")
sys.exit(0 if max(worst) < 1e-6 else 1)
PYEOF
}

FAIL=0
time_it 1 "$WORK/numpy1.json" "$PY" "$ROOT/bench/peers/local_kriging_numpy.py" "$SAMPLES" \
    "$WORK/numpy1.npy" "${GRID[@]}" --workers 1
time_it "$RUNS" "$WORK/numpy.json" "$PY" "$ROOT/bench/peers/local_kriging_numpy.py" "$SAMPLES" \
    "$WORK/numpy.npy" "${GRID[@]}" --workers 0
NUMPY1=$(per_node "$(median_seconds "$WORK/numpy1.json")" "$NODES")
NUMPY=$(per_node "$(median_seconds "$WORK/numpy.json")" "$NODES")
printf "numpy, 1 process          %9.3f us/node   ratio %6.1f x\n" "$NUMPY1" "$(ratio "$NUMPY1" "$VARO1")"
printf "numpy, a process per core %9.3f us/node   ratio %6.1f x\n" "$NUMPY" "$(ratio "$NUMPY" "$VARO")"
check "numpy" "$WORK/numpy.npy" || { echo "  DISAGREES with numpy" >&2; FAIL=1; }

if command -v Rscript >/dev/null && Rscript -e 'library(gstat); library(sp)' >/dev/null 2>&1; then
    GS=$(Rscript "$ROOT/bench/peers/local_kriging_gstat.R" "$SAMPLES" "$NSUB" "$WORK/gstat.csv" \
        "$NX" "$NY" "$STEP" "$NUGGET" "$SILL" "$RANGE" "$K" |
        "$PY" -c "import json,sys; print(json.loads(sys.stdin.read())['krige_s'])")
    GSNODE=$(per_node "$GS" "$NSUB")
    printf "gstat, 1 thread, %d nodes %9.3f us/node   ratio %6.1f x (against 1 thread), %6.1f x (every core)\n" \
        "$NSUB" "$GSNODE" "$(ratio "$GSNODE" "$VARO1")" "$(ratio "$GSNODE" "$VARO")"
    check "gstat" "$WORK/gstat.csv" || { echo "  DISAGREES with gstat" >&2; FAIL=1; }
else
    echo "gstat                     not installed (Debian r-cran-gstat)"
fi
exit $FAIL
