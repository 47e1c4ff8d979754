#!/usr/bin/env bash
# The most room `pack` and `publish` take in the temporary folder (TMPDIR)
# at once, measured by bench/tmpdir_peak.py (the files under the folder and
# the nameless files the command holds open there, by the blocks they take,
# sampled every 20 ms), on projects of bar cards on one wide dataset
# (bench/lib/wide_project.py): 1,000 and 3,000 cards on 2,000 columns and
# 1,000 cards on 20,000 columns. `publish` runs with --dry-run against the
# stand-in client (tests/fake-tarnctl, the example server state and the
# wide dataset): it builds the package it would upload and stops there.
# Then, when run as root, `pack` of the 1,000 cards on 2,000 columns with
# TMPDIR on a memory file system of 96 MiB (a tmpfs mounted for the run).
# Held to: that `pack` succeeds, and `pack` into a regular file takes no
# more than 16 MiB of TMPDIR (the card texts held before any is put away;
# a bar card's are a few kilobytes). With an older tarnvue after the build
# folder, both binaries are measured in turn and their packages, under a
# fixed clock and seed, compared byte for byte.
# The figures are recorded in bench/README.md.
#   usage: bench/tmpdir_bench.sh <build-dir> [older tarnvue]
set -euo pipefail
BUILD_DIR="${1:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="$BUILD_DIR/tarnvue"
OLD="${2:-}"
[ -x "$BIN" ] || { echo "no $BIN" >&2; exit 1; }

TMP="$(mktemp -d)"
MOUNT=""
cleanup() {
  if [ -n "$MOUNT" ]; then umount "$MOUNT" || true; fi
  rm -rf "$TMP"
}
trap cleanup EXIT
export TARNCTL_USAGE_STATS=0 TARNCTL_CONFIG_DIR="$TMP/tarnctl" HOME="$TMP"
export TARNVUE_TEST_FIXED_CLOCK=1767225600.3 TARNVUE_TEST_FIXED_SEED=e2e TZ=UTC
export TARNCTL_PATH="$ROOT/tests/fake-tarnctl/tarnctl"
status=0

# state <columns>: the stand-in's state with the wide dataset online.
state() {
  rm -rf "$TMP/state"
  cp -r "$ROOT/examples/fake-server/." "$TMP/state"
  python3 - "$TMP/state/routes/11-dataset-wide.json" "$1" <<'EOF'
import json, sys
cols = [{"fdId": "fd_%08d" % i, "name": "name_%08d" % i, "fdType": "STRING"} for i in range(int(sys.argv[2]))]
with open(sys.argv[1], "w") as f:
    json.dump({"method": "GET", "path": "/api/data-source/ds_wide", "reply": {"body": {
        "result": "ok", "response": {"data": {"dsId": "ds_wide", "name": "wide", "columns": cols}}}}}, f)
EOF
  export TARNCTL_FAKE_STATE="$TMP/state"
}

# peak <binary> <command...>: "<MiB> (<s> s)" of the TMPDIR peak.
peak() {
  local out mib secs rc
  out=$("$ROOT/bench/tmpdir_peak.py" "$TMP" "$@")
  # "tmpdir <MiB> MiB <s> s exit <n>"
  read -r _ mib _ secs _ _ rc <<<"$out"
  [ "$rc" = 0 ] || { echo "$*: exit $rc" >&2; exit 1; }
  echo "$mib ($secs s)"
}

echo "| cards | columns | package | binary | pack | publish |"
echo "|---|---|---|---|---|---|"
for size in 1000:2000 3000:2000 1000:20000; do
  cards=${size%%:*} columns=${size##*:}
  project="$TMP/p${cards}_${columns}"
  python3 "$ROOT/bench/lib/wide_project.py" "$project" "$cards" "$columns"
  state "$columns"
  for which in ${OLD:+old} new; do
    bin=$BIN
    [ "$which" = old ] && bin=$OLD
    packed=$(peak "$bin" pack "$project" -o "$TMP/$which.zip")
    published=$(peak "$bin" publish "$project" --dry-run)
    bytes=$(stat -c %s "$TMP/$which.zip")
    echo "| $cards | $columns | $((bytes / 1048576)) MiB | $which | $packed | $published |"
    if [ "$which" = new ]; then
      mib=${packed%% *}
      if python3 -c "import sys; sys.exit(0 if float('$mib') <= 16 else 1)"; then :; else
        echo "  pack took $mib MiB of TMPDIR, more than 16" >&2
        status=1
      fi
    fi
  done
  if [ -n "$OLD" ]; then
    if cmp -s "$TMP/old.zip" "$TMP/new.zip"; then echo "  packages byte-identical"; else
      echo "  packages differ" >&2
      status=1
    fi
  fi
  rm -rf "$project" "$TMP/old.zip" "$TMP/new.zip"
done

if [ "$(id -u)" = 0 ]; then
  MOUNT="$TMP/small"
  mkdir -p "$MOUNT"
  mount -t tmpfs -o size=96m tmpfs "$MOUNT"
  project="$TMP/p1000_2000"
  python3 "$ROOT/bench/lib/wide_project.py" "$project" 1000 2000
  for which in ${OLD:+old} new; do
    bin=$BIN
    [ "$which" = old ] && bin=$OLD
    if TMPDIR="$MOUNT" "$bin" pack "$project" -o "$TMP/$which.zip" >/dev/null 2>"$TMP/err"; then
      echo "pack of 1,000 cards on 2,000 columns with a 96 MiB TMPDIR, $which: saved"
    else
      echo "pack of 1,000 cards on 2,000 columns with a 96 MiB TMPDIR, $which: $(grep '^Error' "$TMP/err")"
      [ "$which" = new ] && status=1
    fi
  done
else
  echo "(not root: the 96 MiB TMPDIR is not measured)"
fi
exit $status
