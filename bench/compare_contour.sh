#!/usr/bin/env bash
# Times the multi-level contour tracer beside contourpy on the same 4000 x 4000 grid and 50
# levels, in one run, and prints the ratios; then the filled contours (51 bands) beside
# contourpy's filled contours with the same four-triangle split, which must give the same
# polygons, rings and points. The peer writes the grid (GeoTIFF) and the levels;
# gdal_translate turns the GeoTIFF into raw doubles that contour_bench reads. Without the peer
# (python3-contourpy, python3-numpy, python3-gdal, gdal-bin) only our side runs, on the same
# surface computed in C++.
#
# Usage: bench/compare_contour.sh [OUTDIR] [REPS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/bench/contour_compare}
reps=${2:-3}
peers=${VARO_PEERS_DIR:-}
if [[ -z "$peers" ]]; then
  for d in "$root/../shared/peers" /work/shared/peers; do
    [[ -f "$d/contour_py.py" ]] && peers=$d && break
  done
fi
python=/usr/bin/python3

bench=$root/build/bench/bench/contour_bench
if [[ ! -x "$bench" ]]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target contour_bench)
fi
mkdir -p "$out"

have_peer=0
if [[ -n "$peers" ]] && command -v gdal_translate >/dev/null &&
   "$python" -c "import contourpy, numpy; from osgeo import gdal" 2>/dev/null; then
  have_peer=1
fi

if ((have_peer)); then
  echo "== peer data: $out (grid.tif, levels.txt)"
  "$python" "$peers/contour_py.py" make "$out"
  gdal_translate -q -of ENVI "$out/grid.tif" "$out/grid.f64"
  export VARO_CONTOUR_GRID=$out/grid.f64 VARO_CONTOUR_LEVELS=$out/levels.txt
else
  echo "== contourpy or GDAL not installed: timing Varo alone on the surface computed in C++"
fi

echo "== varo contour_bench ($reps repetitions)"
"$bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/varo.json" --benchmark_out_format=json

if ((have_peer)); then
  echo "== contourpy ($reps repetitions)"
  "$python" "$peers/contour_py.py" time "$out" "$reps" | tee "$out/peer.jsonl"
  "$python" "$root/bench/peers/contour_bands_contourpy.py" "$peers" "$reps" |
    tee "$out/peer_bands.jsonl"
fi

"$python" - "$out" "$have_peer" <<'PY'
import json, sys
out, have_peer = sys.argv[1], sys.argv[2] == "1"
varo = {}
bands = {}
for b in json.load(open(f"{out}/varo.json"))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    if b["run_name"].startswith("BM_TraceBands"):
        bands[int(b["threads"])] = (b["real_time"], int(b["polygons"]), int(b["rings"]),
                                    int(b["points"]))
    else:
        varo[int(b["threads"])] = (b["real_time"], int(b["lines"]), int(b["points"]))
print()
print(f"{'bands':34} {'polygons':>8} {'rings':>6} {'points':>9} {'seconds':>8}")
for threads, (seconds, polygons, rings, points) in sorted(bands.items()):
    print(f"{f'varo {threads} threads':34} {polygons:8d} {rings:6d} {points:9d} {seconds:8.3f}")
if have_peer:
    filled = json.loads(open(f"{out}/peer_bands.jsonl").readline())
    print(f"{filled['what']:34} {filled['polygons']:8d} {filled['rings']:6d} "
          f"{filled['points']:9d} {filled['median_s']:8.3f}")
    one_bands = bands[1]
    print(f"contourpy filled / varo bands 1 thread:     {filled['median_s'] / one_bands[0]:.2f}")
    print(f"contourpy filled / varo bands {max(bands)} threads:   "
          f"{filled['median_s'] / bands[max(bands)][0]:.2f}")
    if one_bands[1:] != (filled["polygons"], filled["rings"], filled["points"]):
        print(f"filled contours disagree: varo {one_bands[1:]}, contourpy "
              f"{(filled['polygons'], filled['rings'], filled['points'])}", file=sys.stderr)
        sys.exit(1)
one = varo[1]
many_threads = max(varo)
many = varo[many_threads]
print()
print(f"{'what':34} {'lines':>7} {'points':>9} {'seconds':>8}")
print(f"{'varo 1 thread':34} {one[1]:7d} {one[2]:9d} {one[0]:8.3f}")
print(f"{f'varo {many_threads} threads':34} {many[1]:7d} {many[2]:9d} {many[0]:8.3f}")
if not have_peer:
    sys.exit(0)
peer = {}
for line in open(f"{out}/peer.jsonl"):
    r = json.loads(line)
    peer[r["what"]] = r
for what, r in peer.items():
    if "lines" in r:
        print(f"{what:34} {r['lines']:7d} {r['points']:9d} {r['median_s']:8.3f}")
serial = peer["contourpy serial"]
print()
print(f"varo 1 thread / contourpy serial:           {one[0] / serial['median_s']:.3f}  (target <= 1.5)")
print(f"contourpy serial / varo {many_threads} threads:        {serial['median_s'] / many[0]:.2f}  (target >= 5)")
# Both trace the same connected lines; points differ by design (the tracer also emits the
# crossings on the cells' half-diagonals).
if one[1] != serial["lines"]:
    print(f"line counts disagree: varo {one[1]}, contourpy {serial['lines']}", file=sys.stderr)
    sys.exit(1)
PY
