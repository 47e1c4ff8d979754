#!/usr/bin/env bash
# End-to-end cost of a run: generates a synthetic project (schema.js and 200
# card scripts), runs it through build/run-project several times and prints
# the time per card script. The figure is recorded in bench/README.md.
#   usage: bench/run_project_bench.sh <build-dir> [runs]
set -euo pipefail
BUILD_DIR="${1:-build}"
RUNS="${2:-5}"
CARDS=200
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac

if ! out=$(cmake --build "$BUILD_DIR" --target run-project -j4 2>&1); then
  echo "$out" >&2
  exit 1
fi
RUNNER="$BUILD_DIR/run-project"

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
PROJ="$TMP/project"
mkdir -p "$PROJ"

cat >"$PROJ/schema.js" <<'JS'
defineDataset('ds_bench', [
  {fdId: 'f_region', name: '地区', fdType: 'STRING'},
  {fdId: 'f_date', name: '日期', fdType: 'DATE'},
  {fdId: 'f_sales', name: '销售额', fdType: 'DOUBLE'},
  {fdId: 'f_profit', name: '利润', fdType: 'DOUBLE'}
], {displayType: 'MYSQL'});
JS
for ((i = 0; i < CARDS; i++)); do
  id=$(printf 'b%023d' "$i")
  cat >"$PROJ/card_$(printf '%03d' "$i").js" <<JS
registerCard(createCard(ChartType.GROUPED_COLUMN, '销售分析 $i')
  .setId('$id').bindDataset('ds_bench').setDescription('card $i')
  .addRow(f('地区'))
  .addMetric(f('销售额', {aggrType: AggrType.SUM}))
  .addMetric(f('利润', {aggrType: AggrType.SUM}))
  .build());
JS
done

"$RUNNER" "$PROJ" >/dev/null  # warm-up, and fail early when the run fails
start=$(date +%s%N)
for ((r = 0; r < RUNS; r++)); do "$RUNNER" "$PROJ" >/dev/null; done
end=$(date +%s%N)

awk -v n="$RUNS" -v c="$CARDS" -v t="$((end - start))" 'BEGIN {
  per_run = t / n / 1e6
  printf "card scripts: %d, runs: %d\n", c, n
  printf "run-project: %.1f ms per run\n", per_run
  printf "per card script: %.3f ms\n", per_run / c
}'
