#!/usr/bin/env bash
# Side by side timing of the octant-search gridder against its peers on the same synthetic
# faulted data sets: GMT nearneighbor (-N8, eight sectors) and gdal_grid invdist (two points per
# quadrant), each on one thread, and Varo on one thread and on all cores. Prints the times, the
# ratios, and a sanity check of the answers (correlation of Varo's grid with each peer's over the
# nodes both define); fails loudly when they disagree.
#
# Usage: bench/compare_gridding.sh [BENCH_BINARY] [CONFIG ...]
#   BENCH_BINARY  the xpand_bench executable (default build/bench/bench/xpand_bench)
#   CONFIG        SAMPLES:COLUMNS, e.g. 1000:1000 10000:1000 1000:2000 (default those three);
#                 COLUMNS 1000 is the 1000 x 800 grid of step 10, 2000 the 2000 x 1600 of step 5
# Environment: VARO_BENCH_DATA (data directory, default a temporary one), VARO_GEN_DATASET (the
# generator, default /work/shared/peers/gen_dataset.py), VARO_REPEAT (Varo's runs per figure,
# the best counts; default 3: a busy machine slows single runs of a fraction of a second by half
# and more, while the peers' runs of seconds even such hiccups out).
set -euo pipefail

bench=${1:-build/bench/bench/xpand_bench}
shift || true
configs=("$@")
repeat=${VARO_REPEAT:-3}
if [ ${#configs[@]} -eq 0 ]; then
  configs=(1000:1000 10000:1000 1000:2000)
fi
[ -x "$bench" ] || { echo "no benchmark binary at $bench (cmake --preset bench && cmake --build --preset bench)" >&2; exit 2; }
generator=$(realpath "${VARO_GEN_DATASET:-/work/shared/peers/gen_dataset.py}")
data=${VARO_BENCH_DATA:-$(mktemp -d /tmp/varo_compare.XXXXXX)}
export VARO_BENCH_DATA=$data
work=$(mktemp -d /tmp/varo_compare_out.XXXXXX)
trap 'rm -rf "$work"' EXIT
bench=$(realpath "$bench")
data=$(realpath "$data")
export VARO_BENCH_DATA=$data
cd "$work"  # GMT leaves its history file in the working directory

have() { command -v "$1" > /dev/null 2>&1; }
seconds() { # runs the command, prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
varo_seconds() { # samples columns faults threads -> seconds (best of VARO_REPEAT runs)
  local filter="^Xpand/samples:$1/grid:$2x$(( $2 * 4 / 5 ))/faults:$3/threads:$4/"
  "$bench" --benchmark_filter="$filter" --benchmark_repetitions="$repeat" \
    --benchmark_format=json 2> /dev/null |
    /usr/bin/python3 -c 'import json,sys; b=json.JSONDecoder().raw_decode(sys.stdin.read())[0]["benchmarks"]; print(min(x["real_time"] for x in b if x.get("run_type", "iteration") == "iteration")/1000.0)'
}
correlation() { # two "x y z" files -> correlation over nodes defined in both
  /usr/bin/python3 - "$1" "$2" << 'PY'
import math, sys
def load(path):
    out = {}
    for line in open(path):
        p = line.split()
        if len(p) < 3:
            continue
        try:
            z = float(p[2])
        except ValueError:
            continue
        if math.isnan(z) or z <= -999998 or abs(z) > 1e29:
            continue
        out[(round(float(p[0]), 1), round(float(p[1]), 1))] = z
    return out
a, b = load(sys.argv[1]), load(sys.argv[2])
keys = a.keys() & b.keys()
n = len(keys)
if n < 100:
    print("nan 0")
    sys.exit()
xs = [a[k] for k in keys]; ys = [b[k] for k in keys]
mx, my = sum(xs) / n, sum(ys) / n
sxy = sum((x - mx) * (y - my) for x, y in zip(xs, ys))
sxx = sum((x - mx) ** 2 for x in xs); syy = sum((y - my) ** 2 for y in ys)
print(f"{sxy / math.sqrt(sxx * syy):.4f} {n}")
PY
}

cores=$(nproc)
printf '%-8s %-10s %9s %9s %10s %10s %12s %12s %12s %12s\n' samples grid "gmt s" "gdal s" \
  "varo 1t s" "varo all s" "gmt/varo1" "gdal/varo1" "gmt/varoN" "gdal/varoN"
failed=0
for config in "${configs[@]}"; do
  n=${config%%:*}
  nx=${config##*:}
  ny=$(( nx * 4 / 5 ))
  step=$(( 10000 / nx ))
  dir=$data/n$n
  if [ ! -f "$dir/samples.csv" ]; then
    /usr/bin/python3 "$generator" "$n" "$dir" > /dev/null
  fi
  radius=$(/usr/bin/python3 -c "import math; print(round(5 * math.sqrt(10000 * 8000 / $n)))")

  VARO_BENCH_GRID_OUT=$work/varo.xyz repeat=1 varo_seconds "$n" "$nx" 0 1 > /dev/null
  v1=$(varo_seconds "$n" "$nx" 0 1)
  vn=$(varo_seconds "$n" "$nx" 0 "$cores")

  g=nan; d=nan
  if have gmt; then
    g=$(seconds gmt nearneighbor "$dir/samples.xyz" -R0/10000/0/8000 -I$step -r -S$radius -N8+m1 -G"$work/gmt.nc")
    gmt grd2xyz "$work/gmt.nc" > "$work/gmt.xyz"
    read -r c count <<< "$(correlation "$work/varo.xyz" "$work/gmt.xyz")"
    echo "  answers: varo vs gmt correlation $c over $count nodes"
    if [ "$c" = nan ] || (( $(echo "$c < 0.95" | bc -l) )); then failed=1; fi
  fi
  if have gdal_grid; then
    d=$(GDAL_NUM_THREADS=1 seconds gdal_grid -q -ot Float32 -txe 0 10000 -tye 0 8000 \
      -outsize "$nx" "$ny" \
      -a invdist:power=2:radius=$radius:max_points=8:max_points_per_quadrant=2:min_points=1:nodata=-999999 \
      -l samples "$dir/samples.vrt" "$work/gdal.tif")
    gdal_translate -q -of XYZ "$work/gdal.tif" "$work/gdal.xyz"
    read -r c count <<< "$(correlation "$work/varo.xyz" "$work/gdal.xyz")"
    echo "  answers: varo vs gdal correlation $c over $count nodes"
    if [ "$c" = nan ] || (( $(echo "$c < 0.95" | bc -l) )); then failed=1; fi
  fi
  ratio() { if [ "$1" = nan ]; then echo "-"; else echo "$1 / $2" | bc -l | xargs printf '%.1f'; fi; }
  printf '%-8s %-10s %9s %9s %10.3f %10.3f %12s %12s %12s %12s\n' "$n" "${nx}x$ny" \
    "$( [ "$g" = nan ] && echo - || printf '%.2f' "$g")" "$( [ "$d" = nan ] && echo - || printf '%.2f' "$d")" \
    "$v1" "$vn" "$(ratio "$g" "$v1")" "$(ratio "$d" "$v1")" "$(ratio "$g" "$vn")" "$(ratio "$d" "$vn")"
done
if [ "$failed" -ne 0 ]; then
  echo "Varo's grid disagrees with a peer's (correlation below 0.95)" >&2
  exit 1
fi
