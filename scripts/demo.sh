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

echo "\$ run-project <example project>   (the script runtime probe)"
"$BUILD_DIR/run-project" "$work/project"
