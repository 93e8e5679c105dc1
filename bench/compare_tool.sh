#!/usr/bin/env bash
# Whole-process comparison of the varo tool with its peers: each side runs as the program a user
# starts, on the same files, timed by hyperfine in one run of this script, which then prints the
# median times and the ratios (peer / varo: above 1, varo is faster) and fails loudly when the
# answers disagree.
#   gridding  1,000 and 10,000 samples of gen_dataset.py onto the 1000 x 800 cell centres of step
#             10, against gmt nearneighbor -N8+m1 with the peers' search radius 5 sqrt(area / N);
#             varo on 1 thread and on every core. Twice: both writing netCDF (GMT's default,
#             compressed netCDF-4; varo's through GDAL, also deflated), and both writing their
#             own uncompressed binary grid (GMT's native =bf floats, varo's DFG). Check:
#             correlation of the grids >= 0.95.
#   contour   contour_py.py's 4000 x 4000 grid at its 50 levels, against contourpy's serial tracer
#             (bench/peers/contour_npy.py, reading the same grid as a .npy and saving its lines
#             as .npz; varo writes GeoJSON). Check: the same number of lines.
#   DSAA      writing a 2000 x 1600 grid as a Surfer ASCII grid: varo grid -o .grd less the same
#             run with -o .dfg, against gdal_translate -of GSAG of that grid (as GeoTIFF). Check:
#             both files read back by GDAL hold the same values (within 1e-5) and blanks.
#   sparse    the 1,000 samples with local y moved to northings of 1,810,000 and one northing
#             missing its last whole digit: a grid of 123 x 20061 nodes at step 81.59, almost all
#             of it far from the samples. Check: correlation >= 0.95 where both define nodes.
#
# Usage: bench/compare_tool.sh [OUTDIR]
# Environment: VARO (the tool; default build/default/cli/varo), VARO_PEERS_DIR (gen_dataset.py
# and contour_py.py; default ../shared/peers or /work/shared/peers), VARO_RUNS (hyperfine runs of
# each command, default 3), VARO_SPARSE_RUNS (of the sparse case's one-thread varo, default
# VARO_RUNS).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
varo=$(realpath "${VARO:-$root/build/default/cli/varo}")
out=${1:-$root/build/bench/tool_compare}
runs=${VARO_RUNS:-3}
sparse_runs=${VARO_SPARSE_RUNS:-$runs}
python=/usr/bin/python3
peers=${VARO_PEERS_DIR:-}
if [[ -z "$peers" ]]; then
  for d in "$root/../shared/peers" /work/shared/peers; do
    [[ -f "$d/gen_dataset.py" && -f "$d/contour_py.py" ]] && peers=$d && break
  done
fi
[[ -x "$varo" ]] || { echo "no varo tool at $varo (cmake --build --preset default)" >&2; exit 2; }
[[ -n "$peers" ]] || { echo "no peers folder with gen_dataset.py and contour_py.py (VARO_PEERS_DIR)" >&2; exit 2; }
for tool in hyperfine gmt gdal_translate; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
"$python" -c "import numpy, contourpy; from osgeo import gdal" 2> /dev/null ||
  { echo "$python lacks numpy, contourpy or GDAL's bindings" >&2; exit 2; }
peers=$(realpath "$peers")
mkdir -p "$out"
out=$(realpath "$out")
cd "$out"  # GMT leaves its history file in the working folder
cores=$(nproc)

# hyperfine over labelled commands: JSON LABEL COMMAND [LABEL COMMAND ...]
timed() {
  local json=$1 count=$2
  shift 2
  local args=()
  while (($#)); do
    args+=(-n "$1" "$2")
    shift 2
  done
  hyperfine --runs "$count" --style basic --export-json "$json" "${args[@]}"
}

echo "== data in $out"
for n in 1000 10000; do
  [[ -f n$n/samples.csv ]] || "$python" "$peers/gen_dataset.py" "$n" "n$n" > /dev/null
done

# The answers of two grids GDAL reads (north-up, the same nodes): correlation where both are
# defined, or the largest difference and whether the blanks agree.
compare_grids() { # MODE A B
  "$python" - "$@" << 'PY'
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
mode, a_path, b_path = sys.argv[1:4]
def load(path):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    z = band.ReadAsArray().astype(np.float64)
    nodata = band.GetNoDataValue()
    defined = np.isfinite(z) & (z > -999998.0) & (np.abs(z) < 1e30)
    if nodata is not None:
        defined &= z != nodata
    return z, defined, ds.GetGeoTransform()
za, da, ga = load(a_path)
zb, db, gb = load(b_path)
if za.shape != zb.shape or not np.allclose(ga, gb, rtol=0, atol=1e-6 * max(1.0, abs(ga[1]))):
    print(f"the grids do not hold the same nodes: {za.shape} {ga} against {zb.shape} {gb}")
    sys.exit(1)
both = da & db
if mode == "values":
    largest = float(np.max(np.abs(za[both] - zb[both]))) if both.any() else 0.0
    same_blanks = bool((da == db).all())
    print(f"largest difference {largest:.2e} over {int(both.sum())} nodes, blanks "
          f"{'agree' if same_blanks else 'differ'}")
    sys.exit(0 if same_blanks and largest <= 1e-5 else 1)
r = float(np.corrcoef(za[both], zb[both])[0, 1]) if both.sum() > 100 else float("nan")
print(f"correlation {r:.4f} over {int(both.sum())} nodes defined by both")
sys.exit(0 if r >= 0.95 else 1)
PY
}

echo "== gridding onto 1000 x 800"
for n in 1000 10000; do
  radius=$("$python" -c "import math; print(round(5 * math.sqrt(10000 * 8000 / $n)))")
  grid="grid n$n/samples.csv --extent 5,9995,5,7995 --step 10 -q"
  timed gridding_$n.json "$runs" \
    "gmt nearneighbor -N8+m1" "gmt nearneighbor n$n/samples.xyz -R0/10000/0/8000 -I10 -r -S$radius -N8+m1 -Ggmt_n$n.nc" \
    "varo 1 thread" "$varo $grid --threads 1 -o varo_n$n.nc" \
    "varo $cores threads" "$varo $grid -o varo_n${n}_all.nc" \
    "gmt nearneighbor -N8+m1, =bf" "gmt nearneighbor n$n/samples.xyz -R0/10000/0/8000 -I10 -r -S$radius -N8+m1 -Ggmt_n$n.b=bf" \
    "varo 1 thread, .dfg" "$varo $grid --threads 1 -o varo_n$n.dfg" \
    "varo $cores threads, .dfg" "$varo $grid -o varo_n${n}_all.dfg"
  echo "  answers, $n samples: $(compare_grids correlation varo_n$n.nc gmt_n$n.nc)"
done

echo "== contouring 4000 x 4000 at 50 levels"
mkdir -p contour
[[ -f contour/grid.tif ]] || "$python" "$peers/contour_py.py" make contour
# The same doubles for both sides: grid.npy (rows from the south) and grid.dfg, and the node
# geometry the peer takes on its command line.
"$python" - contour << 'PY'
import struct, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
folder = sys.argv[1]
ds = gdal.Open(f"{folder}/grid.tif")
z = ds.GetRasterBand(1).ReadAsArray().astype(np.float64)[::-1].copy()
ny, nx = z.shape
x0, dx, _, top, _, minus_dy = ds.GetGeoTransform()
dy = -minus_dy
xmin, ymin = x0 + dx / 2, top - ny * dy + dy / 2
np.save(f"{folder}/grid.npy", z)
header = bytearray(99)
for offset, label in ((0, b"m=\n"), (7, b"n=\n"), (14, b"xmin=\n"), (28, b"ymin=\n"),
                      (42, b"  dx=\n"), (56, b"  dy=\n"), (70, b"zmin=\n"), (84, b"zmax=\n")):
    header[offset:offset + len(label)] = label
struct.pack_into("<i", header, 3, nx)
struct.pack_into("<i", header, 10, ny)
for offset, value in ((20, xmin), (34, ymin), (48, dx), (62, dy), (76, z.min()), (90, z.max())):
    struct.pack_into("<d", header, offset, float(value))
header[98] = 8
with open(f"{folder}/grid.dfg", "wb") as f:
    f.write(bytes(header))
    f.write(z.astype("<f8").tobytes())
with open(f"{folder}/geometry.txt", "w") as f:
    f.write(f"{xmin!r} {dx!r} {ymin!r} {dy!r}\n")
PY
read -r xmin dx ymin dy < contour/geometry.txt
levels=$(cat contour/levels.txt)
contour="contour contour/grid.dfg --levels $levels -q"
timed contour.json "$runs" \
  "contourpy serial" "$python $root/bench/peers/contour_npy.py contour/grid.npy $xmin $dx $ymin $dy contour/levels.txt contour/peer_lines.npz" \
  "varo 1 thread" "$varo $contour --threads 1 -o contour/varo_lines.geojson" \
  "varo $cores threads" "$varo $contour -o contour/varo_lines_all.geojson"
peer_lines=$("$python" "$root/bench/peers/contour_npy.py" contour/grid.npy "$xmin" "$dx" "$ymin" "$dy" \
  contour/levels.txt contour/peer_lines.npz | cut -d' ' -f1)
varo_lines=$("$varo" contour contour/grid.dfg --levels "$levels" -o contour/varo_lines.geojson |
  sed -n 's/.*: \([0-9]*\) contour lines.*/\1/p')
echo "  answers: varo $varo_lines lines, contourpy $peer_lines lines"
if [[ "$varo_lines" != "$peer_lines" ]]; then
  echo "the line counts disagree" >&2
  exit 1
fi

echo "== writing a 2000 x 1600 grid as Surfer ASCII (DSAA)"
mkdir -p dsaa
grid="grid n10000/samples.csv --extent 0,9995,0,7995 --step 5 -q"
[[ -f dsaa/grid.tif ]] || "$varo" $grid -o dsaa/grid.tif
timed dsaa.json "$runs" \
  "gdal_translate -of GSAG" "gdal_translate -q -of GSAG dsaa/grid.tif dsaa/gdal.grd" \
  "varo grid, .grd" "$varo $grid -o dsaa/varo.grd" \
  "varo grid, .dfg" "$varo $grid -o dsaa/varo.dfg"
echo "  answers: $(compare_grids values dsaa/varo.grd dsaa/gdal.grd)"

echo "== the sparse case: one northing missing a digit"
mkdir -p sparse
"$python" - n1000/samples.csv sparse << 'PY'
import math, sys
source, folder = sys.argv[1:3]
points = []
for line in open(source):
    x, y, z = line.strip().split(",")
    points.append((float(x), float(y) + 1810000.0, z))
x, y, z = points[0]
whole, fraction = f"{y:.3f}".split(".")
points[0] = (x, float(f"{whole[:-1]}.{fraction}"), z)  # 1813935.056 typed as 181393.056
with open(f"{folder}/samples.csv", "w") as csv, open(f"{folder}/samples.xyz", "w") as xyz:
    for x, y, z in points:
        csv.write(f"{x:.3f},{y:.3f},{z}\n")
        xyz.write(f"{x:.3f} {y:.3f} {z}\n")
xs = [p[0] for p in points]
ys = [p[1] for p in points]
step = math.ceil((max(ys) - min(ys)) / 20060 * 100) / 100
assert 122 * step >= max(xs) - min(xs)
x0, y0 = min(xs), min(ys)
with open(f"{folder}/geometry.txt", "w") as f:
    f.write(f"{x0:.3f} {x0 + 122 * step:.3f} {y0:.3f} {y0 + 20060 * step:.3f} {step}\n")
PY
read -r x0 x1 y0 y1 step < sparse/geometry.txt
grid="grid sparse/samples.csv --extent $x0,$x1,$y0,$y1 --step $step -q"
timed sparse.json "$runs" \
  "gmt nearneighbor -N8+m1" "gmt nearneighbor sparse/samples.xyz -R$x0/$x1/$y0/$y1 -I$step -S1414 -N8+m1 -Gsparse/gmt.nc" \
  "varo $cores threads" "$varo $grid -o sparse/varo_all.nc"
timed sparse_1.json "$sparse_runs" "varo 1 thread" "$varo $grid --threads 1 -o sparse/varo.nc"
echo "  answers: $(compare_grids correlation sparse/varo.nc sparse/gmt.nc)"

"$python" - "$out" "$cores" << 'PY'
import json, sys
out, cores = sys.argv[1], sys.argv[2]
def medians(name):
    return {r["command"]: r["median"] for r in json.load(open(f"{out}/{name}"))["results"]}
rows = []
for n in (1000, 10000):
    m = medians(f"gridding_{n}.json")
    rows.append((f"grid {n:,} samples, 1000 x 800, .nc", "gmt nearneighbor -N8+m1",
                 m["gmt nearneighbor -N8+m1"], m["varo 1 thread"], m[f"varo {cores} threads"]))
    rows.append((f"grid {n:,} samples, =bf / .dfg", "gmt nearneighbor -N8+m1",
                 m["gmt nearneighbor -N8+m1, =bf"], m["varo 1 thread, .dfg"],
                 m[f"varo {cores} threads, .dfg"]))
m = medians("contour.json")
rows.append(("contour 4000 x 4000, 50 levels", "contourpy serial", m["contourpy serial"],
             m["varo 1 thread"], m[f"varo {cores} threads"]))
m = medians("dsaa.json")
rows.append(("write DSAA 2000 x 1600 (.grd - .dfg)", "gdal_translate -of GSAG",
             m["gdal_translate -of GSAG"], m["varo grid, .grd"] - m["varo grid, .dfg"], None))
m = {**medians("sparse.json"), **medians("sparse_1.json")}
rows.append(("sparse 123 x 20061", "gmt nearneighbor -N8+m1", m["gmt nearneighbor -N8+m1"],
             m["varo 1 thread"], m[f"varo {cores} threads"]))
print()
print(f"{'case':40} {'peer':24} {'peer s':>8} {'varo 1t s':>10} {'varo ' + cores + 't s':>10}"
      f" {'peer/varo 1t':>13} {'peer/varo ' + cores + 't':>14}")
for case, peer, p, v1, vn in rows:
    many = f"{vn:10.3f}" if vn is not None else f"{'-':>10}"
    ratio_many = f"{p / vn:14.3g}" if vn is not None else f"{'-':>14}"
    print(f"{case:40} {peer:24} {p:8.3f} {v1:10.3f} {many} {p / v1:13.3g} {ratio_many}")
print("(median seconds of whole processes; a ratio above 1: varo is faster. The DSAA row's varo"
      " time is the difference of two whole runs, its writing alone.)")
PY
