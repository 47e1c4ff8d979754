// Sales report: a complex report whose XLSX template is described here as a
// workbook. Two data views feed it, the sales and the profit by region,
// joined on the region column.
var sales = createCard(ChartType.DATA_GRID, '区域销售')
  .setId('r2a4c6e8f0b1d3a5c7e9f1b3')
  .bindDataset(DS1)
  .addRow(f('区域'))
  .addMetric(f('销售额'));

var profit = createCard(ChartType.DATA_GRID, '区域利润')
  .setId('r3b5d7f9a1c2e4b6d8f0a2c4')
  .bindDataset(DS1)
  .addRow(f('区域'))
  .addMetric(f('利润'));

var workbook = createReportWorkbook()
  .addSheet('销售报表', function (sheet) {
    sheet.setValue('A1', '区域销售与利润', { bold: true, fontSize: 14 })
      .merge('A1:C1')
      .setRow('A2', ['区域', '销售额', '利润'], { bold: true, backgroundColor: '#DDEBF7' })
      .bindDimension('A3', reportField('sales', '区域'))
      .bindMetric('B3', reportField('sales', 'amount'), { style: { numberFormat: '#,##0' } })
      .bindMetric('C3', reportField('profit', '利润'), { style: { numberFormat: '#,##0' } })
      .setColumnWidth('A:C', 16);
  });

registerComplexReportPro(createComplexReportPro('销售报表')
  .setId('r1f3e5d7c9b0a2f4e6d8c0b2')
  .setDescription('区域销售额与利润')
  .setTemplateVersion(1)                          // publish bumps it to the next version
  .setWorkbook(workbook)
  .addDataView('sales', sales)
  .addDataView('profit', profit)
  .setDataSourceRelations([[
    { leftId: 'sales', rightId: 'profit', leftColumnKey: '区域', rightColumnKey: '区域', joinType: 'inner' }
  ]])
  .build());
