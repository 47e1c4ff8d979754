#!/usr/bin/env bash
# `tarnvue preview` end to end on the synthetic project (schema.js, 200 card
# scripts and a page.js whose page places every card): the binary is run
# several times and its mean time printed, with the split of one process
# (script run, conversion, validation, writing) from preview_timer. When
# node is installed, the same framework sources and project scripts are
# evaluated under node (bench/lib/node_eval.js) in the same run and the
# ratio preview/node printed. Held to: preview <= node. The figures are
# recorded in bench/README.md.
#   usage: bench/preview_bench.sh <build-dir> [runs]
set -euo pipefail
BUILD_DIR="${1:-build}"
RUNS="${2:-5}"
CARDS=200
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

if ! out=$(cmake --build "$BUILD_DIR" --target tarnvue preview_timer -j4 2>&1); then
  echo "$out" >&2
  exit 1
fi

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PROJ="$TMP/project"
"$ROOT/bench/lib/synthetic_project.sh" "$PROJ" "$CARDS" page
export TARNCTL_USAGE_STATS=0

# Mean wall time in ms of RUNS runs of a command (after one warm-up run,
# which must succeed).
mean_ms() {
  "$@" >/dev/null
  local start end
  start=$(date +%s%N)
  for ((r = 0; r < RUNS; r++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / RUNS / 1000))
}

preview_us=$(mean_ms "$BUILD_DIR/tarnvue" preview "$PROJ")
awk -v t="$preview_us" -v c="$CARDS" -v n="$RUNS" \
  'BEGIN { printf "preview end to end: %.1f ms per run (%d card scripts, a page placing all, %d runs)\n", t / 1000, c, n }'
"$BUILD_DIR/preview_timer" "$PROJ" "$RUNS"

if ! command -v node >/dev/null 2>&1; then
  echo "node: not installed, no comparison"
  exit 0
fi
echo "node: $(node "$ROOT/bench/lib/node_eval.js" "$ROOT/js" "$PROJ")"
node_us=$(mean_ms node "$ROOT/bench/lib/node_eval.js" "$ROOT/js" "$PROJ")
awk -v t="$node_us" -v v="$(node --version)" \
  'BEGIN { printf "node %s evaluating the same scripts: %.1f ms per run\n", v, t / 1000 }'
awk -v p="$preview_us" -v n="$node_us" 'BEGIN {
  ratio = p / n
  printf "ratio preview/node: %.3f\n", ratio
  if (ratio <= 1) { print "held to: <= 1 PASS"; exit 0 }
  print "held to: <= 1 FAIL"; exit 1
}'
