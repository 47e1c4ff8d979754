// The cards of a measured build of a snapshot, run as a card script of the
// measured project (written there as card_measure.js, followed by the call
// of __measureCardsFor with the metric IDs of metrics.js and, when the
// project has a theme colour to use, a function that sets it on a card).
//
// A card counting the last column of each dataset (a count of a text passes
// the checks on any field), a metric chart on the last dimension of each
// metric the metric IDs name (an ID that names none is passed over), a card
// in the theme colour named last (`themed` sets it), and a card whose
// calculated field uses the last global parameter a formula can name. The
// cards that need no dataset of the project's take one of the measure's
// own, so that no dataset of the project is held by more cards than its
// own. The page script of the measure (measure_page.js) places them all.
var __measureCards = 0;
var __measureCardsFor = function (metricIds, themed) {
  function nextId() {
    var n = String(__measureCards++);
    return 'c' + new Array(24 - n.length).join('0') + n;
  }
  var own = null;
  function ownCard() {
    if (own === null) {
      own = 'tarnvueMeasure';
      defineDataset(own, [{ fdId: 'measure', name: 'measure', fdType: 'STRING' }], { displayType: 'MYSQL' });
    }
    return createCard(ChartType.BASIC_BAR, 'Measure').setId(nextId()).bindDataset(own);
  }
  var schemas = getSchemas();
  var dsIds = Object.keys(schemas);
  var i, j;
  for (i = 0; i < dsIds.length; i++) {
    var columns = schemas[dsIds[i]].columns;
    var last = columns && columns.length > 0 ? columns[columns.length - 1] : null;
    if (last === null || typeof last.name !== 'string' || last.name === '') continue;
    registerCard(createCard(ChartType.BASIC_BAR, 'Measure').setId(nextId()).bindDataset(dsIds[i])
      .addMetric(field(dsIds[i], last.name, { aggrType: AggrType.COUNT, fdType: FieldType.STRING })).build());
  }
  var charted = Object.create(null);
  for (i = 0; i < metricIds.length; i++) {
    var m = getMetric(metricIds[i]);
    if (m === null || charted[m.id] === true) continue;
    charted[m.id] = true;
    var dims = Array.isArray(m.applicableDims) ? m.applicableDims.slice() : [];
    if (m.timeDim !== null && typeof m.timeDim === 'object') dims.push(m.timeDim);
    var chart = createMetricChart(ChartType.BASIC_BAR, 'Measure').setId(nextId()).addMetric(metric(m.id));
    for (j = dims.length - 1; j >= 0; j--) {
      var dim = dims[j];
      if (dim === null || typeof dim !== 'object') continue;
      var key = typeof dim.fdId === 'string' && dim.fdId !== '' ? dim.fdId : dim.name;
      if (typeof key !== 'string' || key === '') continue;
      chart.addRow(metricDim(m.id, key));
      break;
    }
    registerMetricChart(chart.build());
  }
  if (themed !== null) registerCard(themed(ownCard().addMetric(field(own, 'measure', { aggrType: AggrType.COUNT }))).build());
  var params = getGlobalParameters();
  for (i = params.length - 1; i >= 0; i--) {
    var name = String(params[i].name);
    if (name.indexOf('RAW_STR_') === 0 || name.indexOf('[') >= 0 || name.indexOf(']') >= 0) continue;
    var same = 0;
    for (j = 0; j < params.length; j++) {
      if (params[j].name === params[i].name) same++;
    }
    if (same !== 1) continue;
    registerCard(ownCard()
      .addMetric(calcField('Measure', 'COUNT(' + param(params[i].dpId).expression() + ')')).build());
    break;
  }
};
