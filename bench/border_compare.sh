#!/usr/bin/env bash
# Whole-process time of the demo job (data/samples.csv, step 20, octant search) with the demo
# border (12 vertices) and with the same outline drawn with 100,000 and 1,000,000 vertices: each
# edge cut into pieces whose ends are written to 0.01 m, every node of the grid that lies on the
# edge kept as an exact vertex. Nodes off an edge lie at least 0.1 m from it, so the three runs
# must write the same grid, and the script fails if they do not. Timings by hyperfine (--runs,
# default 20; means), the ratio to the demo border beside each.
#
#   bench/border_compare.sh [--runs 20] [--threads N]
#
# Needs hyperfine and python3; builds the varo tool when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=20
threads=""
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --threads) threads="--threads $2"; shift 2 ;;
    *) echo "border_compare: unknown option $1 (known: --runs N, --threads N)" >&2; exit 2 ;;
  esac
done
for tool in hyperfine python3; do
  command -v "$tool" > /dev/null || { echo "border_compare: $tool is not installed" >&2; exit 1; }
done
varo=${VARO:-build/default/cli/varo}
if [ ! -x "$varo" ]; then
  cmake --preset default > /dev/null
  cmake --build --preset default -j 8 --target varo_cli > /dev/null
fi
varo=$(realpath "$varo")
work=$(mktemp -d "${TMPDIR:-/tmp}/varo-border-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The demo outline with `total` vertices. The grid's nodes lie on multiples of 20 m from the
# outline's lower left corner; edge e holds gcd(|dx| / 20, |dy| / 20) node steps, so its piece
# count is a multiple of that and every node on the edge is a piece end, written exactly.
python3 - data/border.csv "$work" <<'EOF'
import math, sys
source, folder = sys.argv[1], sys.argv[2]
ring = [tuple(map(float, line.split(","))) for line in open(source) if line.strip()]
x0 = min(p[0] for p in ring)
y0 = min(p[1] for p in ring)
n = len(ring)
edges = [(ring[e], ring[(e + 1) % n]) for e in range(n)]
steps = [math.gcd(round(abs(b[0] - a[0]) / 20), round(abs(b[1] - a[1]) / 20)) for a, b in edges]
lengths = [math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in edges]
for total, name in ((100_000, "border_100k.csv"), (1_000_000, "border_1m.csv")):
    pieces = [max(s, s * round(total * l / sum(lengths) / s)) for s, l in zip(steps, lengths)]
    rest = total - sum(pieces)  # to the longest edge whose node steps divide it
    fit = max((e for e in range(n) if rest % steps[e] == 0), key=lambda e: lengths[e])
    pieces[fit] += rest
    assert all(p % s == 0 for p, s in zip(pieces, steps)) and sum(pieces) == total, pieces
    with open(f"{folder}/{name}", "w") as out:
        for (a, b), m, s in zip(edges, pieces, steps):
            for k in range(m):
                if k % (m // s) == 0:  # a node of the edge: exact
                    j = k // (m // s)
                    x = a[0] + j * (b[0] - a[0]) / s
                    y = a[1] + j * (b[1] - a[1]) / s
                    assert (x - x0) % 20 == 0 and (y - y0) % 20 == 0
                    out.write(f"{x:.1f},{y:.1f}\n")
                else:
                    out.write(f"{a[0] + k * (b[0] - a[0]) / m:.2f},"
                              f"{a[1] + k * (b[1] - a[1]) / m:.2f}\n")
EOF

cp data/border.csv "$work/border_demo.csv"
commands=()
for border in demo 100k 1m; do
  commands+=("$varo grid data/samples.csv --border $work/border_$border.csv --step 20 $threads --quiet -o $work/grid_$border.grd")
done
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/times.json" "${commands[@]}" > /dev/null
for border in 100k 1m; do
  if ! cmp -s "$work/grid_demo.grd" "$work/grid_$border.grd"; then
    echo "border_compare: the grid with the $border-vertex border differs from the demo border's" >&2
    exit 1
  fi
done
python3 - "$work/times.json" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["mean"]
print("| border | vertices | mean ms | sd ms | / demo border |")
print("|---|---:|---:|---:|---:|")
for (name, vertices), r in zip((("demo", "12"), ("100k", "100,000"), ("1m", "1,000,000")), results):
    print(f"| {name} | {vertices} | {r['mean'] * 1e3:.1f} | {r['stddev'] * 1e3:.1f} "
          f"| {r['mean'] / base:.2f} |")
EOF
echo "(the three grids are identical)"
