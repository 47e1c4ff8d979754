// Load-order guard and installation of the chart-property methods on the
// card, attached-card and metric-chart builders, after those builders are
// defined and before the page builders.

  if (typeof global.__tarnvueCreateChartProperties !== 'function') {
    throw new Error('chart_properties.js must be loaded before card_builder.js');
  }

  var _chartProperties = global.__tarnvueCreateChartProperties({
    ChartType: ChartType,
    ShapeColorType: ShapeColorType,
    errors: _errors,
    warnings: _warnings,
    hasOwn: hasOwn,
    cloneSimple: cloneSimple,
    getThemeColor: getThemeColor,
    getDefaultThemeColor: getDefaultThemeColor,
    getThemeColors: getThemeColors,
    missingThemeColorText: _missingThemeColorText,
    acceptedKeysHint: _acceptedKeysHint
  });
  _chartProperties.installCardBuilder(CardBuilder.prototype);
  _chartProperties.installAttachedCardBuilder(AttachedCardBuilder.prototype);
  _chartProperties.installMetricChartBuilder(MetricChartBuilder.prototype);
