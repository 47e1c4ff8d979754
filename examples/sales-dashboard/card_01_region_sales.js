// Sales by region: a bar card over the sales dataset, this year's orders only.
registerCard(createCard(ChartType.BASIC_BAR, '区域销售额')
  .setId('t9f9595090e0d57a5ee0dd9e')
  .bindDataset(DS1)
  .setDescription('按区域汇总销售额')
  .addRow(f('区域', {sortType: SortOrder.DESC}))
  .addMetric(f('销售额', {numberFormat: NumberFormat.currency('¥', 0)}))
  .addFilter(f('订单日期', {granularity: Granularity.YEAR}), FilterType.IN, ['2026'])
  .setShowTitle(true)
  .build());
