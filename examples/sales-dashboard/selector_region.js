// Region filter: a drop-down over the region field that filters both cards
// (linkTo takes a card's position among the registered cards, from 0).
registerSelector(createSelector('区域')
  .setId('s7d2e9c1a5b3f8046d9e2c1b')
  .bindDataset(DS1)
  .bindField(f('区域'))
  .linkTo(0)
  .linkTo(1)
  .build());
