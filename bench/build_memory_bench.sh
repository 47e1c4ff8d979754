#!/usr/bin/env bash
# The most memory `preview` and `pack` hold on projects of many cards on one
# wide dataset (bench/lib/wide_project.py: a dataset of four-member columns,
# every card's dataset info carrying every column, a page placing every
# card). Bar cards: 100, 1,000 and 2,000 cards on 500 and 2,000 columns,
# their metric a column of the dataset ("plain") or a calculated field of
# each card's own, listed in its dataset info after the columns
# ("calculated"). Then the kinds that hold chart cards of their own (custom
# charts, DuPont charts, drill paths, complex reports) or read their cards
# from stored bases (attached cards), and custom charts whose meta carries a
# script of 347 KB ("content"): 100 and 1,000 of them on 2,000 columns.
# Last, 20 and 200 image cards, each showing a local picture of 4 MiB.
# Each run is measured by bench/tree_peak.py, the resident memory of the command's
# process tree summed, sampled from /proc, with its seconds. Held to: 1,000
# cards on 2,000 columns `preview` and `pack` within 512 MB, and 1,000 cards
# hold at most 96 MiB more than 100 cards (on 500 columns for bar cards, on
# 2,000 for the other kinds), for each command and each kind of card; 200
# image cards within 512 MB and at most 96 MiB above 20.
# The figures are recorded in bench/README.md. With a tool given after the
# build folder, that binary is measured instead (an older build, for a
# before and after); the bounds are then printed, not held.
#   usage: bench/build_memory_bench.sh <build-dir> [tarnvue-binary]
set -euo pipefail
BUILD_DIR="${1:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="${2:-$BUILD_DIR/tarnvue}"
ARGS=$#
[ -x "$BIN" ] || { echo "no $BIN" >&2; exit 1; }

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
export TARNCTL_USAGE_STATS=0 TARNCTL_CONFIG_DIR="$TMP/tarnctl" HOME="$TMP"
BOUND_MIB=$((512 * 1000 * 1000 / 1048576))   # 512 MB is 488 MiB
GROWTH_MIB=96

declare -A PEAK
# measure <key> <project> <row>: both commands on the project, their peaks
# kept under <key>, the table's row printed, its cells after <row>.
measure() {
  local key="$1" project="$2" cells="$3" out mib secs rc cmd
  for cmd in preview pack; do
    if [ "$cmd" = preview ]; then
      out=$("$ROOT/bench/tree_peak.py" "$BIN" preview "$project" 2>/dev/null)
    else
      out=$("$ROOT/bench/tree_peak.py" "$BIN" pack "$project" -o "$TMP/package.zip" 2>/dev/null)
    fi
    # "peak <MiB> MiB (own <MiB> MiB) <s> s exit <n>"
    read -r _ mib _ _ _ _ secs _ _ rc <<<"$out"
    [ "$rc" = 0 ] || { echo "$cmd of $key: exit $rc" >&2; exit 1; }
    PEAK[$key.$cmd]=$mib
    cells="$cells | $mib MiB, $secs s"
  done
  rm -rf "$project" "$TMP/package.zip"
  echo "$cells |"
}

echo "| metric | cards | columns | preview | pack |"
echo "|---|---|---|---|---|"
for kind in plain calculated; do
for columns in 500 2000; do
  for cards in 100 1000 2000; do
    project="$TMP/p${cards}_${columns}"
    python3 "$ROOT/bench/lib/wide_project.py" "$project" "$cards" "$columns" "$kind"
    measure "$kind.$cards.$columns" "$project" "| $kind | $cards | $columns"
  done
done
done

HOLDERS="custom dupont drill report attached content"
echo
echo "| kind | cards | columns | preview | pack |"
echo "|---|---|---|---|---|"
for kind in $HOLDERS; do
  for cards in 100 1000; do
    project="$TMP/h${cards}"
    python3 "$ROOT/bench/lib/wide_project.py" "$project" "$cards" 2000 "$kind"
    measure "$kind.$cards.2000" "$project" "| $kind | $cards | 2000"
  done
done

echo
echo "| kind | cards | picture | preview | pack |"
echo "|---|---|---|---|---|"
for cards in 20 200; do
  project="$TMP/i${cards}"
  python3 "$ROOT/bench/lib/wide_project.py" "$project" "$cards" 10 images
  measure "images.$cards" "$project" "| images | $cards | 4 MiB"
done

status=0
# check <kind> <columns of the growth>: the bounds of one kind.
check() {
  local kind="$1" columns="$2" cmd big growth
  for cmd in preview pack; do
    big=${PEAK[$kind.1000.2000.$cmd]}
    growth=$((PEAK[$kind.1000.$columns.$cmd] - PEAK[$kind.100.$columns.$cmd]))
    echo "$cmd, $kind: 1,000 cards on 2,000 columns $big MiB (bound $BOUND_MIB MiB); 1,000 cards on $columns columns hold $growth MiB more than 100 (bound $GROWTH_MIB MiB)"
    if [ "$ARGS" -lt 2 ] && { [ "$big" -gt "$BOUND_MIB" ] || [ "$growth" -gt "$GROWTH_MIB" ]; }; then
      echo "  over its bound" >&2
      status=1
    fi
  done
}
for kind in plain calculated; do check "$kind" 500; done
for kind in $HOLDERS; do check "$kind" 2000; done
for cmd in preview pack; do
  big=${PEAK[images.200.$cmd]}
  growth=$((PEAK[images.200.$cmd] - PEAK[images.20.$cmd]))
  echo "$cmd, images: 200 image cards $big MiB (bound $BOUND_MIB MiB), $growth MiB more than 20 (bound $GROWTH_MIB MiB)"
  if [ "$ARGS" -lt 2 ] && { [ "$big" -gt "$BOUND_MIB" ] || [ "$growth" -gt "$GROWTH_MIB" ]; }; then
    echo "  over its bound" >&2
    status=1
  fi
done
exit $status
