// The method families and the list of every chart-property method. A
// family is one source file (listed in FILES.txt after this one) that, when
// the factory runs, adds its methods and the build-time steps that belong
// to them through the factory's context (core/context.js, with addShared,
// addAddition and setBuildStep from core/factory.js). The lists below say
// which names the three builders get and in which order. A listed method
// that no family provides yet is installed as a placeholder that records
// its call and reports that it is not available.

  var _chartPropertyFamilies = [];

  // Called by each family file at load: `install(ctx)` runs once per
  // factory call with the context of core/context.js.
  function _defineChartPropertyFamily(install) {
    _chartPropertyFamilies.push(install);
  }

  // The shared methods, in installation order.
  var _SHARED_METHOD_NAMES = [
    'setCardSetting', 'setCardTitleStyle',
    'setShowLegend', 'setChartLegend',
    'setAxis', 'setLineSetting', 'setComboSetting', 'setTooltip', 'setPieSetting', 'setPieCenterText',
    'setTableSetting', 'setTableCellMerge', 'setMiniChart', 'setMiniChartSetting',
    'setBarSetting', 'setStackSplitSetting', 'setWaterfallSetting', 'setParetoSetting', 'setMapSetting',
    'setBubbleSetting', 'setRadarSetting', 'setBoxPlotSetting', 'setHeatMapSetting', 'setShapeColorType',
    'setSplitSetting', 'setAuxiliaryLine', 'setGrandTotal', 'setSummary', 'setSummaryStyle',
    'setSpecialValue',
    'setSingleValueSetting', 'setKPISetting', 'setProgressBarSetting', 'setProgressPieSetting',
    'setActivityGaugeSetting', 'setLiquidGaugeSetting', 'setSolidGaugeSetting',
    'setTreemapDataLabel', 'setFunnelDataLabel'
  ];

  // Each builder's own additions, installed after the shared methods. The
  // names starting with "_" are the build-time hooks that the builders call
  // when present.
  var _BUILDER_ADDITION_NAMES = {
    card: ['_normalizeLegend', '_validateChartPropertyTypes', 'setDataLabel', 'setMetricAdditionalDataLabel',
      'setThemeColor', 'setRawProps'],
    attachedCard: ['setDataLabel', 'setMetricAdditionalDataLabel', 'setThemeColor'],
    metricChart: ['_normalizeLegend', '_validateChartPropertyTypes', 'setDataLabel',
      'setMetricAdditionalDataLabel', 'setThemeColor', 'setRawProps']
  };

  // The build-time steps that families provide to _validateChartPropertyTypes
  // (each called with the builder as `this`):
  //   validateAxisConfig(method, value)        axis capabilities of setAxis / setAuxiliaryLine
  //   normalizeSplitSettingForFixedAxis()      split charts with a fixed value axis
  //   normalizePieCenterTextForMetricCount()   pie centre text and the number of measures
  //   validateGrandTotalZones()                zones that shown grand totals need
  var _BUILD_STEP_NAMES = ['validateAxisConfig', 'normalizeSplitSettingForFixedAxis',
    'normalizePieCenterTextForMetricCount', 'validateGrandTotalZones'];
