#!/usr/bin/env bash
# Runs the fuzz targets of a TARNVUE_FUZZ build, one after another, each for
# a bounded time: fuzz/run.sh <fuzz-build-dir> <seconds per target> [target...]
#
# New inputs go to <build>/fuzz/work/<target>/ (the repository corpus under
# fuzz/corpus/<target>/ is read, never written); a crash leaves its input in
# <build>/fuzz/crashes/<target>/ and makes the script fail. A crash input that
# is fixed goes into fuzz/corpus/<target>/, so `make test` replays it.
set -euo pipefail
BUILD_DIR="${1:?usage: fuzz/run.sh <fuzz-build-dir> <seconds> [target...]}"
SECONDS_PER_TARGET="${2:?usage: fuzz/run.sh <fuzz-build-dir> <seconds> [target...]}"
shift 2
cd "$(dirname "$0")/.."
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  # Every target fuzz/CMakeLists.txt lists, one a line in TV_FUZZ_TARGETS.
  mapfile -t targets < <(sed -n '/^set(TV_FUZZ_TARGETS$/,/^)$/{/^  /s/^  //p}' fuzz/CMakeLists.txt)
fi

# Per-target options: the longest input, and how long one input may take.
# An input of written_script compiles scripts of up to about 80,000
# constants in the interpreter six times, which under the sanitizers takes
# tens of seconds on a busy machine; every other input takes well under a
# second.
options_for() {
  case "$1" in
    xlsx | upload_package) echo "-max_len=16384 -timeout=10" ;;
    script_export) echo "-max_len=2048 -timeout=10" ;;
    written_script) echo "-max_len=256 -timeout=180" ;;
    *) echo "-max_len=4096 -timeout=10" ;;
  esac
}

# Faster without the sanitizers' weakest parts: no filling of fresh
# allocations (the sanitizers do not report reads of uninitialised memory
# anyway) and a smaller quarantine of freed memory (a use after free within
# one input is still caught). Set ASAN_OPTIONS to override.
export ASAN_OPTIONS="${ASAN_OPTIONS:-max_malloc_fill_size=0:quarantine_size_mb=64}"
# FUZZ_RUNS, when set, also bounds the number of inputs per target.
runs=()
[ -n "${FUZZ_RUNS:-}" ] && runs=("-runs=$FUZZ_RUNS")

# The inputs a run left that broke something: crashes, timeouts, leaks and
# inputs past the memory limit. libFuzzer also leaves there the inputs that
# took longer than ten seconds (slow-unit-*), which are no failure.
found() { find "$1" -maxdepth 1 -type f ! -name 'slow-unit-*' | wc -l; }

status=0
for t in "${targets[@]}"; do
  bin="$BUILD_DIR/fuzz/fuzz_$t"
  [ -x "$bin" ] || { echo "no fuzz target $bin (configure with -DTARNVUE_FUZZ=ON)" >&2; exit 1; }
  work="$BUILD_DIR/fuzz/work/$t"
  crashes="$BUILD_DIR/fuzz/crashes/$t"
  mkdir -p "$work" "$crashes"
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=("-dict=fuzz/dict/$t.dict")
  echo "== $t (${SECONDS_PER_TARGET}s)"
  before=$(found "$crashes")
  rc=0
  # shellcheck disable=SC2046
  "$bin" "$work" "fuzz/corpus/$t" "${dict[@]}" "${runs[@]}" $(options_for "$t") \
    -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" -print_final_stats=1 >"$BUILD_DIR/fuzz/$t.log" 2>&1 || rc=$?
  if [ "$(found "$crashes")" -gt "$before" ]; then
    echo "   crash: see $BUILD_DIR/fuzz/$t.log and $crashes/" >&2
    status=1
  elif [ "$rc" -ne 0 ]; then
    echo "   stopped (exit $rc): see $BUILD_DIR/fuzz/$t.log" >&2
    status=1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$BUILD_DIR/fuzz/$t.log" |
    sed 's/^/   /' || true
  grep -E '#[0-9]+.*(DONE|cov:)' "$BUILD_DIR/fuzz/$t.log" | tail -1 | sed 's/^/   /' || true
done
exit $status
