#!/usr/bin/env bash
# Start-up cost of `tarnvue version` against a do-nothing program linked with
# the same libraries and flags. Prints both times, their ratio and the limit,
# and fails when the ratio is over it.
#   usage: bench/startup.sh <build-dir> [runs]
set -euo pipefail
BUILD_DIR="${1:-build}"
N="${2:-200}"
LIMIT="1.5"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac

cmake --build "$BUILD_DIR" --target tarnvue startup_baseline -j4 >/dev/null
TARNVUE="$BUILD_DIR/tarnvue"
BASELINE="$BUILD_DIR/startup_baseline"

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
export TARNCTL_USAGE_STATS=0 TARNCTL_CONFIG_DIR="$TMP/tarnctl"

# Total wall time of N runs, in nanoseconds.
time_runs() {
  local start end i
  start=$(date +%s%N)
  for ((i = 0; i < N; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $((end - start))
}

"$TARNVUE" version >/dev/null
"$BASELINE" >/dev/null
t_base=$(time_runs "$BASELINE")
t_tv=$(time_runs "$TARNVUE" version)

awk -v n="$N" -v b="$t_base" -v t="$t_tv" -v limit="$LIMIT" 'BEGIN {
  ratio = t / b
  printf "runs: %d\n", n
  printf "baseline:        %.3f ms per run\n", b / n / 1e6
  printf "tarnvue version: %.3f ms per run\n", t / n / 1e6
  printf "ratio: %.2f\n", ratio
  printf "held to: < %s\n", limit
  exit (ratio < limit) ? 0 : 1
}'
