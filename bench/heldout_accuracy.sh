#!/usr/bin/env bash
# Accuracy at the validation samples of gstat's public benchmark data sets (Walker Lake, Jura,
# SIC 1997, SIC 2004): varo --method auto and its candidates beside gstat's ordinary kriging
# and inverse distance and GMT's surface. Builds the varo tool when it is missing, then runs
# bench/heldout_accuracy.py (options pass through, e.g. --sets jura_ni,sic97 --keep DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
varo=${VARO:-build/default/cli/varo}
if [ ! -x "$varo" ]; then
  cmake --preset default > /dev/null
  cmake --build --preset default -j 8 --target varo_cli > /dev/null
fi
exec /usr/bin/python3 bench/heldout_accuracy.py --varo "$varo" "$@"
