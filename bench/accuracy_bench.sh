#!/usr/bin/env bash
# Accuracy of the gridders against the true surface of the synthetic data sets: builds the varo
# tool when it is missing, then runs bench/accuracy_bench.py (all its options pass through, e.g.
# --sizes 100,300,1000 --step 10 --data DIR). Prints a Markdown table; fails when a gridder fails
# or its grid does not line up with the truth nodes.
set -euo pipefail
cd "$(dirname "$0")/.."
varo=${VARO:-build/default/cli/varo}
if [ ! -x "$varo" ]; then
  cmake --preset default > /dev/null
  cmake --build --preset default -j 8 --target varo_cli > /dev/null
fi
exec /usr/bin/python3 bench/accuracy_bench.py --varo "$varo" "$@"
