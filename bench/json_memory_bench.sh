#!/usr/bin/env bash
# Peak memory of the tool reading JSON at each cap on its inputs, as a
# dataset answer of `init` (the 256 MiB cap of an answer), a design-rule.json
# of `preview` (the 64 MiB cap of a project file) and a page answer of
# `checkout` (64 MiB) with the checkout's own `preview` after it, and again
# once the page has a new description (its settings rewritten). Two kinds
# of shape: ordinary JSON (objects of short keys, short texts and numbers:
# dataset columns of 15 members, field objects of four, and lists of
# numbers), and the worst shapes (many tiny values, long texts). Each run
# prints its exit status, the peak resident memory of the process (GNU time:
# the largest of the tool and the clients it ran, which here are `cat` and
# the stand-in on small answers), the bytes of memory per byte of input
# (the peak less that of the same command on a tiny input, over the input's
# size) and the first line of its error. Held to: every peak under 512 MB;
# the figures are recorded in bench/README.md. Last, what init and
# checkout write and the builds of it; with "builds" after the build
# folder, only that part runs. With "limits" (and kinds of input, or none
# for all), only the search for the largest input of each kind that init,
# metric-init, theme-color sync and parameter sync write runs
# (bench/admit_limits.py), which is not part of a whole run.
#   usage: bench/json_memory_bench.sh <build-dir> [builds | limits [kind...]]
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
count = max(1, (size - len(head.encode()) - len(tail.encode())) // (len(item.encode()) + 1))
with open(path, "w", encoding="utf-8") as f:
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

# columns <file> <bytes> <head> <tail>: head, then ordinary dataset columns
# of 15 members (each its own ID and name) up to about the size, then tail.
columns() {
  python3 - "$@" <<'EOF'
import sys
path, size, head, tail = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
item = ('{"fdId":"fd_%08d","name":"字段名称%08d","alias":"区域销售额字段别名%08d","fdType":"STRING",'
        '"metaType":"DIMENSION","dsId":"ds_sales_detail_2026","seq":%d,"aggregated":false,"virtual":false,'
        '"formula":"SUM([销售额]) / COUNT([订单号])","calcType":"NONE","format":"#,##0.00","visible":true,'
        '"description":"门店所在的区域名称，按月汇总的销售额与客流量","tableName":"t_sales_detail_by_month"}')
with open(path, "w", encoding="utf-8") as f:
    f.write(head)
    written, i = len(head.encode()) + len(tail.encode()), 0
    parts = []
    while True:
        text = item % (i, i, i, i)
        if written + len(text.encode()) + 1 > size:
            break
        parts.append(text)
        written += len(text.encode()) + 1
        i += 1
        if len(parts) == 10000:
            f.write(("," if i > 10000 else "") + ",".join(parts))
            parts = []
    if parts:
        f.write(("," if i > len(parts) else "") + ",".join(parts))
    f.write(tail)
EOF
}

# measure <label> <input bytes> <command...>: runs it, prints the figures
# (IDLE_KB: the peak of the same command on a tiny input).
measure() {
  local label="$1" bytes="$2"
  shift 2
  local rc=0
  /usr/bin/time -f "%M" -o "$TMP/time" "$@" >/dev/null 2>"$TMP/err" || rc=$?
  local kb
  kb=$(tail -n 1 "$TMP/time")
  local first
  first=$(grep -m1 '^Error: ' "$TMP/err" | cut -c1-150 || true)
  local per="-"
  if [ "$bytes" -gt 0 ]; then per=$(python3 -c "print('%.1f' % (max(0, $kb - ${IDLE_KB:-0}) * 1024 / $bytes))"); fi
  printf '%-52s exit %d  peak %4d MiB  %5s B/B  %s\n' "$label" "$rc" $((kb / 1024)) "$per" "$first"
  if [ "$kb" -ge "$BOUND_KB" ]; then
    echo "  over 512 MB" >&2
    status=1
  fi
}

# The stand-in, with its example server state; a client in front of it
# answers one path from a file with cat, so the stand-in never holds it:
# BIG_PATH of a single request from BIG_FILE (or any request whose last
# segment names a file <segment>.json of BIG_DIR), and in a batch the request
# naming BIG_CARD from BIG_CARD_BODY (the answer as one JSON string; or each
# request whose path's last segment names a file <segment>.body of BIG_DIR),
# each other request of the batch asked of the stand-in alone.
STATE="$TMP/state"
cp -r "$ROOT/examples/fake-server/." "$STATE"
cat >"$TMP/tarnctl" <<EOF
#!/usr/bin/env bash
if [ "\$1 \$2 \$3" = "fetch GET \$BIG_PATH" ]; then exec cat "\$BIG_FILE"; fi
if [ -n "\${BIG_DIR:-}" ] && [ "\$1 \$2" = "fetch GET" ] && [ -f "\$BIG_DIR/\${3##*/}.json" ]; then
  exec cat "\$BIG_DIR/\${3##*/}.json"
fi
if [ -n "\${BIG_CARD:-}\${BIG_DIR:-}" ] && [ "\$1 \$2" = "fetch --batch" ]; then
  while IFS= read -r line; do
    [ -n "\$line" ] || continue
    id="\${line#*\\"id\\":\\"}"
    path="\${line#*\\"path\\":\\"}"
    path="\${path%%\\"*}"
    body=
    if [ -n "\${BIG_DIR:-}" ] && [ -f "\$BIG_DIR/\${path##*/}.body" ]; then
      body="\$BIG_DIR/\${path##*/}.body"
    elif [ -n "\${BIG_CARD:-}" ] && [[ "\$line" == *"\$BIG_CARD"* ]]; then
      body="\$BIG_CARD_BODY"
    fi
    if [ -n "\$body" ]; then
      printf '{"id":"%s","ok":true,"body":' "\${id%%\\"*}"
      cat "\$body"
      printf '}\\n'
    else
      printf '%s\\n' "\$line" | "$ROOT/tests/fake-tarnctl/tarnctl" "\$@" || exit
    fi
  done
  exit 0
fi
exec "$ROOT/tests/fake-tarnctl/tarnctl" "\$@"
EOF
chmod +x "$TMP/tarnctl"
export TARNCTL_PATH="$TMP/tarnctl" TARNCTL_FAKE_STATE="$STATE"

# Ordinary shapes: dataset columns of 15 members, field objects of four,
# lists of numbers; the worst: small values of two kinds, and long texts
# (few values, much text); and short texts written with escapes (ten
# bytes each once read, inside their values).
declare -A ITEMS=([fields]='{"fdId":"fd_12345678","name":"门店名称","fdType":"STRING","metaType":"DIMENSION"}' \
  [zeros]='0' [items]='[1,{"a":null}]' [lists]='[]' [texts]="\"$(printf 'x%.0s' {1..1000})\"" \
  [escaped]='"\u00e9\u00e9\u00e9\u00e9\u00e9"')

# fill <shape> <file> <bytes> <head> <tail>
fill() {
  if [ "$1" = columns ]; then columns "$2" "$3" "$4" "$5"; else shape "$2" "$3" "${ITEMS[$1]}" "$4" "$5"; fi
}

# columns4 <file> <count>: a dataset answer of `count` ordinary columns of
# four short members (about 86 bytes each).
columns4() {
  python3 - "$@" <<'EOF'
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write('{"result":"ok","response":{"dsId":"dsBig","name":"big","displayType":"MYSQL","columns":[')
    for start in range(0, count, 10000):
        f.write(("," if start else "") + ",".join(
            '{"fdId":"fd_%08d","name":"name_%08d","fdType":"STRING","alias":"al_%08d"}' % (i, i, i)
            for i in range(start, min(count, start + 10000))))
    f.write("]}}")
EOF
}

# What init and checkout write, and the builds of it: the datasets of
# schema.js (columns of four short members, of fifteen, and of long names)
# with a card on the last field and a page, the project built by preview;
# a page whose layoutSetting holds rows of four members, checked out (with
# its self-check) and previewed. Each project builds within the bound or
# the command refuses it before writing.
builds() {
  echo "what init writes, and the build of it"
  local page_js="registerPage(createPage('Overview').setId('p00000000000000000000009').addFullWidthCard(0).build());"
  IDLE_KB=0
  # init_and_build <label> <answer bytes> <last field name>
  init_and_build() {
    rm -rf "$TMP/init"
    BIG_PATH=/api/data-source/dsBig BIG_FILE="$TMP/answer" measure "$1, init" "$2" "$BIN" init dsBig -d "$TMP/init"
    if [ -f "$TMP/init/schema.js" ]; then
      printf "registerCard(createCard(ChartType.BASIC_BAR, 'Last').setId('c00000000000000000000009')\n  .bindDataset('dsBig').addRow(f('%s')).addMetric(f('%s', {aggrType: AggrType.COUNT})).build());\n" "$3" "$3" >"$TMP/init/card_last.js"
      echo "$page_js" >"$TMP/init/page.js"
      measure "$1, preview (schema.js $(($(stat -c %s "$TMP/init/schema.js") / 1000000)) MB)" "$2" \
        "$BIN" preview "$TMP/init"
    fi
  }
  local count n
  for count in 120000 225000 226000 740000; do
    columns4 "$TMP/answer" "$count"
    init_and_build "$count columns of 4 members" "$(stat -c %s "$TMP/answer")" "$(printf 'name_%08d' $((count - 1)))"
  done
  for size in 53000000 88000000; do
    columns "$TMP/answer" "$size" '{"result":"ok","response":{"dsId":"dsBig","name":"big","columns":[' ']}}'
    n=$(grep -o '"fdId"' "$TMP/answer" | wc -l)
    init_and_build "$n columns of 15 members" "$size" "$(printf '字段名称%08d' $((n - 1)))"
  done
  local long
  long=$(printf '门店名称%.0s' {1..25})
  for count in 100000 134000; do
    python3 - "$TMP/answer" "$count" "$long" <<'EOF'
import sys
path, count, long = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "w", encoding="utf-8") as f:
    f.write('{"result":"ok","response":{"dsId":"dsBig","name":"big","displayType":"MYSQL","columns":[')
    f.write(",".join('{"fdId":"fd_%08d","name":"%s_%08d","fdType":"STRING"}' % (i, long, i) for i in range(count)))
    f.write("]}}")
EOF
    init_and_build "$count columns of 300-byte names" "$(stat -c %s "$TMP/answer")" "$(printf '%s_%08d' "$long" $((count - 1)))"
  done
  rm -f "$TMP/answer"
  echo "what checkout writes of a page's layoutSetting, and the build of it"
  local page=pSalesOverview0000000001 rows bytes
  for rows in 200000 480000 600000; do
    python3 - "$STATE/data/checkout/pages/$page.json" "$TMP/page" "$rows" <<'EOF'
import sys
page = open(sys.argv[1], encoding="utf-8").read()
at = page.index('"layoutSetting":') + len('"layoutSetting":')
end = page.index("}", at)
rows = ",".join('{"id":"row_%08d","name":"n_%08d","kind":"STRING","w":%d}' % (i, i, i) for i in range(int(sys.argv[3])))
open(sys.argv[2], "w", encoding="utf-8").write(
    page[:at] + '{"cardMargin":12,"layoutType":"waterfall","rows":[' + rows + "]}" + page[end + 1:])
EOF
    rm -rf "$TMP/proj"
    bytes=$(stat -c %s "$TMP/page")
    BIG_PATH=/api/page/$page BIG_FILE="$TMP/page" measure "$rows rows in layoutSetting, checkout" "$bytes" \
      "$BIN" checkout "$page" -d "$TMP/proj"
    if [ -f "$TMP/proj/page.js" ]; then
      BIG_PATH=/api/page/$page BIG_FILE="$TMP/page" measure \
        "$rows rows, preview (page.js $(($(stat -c %s "$TMP/proj/page.js") / 1000)) kB)" "$bytes" \
        "$BIN" preview "$TMP/proj"
    fi
  done
  rm -f "$TMP/page"
}
if [ "${2:-}" = builds ]; then
  builds
  exit $status
fi
# The largest input of each kind that init, metric-init, theme-color sync
# and parameter sync write, searched for on whole commands (bench/admit_limits.py); the kinds to search may
# follow (a kind as kind:written:refused starts from those two counts), all
# of them when none does.
if [ "${2:-}" = limits ]; then
  shift 2
  python3 "$ROOT/bench/admit_limits.py" "$BIN" "$TMP" "$@" || status=$?
  exit $status
fi

echo "dataset answer, init (answers up to 256 MiB)"
HEAD='{"result":"ok","response":{"dsId":"dsBig","name":"big","columns":['
TAIL=']}}'
columns "$TMP/answer" 2000 "$HEAD" "$TAIL"
rm -rf "$TMP/init"
BIG_PATH=/api/data-source/dsBig BIG_FILE="$TMP/answer" measure "a tiny answer" 0 "$BIN" init dsBig -d "$TMP/init"
IDLE_KB=$(tail -n 1 "$TMP/time")
for run in "columns 53000000" "columns 88000000" "columns $((250 * MiB))" "fields 16000000" "fields 72000000" \
  "fields $((250 * MiB))" "zeros 12000000" "zeros $((250 * MiB))" "items 12000000" "items $((250 * MiB))" \
  "lists $((250 * MiB))" "texts $((150 * MiB))" "texts $((250 * MiB))" "escaped 148500000"; do
  set -- $run
  if [ "$1" = columns ]; then
    fill "$1" "$TMP/answer" "$2" "$HEAD" "$TAIL"
  else
    fill "$1" "$TMP/answer" "$2" "${HEAD}],\"x\":[" "$TAIL"
  fi
  rm -rf "$TMP/init"
  BIG_PATH=/api/data-source/dsBig BIG_FILE="$TMP/answer" measure "$1, $(($2 / 1000000)) MB" "$2" \
    "$BIN" init dsBig -d "$TMP/init"
done
rm -f "$TMP/answer"

echo "design-rule.json, preview (project files up to 64 MiB)"
rm -rf "$TMP/example"
cp -r "$ROOT/examples/sales-dashboard" "$TMP/example"
IDLE_KB=0
measure "no design rule" 0 "$BIN" preview "$TMP/example"
IDLE_KB=$(tail -n 1 "$TMP/time")
for name in columns fields zeros items lists texts; do
  fill "$name" "$TMP/example/design-rule.json" $((64 * MiB - 16)) '{"schemaVer":1,"x":[' ']}'
  measure "$name, 64 MiB" $((64 * MiB)) "$BIN" preview "$TMP/example"
done
rm -rf "$TMP/example"

echo "page answer, checkout and its preview (answers read back up to 64 MiB)"
PAGE=pSalesOverview0000000001
# split_at <answer> <member>: $TMP/head and $TMP/tail of the answer around
# a "padding" list put first into the object of that member.
split_at() {
  python3 - "$1" "$2" "$TMP/head" "$TMP/tail" <<'EOF'
import sys
text = open(sys.argv[1], encoding="utf-8").read().rstrip()
opening = '"%s":{' % sys.argv[2]
at = text.index(opening) + len(opening)
open(sys.argv[3], "w").write(text[:at] + '"padding":[')
open(sys.argv[4], "w").write("]," + text[at:])
EOF
}
# The page's checkout gets a new description, which rewrites its settings.
new_description() { sed -i 's/\.setDescription("[^"]*")/.setDescription("新的描述")/' "$TMP/proj/page.js"; }
# The padding goes into the page's settings, which checkout keeps in its base.
split_at "$STATE/data/checkout/pages/$PAGE.json" settings
rm -rf "$TMP/proj"
IDLE_KB=0
measure "the page alone, checkout" 0 "$BIN" checkout "$PAGE" -d "$TMP/proj"
IDLE_CHECKOUT=$(tail -n 1 "$TMP/time")
measure "the page alone, preview of the checkout" 0 "$BIN" preview "$TMP/proj"
IDLE_PREVIEW=$(tail -n 1 "$TMP/time")
for name in columns fields zeros items lists texts; do
  fill "$name" "$TMP/page" $((64 * MiB - 64)) "$(cat "$TMP/head")" "$(cat "$TMP/tail")"
  rm -rf "$TMP/proj"
  IDLE_KB=$IDLE_CHECKOUT
  BIG_PATH=/api/page/$PAGE BIG_FILE="$TMP/page" measure "$name, 64 MiB, checkout" $((64 * MiB)) \
    "$BIN" checkout "$PAGE" -d "$TMP/proj"
  if [ -d "$TMP/proj" ]; then
    IDLE_KB=$IDLE_PREVIEW
    measure "$name, 64 MiB, preview of the checkout" $((64 * MiB)) "$BIN" preview "$TMP/proj"
    new_description
    measure "$name, 64 MiB, preview with a new description" $((64 * MiB)) "$BIN" preview "$TMP/proj"
  fi
done
echo "ordinary JSON as large as one read admits: a page's settings, a card's meta"
# A page answer with about 54 MB of columns in its settings, through every
# command that reads the checkout; then card answers of 64 MiB.
fill columns "$TMP/page" 54000000 "$(cat "$TMP/head")" "$(cat "$TMP/tail")"
rm -rf "$TMP/proj"
IDLE_KB=$IDLE_CHECKOUT
BIG_PATH=/api/page/$PAGE BIG_FILE="$TMP/page" measure "page settings, 54 MB, checkout" 54000000 \
  "$BIN" checkout "$PAGE" -d "$TMP/proj"
IDLE_KB=$IDLE_PREVIEW
for cmd in preview diff; do
  measure "page settings, 54 MB, $cmd" 54000000 "$BIN" $cmd "$TMP/proj"
done
measure "page settings, 54 MB, pack" 54000000 "$BIN" pack "$TMP/proj" -o "$TMP/package.zip"
new_description
measure "page settings, 54 MB, preview with a new description" 54000000 "$BIN" preview "$TMP/proj"
rm -f "$TMP/page"
# The card: its answer as large as a base may be (64 MiB), of columns and of
# field objects in meta.chartMain, fetched in the checkout's batch from a
# file with cat.
CARD_ID=cRegionSales000000000001
CARD="$STATE/data/checkout/cards/$CARD_ID.json"
split_at "$CARD" chartMain
export BIG_CARD="$CARD_ID" BIG_CARD_BODY="$TMP/card_body"
for name in columns fields; do
  fill "$name" "$CARD" $((64 * MiB - 64)) "$(cat "$TMP/head")" "$(cat "$TMP/tail")"
  python3 - "$CARD" "$BIG_CARD_BODY" <<'EOF'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read().rstrip("\n")
open(sys.argv[2], "w", encoding="utf-8").write(json.dumps(text, ensure_ascii=False))
EOF
  rm -rf "$TMP/proj"
  IDLE_KB=$IDLE_CHECKOUT
  measure "card meta, $name, 64 MiB, checkout" $((64 * MiB)) "$BIN" checkout "$PAGE" -d "$TMP/proj"
  IDLE_KB=$IDLE_PREVIEW
  for cmd in preview diff; do
    measure "card meta, $name, 64 MiB, $cmd" $((64 * MiB)) "$BIN" $cmd "$TMP/proj"
  done
  measure "card meta, $name, 64 MiB, pack" $((64 * MiB)) "$BIN" pack "$TMP/proj" -o "$TMP/package.zip"
done
builds
exit $status
