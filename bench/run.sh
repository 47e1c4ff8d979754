#!/usr/bin/env bash
# Runs every benchmark against a build directory; each prints its figures and
# the ratio it is held to.
set -euo pipefail
BUILD_DIR="${1:-build}"
cd "$(dirname "$0")/.."
status=0
for b in "$BUILD_DIR"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
for s in bench/*.sh; do
  [ "$(basename "$s")" = "run.sh" ] && continue
  echo "== $(basename "$s")"
  "$s" "$BUILD_DIR" || status=1
done
exit $status
