#!/usr/bin/env bash
# Whole-process speed and peak memory of the minimum-curvature gridder beside GMT surface, on the
# faulted benchmark horizon (peers/gen_dataset.py): 10,000 and 200,000 samples onto 1001 x 1001
# and 4001 x 4001 nodes over x 0..10000, y 0..8000, tension 0.25 and the default convergence
# limit on both sides (1e-4 of the rms about the best-fitting plane). Varo runs on one thread,
# on every core, and on every core with the three faults; GMT surface (one thread) has no
# faults. Timings by hyperfine (--runs, default 3; medians), memory by /usr/bin/time -v.
#
#   bench/mincurv_speed.sh [--sizes 10000,200000] [--grids 1001,4001] [--runs 3] [--data DIR]
#
# Needs gmt and hyperfine; builds the varo tool when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=10000,200000
grids=1001,4001
runs=3
data=${TMPDIR:-/tmp}/varo-mincurv-speed
generator=${GENERATOR:-../shared/peers/gen_dataset.py}
while (($#)); do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --grids) grids=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in gmt hyperfine; do
  command -v "$tool" > /dev/null || { echo "mincurv_speed: $tool is not installed" >&2; exit 1; }
done
varo=${VARO:-build/default/cli/varo}
if [ ! -x "$varo" ]; then
  cmake --preset default > /dev/null
  cmake --build --preset default -j 8 --target varo_cli > /dev/null
fi
varo=$(realpath "$varo")
mkdir -p "$data"

peak() {  # peak resident set of a command, in MB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ {printf "%.0f", $6 / 1024}'
}

echo "| samples | nodes | run | median s | gmt s / this s | peak MB |"
echo "|---:|---:|---|---:|---:|---:|"
IFS=, read -ra size_list <<< "$sizes"
IFS=, read -ra grid_list <<< "$grids"
for n in "${size_list[@]}"; do
  d="$data/n$n"
  [ -f "$d/samples.csv" ] || /usr/bin/python3 "$generator" "$n" "$d" > /dev/null
  for nodes in "${grid_list[@]}"; do
    dx=$(awk -v c="$nodes" 'BEGIN { printf "%.10g", 10000 / (c - 1) }')
    dy=$(awk -v c="$nodes" 'BEGIN { printf "%.10g", 8000 / (c - 1) }')
    out="$data/out_${n}_$nodes"
    mkdir -p "$out"
    gmt_cmd="gmt surface $d/samples.xyz -R0/10000/0/8000 -I$dx/$dy -T0.25 -G$out/gmt.nc"
    base="$varo grid $d/samples.csv --method mincurv --tension 0.25 --step $dx,$dy"
    base+=" --extent 0,10000,0,8000 -q"
    declare -A cmds=(
      ["gmt surface, 1 thread"]="$gmt_cmd"
      ["varo mincurv, 1 thread"]="$base --threads 1 -o $out/one.dfg"
      ["varo mincurv, all cores"]="$base -o $out/all.dfg"
      ["varo mincurv, all cores, faults"]="$base --faults $d/faults.txt -o $out/faults.dfg"
    )
    order=("gmt surface, 1 thread" "varo mincurv, 1 thread" "varo mincurv, all cores"
           "varo mincurv, all cores, faults")
    json="$out/times.json"
    args=()
    for name in "${order[@]}"; do
      args+=(-n "$name" "${cmds[$name]}")
    done
    # GMT writes its gmt.history into the working folder: run everything inside the output one.
    (cd "$out" && hyperfine -N --runs "$runs" --export-json "$json" "${args[@]}" > /dev/null 2>&1)
    for name in "${order[@]}"; do
      median=$(/usr/bin/python3 -c "import json,sys; r={x['command']: x['median'] for x in json.load(open('$json'))['results']}; print(f\"{r['$name']:.2f}\")")
      gmt_median=$(/usr/bin/python3 -c "import json; r={x['command']: x['median'] for x in json.load(open('$json'))['results']}; print(r['gmt surface, 1 thread'])")
      ratio=$(awk -v a="$gmt_median" -v b="$median" 'BEGIN { printf "%.2f", a / b }')
      # shellcheck disable=SC2086
      mem=$(cd "$out" && peak ${cmds[$name]})
      echo "| $n | ${nodes} x ${nodes} | $name | $median | $ratio | $mem |"
    done
    unset cmds
  done
done
