#!/usr/bin/env bash
# Conversion of a run into card payloads against the script run itself: the
# synthetic project of run_project_bench.sh (schema.js and 200 card
# scripts) is run and its chart cards converted, several times in one
# process; the conversion must not take longer than the script run. The
# figures are recorded in bench/README.md.
#   usage: bench/card_payload_bench.sh <build-dir> [runs]
set -euo pipefail
BUILD_DIR="${1:-build}"
RUNS="${2:-5}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac

if ! out=$(cmake --build "$BUILD_DIR" --target payload_conversion_timer -j4 2>&1); then
  echo "$out" >&2
  exit 1
fi

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
"$(dirname "$0")/lib/synthetic_project.sh" "$TMP/project" 200
"$BUILD_DIR/payload_conversion_timer" "$TMP/project" "$RUNS"
