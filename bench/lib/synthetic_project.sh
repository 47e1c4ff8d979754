#!/usr/bin/env bash
# Writes the synthetic project of the benchmarks into <dir>: schema.js with
# one dataset and <cards> card scripts (default 200), each building a
# grouped column card with createCard(...) (a row and two metrics) and
# registering its build() value. With "page" as third argument it adds a
# page.js whose page places every card, two per row.
#   usage: bench/lib/synthetic_project.sh <dir> [cards] [page]
set -euo pipefail
PROJ="$1"
CARDS="${2:-200}"
PAGE="${3:-}"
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
if [ "$PAGE" = "page" ]; then
  cat >"$PROJ/page.js" <<JS
var page = createPage('销售分析总览').setId('p000000000000000000bench');
for (var i = 0; i < $CARDS; i += 2) page.addHalfWidthCards(i, i + 1);
registerPage(page.build());
JS
fi
