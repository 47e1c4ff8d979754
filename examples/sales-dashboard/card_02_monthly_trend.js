// Monthly sales: a line card over the same dataset, one point per month.
registerCard(createCard(ChartType.BASIC_LINE, '月度销售趋势')
  .setId('c4e1b7a9d3f2065e8b1c9a7d')
  .bindDataset(DS1)
  .setDescription('按月汇总销售额')
  .addRow(f('订单日期', {granularity: Granularity.MONTH}))
  .addMetric(f('销售额', {numberFormat: NumberFormat.currency('¥', 0)}))
  .setShowTitle(true)
  .build());
