#!/usr/bin/env bash
# End-to-end cost of a run: generates a synthetic project (schema.js and 200
# card scripts), runs it through build/run-project several times and prints
# the time per card script. The figure is recorded in bench/README.md.
#   usage: bench/run_project_bench.sh <build-dir> [runs]
set -euo pipefail
BUILD_DIR="${1:-build}"
RUNS="${2:-5}"
CARDS=200
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac

if ! out=$(cmake --build "$BUILD_DIR" --target run-project -j4 2>&1); then
  echo "$out" >&2
  exit 1
fi
RUNNER="$BUILD_DIR/run-project"

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PROJ="$TMP/project"
"$(dirname "$0")/lib/synthetic_project.sh" "$PROJ" "$CARDS"

"$RUNNER" "$PROJ" >/dev/null  # warm-up, and fail early when the run fails
start=$(date +%s%N)
for ((r = 0; r < RUNS; r++)); do "$RUNNER" "$PROJ" >/dev/null; done
end=$(date +%s%N)

awk -v n="$RUNS" -v c="$CARDS" -v t="$((end - start))" 'BEGIN {
  per_run = t / n / 1e6
  printf "card scripts: %d, runs: %d\n", c, n
  printf "run-project: %.1f ms per run\n", per_run
  printf "per card script: %.3f ms\n", per_run / c
}'
