#!/usr/bin/env bash
# `tarnvue preview` end to end on the generated projects of 200 and 1000
# cards (schema.js, the card scripts and a page.js placing every card; see
# bench/lib/synthetic_project.sh) against node evaluating the same framework
# sources and project scripts (bench/lib/node_eval.js), when node is
# installed. The two are run in turn, preview then node, RUNS times after a
# warm-up of each; the ratio preview/node is taken pair by pair and its
# median printed, so a machine whose speed drifts (other builds share it)
# moves both sides of a pair alike. Then the split of one run: the start-up
# of a process linked like tarnvue (startup_baseline, median of RUNS runs)
# and the parts of preview in one process (preview_timer: its first run, and
# the mean of the later ones). Held to: preview/node <= 0.5 at 200 cards and
# <= 1.0 at 1000 cards. The figures are recorded in bench/README.md.
#   usage: bench/preview_bench.sh <build-dir> [runs]
set -euo pipefail
BUILD_DIR="${1:-build}"
RUNS="${2:-9}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

if ! out=$(cmake --build "$BUILD_DIR" --target tarnvue preview_timer startup_baseline -j4 2>&1); then
  echo "$out" >&2
  exit 1
fi

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
export TARNCTL_USAGE_STATS=0 TARNCTL_CONFIG_DIR="$TMP/tarnctl"

# Wall time of one run of a command, in microseconds.
run_us() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# Median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

have_node=0
if command -v node >/dev/null 2>&1; then have_node=1; fi

"$BUILD_DIR/startup_baseline" >/dev/null
startup=$(for ((r = 0; r < RUNS; r++)); do run_us "$BUILD_DIR/startup_baseline"; done | median)

status=0
for CARDS in 200 1000; do
  case "$CARDS" in 200) GOAL=0.5 ;; *) GOAL=1.0 ;; esac
  PROJ="$TMP/p$CARDS"
  "$ROOT/bench/lib/synthetic_project.sh" "$PROJ" "$CARDS" page
  echo "-- $CARDS card scripts, a page placing all ($RUNS runs of each after a warm-up)"
  "$BUILD_DIR/tarnvue" preview "$PROJ" >/dev/null
  if [ "$have_node" = 1 ]; then
    echo "node check: $(node "$ROOT/bench/lib/node_eval.js" "$ROOT/js" "$PROJ")"
    : >"$TMP/pairs"
    for ((r = 0; r < RUNS; r++)); do
      p=$(run_us "$BUILD_DIR/tarnvue" preview "$PROJ")
      n=$(run_us node "$ROOT/bench/lib/node_eval.js" "$ROOT/js" "$PROJ")
      echo "$p $n" >>"$TMP/pairs"
    done
    p_med=$(awk '{ print $1 }' "$TMP/pairs" | median)
    n_med=$(awk '{ print $2 }' "$TMP/pairs" | median)
    ratio=$(awk '{ print $1 / $2 }' "$TMP/pairs" | median)
    awk -v p="$p_med" -v n="$n_med" -v v="$(node --version)" 'BEGIN {
      printf "preview end to end: %.1f ms (median)\n", p / 1000
      printf "node %s evaluating the same scripts: %.1f ms (median)\n", v, n / 1000 }'
    if awk -v r="$ratio" -v g="$GOAL" 'BEGIN { exit !(r <= g) }'; then verdict=PASS; else verdict=FAIL; status=1; fi
    printf 'ratio preview/node (median of the pairs): %.3f  held to: <= %s %s\n' "$ratio" "$GOAL" "$verdict"
  else
    p_med=$(for ((r = 0; r < RUNS; r++)); do run_us "$BUILD_DIR/tarnvue" preview "$PROJ"; done | median)
    awk -v p="$p_med" 'BEGIN { printf "preview end to end: %.1f ms (median)\n", p / 1000 }'
    echo "node: not installed, no comparison"
  fi
  awk -v s="$startup" 'BEGIN { printf "split of one run:\n  %-11s %8.1f ms   (a process linked like tarnvue doing nothing, median)\n", "start-up", s / 1000 }'
  "$BUILD_DIR/preview_timer" "$PROJ" 4 | sed 1d
done
exit $status
