// The dashboard page: the regional sales card, and below it the sales
// report, each across the full width.
registerPage(createPage('销售看板')
  .setId('p1c0a7e5d2b9f4e6a8c3d1b0')
  .setDescription('区域销售概览')
  .addFullWidthCard(0)
  .addFullWidthCard(1)
  .build());
