#!/usr/bin/env bash
# Whole-process speed of reading large sample text: 1,000,000 samples (27 MB) as plain x,y,z
# lines (the library's reader), with a header line, semicolon-separated with decimal commas and
# tab-separated (the tool's field reader), each gridded onto 5 x 5 nodes so that the reading is
# what is timed. Fails when the four grids are not the same bytes. --other VARO times another
# varo binary (an older build) on the plain file beside this one.
#
#   bench/sample_text_speed.sh [--samples 1000000] [--runs 10] [--other PATH] [--data DIR]
#
# Needs hyperfine; builds the varo tool when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
samples=1000000
runs=10
other=
data=${TMPDIR:-/tmp}/varo-sample-text-speed
while (($#)); do
  case "$1" in
    --samples) samples=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --other) other=$(realpath "$2"); shift 2 ;;
    --data) data=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
command -v hyperfine > /dev/null || { echo "sample_text_speed: hyperfine is not installed" >&2; exit 1; }
varo=${VARO:-build/default/cli/varo}
if [ ! -x "$varo" ]; then
  cmake --preset default > /dev/null
  cmake --build --preset default -j 8 --target varo_cli > /dev/null
fi
varo=$(realpath "$varo")
mkdir -p "$data"
cd "$data"

/usr/bin/python3 - "$samples" <<'EOF'
import random, sys
n = int(sys.argv[1])
random.seed(1)
with open("plain.csv", "w") as plain, open("header.csv", "w") as header, \
     open("semicolon.txt", "w") as semicolon, open("tab.tsv", "w") as tab:
    header.write("x,y,z\n")
    semicolon.write("x;y;z\n")
    for _ in range(n):
        x, y = random.uniform(0, 10000), random.uniform(0, 10000)
        row = ("%.3f" % x, "%.3f" % y, "%.4f" % (1000 + 0.05 * x - 0.03 * y + random.gauss(0, 1)))
        plain.write(",".join(row) + "\n")
        header.write(",".join(row) + "\n")
        semicolon.write(";".join(v.replace(".", ",") for v in row) + "\n")
        tab.write("\t".join(row) + "\n")
EOF

commands=()
for file in plain.csv header.csv semicolon.txt tab.tsv; do
  commands+=(-n "$file" "$varo grid $file --step 2500 -q -o ${file%.*}.dfg")
done
if [ -n "$other" ]; then
  commands+=(-n "plain.csv, $other" "$other grid plain.csv --step 2500 -q -o other.dfg")
fi
hyperfine -N -w 2 -r "$runs" "${commands[@]}"
for grid in header semicolon tab; do
  cmp plain.dfg "$grid.dfg" || { echo "sample_text_speed: $grid.dfg differs from plain.dfg" >&2; exit 1; }
done
