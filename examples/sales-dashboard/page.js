// The dashboard page: the region filter in the filter panel, the regional
// sales card across the full width, the monthly trend below it and the sales
// report last. Cards are counted in the order they were registered:
// card_01_* is card 0, card_02_* card 1, card_03_* card 2 (scripts run in
// file-name order, cards before selectors and pages).
registerPage(createPage('销售看板')
  .setId('p1c0a7e5d2b9f4e6a8c3d1b0')
  .setDescription('区域销售概览')
  .addFilterSelector('s7d2e9c1a5b3f8046d9e2c1b')
  .addFullWidthCard(0)
  .addFullWidthCard(1)
  .addFullWidthCard(2)
  .build());
