#!/usr/bin/env bash
# The demo: runs the deepest road the tool has today on the example project,
# against the stand-in sibling client and its example server state.
set -euo pipefail
BUILD_DIR="${1:-build}"
cd "$(dirname "$0")/.."
ROOT="$PWD"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
TV="$BUILD_DIR/tarnvue"
export TARNCTL_USAGE_STATS=0

# The stand-in writes counters and a request log into its state folder, so it
# works on a copy; the example project is copied too so the demo never edits it.
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnvue-demo-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -r examples/fake-server/. "$work/state"
cp -r examples/sales-dashboard "$work/project"
export PATH="/usr/bin:$PATH"
export TARNCTL_PATH="$ROOT/tests/fake-tarnctl/tarnctl"
export TARNCTL_FAKE_STATE="$work/state"
export TARNCTL_CONFIG_DIR="$work/config"

run() {
  echo "\$ tarnvue $*"
  "$TV" "$@"
  echo
}

run --help
run version
run genid 3
run init ds_sales ds_targets --alias DS1,DS2 -d "$work/project" --force
run icon list
run metric-init m_sales_amount m_order_count -d "$work/project" --force
run parameter sync dpSalesRegion00000000001 dpTargetYear000000000002 -d "$work/project"

echo "\$ run-project <example project>   (the project's scripts, summarised)"
"$BUILD_DIR/run-project" "$work/project" >"$work/results.json"
python3 - "$work/results.json" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))
kinds = [("Cards", "chart card"), ("MetricCharts", "metric chart"), ("Selectors", "selector"),
         ("TextCards", "text card"), ("ImageCards", "image card"), ("ComplexReports", "complex report"),
         ("Pages", "page")]
for key, label in kinds:
    for item in res.get(key) or []:
        kind = item.get("chartType") or item.get("type") or ""
        print("  %s  %-16s %s (%s)" % (item.get("cardId") or item.get("pgId") or "-", kind, item.get("name"), label))
schemas = res.get("Schemas") or {}
print("  datasets: %s" % ", ".join("%s (%d fields)" % (k, len(v.get("columns") or [])) for k, v in sorted(schemas.items())))
print("  global parameters: %s" % ", ".join(p["name"] for p in res.get("Parameters") or []))
for label, key in (("error", "ValidationErrors"), ("warning", "ValidationWarnings")):
    for msg in res.get(key) or []:
        print("  %s: %s" % (label, msg))
PY
echo
run preview "$work/project"
run pack "$work/project" -o "$work/sales-dashboard.zip"
echo "\$ python3 -m zipfile -l sales-dashboard.zip   (the resource package)"
python3 -m zipfile -l "$work/sales-dashboard.zip"
echo
echo "\$ tarnvue checkout pSalesOverview0000000001 -d <checkout>   (an online page as a project)"
"$TV" checkout pSalesOverview0000000001 -d "$work/checkout"
echo
echo "\$ ls -A <checkout> && cat <checkout>/card_01_*.js <checkout>/page.js"
ls -A "$work/checkout"
cat "$work/checkout"/card_01_*.js "$work/checkout/page.js"
echo
run pack "$work/checkout" -o "$work/checkout.zip"
run preview "$work/checkout"
run diff "$work/checkout"
echo "\$ (edit <dir>/card_01_cRegionSales000000000001.js: rename the card, set two settings)"
cat >"$work/checkout/card_01_cRegionSales000000000001.js" <<'JS'
// 区域销售额
var card = attachCard("cRegionSales000000000001", ".tarnvue/base/cards/cRegionSales000000000001.json")
    .setName("区域销售额（按大区）")
    .setRawSettings("backgroundColor", "#FAFAFA")
    .setRawSettings("titleHeight", 1.50);

registerCard(card.build());
JS
cat "$work/checkout/card_01_cRegionSales000000000001.js"
echo
run diff "$work/checkout"
run publish "$work/project" --dry-run
run publish "$work/project" --page-parent-dir dDashboards
run checkout psalesboard0000000000002 -d "$work/board"
run preview "$work/board"
run diff "$work/board"
echo
echo "\$ ls -R <dir>   (the checked-out project)"
(cd "$work/board" && ls -R --ignore=.tarnvue . && echo && cat page.js card_03_csalesgauge0000000000001.js)
echo
run checkout psalesreport000000000003 -d "$work/report"
echo "\$ cat <report>/card_01_r1f3e5d7c9b0a2f4e6d8c0b2.js   (the report over its template and data views)"
cat "$work/report/card_01_r1f3e5d7c9b0a2f4e6d8c0b2.js"
echo
run diff "$work/report"   # the one change: the next template version the checkout sets
echo "Done: the example project built its cards, its selector and its page from"
echo "the snapshots that init, metric-init and parameter sync wrote, previewed"
echo "them, packed them into the resource package the server imports and"
echo "published them into the stand-in's page tree; it checked an online page"
echo "out into a project that rebuilds on the page's read-only snapshots,"
echo "edited one of its cards and showed the change summary; a checked-out"
echo "complex report differs from its base only in the next template version"
echo "that its script publishes. To write a project of your own, see"
echo "\"Writing a project\" in README.md; to run the tool yourself against"
echo "the stand-in client, see \"Running it by hand against the stand-in\"."
