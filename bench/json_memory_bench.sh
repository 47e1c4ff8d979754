#!/usr/bin/env bash
# Peak memory of the tool reading the worst shapes of JSON at each cap on
# its inputs: texts of many small values (a value of the tree takes a few
# words besides its bytes), as a dataset answer of `init` (the 256 MiB cap
# of an answer), a design-rule.json of `preview` (the 64 MiB cap of a project
# file) and a page answer of `checkout` (64 MiB) with the checkout's own
# `preview` after it. Each run prints its exit status, the peak resident
# memory of the process (GNU time: the largest of the tool and the clients
# it ran, which here are `cat` and the stand-in on small answers) and the
# first line of its error. Held to: every peak under 512 MB; the figures are
# recorded in bench/README.md.
#   usage: bench/json_memory_bench.sh <build-dir>
set -euo pipefail
BUILD_DIR="${1:-build}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="$BUILD_DIR/tarnvue"
[ -x "$BIN" ] || { echo "no $BIN" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "json_memory_bench: /usr/bin/time is not installed, skipped"; exit 0; }

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
export TARNCTL_USAGE_STATS=0 TARNCTL_CONFIG_DIR="$TMP/tarnctl" HOME="$TMP"
BOUND_KB=$((512 * 1000 * 1000 / 1024))
MiB=$((1 << 20))
status=0

# shape <file> <bytes> <item> <head> <tail>: head, then the item repeated
# with commas up to about the size, then tail.
shape() {
  python3 - "$@" <<'EOF'
import sys
path, size, item, head, tail = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
count = max(1, (size - len(head) - len(tail)) // (len(item) + 1))
with open(path, "w") as f:
    f.write(head)
    chunk = ",".join([item] * 100000)
    left = count
    while left > 0:
        n = min(left, 100000)
        f.write(chunk if n == 100000 else ",".join([item] * n))
        left -= n
        if left > 0:
            f.write(",")
    f.write(tail)
EOF
}

# measure <label> <command...>: runs it, prints the figures.
measure() {
  local label="$1"
  shift
  local rc=0
  /usr/bin/time -f "%M" -o "$TMP/time" "$@" >/dev/null 2>"$TMP/err" || rc=$?
  local kb
  kb=$(tail -n 1 "$TMP/time")
  local first
  first=$(grep -m1 '^Error: ' "$TMP/err" | cut -c1-150 || true)
  printf '%-52s exit %d  peak %4d MiB  %s\n' "$label" "$rc" $((kb / 1024)) "$first"
  if [ "$kb" -ge "$BOUND_KB" ]; then
    echo "  over 512 MB" >&2
    status=1
  fi
}

# The stand-in, with its example server state; a client in front of it
# answers one path from a file with cat, so the stand-in never holds it.
STATE="$TMP/state"
cp -r "$ROOT/examples/fake-server/." "$STATE"
cat >"$TMP/tarnctl" <<EOF
#!/usr/bin/env bash
if [ "\$1 \$2 \$3" = "fetch GET \$BIG_PATH" ]; then exec cat "\$BIG_FILE"; fi
exec "$ROOT/tests/fake-tarnctl/tarnctl" "\$@"
EOF
chmod +x "$TMP/tarnctl"
export TARNCTL_PATH="$TMP/tarnctl" TARNCTL_FAKE_STATE="$STATE"

# Small values of three kinds, and long texts (few values, much text).
declare -A ITEMS=([items]='[1,{"a":null}]' [lists]='[]' [numbers]='1' [texts]="\"$(printf 'x%.0s' {1..1000})\"")

echo "dataset answer, init (answers up to 256 MiB)"
for run in "items 15000000" "items $((250 * MiB))" "lists $((250 * MiB))" "numbers $((250 * MiB))" \
  "texts $((150 * MiB))" "texts $((250 * MiB))"; do
  set -- $run
  shape "$TMP/answer" "$2" "${ITEMS[$1]}" '{"result":"ok","response":{"dsId":"dsBig","name":"big","columns":[],"x":[' ']}}'
  rm -rf "$TMP/init"
  BIG_PATH=/api/data-source/dsBig BIG_FILE="$TMP/answer" measure "$1, $(($2 / 1000000)) MB" "$BIN" init dsBig -d "$TMP/init"
done
rm -f "$TMP/answer"

echo "design-rule.json, preview (project files up to 64 MiB)"
for name in items lists numbers texts; do
  rm -rf "$TMP/example"
  cp -r "$ROOT/examples/sales-dashboard" "$TMP/example"
  shape "$TMP/example/design-rule.json" $((64 * MiB - 16)) "${ITEMS[$name]}" '{"schemaVer":1,"x":[' ']}'
  measure "$name, 64 MiB" "$BIN" preview "$TMP/example"
done
rm -rf "$TMP/example"

echo "page answer, checkout and its preview (answers read back up to 64 MiB)"
PAGE=pSalesOverview0000000001
for name in items lists numbers texts; do
  python3 - "$STATE/data/checkout/pages/$PAGE.json" "$TMP/head" "$TMP/tail" <<'EOF'
import sys
text = open(sys.argv[1], encoding="utf-8").read().rstrip()
# The padding goes into the page's settings, which checkout keeps in its base.
at = text.index('"settings":{') + len('"settings":{')
open(sys.argv[2], "w").write(text[:at] + '"padding":[')
open(sys.argv[3], "w").write("]," + text[at:])
EOF
  shape "$TMP/page" $((64 * MiB - 64)) "${ITEMS[$name]}" "$(cat "$TMP/head")" "$(cat "$TMP/tail")"
  rm -rf "$TMP/proj"
  BIG_PATH=/api/page/$PAGE BIG_FILE="$TMP/page" measure "$name, 64 MiB, checkout" "$BIN" checkout "$PAGE" -d "$TMP/proj"
  if [ -d "$TMP/proj" ]; then
    measure "$name, 64 MiB, preview of the checkout" "$BIN" preview "$TMP/proj"
  fi
done
exit $status
