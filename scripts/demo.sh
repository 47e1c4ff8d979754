#!/usr/bin/env bash
# The demo: runs the deepest road the tool has today on the example project.
set -euo pipefail
BUILD_DIR="${1:-build}"
cd "$(dirname "$0")/.."
TV="$BUILD_DIR/tarnvue"
export TARNCTL_USAGE_STATS=0

echo "\$ tarnvue --help"
"$TV" --help
echo
echo "\$ tarnvue version"
"$TV" version
echo
echo "\$ tarnvue genid 3"
"$TV" genid 3
